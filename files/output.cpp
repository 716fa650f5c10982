#include "output.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes through a tracked stream on f and closes f; an empty reason when
// every byte got there. stdio sends a block at least as large as its buffer
// (and, for a buffer under 128 bytes, any block) straight from the caller's
// memory, so with a small buffer a writer that hands over the whole file in
// one block has it go out in one write, uncopied; bytes written one at a
// time are still gathered first.
std::string write_and_close(std::FILE* f, const std::function<void(irw_file&)>& write) {
    std::array<char, 64> buffer;
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    const auto out = irw_adopt(f);
    write(*out);
    bool written = irw_flush(*out) && !irw_failed(*out);
    int err = out->error;
    if (std::fclose(out->f.release()) != 0 && written) {
        written = false;
        err = errno;
    }
    return written ? std::string() : std::strerror(err != 0 ? err : EIO);
}

// The descriptor number when path is an entry of this process's descriptor
// directory (/proc/self/fd, which /dev/fd is, or a thread's), else -1.
int proc_fd_entry(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    std::error_code ec;
    const fs::path dir = fs::canonical(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
    if (ec) return -1;
    const std::string own = "/proc/" + std::to_string(getpid());
    const std::string text = dir.string();
    const bool fd_dir = text == own + "/fd" || (text.starts_with(own + "/task/") && text.ends_with("/fd"));
    return fd_dir ? std::stoi(name) : -1;
}

// Where a chain of symbolic links ends: at a name, which need not exist (the
// link stays and the file it names is written), or at an entry of the
// descriptor directory, which names a descriptor of the process. A link read
// as relative is relative to the directory holding it. Still a link after as
// many steps as the kernel follows, it is a loop.
struct link_end {
    fs::path path;
    int descriptor = -1;
};

link_end follow_links(fs::path path) {
    for (int step = 0; step < 40; ++step) {
        const int descriptor = proc_fd_entry(path);
        if (descriptor >= 0) return {path, descriptor};
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return {path};
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) return {path};
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return {path};
}

// ".NAME.XXXXXX" beside path, with NAME cut short where the whole would not
// fit the file system's limit on a name.
std::string temp_template(const fs::path& path) {
    const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
    const std::size_t name_max = limit > 16 ? static_cast<std::size_t>(limit) : 255;
    std::string name = path.filename().string();
    name.resize(std::min(name.size(), name_max - std::strlen("..XXXXXX")));
    return (path.parent_path() / ("." + name + ".XXXXXX")).string();
}

// Every signal whose default action ends the process, the real-time ones
// included; SIGKILL alone cannot be caught, and so cannot remove anything.
// (SIGSTOP, SIGTSTP, SIGTTIN and SIGTTOU stop it, SIGCHLD, SIGCONT, SIGURG
// and SIGWINCH are ignored by default.)
std::vector<int> make_ending_signals() {
    std::vector<int> signals{SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                             SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                             SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
    return signals;
}

const std::vector<int>& ending_signals() {
    static const std::vector<int> signals = make_ending_signals();
    return signals;
}

// The temporary files between their creation and their rename, from any
// thread, for the handler of the signals that end a run: a fixed table of
// slots, each claimed and given back with lock-free atomics, so that the
// handler reads it without a lock or an allocation. A slot is free, being
// filled (its thread has the ending signals blocked and is creating the file),
// pending (path names a file the handler removes), or taken by the handler,
// which ends the process: such a slot is never given back, so its path is not
// written again while the handler reads it.
enum slot_state : int { slot_free, slot_filling, slot_pending, slot_removing };

static_assert(std::atomic<int>::is_always_lock_free);

// As many temporary files as a process writes at once, with room to spare;
// one more goes unguarded. The states lie together, in one page of zeros
// from the start; a path's page is touched only once its slot is used.
constexpr std::size_t temp_slots = 32;
constinit std::array<std::atomic<int>, temp_slots> slot_states{};
char slot_paths[temp_slots][PATH_MAX];

// Waits for a slot another thread is filling (a millisecond at a time, out
// of the handler's budget of waits, so that a file system that hangs in
// mkstemp cannot keep the signal from ending the process), then removes its
// file if it is pending.
void remove_pending(std::size_t slot, int& waits_left) {
    std::atomic<int>& state = slot_states[slot];
    int seen = state.load(std::memory_order_acquire);
    for (; seen == slot_filling && waits_left > 0; --waits_left) {
        const struct timespec millisecond { 0, 1000000 };
        nanosleep(&millisecond, nullptr);
        seen = state.load(std::memory_order_acquire);
    }
    if (seen == slot_pending && state.compare_exchange_strong(seen, slot_removing, std::memory_order_acq_rel))
        unlink(slot_paths[slot]);
}

// Installed once and left in place: with no temporary file pending it does
// nothing but end the process as the signal would have.
extern "C" void remove_temps_and_end(int signal_number) {
    int waits_left = 1000;
    for (std::size_t slot = 0; slot < temp_slots; ++slot) remove_pending(slot, waits_left);
    // With the default action back, the signal raised again ends the process
    // once the handler returns and unblocks it (a fault such as SIGSEGV
    // happens again and ends it).
    struct sigaction end {};
    end.sa_handler = SIG_DFL;
    sigemptyset(&end.sa_mask);
    sigaction(signal_number, &end, nullptr);
    raise(signal_number);
}

// The handler for every ending signal, one sigaction each: a signal found
// ignored is put back to ignored.
void install_handlers() {
    struct sigaction action {};
    action.sa_handler = remove_temps_and_end;
    sigemptyset(&action.sa_mask);
    for (const int s : ending_signals()) {
        struct sigaction previous {};
        sigaction(s, &action, &previous);
        if (previous.sa_handler == SIG_IGN) sigaction(s, &previous, nullptr);
    }
}

std::once_flag handlers_installed;

// Blocks the ending signals in this thread, keeping the old mask in old_mask.
void block_ending_signals(sigset_t* old_mask) {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : ending_signals()) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, old_mask);
}

// Creates the temporary file from the template temp and puts it in a slot,
// with the ending signals blocked in this thread: from then on until
// unguard_temp they remove the file first, whichever thread takes them. The
// slot, or -1 when the name is too long for one or every slot is in use (the
// file then goes unguarded). The descriptor goes to fd, -1 with errno set
// when the file could not be made.
int create_guarded_temp(std::string& temp, int& fd) {
    sigset_t old_mask;
    block_ending_signals(&old_mask);
    std::call_once(handlers_installed, install_handlers);
    int claimed = -1;
    for (std::size_t slot = 0; slot < temp_slots && temp.size() < PATH_MAX; ++slot) {
        int expected = slot_free;
        if (slot_states[slot].compare_exchange_strong(expected, slot_filling, std::memory_order_acq_rel)) {
            claimed = static_cast<int>(slot);
            break;
        }
    }
    fd = mkstemp(temp.data());
    const int create_error = errno;
    if (claimed >= 0) {
        const auto slot = static_cast<std::size_t>(claimed);
        if (fd >= 0) std::memcpy(slot_paths[slot], temp.c_str(), temp.size() + 1);
        slot_states[slot].store(fd >= 0 ? slot_pending : slot_free, std::memory_order_release);
        if (fd < 0) claimed = -1;
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    errno = create_error;
    return claimed;
}

// Once the temporary file is renamed or removed, its slot is free again;
// unless a handler has taken it, and is ending the process.
void unguard_temp(int slot) {
    if (slot < 0) return;
    int expected = slot_pending;
    slot_states[static_cast<std::size_t>(slot)].compare_exchange_strong(expected, slot_free,
                                                                          std::memory_order_acq_rel);
}

// The process's file-creation mask. Reading it means setting it for a moment,
// so two threads reading it at once must take turns: the second would read
// the first one's 0. (A file mkstemp makes meanwhile is 0600 or less either
// way, and gets its mode after.)
std::mutex umask_reading;

mode_t creation_mask() {
    const std::lock_guard<std::mutex> lock(umask_reading);
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The mode (and, where the process may, the owner and group) of the file
// being replaced, or of a new file. The owner goes first: changing it may
// clear the set-user-ID and set-group-ID bits.
bool take_attributes(int fd, const struct stat* old) {
    if (!old) {
        return fchmod(fd, 0666 & ~creation_mask()) == 0;
    }
    // The owner and group, else the group alone; when neither is the
    // process's to give, the file stays the writer's own, which is no error.
    if (fchown(fd, old->st_uid, old->st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0)
        errno = 0;
    return fchmod(fd, old->st_mode & 07777) == 0;
}

// Writes through a duplicate of the open descriptor fd, at its offset, and
// closes the duplicate: the descriptor itself stays open and in place.
std::string write_descriptor(int fd, const std::function<void(irw_file&)>& write) {
    // Whatever the program printed before goes out ahead of the stream.
    if (fd == STDOUT_FILENO) std::fflush(stdout);
    const int copy = dup(fd);
    if (copy < 0) return std::strerror(errno);
    std::FILE* f = fdopen(copy, "wb");
    if (!f) {
        const int err = errno;
        close(copy);
        return std::strerror(err);
    }
    return write_and_close(f, write);
}

}  // namespace

int output_descriptor(const std::string& target) {
    return target == "-" ? STDOUT_FILENO : follow_links(target).descriptor;
}

std::string write_output(const std::string& target, [[maybe_unused]] std::size_t size,
                         const std::function<void(irw_file&)>& write) {
    if (target.empty()) return "no file name: give the name of the file to write";
    // Standard output, or any descriptor the process has open, is written
    // through that descriptor where it stands: renaming a new file over its
    // name would lose what the descriptor's file held before (a redirection's
    // earlier lines) and leave the descriptor writing into the old file.
    if (target == "-") return write_descriptor(STDOUT_FILENO, write);
    const link_end end = follow_links(target);
    if (end.descriptor >= 0) return write_descriptor(end.descriptor, write);
    const fs::path& path = end.path;
    struct stat old {};
    const bool exists = stat(path.c_str(), &old) == 0;
    if (!exists && errno == ELOOP) return std::strerror(errno);
    if ((exists && S_ISDIR(old.st_mode)) || target.back() == '/')
        return "names a directory: give the name of a file to write";
    // A device, a named pipe or a socket is written in place: renaming over
    // it would replace the device itself.
    if (exists && !S_ISREG(old.st_mode)) {
        errno = 0;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return std::strerror(errno);
        return write_and_close(f, write);
    }
    // As cp, refuse to replace a file the user may not write, although the
    // rename would be allowed by the directory.
    if (exists && S_ISREG(old.st_mode) && access(path.c_str(), W_OK) != 0) return std::strerror(errno);

    std::string temp = temp_template(path);
    int fd = -1;
    const int guard = create_guarded_temp(temp, fd);
    if (fd < 0) return std::string("cannot create a temporary file beside it: ") + std::strerror(errno);

    std::string reason;
    std::FILE* f =
        take_attributes(fd, exists && S_ISREG(old.st_mode) ? &old : nullptr) ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        reason = std::strerror(errno);
        close(fd);
    } else {
        reason = write_and_close(f, write);
    }
    // A signal from here on finds the file renamed (and so removes nothing)
    // or still there, and removes it.
    if (reason.empty() && std::rename(temp.c_str(), path.c_str()) != 0)
        reason = std::string("cannot replace it: ") + std::strerror(errno);
    if (!reason.empty()) unlink(temp.c_str());
    unguard_temp(guard);
    return reason;
}

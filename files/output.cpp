#include "output.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "output-testing.h"

namespace fs = std::filesystem;

namespace {

// What the writer's own tests force (output-testing.h); no program sets them.
std::atomic<output_fallback> forced_fallback{output_fallback::none};
std::atomic<void (*)(const char*)> window_hook{nullptr};

// Writes through f and closes f; an empty reason when every byte got
// there. stdio sends a block at least as large as its buffer (and, for a
// buffer under 128 bytes, any block) straight from the caller's memory, so
// with a small buffer a writer that hands over the whole file in one block
// has it go out in one write, uncopied; bytes written a few at a time are
// still gathered first.
std::string write_and_close(std::FILE* f, const std::function<void(output_stream&)>& write) {
    std::array<char, 64> buffer;
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    output_stream out{f, 0};
    write(out);
    bool written = output_flush(out);
    int err = out.error;
    if (std::fclose(f) != 0 && written) {
        written = false;
        err = errno;
    }
    return written ? std::string() : std::strerror(err != 0 ? err : EIO);
}

// A temporary file's descriptor as the far end of a stdio stream, which
// leaves it open when closed: unlike fdopen's, such a stream is made without
// a call to the kernel (fdopen asks the descriptor's flags).
struct descriptor_sink {
    int fd = -1;
    uint64_t written = 0;  // bytes that went out
};

// The whole block, or 0 with errno set, as stdio takes a failed write.
ssize_t sink_write(void* cookie, const char* data, std::size_t size) {
    descriptor_sink& sink = *static_cast<descriptor_sink*>(cookie);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(sink.fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return 0;
        }
        done += static_cast<std::size_t>(n);
    }
    sink.written += done;
    return static_cast<ssize_t>(done);
}

// Writes through a stdio stream on fd, which stays open; an empty reason
// when every byte got there. written: how many did.
std::string write_through(int fd, const std::function<void(output_stream&)>& write, uint64_t& written) {
    descriptor_sink sink{fd, 0};
    std::FILE* f = fopencookie(&sink, "w", cookie_io_functions_t{nullptr, sink_write, nullptr, nullptr});
    if (!f) return std::strerror(errno);
    std::string reason = write_and_close(f, write);
    written = sink.written;
    return reason;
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
// many steps as the kernel follows, it is a loop. The last step's lstat is
// the end's stat, a name that is not a link being what it names.
struct link_end {
    fs::path path;
    int descriptor = -1;
    bool exists = false;  // path names something other than a link
    struct stat status {};
    int error = 0;  // why it does not exist (ELOOP for a loop)
};

link_end follow_links(fs::path path) {
    for (int step = 0; step < 40; ++step) {
        link_end end{path};
        end.descriptor = proc_fd_entry(path);
        if (end.descriptor >= 0) return end;
        if (lstat(path.c_str(), &end.status) != 0) {
            end.error = errno;
            return end;
        }
        std::error_code ec;
        const fs::path next = S_ISLNK(end.status.st_mode) ? fs::read_symlink(path, ec) : fs::path();
        if (!S_ISLNK(end.status.st_mode) || ec) {
            // A link that cannot be read is left to the kernel to follow.
            end.exists = !ec || stat(path.c_str(), &end.status) == 0;
            if (!end.exists) end.error = errno;
            return end;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    link_end loop{path};
    loop.error = ELOOP;
    return loop;
}

// ".NAME.XXXXXX" beside path. Only once the file system has refused that
// name as too long (cut) is NAME cut short to fit its limit on a name, which
// costs a query: the common name needs none.
std::string temp_template(const fs::path& path, bool cut) {
    std::string name = path.filename().string();
    if (cut) {
        const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
        const long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
        const std::size_t name_max = limit > 16 ? static_cast<std::size_t>(limit) : 255;
        name.resize(std::min(name.size(), name_max - std::strlen("..XXXXXX")));
    }
    return (path.parent_path() / ("." + name + ".XXXXXX")).string();
}

// Six letters and digits in place of the X's at the end of temp, others at
// every call (a counter, the clock and this stack's address mixed): a name
// to try, which linkat refuses when it is taken, never replacing a file.
void fill_random(std::string& temp) {
    static std::atomic<uint64_t> calls{0};
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
    x ^= (calls.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9e3779b97f4a7c15u;
    x ^= reinterpret_cast<std::uintptr_t>(&now);
    // splitmix64's finaliser spreads every bit of them over the name.
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    x ^= x >> 31;
    static constexpr char symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (std::size_t i = temp.size() - 6; i < temp.size(); ++i) {
        temp[i] = symbols[x % 62];
        x /= 62;
    }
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

// The temporary names between their creation and their rename, from any
// thread, for the handler of the signals that end a run: a fixed table of
// slots, each claimed and given back with lock-free atomics, so that the
// handler reads it without a lock or an allocation. A slot is free, being
// filled (its thread has the ending signals blocked and is creating the file
// or giving the unnamed one its name), pending (path names a file the handler
// removes), or taken by the handler,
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

// Set by the first handler of an ending signal, before it looks at the
// slots: from then on no thread makes a temporary name (claim_slot parks it
// instead), so that none is made behind the handler's back, in a slot it has
// already looked at, while the process ends. A sequentially consistent store
// here and load there, against the slot's claim and the handler's load of
// it: either the handler sees the slot claimed, or the thread sees the flag.
std::atomic<bool> ending{false};
// Whether a handler has begun: a second signal, taken by another thread,
// waits for the first to end the process rather than end it before the
// first has removed every name.
std::atomic<bool> handler_begun{false};

// The process is ending by a signal another thread has taken: this thread
// waits for the end, making and reporting nothing more.
[[noreturn]] void wait_for_the_end() {
    for (;;) pause();
}

// Waits for a slot another thread is filling (a millisecond at a time, out
// of the handler's budget of waits, so that a file system that hangs in
// mkstemp or linkat cannot keep the signal from ending the process), then removes its
// file if it is pending.
void remove_pending(std::size_t slot, int& waits_left) {
    std::atomic<int>& state = slot_states[slot];
    int seen = state.load();
    for (; seen == slot_filling && waits_left > 0; --waits_left) {
        const struct timespec millisecond { 0, 1000000 };
        nanosleep(&millisecond, nullptr);
        seen = state.load();
    }
    if (seen == slot_pending && state.compare_exchange_strong(seen, slot_removing))
        unlink(slot_paths[slot]);
}

// Installed once and left in place: with no temporary file pending it does
// nothing but end the process as the signal would have. The ending signals
// are blocked while it runs, so that a second one is taken by another
// thread, if at all, and waits there.
extern "C" void remove_temps_and_end(int signal_number) {
    if (handler_begun.exchange(true)) wait_for_the_end();
    ending.store(true);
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

// The ending signals, as a set.
sigset_t ending_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : ending_signals()) sigaddset(&set, s);
    return set;
}

// The handler for every ending signal, one sigaction each: a signal found
// ignored is put back to ignored.
void install_handlers() {
    struct sigaction action {};
    action.sa_handler = remove_temps_and_end;
    action.sa_mask = ending_signal_set();
    for (const int s : ending_signals()) {
        struct sigaction previous {};
        sigaction(s, &action, &previous);
        if (previous.sa_handler == SIG_IGN) sigaction(s, &previous, nullptr);
    }
}

std::once_flag handlers_installed;
// Set once they are: from then on every temporary name is put in a slot.
std::atomic<bool> handlers_in_place{false};

void install_handlers_once() {
    std::call_once(handlers_installed, [] {
        install_handlers();
        handlers_in_place.store(true, std::memory_order_release);
    });
}

// Blocks the ending signals in this thread, keeping the old mask in old_mask.
void block_ending_signals(sigset_t* old_mask) {
    const sigset_t set = ending_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, old_mask);
}

// A slot being filled for a temporary name of name_size characters, or -1
// when the name is too long for one or every slot is in use (the name then
// goes unguarded). The ending signals must be blocked in this thread, which
// gives the slot back and waits for the end, no name made, once a handler
// has begun.
int claim_slot(std::size_t name_size) {
    if (name_size >= PATH_MAX) return -1;
    for (std::size_t slot = 0; slot < temp_slots; ++slot) {
        std::atomic<int>& state = slot_states[slot];
        int expected = slot_free;
        if (!state.compare_exchange_strong(expected, slot_filling)) continue;
        if (ending.load()) {
            state.store(slot_free);
            wait_for_the_end();
        }
        return static_cast<int>(slot);
    }
    if (ending.load()) wait_for_the_end();
    return -1;
}

// The claimed slot pending for the file named name, or, with no name (the
// file could not be made), free again and slot -1.
void fill_slot(int& slot, const char* name) {
    if (slot < 0) return;
    const auto at = static_cast<std::size_t>(slot);
    if (name) std::memcpy(slot_paths[at], name, std::strlen(name) + 1);
    slot_states[at].store(name ? slot_pending : slot_free, std::memory_order_release);
    if (!name) slot = -1;
}

// Once the temporary name is renamed or removed, its slot is free again;
// unless a handler has taken it, and is ending the process.
void unguard_temp(int slot) {
    if (slot < 0) return;
    int expected = slot_pending;
    slot_states[static_cast<std::size_t>(slot)].compare_exchange_strong(expected, slot_free,
                                                                        std::memory_order_acq_rel);
}

// Creates the named temporary file beside path (mkstemp, the name in temp)
// and puts it in a slot, with the ending signals blocked in this thread:
// from then on until unguard_temp they remove the file first, whichever
// thread takes them. The slot, or -1 (see claim_slot). The descriptor goes
// to fd, -1 with errno set when the file could not be made.
int create_guarded_temp(const fs::path& path, std::string& temp, int& fd) {
    sigset_t old_mask;
    block_ending_signals(&old_mask);
    install_handlers_once();
    temp = temp_template(path, false);
    int slot = claim_slot(temp.size());
    fd = mkstemp(temp.data());
    if (fd < 0 && errno == ENAMETOOLONG) {
        temp = temp_template(path, true);
        fd = mkstemp(temp.data());
    }
    const int create_error = errno;
    fill_slot(slot, fd >= 0 ? temp.c_str() : nullptr);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    errno = create_error;
    return slot;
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

// What fills a temporary file through its descriptor, left open: an empty
// reason when every byte got there.
using fill_function = std::function<std::string(int fd)>;

// Why a new output is not written: a file took its name while it was
// written, which is never replaced.
constexpr const char* taken_meanwhile = "was made by another program while it was written: left as it is";

// Gives the complete temporary file temp the name path: renamed over the
// file it replaces, or, for a new file, only while the name is free
// (RENAME_NOREPLACE; where the file system takes no such flag, as NFS, a
// hard link and the temporary name removed), so that a file another program
// made there meanwhile is never replaced. Where the file system has neither,
// a plain rename. A reason when it failed.
std::string put_in_place(const std::string& temp, const fs::path& path, bool replace) {
    const auto cannot = [] { return std::string("cannot replace it: ") + std::strerror(errno); };
    if (replace) return std::rename(temp.c_str(), path.c_str()) == 0 ? std::string() : cannot();
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno == EEXIST) return taken_meanwhile;
    if (errno != EINVAL && errno != ENOSYS) return cannot();
    if (link(temp.c_str(), path.c_str()) == 0) {
        unlink(temp.c_str());
        return {};
    }
    if (errno == EEXIST) return taken_meanwhile;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return cannot();
    return std::rename(temp.c_str(), path.c_str()) == 0 ? std::string() : cannot();
}

// The careful write through a named temporary file beside path, guarded by
// the handlers of the ending signals from its creation to its rename: where
// the file system makes no unnamed files, or no name can be given to one.
std::string write_named(const fs::path& path, const struct stat* old, const fill_function& fill) {
    std::string temp;
    int fd = -1;
    const int guard = create_guarded_temp(path, temp, fd);
    if (fd < 0) return std::string("cannot create a temporary file beside it: ") + std::strerror(errno);
    std::string reason = take_attributes(fd, old) ? fill(fd) : std::strerror(errno);
    if (close(fd) != 0 && reason.empty()) reason = std::strerror(errno);
    if (void (*hook)(const char*) = window_hook.load(); hook && reason.empty()) hook(temp.c_str());
    // A signal from here on finds the file renamed (and so removes nothing)
    // or still there, and removes it.
    if (reason.empty()) reason = put_in_place(temp, path, old != nullptr);
    if (!reason.empty()) unlink(temp.c_str());
    unguard_temp(guard);
    // The handler took the name away: the process is ending.
    if (!reason.empty() && ending.load()) wait_for_the_end();
    return reason;
}

// An unnamed file in dir (O_TMPFILE) with mode, or -1 with errno set.
int open_unnamed(const fs::path& dir, mode_t mode) {
    if (forced_fallback.load() == output_fallback::no_unnamed_files) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

// The unnamed file fd, to be linked at a name: from the descriptor itself
// (AT_EMPTY_PATH) where the kernel lets this process link it (Linux 6.10
// on, or CAP_DAC_READ_SEARCH), at half the cost of resolving its entry in
// /proc/self/fd; once refused (ENOENT), from the entry.
struct unnamed_file {
    int fd;
    bool by_descriptor = forced_fallback.load() != output_fallback::links_through_proc &&
                         forced_fallback.load() != output_fallback::no_links_to_unnamed_files;
    std::array<char, 40> entry{};
};

// Links file at name, which must not exist (EEXIST, the name left as it is);
// false with errno set.
bool link_at(unnamed_file& file, const char* name) {
    if (file.by_descriptor) {
        if (linkat(file.fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
        file.by_descriptor = false;
    }
    if (file.entry[0] == '\0') {
        const char* fd_dir = forced_fallback.load() == output_fallback::no_links_to_unnamed_files
                                 ? "/nonexistent/fd"
                                 : "/proc/self/fd";
        std::snprintf(file.entry.data(), file.entry.size(), "%s/%d", fd_dir, file.fd);
    }
    return linkat(AT_FDCWD, file.entry.data(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
}

// Gives the unnamed file a fresh name from the template temp (in temp
// after), beside path: another name when one is taken, NAME cut short when
// the whole is too long. False when it has none: the link is refused (an
// older kernel with no /proc mounted, say) or every name tried was taken.
bool link_unnamed(unnamed_file& file, const fs::path& path, std::string& temp) {
    bool cut = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fill_random(temp);
        if (link_at(file, temp.c_str())) return true;
        if (errno == ENAMETOOLONG && !cut) {
            temp = temp_template(path, true);
            cut = true;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// Copies the size bytes of the file from into the file to, in the kernel.
std::string copy_file(int from, int to, uint64_t size) {
    off_t offset = 0;
    while (static_cast<uint64_t>(offset) < size) {
        const ssize_t n =
            sendfile(to, from, &offset, static_cast<std::size_t>(size - static_cast<uint64_t>(offset)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::strerror(n < 0 ? errno : EIO);
    }
    return {};
}

// A new output made from the unnamed file: linked straight at its name,
// which the link refuses (EEXIST) when a file took the name meanwhile,
// leaving that file as it is. False when the file cannot be linked. No
// temporary name is made, so no signal, SIGKILL included, can leave one.
bool link_new(unnamed_file& file, const fs::path& path, std::string& reason) {
    if (void (*hook)(const char*) = window_hook.load()) hook(path.c_str());
    if (!link_at(file, path.c_str())) {
        if (errno != EEXIST) return false;
        reason = taken_meanwhile;
        return true;
    }
    struct stat made {};
    const bool known = fstat(file.fd, &made) == 0;
    if (close(file.fd) != 0) {
        reason = std::strerror(errno);
        // Removed only while the name is still this file's.
        struct stat now {};
        if (known && lstat(path.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino)
            unlink(path.c_str());
    }
    return true;
}

// An unnamed file replacing the file at path: it gets a temporary name beside
// path, renamed over path at once, in a window with the ending signals
// blocked in this thread. A signal that comes meanwhile waits for the two
// calls, and ends the process with the name gone; SIGKILL alone, which
// nothing holds back, leaves the complete file under its temporary name.
// With the handlers in place (several threads write; a signal may go to
// another), the name is in a slot too. False when the file cannot be linked.
bool link_over(unnamed_file& file, const fs::path& path, std::string& reason) {
    sigset_t old_mask;
    block_ending_signals(&old_mask);
    std::string temp = temp_template(path, false);
    int guard = handlers_in_place.load(std::memory_order_acquire) ? claim_slot(temp.size()) : -1;
    const bool linked = link_unnamed(file, path, temp);
    fill_slot(guard, linked ? temp.c_str() : nullptr);
    if (linked) {
        if (void (*hook)(const char*) = window_hook.load()) hook(temp.c_str());
        if (close(file.fd) != 0) {
            reason = std::strerror(errno);
        } else if (std::rename(temp.c_str(), path.c_str()) != 0) {
            reason = std::string("cannot replace it: ") + std::strerror(errno);
        }
        if (!reason.empty()) unlink(temp.c_str());
        unguard_temp(guard);
        // The handler took the name away: the process is ending.
        if (!reason.empty() && ending.load()) wait_for_the_end();
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    return linked;
}

// The careful write through the unnamed file fd in the directory of path: a
// run that ends while it is written, by any signal, SIGKILL included, leaves
// nothing behind, the kernel freeing a file without a name. Complete, it is
// linked at path, or, when it replaces a file there, renamed over it. A file
// that cannot be linked has its bytes copied into a named temporary file,
// which takes its place.
std::string write_unnamed(int fd, const fs::path& path, const struct stat* old,
                          const std::function<void(output_stream&)>& write) {
    uint64_t written = 0;
    // A new file was made with 0666 less the umask, its final mode.
    std::string reason =
        !old || take_attributes(fd, old) ? write_through(fd, write, written) : std::strerror(errno);
    if (!reason.empty()) {
        close(fd);
        return reason;
    }
    unnamed_file file{fd};
    if (old ? link_over(file, path, reason) : link_new(file, path, reason)) return reason;
    reason = write_named(path, old, [&](int to) { return copy_file(fd, to, written); });
    close(fd);
    return reason;
}

// Writes through a duplicate of the open descriptor fd, at its offset, and
// closes the duplicate: the descriptor itself stays open and in place.
std::string write_descriptor(int fd, const std::function<void(output_stream&)>& write) {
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

output_end resolve_output(const std::string& target) {
    if (target == "-") return {STDOUT_FILENO, {}};
    link_end end = follow_links(target);
    return {end.descriptor, end.descriptor >= 0 ? std::string() : end.path.string()};
}

int output_descriptor(const std::string& target) { return resolve_output(target).descriptor; }

void guard_outputs_of_threads() { install_handlers_once(); }

void force_output_fallback(output_fallback fallback) { forced_fallback.store(fallback); }

void set_output_window_hook(void (*hook)(const char* name)) { window_hook.store(hook); }

bool output_write(output_stream& out, const uint8_t* block, std::size_t count) {
    const bool written = std::fwrite(block, 1, count, out.f) == count;
    if (!written && out.error == 0) out.error = errno;
    return written;
}

bool output_flush(output_stream& out) {
    if (std::fflush(out.f) != 0 && out.error == 0) out.error = errno;
    return std::ferror(out.f) == 0;
}

std::string write_output(const std::string& target, std::span<const uint8_t> bytes) {
    return write_output(target,
                        [&](output_stream& out) { (void)output_write(out, bytes.data(), bytes.size()); });
}

std::string write_output(const std::string& target, const std::function<void(output_stream&)>& write) {
    if (target.empty()) return "no file name: give the name of the file to write";
    // Standard output, or any descriptor the process has open, is written
    // through that descriptor where it stands: renaming a new file over its
    // name would lose what the descriptor's file held before (a redirection's
    // earlier lines) and leave the descriptor writing into the old file.
    if (target == "-") return write_descriptor(STDOUT_FILENO, write);
    const link_end end = follow_links(target);
    if (end.descriptor >= 0) return write_descriptor(end.descriptor, write);
    const fs::path& path = end.path;
    if (!end.exists && end.error == ELOOP) return std::strerror(ELOOP);
    if ((end.exists && S_ISDIR(end.status.st_mode)) || target.back() == '/')
        return "names a directory: give the name of a file to write";
    // A device, a named pipe or a socket is written in place: renaming over
    // it would replace the device itself.
    if (end.exists && !S_ISREG(end.status.st_mode)) {
        errno = 0;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return std::strerror(errno);
        return write_and_close(f, write);
    }
    // As cp, refuse to replace a file the user may not write, although the
    // rename would be allowed by the directory.
    if (end.exists && access(path.c_str(), W_OK) != 0) return std::strerror(errno);

    const struct stat* old = end.exists ? &end.status : nullptr;
    const int fd =
        open_unnamed(path.parent_path().empty() ? fs::path(".") : path.parent_path(), old ? 0600 : 0666);
    if (fd >= 0) return write_unnamed(fd, path, old, write);
    // Refused where the file system has no unnamed files (NFS, FAT, some
    // overlays) or the kernel does not know them.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return std::string("cannot create a temporary file beside it: ") + std::strerror(errno);
    return write_named(path, old, [&](int to) {
        uint64_t written = 0;
        return write_through(to, write, written);
    });
}

// The programs' output file, replaced the way careful tools replace a file:
// the bytes go to a file without a name in its directory (O_TMPFILE), which
// takes the old file's mode (and owner and group where the process may).
// Only once complete is it linked: a new file straight at its name (refused,
// and the file there left as it is, when another program made one there
// meanwhile), a file it replaces at a temporary name beside it
// (".NAME.XXXXXX") renamed over it at once, with the ending signals blocked
// for those two calls. So a failed run, or one ended by any signal, leaves
// the old file whole and no temporary file behind; SIGKILL, which nothing
// holds back, between the two calls of a replacement leaves the complete new
// file at its temporary name. Where the file system makes no unnamed files
// (NFS, FAT, some overlays, old kernels) or one cannot be linked (before
// Linux 6.10, no /proc), the bytes go to a named temporary file, and a
// handler of the ending signals, installed the first time and left in place,
// removes it on any signal but SIGKILL. Assumes Linux. "-" is standard
// output; a name of a descriptor the process has open (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N) is written through that descriptor, and a
// device, pipe or socket by its name, both in place.
// Several threads may write outputs at once (guard_outputs_of_threads).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

// The output while write_output writes it.
struct output_stream {
    std::FILE* f = nullptr;
    int error = 0;  // errno of the first failed write or flush
};

// Puts count bytes out: a block given in one call goes out in one write,
// straight from the writer's memory. False when the write failed.
bool output_write(output_stream& out, const uint8_t* block, std::size_t count);

// Sends what was put out so far on to the file; false when a write failed.
bool output_flush(output_stream& out);

// Writes the file named target through write, which puts every byte out
// with output_write. An empty reason when every byte got there; otherwise
// why not, with target as it was.
[[nodiscard]] std::string write_output(const std::string& target,
                                       const std::function<void(output_stream&)>& write);

// Writes the file named target holding bytes, in one write.
[[nodiscard]] std::string write_output(const std::string& target, std::span<const uint8_t> bytes);

// For a program that writes outputs from several threads, called before it
// starts them: a signal blocked in one thread may still be taken by another,
// so the handlers of the ending signals are installed, and from then on every
// temporary name is held where they remove it first, whichever thread takes
// the signal. A program with one thread needs no handler on the common path,
// and so installs none.
void guard_outputs_of_threads();

// Where write_output puts target's bytes, found as it finds them: the
// descriptor of this process that target names, directly or through
// symbolic links ("-" is standard output; a descriptor that is not open is
// refused when written), or else the name at the end of its links, which
// need not exist.
struct output_end {
    int descriptor = -1;
    std::string path;  // when descriptor is -1
};
[[nodiscard]] output_end resolve_output(const std::string& target);

// resolve_output(target).descriptor: -1 for the name of a file.
[[nodiscard]] int output_descriptor(const std::string& target);

// The programs' output file, replaced the way careful tools replace a file:
// the bytes go to a temporary file beside it, which takes the old file's mode
// (and owner and group where the process may) and is renamed over it only
// once complete, so a failed run, or one ended by any signal but SIGKILL,
// leaves the old file whole and no temporary file behind. Assumes a POSIX
// file system. "-" is standard output; a name of a descriptor the process
// has open (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written through that
// descriptor, and a device, pipe or socket by its name, both in place.
// Several threads may write outputs at once; the handler of the ending
// signals, installed the first time a temporary file is made and left in
// place, removes every temporary file pending.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "irw.h"

// Writes the file named target through write, which puts every byte into the
// tracked stream it is given: a block given in one irw_write goes out in one
// write, straight from the writer's memory (size, the file's size, sizes no
// buffer). An empty reason when every byte got there; otherwise why not, with
// target as it was.
[[nodiscard]] std::string write_output(const std::string& target, std::size_t size,
                                       const std::function<void(irw_file&)>& write);

// The descriptor of this process that target names, directly or through
// symbolic links ("-" is standard output; a descriptor that is not open is
// refused when written), or -1 for the name of a file.
[[nodiscard]] int output_descriptor(const std::string& target);

// romswap's output file, replaced the way careful tools replace a file: the
// bytes go to a temporary file beside it, which takes the old file's mode
// (and owner and group where the process may) and is renamed over it only
// once complete, so a failed or interrupted run leaves the old file whole.
// Assumes a POSIX file system; a device or pipe is written in place.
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

// File identity for the programs that write files: whether the names a run
// reads and writes reach one file, told before anything is read or written,
// so that no input is emptied or replaced by an output written over it, and
// no output by another. A name is compared by what it is or will be: an
// existing file by its device and inode (every symbolic link followed, hard
// links alike; "-" is standard input as an input, standard output as an
// output), a file not there yet by the device and inode of the directory it
// will be made in and its name there. So names spelled differently
// (./new.bin, a name through a symbolic link to its directory, a dangling
// link and the name it points to) are one file before it exists too.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// For each output, the file of the run it would overwrite: the input it is,
// else an earlier output it is, by their indices (no_clash for neither). An
// output clashes with an input only when it is, or will be, a regular file,
// which writing it replaces: a pipe, terminal or device read before it is
// written loses nothing. Two outputs clash when they are one file (two names
// of one descriptor, "-" and /dev/stdout, too), but for a character device
// (/dev/null, a terminal), which takes each write as it comes. An empty name is no output. A name whose
// directory cannot be looked up is compared as it is spelled.
constexpr std::size_t no_clash = static_cast<std::size_t>(-1);
struct file_clash {
    std::size_t input = no_clash;
    std::size_t output = no_clash;
};
[[nodiscard]] std::vector<file_clash> file_clashes(const std::vector<std::string>& outputs,
                                                   const std::vector<std::string>& inputs);

// The first of inputs that is the same file as output, or an empty string.
[[nodiscard]] std::string same_file_as(const std::string& output, const std::vector<std::string>& inputs);

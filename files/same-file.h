// File identity for the programs that write a file: whether an output name
// and an input name reach the same file (device and inode, every symbolic
// link followed, hard links alike), checked before the output is opened, so
// that no input is emptied or replaced by the output written over it.
#pragma once

#include <string>
#include <vector>

// The first of inputs that is the same file as output, or an empty string. A
// name that does not exist (a new output, a dangling link) is no file, so it
// is the same as none; nor is an output that is not a regular file. "-" is
// standard output as the output, standard input as an input.
[[nodiscard]] std::string same_file_as(const std::string& output, const std::vector<std::string>& inputs);

// A name for the file `name` reaches, for comparing many names at once: its
// device and inode when it exists (every link followed), else its absolute
// path made normal. Two names with one key are one file.
[[nodiscard]] std::string file_key(const std::string& name);

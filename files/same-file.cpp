#include "same-file.h"

#include <sys/stat.h>

#include <filesystem>

std::string same_file_as(const std::string& output, const std::vector<std::string>& inputs) {
    // "-" is standard output as an output and standard input as an input.
    // Each name is looked up once, every link followed.
    struct stat out {};
    // Only a regular file is emptied or replaced by the output written over
    // it; a pipe, terminal or device read before it is written loses nothing.
    if (stat(output == "-" ? "/dev/stdout" : output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return {};
    for (const std::string& input : inputs) {
        struct stat in {};
        if (stat(input == "-" ? "/dev/stdin" : input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino)
            return input;
    }
    return {};
}

std::string file_key(const std::string& name) {
    struct stat st {};
    if (stat(name.c_str(), &st) == 0)
        return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(name, ec);
    return "path " + (ec ? std::filesystem::path(name) : absolute).lexically_normal().string();
}

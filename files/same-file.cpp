#include "same-file.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

std::string same_file_as(const std::string& output, const std::vector<std::string>& inputs) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // "-" is standard output as an output and standard input as an input.
    const fs::path out = output == "-" ? "/dev/stdout" : output;
    // Only a regular file is emptied or replaced by the output written over
    // it; a pipe, terminal or device read before it is written loses nothing.
    if (!fs::is_regular_file(out, ec)) return {};
    for (const std::string& input : inputs) {
        const fs::path in = input == "-" ? "/dev/stdin" : input;
        if (fs::equivalent(out, in, ec) && !ec) return input;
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

#include "same-file.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

std::string same_file_as(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (std::filesystem::equivalent(output, input, ec) && !ec) return input;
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

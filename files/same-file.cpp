#include "same-file.h"

#include <filesystem>
#include <system_error>

std::string same_file_as(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (std::filesystem::equivalent(output, input, ec) && !ec) return input;
    }
    return {};
}

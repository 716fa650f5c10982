#include "same-file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <tuple>

#include "output.h"

namespace fs = std::filesystem;

namespace {

// What a name reaches, found as the output writer finds it (output.h): the
// file there, or, when there is none yet, the directory the writer would
// make it in and its name there.
struct identity {
    mode_t type = 0;  // S_IFMT of the file; S_IFREG for one not there yet
    // The key two names of one file share: its device and inode and an empty
    // name; its directory's and its name; or, where its directory cannot be
    // looked up, the name as spelled, made absolute, under device and inode 0.
    std::tuple<dev_t, ino_t, std::string> key;
};

// standard: the descriptor "-" stands for.
identity identity_of(const std::string& name, int standard) {
    const output_end end = name == "-" ? output_end{standard, {}} : resolve_output(name);
    identity id;
    struct stat st {};
    if (end.descriptor >= 0 ? fstat(end.descriptor, &st) == 0 : stat(end.path.c_str(), &st) == 0) {
        id.type = st.st_mode & S_IFMT;
        id.key = {st.st_dev, st.st_ino, std::string()};
        return id;
    }
    const fs::path path(end.path);
    const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (end.descriptor < 0 && errno == ENOENT && !path.filename().empty() && stat(dir.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
        id.type = S_IFREG;
        id.key = {st.st_dev, st.st_ino, path.filename().string()};
        return id;
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(name, ec);
    id.key = {0, 0, (ec ? fs::path(name) : absolute).lexically_normal().string()};
    return id;
}

}  // namespace

std::vector<file_clash> file_clashes(const std::vector<std::string>& outputs,
                                     const std::vector<std::string>& inputs) {
    using key = decltype(identity::key);
    std::map<key, std::size_t> input_at;  // the first input of each file
    for (std::size_t k = 0; k < inputs.size(); ++k)
        input_at.emplace(identity_of(inputs[k], STDIN_FILENO).key, k);
    std::map<key, std::size_t> output_at;  // the first output of each file
    std::vector<file_clash> clashes(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].empty()) continue;
        const identity out = identity_of(outputs[i], STDOUT_FILENO);
        const auto input = input_at.find(out.key);
        if (S_ISREG(out.type) && input != input_at.end()) {
            clashes[i].input = input->second;
            continue;
        }
        const auto [at, first] = output_at.emplace(out.key, i);
        if (!first && !S_ISCHR(out.type)) clashes[i].output = at->second;
    }
    return clashes;
}

std::string same_file_as(const std::string& output, const std::vector<std::string>& inputs) {
    const file_clash clash = file_clashes({output}, inputs)[0];
    return clash.input == no_clash ? std::string() : inputs[clash.input];
}

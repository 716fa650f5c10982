// pair-time: runs two commands in turn, A B B A A B ..., N times each, and
// prints the median of the ratios B / A within each pair, then each
// command's median time in milliseconds: "RATIO A_MS B_MS". Taken pair by
// pair, the ratio holds when the machine's speed drifts during the run.
// Each command runs with standard output on /dev/null, as a benchmark
// would; a command that fails ends the measurement. With a third command
// after a second --, that one runs, untimed, before every timed run (to
// remove the outputs of the run before, say).
//
//   pair-time N A [ARG ...] -- B [ARG ...] [-- PREPARE [ARG ...]]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

// One run of argv, in seconds; negative when it could not run or failed.
double run(std::vector<char*>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The words after N, cut at each --: A, B and perhaps PREPARE.
    std::vector<std::vector<char*>> commands(1);
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0 && commands.size() < 3)
            commands.emplace_back();
        else
            commands.back().push_back(argv[i]);
    }
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 0;
    const bool whole = std::all_of(commands.begin(), commands.end(), [](const auto& c) { return !c.empty(); });
    if (pairs <= 0 || commands.size() < 2 || !whole) {
        std::fputs("usage: pair-time N A [ARG ...] -- B [ARG ...] [-- PREPARE [ARG ...]]\n", stderr);
        return 2;
    }
    for (auto& command : commands) command.push_back(nullptr);
    std::vector<char*>& a = commands[0];
    std::vector<char*>& b = commands[1];
    // One timed run, after the preparation when there is one.
    auto timed = [&](std::vector<char*>& command) {
        if (commands.size() == 3 && run(commands[2]) < 0) return -1.0;
        return run(command);
    };
    std::vector<double> ta, tb, ratio;
    // A few runs of each first, so that both start with warm caches.
    for (int i = 0; i < 10; ++i)
        if (timed(a) < 0 || timed(b) < 0) {
            std::fprintf(stderr, "pair-time: %s or %s failed\n", a[0], b[0]);
            return 1;
        }
    for (int i = 0; i < pairs; ++i) {
        // Each command goes first in every other pair.
        const double first = timed(i % 2 ? b : a);
        const double second = timed(i % 2 ? a : b);
        if (first < 0 || second < 0) {
            std::fprintf(stderr, "pair-time: %s or %s failed\n", a[0], b[0]);
            return 1;
        }
        ta.push_back(i % 2 ? second : first);
        tb.push_back(i % 2 ? first : second);
        ratio.push_back(tb.back() / ta.back());
    }
    std::printf("%.4f %.4f %.4f\n", median(ratio), 1e3 * median(ta), 1e3 * median(tb));
    return 0;
}

// pair-time: runs two commands in turn, A B B A A B ..., N times each, and
// prints the median of the ratios B / A within each pair, then each
// command's median time in milliseconds: "RATIO A_MS B_MS". Taken pair by
// pair, the ratio holds when the machine's speed drifts during the run.
// Each command runs with standard output on /dev/null, as a benchmark
// would; a command that fails ends the measurement.
//
//   pair-time N A [ARG ...] -- B [ARG ...]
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
    const int split = argc > 2 ? static_cast<int>(std::find_if(argv + 2, argv + argc, [](const char* a) {
                                                      return std::strcmp(a, "--") == 0;
                                                  }) - argv)
                               : argc;
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 0;
    if (pairs <= 0 || split <= 2 || split >= argc - 1) {
        std::fputs("usage: pair-time N A [ARG ...] -- B [ARG ...]\n", stderr);
        return 2;
    }
    std::vector<char*> a(argv + 2, argv + split);
    std::vector<char*> b(argv + split + 1, argv + argc);
    a.push_back(nullptr);
    b.push_back(nullptr);
    std::vector<double> ta, tb, ratio;
    // A few runs of each first, so that both start with warm caches.
    for (int i = 0; i < 10; ++i)
        if (run(a) < 0 || run(b) < 0) {
            std::fprintf(stderr, "pair-time: %s or %s failed\n", a[0], b[0]);
            return 1;
        }
    for (int i = 0; i < pairs; ++i) {
        // Each command goes first in every other pair.
        const double first = run(i % 2 ? b : a);
        const double second = run(i % 2 ? a : b);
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

// Standard output sent to /dev/null while the record lives: the walkers print
// a line per BRAM word, and in-process sweeps and fuzz runs want the real code
// run without its output. What was printed before is flushed first.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

struct quiet_stdout {
    int saved;
    quiet_stdout() : saved(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~quiet_stdout() {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    quiet_stdout(const quiet_stdout&) = delete;
    quiet_stdout& operator=(const quiet_stdout&) = delete;
};

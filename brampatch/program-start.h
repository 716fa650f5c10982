// How brampatch and bramdump start: they take no arguments, so -h or --help
// alone prints the usage and -V or --version alone the program's name and
// version on standard output, anything else a line naming it (escaped, cut
// short) and the usage on standard error, and either way the program ends
// before it touches a file; otherwise standard output becomes fully buffered.
#pragma once

#include <cstdio>
#include <cstring>

#include "report-written.h"
#include "shown-text.h"
#include "version.h"

inline bool is_help_option(const char* arg) {
    return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0;
}

inline bool is_version_option(const char* arg) {
    return std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0;
}

// -1 when there are no arguments and the program goes on; otherwise the exit
// status for main to return at once: 0 after help or the version, 1 for
// anything else (or when they could not be written).
inline int program_start(int argc, char** argv, const char* program, const char* usage) {
    if (argc == 2 && is_help_option(argv[1])) {
        std::fputs(usage, stdout);
        return report_written(program) ? 0 : 1;
    }
    if (argc == 2 && is_version_option(argv[1])) return print_version(program);
    if (argc > 1) {
        // Name the first argument that is not a help or version option (a
        // repeated one when all are).
        int bad = 1;
        while (bad < argc - 1 && (is_help_option(argv[bad]) || is_version_option(argv[bad]))) ++bad;
        std::fprintf(stderr, "%s: unexpected argument %s\n%s", program, shown_text(argv[bad]).c_str(), usage);
        return 1;
    }
    static char stdout_buffer[1 << 16];
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    return -1;
}

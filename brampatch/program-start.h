// How brampatch and bramdump start: they take no options, so -h or --help
// alone prints the usage and -V or --version alone the program's name and
// version on standard output, anything else (but the one file name bramdump
// takes) a line naming it (escaped, cut short) and the usage on standard
// error, and either way the program ends before it touches a file; otherwise
// standard output becomes fully buffered.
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

// -1 when the arguments are usable and the program goes on; otherwise the
// exit status for main to return at once: 0 after help or the version, 1 for
// anything else (or when help or the version could not be written). A
// program that reads one named file passes file: it may be given that
// file's name, one word that is not an option ("-" included) or the word
// after "--", which is stored in *file.
inline int program_start(int argc, char** argv, const char* program, const char* usage,
                         const char** file = nullptr) {
    if (argc == 2 && is_help_option(argv[1])) {
        std::fputs(usage, stdout);
        return report_written(program) ? 0 : 1;
    }
    if (argc == 2 && is_version_option(argv[1])) return print_version(program);
    // Name the first argument that cannot stand: an unknown option, a file
    // name too many, or else a help or version option among other arguments
    // (the last of them).
    const char* bad = nullptr;
    const char* lone = nullptr;
    bool options_ended = false;
    bool file_taken = false;
    for (int i = 1; i < argc && !bad; ++i) {
        const char* arg = argv[i];
        if (file && !options_ended && std::strcmp(arg, "--") == 0) {
            options_ended = true;
            continue;
        }
        const bool option = !options_ended && arg[0] == '-' && arg[1] != '\0';
        if (option && (is_help_option(arg) || is_version_option(arg))) {
            lone = arg;
        } else if (!option && file && !file_taken && arg[0] != '\0') {
            *file = arg;
            file_taken = true;
        } else {
            bad = arg;
        }
    }
    if (!bad) bad = lone;
    if (bad) {
        std::fprintf(stderr, "%s: unexpected argument %s\n%s", program, shown_text(bad).c_str(), usage);
        return 1;
    }
    static char stdout_buffer[1 << 16];
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    return -1;
}

// One option word of a command line read the way getopt reads it: a short
// option carries its value joined ("-g2048x32", "-onew.bin") or in the next
// word, a long one after '=' ("--format=ihex") or in the next word. The caller
// has already taken the operands ("-" among them) and the "--" that ends the
// options; each program words its own messages from the fault.
#pragma once

#include <string>
#include <string_view>

enum class option_fault {
    none,
    joined_to_flag,  // "--check=yes": a long option that takes no value was given one
    unknown_short,   // "-qx": more after a short option that takes no value
    value_missing,   // the option takes a value and was the last word
};

struct option_word {
    std::string_view option;  // "-g", "--format": without a joined value
    std::string value;        // empty for an option that takes none
    option_fault fault = option_fault::none;
};

// Reads the option at argv[i], moving i past the next word when that word is
// its value.
template <typename TakesValue>
[[nodiscard]] option_word read_option_word(int argc, char** argv, int& i, TakesValue takes_value) {
    const std::string_view arg = argv[i];
    option_word word{arg, {}};
    bool joined = false;
    if (arg.starts_with("--")) {
        if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
            word.option = arg.substr(0, equals);
            word.value = arg.substr(equals + 1);
            joined = true;
            if (!takes_value(word.option)) word.fault = option_fault::joined_to_flag;
        }
    } else if (arg.size() > 2) {
        word.option = arg.substr(0, 2);
        word.value = arg.substr(2);
        joined = true;
        if (!takes_value(word.option)) word.fault = option_fault::unknown_short;
    }
    if (word.fault == option_fault::none && takes_value(word.option) && !joined) {
        if (i + 1 == argc)
            word.fault = option_fault::value_missing;
        else
            word.value = argv[++i];
    }
    return word;
}

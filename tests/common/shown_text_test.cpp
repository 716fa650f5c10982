// Text from outside as messages echo it: printable UTF-8 as it is, every
// control byte (C0, DEL and the C1 controls in their UTF-8 form) and every
// byte that is not part of a well-formed UTF-8 character as \xNN, and text
// past the limit cut, ending in "...".
#include <gtest/gtest.h>

#include <string>

#include "shown-text.h"

namespace {

TEST(ShownText, EscapesWhatATerminalWouldActOn) {
    const std::pair<std::string, std::string> cases[]{
        {"top.bin", "top.bin"},
        {"", ""},
        {"a\nb\tc\rd", "a\\x0ab\\x09c\\x0dd"},
        {"\x1b[2J", "\\x1b[2J"},
        {"\x7f", "\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},  // C1 CSI in UTF-8
        {"\x9b"
         "31m",
         "\\x9b31m"},                                  // C1 CSI as one byte
        {"\xc3", "\\xc3"},                             // a character cut short
        {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong '/'
        {"\xc2\x9f", "\\xc2\\x9f"},                    // U+009F, the last C1 control
        {"\xc2\xa0", "\xc2\xa0"},                        // U+00A0, the first character after them
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
        {"\xed\xbf\xbf", "\\xed\\xbf\\xbf"},           // U+DFFF, the last surrogate
        {"\xee\x80\x80", "\xee\x80\x80"},               // U+E000, the first character after them
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
        {std::string("a\0b", 3), "a\\x00b"},
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(shown_text(text), shown);
    }
}

TEST(ShownText, CutsLongTextAtTheLimit) {
    EXPECT_EQ(shown_text(std::string(shown_token_limit, 'x')), std::string(shown_token_limit, 'x'));
    EXPECT_EQ(shown_text(std::string(shown_token_limit + 1, 'x')),
              std::string(shown_token_limit, 'x') + "...");
    EXPECT_EQ(shown_text(std::string(16 << 20, '7')), std::string(shown_token_limit, '7') + "...");
    EXPECT_EQ(shown_name(std::string(300, 'n')), std::string(300, 'n'));
    EXPECT_EQ(shown_name(std::string(shown_name_limit + 1, 'n')), std::string(shown_name_limit, 'n') + "...");
    // A character is not split: it is shown whole when it starts inside the limit.
    EXPECT_EQ(shown_text("ab\xc3\xa9z", 3), "ab\xc3\xa9...");
}

}  // namespace

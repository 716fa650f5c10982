// The geometries a ROM may have on the command line, up to the largest
// iCE40's block RAM, and the reasons given for the others.
#include <gtest/gtest.h>

#include <string>

#include "device.h"
#include "rom-geometry.h"

namespace {

// The text parse_geometry returns is both verdict and message: empty means accepted, and otherwise
// it is compared whole, so rewording a message in the parser breaks these cases.
TEST(RomGeometry, ParsesGeometries) {
    struct geometry_case {
        const char* text;
        rom_geometry parsed;  // meaningful when why is empty
        std::string why;
    };
    // Starts at " bits" because each case puts the size in front: 4097 * 32 gives "131104", while
    // products too large to state exactly get "more than 131072".
    const std::string at_most =
        " bits, more than the 131072 of the largest iCE40's block RAM; DEPTH times WIDTH must be at most "
        "131072";
    // 131072x1 and 512x256 both land exactly on the bound, and 131073x1 is one bit over. "0x32"
    // reads as depth 0 and width 32, not as a hexadecimal number. A width out of range is reported
    // ahead of the total size, as 8x99999999999999999999999 shows.
    const geometry_case cases[]{
        {"2048x32", {2048, 32}, ""},
        {"1x1", {1, 1}, ""},
        {"131072x1", {131072, 1}, ""},
        {"512x256", {512, 256}, ""},
        {"1000x18", {1000, 18}, ""},
        {"2048", {}, "geometry '2048' is not DEPTHxWIDTH, such as 2048x32"},
        {"", {}, "geometry '' is not DEPTHxWIDTH, such as 2048x32"},
        {"x32", {}, "geometry 'x32' is not DEPTHxWIDTH, such as 2048x32"},
        {"2048X32", {}, "geometry '2048X32' is not DEPTHxWIDTH, such as 2048x32"},
        {"2048x32x1", {}, "geometry '2048x32x1' is not DEPTHxWIDTH, such as 2048x32"},
        {"-1x32", {}, "geometry '-1x32' is not DEPTHxWIDTH, such as 2048x32"},
        {"+8x32", {}, "geometry '+8x32' is not DEPTHxWIDTH, such as 2048x32"},
        {" 8x32", {}, "geometry ' 8x32' is not DEPTHxWIDTH, such as 2048x32"},
        {"16x0x20", {}, "geometry '16x0x20' is not DEPTHxWIDTH, such as 2048x32"},
        {"0x32", {}, "geometry '0x32': DEPTH must be at least 1 word"},
        {"8x0", {}, "geometry '8x0': WIDTH must be 1 to 256 bits"},
        {"8x257", {}, "geometry '8x257': WIDTH must be 1 to 256 bits"},
        {"4097x32", {}, "geometry '4097x32' is 131104" + at_most},
        {"131073x1", {}, "geometry '131073x1' is 131073" + at_most},
        // 2^60 words of 16 bits: the product wraps to 0 in 64 bits.
        {"1152921504606846976x16", {}, "geometry '1152921504606846976x16' is more than 131072" + at_most},
        {"99999999999999999999999x8",
         {},
         "geometry '99999999999999999999999x8' is more than 131072" + at_most},
        {"8x99999999999999999999999",
         {},
         "geometry '8x99999999999999999999999': WIDTH must be 1 to 256 bits"},
    };
    for (const geometry_case& c : cases) {
        SCOPED_TRACE(c.text);
        // No accepted case parses to 7x7, so a field the parser failed to write, or wrote despite
        // refusing, shows up below.
        rom_geometry g{7, 7};
        EXPECT_EQ(parse_geometry(c.text, g, ice40_rom_bound), c.why);
        // A refused text must leave the caller's geometry untouched, so the starting 7x7 is
        // expected back and c.parsed is ignored.
        const rom_geometry expected = c.why.empty() ? c.parsed : rom_geometry{7, 7};
        EXPECT_EQ(g.depth, expected.depth);
        EXPECT_EQ(g.width, expected.width);
    }
}

}  // namespace

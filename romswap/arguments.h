// romswap's command line: TOP, then one ROM image file per ROM of the design,
// each taking the settings given last before it (its geometry, what the
// design was built from, how its file is read); with one ROM file, options
// may stand anywhere. Options take their value as the next argument or, in
// the getopt forms, joined to it: -g2048x32, -s1, -oFILE, --from=FILE,
// --image=N; "--" ends the options. With --map the ROMs' geometries and places
// come from the map, so -g, -s and --from are refused. With --batch the list
// gives every output and new image, so the ROM files after TOP only declare
// the ROMs (each with its settings) and are not read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "family.h"
#include "pattern.h"
#include "rom-geometry.h"

// A ROM of the design: where its new image comes from and how to find it.
struct rom_request {
    std::string file;  // the new image (not read by --check)
    rom_geometry geometry;
    bool geometry_given = false;  // by -g, rather than the default
    uint32_t seed = 1;
    std::string from;  // the image the design was built from; empty: the fill of seed
    // How the file (and FROM) is read: the format by name ("raw", "readmemh", ...;
    // empty: chosen by content and name), the byte address of word 0 in images
    // that carry addresses, and the order of each word's bytes.
    std::string format;
    uint64_t base = 0;
    bool big_endian = false;
};

struct romswap_arguments {
    std::string top = "top.bin";
    std::string out = "new.bin";
    std::vector<rom_request> roms;  // at least one, in command-line order
    bool rom_named = false;         // a ROM file was given (else roms[0].file is the default)
    int image = every_image;        // the boot entry whose image alone is patched
    std::string save_map;           // where to write the ROM map of TOP; empty: none
    std::string map;                // the ROM map the ROMs are taken from; empty: none
    std::string batch;              // the list of variants to write ("-": standard input); empty: none
    bool extract = false;           // with map: write the images TOP holds to the ROM files
    bool verify = false;            // with map: check that TOP holds the ROM files' images
    bool check = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Fills args from the command line; an empty reason when it is usable, else
// what is wrong (for "romswap: REASON").
[[nodiscard]] std::string parse_arguments(int argc, char** argv, romswap_arguments& args);

// What a family of FPGAs gives the programs: one record of plain facts and
// functions, filled in by the family's own folder (ice40/family.cpp) and
// listed with the others by the build (engine/families.h), so that the
// generic folders name no family: they ask the families.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// What content given as a ROM image is when it is a family's file (image-file.h).
using file_look = std::string (*)(std::span<const uint8_t> content);

struct family {
    const char* stream_kind;     // "an iCE40 configuration stream": what a file too large is too large for
    std::size_t max_file_bytes;  // no configuration file of the family is larger (a whole number of MiB)
    // What content given as a ROM image is when it is one of the family's
    // configuration files ("an iCE40 configuration stream (its
    // synchronisation word at byte 4)"), or an empty string.
    file_look looks_like;
};

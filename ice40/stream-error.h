// Errors as values: a message about a stream or file that keeps every byte
// offset it names as a number, so that the message of an image decoded on its
// own moves to the offsets of the file around it without a second decode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A byte the message names, and the text behind it.
struct error_offset {
    uint32_t offset = 0;
    std::string what;
};

// The message reads `what`, then each offset in decimal followed by its text:
// {"unknown command 0x11 at byte ", {{40, ""}}} is "unknown command 0x11 at
// byte 40". A message that names no byte is `what` alone.
struct stream_error {
    std::string what;
    std::vector<error_offset> offsets;
};

// "<what> at byte <offset><after>", the form most messages take.
[[nodiscard]] inline stream_error error_at(std::string what, uint32_t offset, std::string after = {}) {
    return {std::move(what) + " at byte ", {{offset, std::move(after)}}};
}

[[nodiscard]] inline std::string error_text(const stream_error& error) {
    std::string text = error.what;
    for (const error_offset& at : error.offsets) text += std::to_string(at.offset) + at.what;
    return text;
}

// The text of an error, or an empty string for none.
[[nodiscard]] inline std::string error_text(const std::optional<stream_error>& error) {
    return error ? error_text(*error) : std::string();
}

// The error with every offset it names moved by `by` bytes (an image's into
// its file's) and `context` put in front ("image at byte 160 (power-on): ").
[[nodiscard]] inline stream_error moved_error(stream_error error, uint32_t by,
                                              const std::string& context = {}) {
    for (error_offset& at : error.offsets) at.offset += by;
    error.what = context + error.what;
    return error;
}

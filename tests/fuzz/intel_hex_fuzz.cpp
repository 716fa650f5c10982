// Fuzzes the Intel HEX reader (image-fuzz.h has the check).
#include "image-fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return fuzz_image_reader(image_format::intel_hex, data, size);
}

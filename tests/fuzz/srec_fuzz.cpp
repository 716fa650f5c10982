// Fuzzes the S-record reader (image-fuzz.h has the check).
#include "image-fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return fuzz_image_reader(image_format::srec, data, size);
}

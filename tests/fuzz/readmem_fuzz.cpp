// Fuzzes the $readmemh and $readmemb reader (image-fuzz.h has the check); an
// odd fourth byte's next bit chooses $readmemb. The byte order and base
// settings mean nothing to text, which the check confirms along the way.
#include "image-fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 4) return -1;
    return fuzz_image_reader((data[3] & 8) != 0 ? image_format::readmemb : image_format::readmemh, data, size);
}

#include "crc16.h"

#if defined(__x86_64__)
#include <immintrin.h>
// The C library's record of the processor's features; its header is C that
// g++ takes and clang++ does not (_Bool), so clang builds ask CPUID.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#define CRC16_LIBC_FEATURES 1
#include <sys/platform/x86.h>
#else
#include <cpuid.h>
#endif
#endif

namespace {

static_assert(crc16_table[0x01] == crc16_polynomial && crc16_table[0x80] == 0x9188);

// Blocks go sixteen bytes at a time. The register is linear in its input, so
// a top byte followed by k zero bytes has a fixed effect, passed_through[k-1];
// sixteen bytes are then sixteen independent lookups instead of a chain of
// sixteen. The register's high byte meets the first byte, its low byte the
// second.
constexpr std::array<std::array<uint16_t, 256>, 16> passed_through = [] {
    std::array<std::array<uint16_t, 256>, 16> tables{};
    tables[0] = crc16_table;
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (unsigned v = 0; v < 256; ++v) {
            const uint16_t before = tables[k - 1][v];
            tables[k][v] = static_cast<uint16_t>(before << 8 ^ crc16_table[before >> 8]);
        }
    return tables;
}();

}  // namespace

uint16_t crc16_feed_table(uint16_t reg, const uint8_t* block, std::size_t count) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const uint8_t* b = block + i;
        uint16_t x = static_cast<uint16_t>(passed_through[15][(reg >> 8 ^ b[0]) & 0xFF] ^
                                           passed_through[14][(reg ^ b[1]) & 0xFF]);
#pragma GCC unroll 14
        for (std::size_t k = 2; k < 16; ++k) x ^= passed_through[15 - k][b[k]];
        reg = x;
    }
    for (; i < count; ++i) reg = crc16_byte(reg, block[i]);
    return reg;
}

#if defined(__x86_64__)

// Carry-less folding. Read as polynomials over GF(2), most significant bit
// first, n bytes fed to a register r leave
//     (r * x^(8n) + M * x^16) mod P,
// where M is the bytes as one big-endian number and P is x^16 plus the
// polynomial. Putting r on the first two bytes turns this into (M' * x^16)
// mod P, and only M' mod P matters until the end. Each 16-byte block, read
// big-endian into 128 bits, is a polynomial of degree below 128; an
// accumulator A standing for everything before a block B is carried on as
// A * x^128 + B, with A's two 64-bit halves multiplied by x^(128+64) mod P
// and x^128 mod P instead of the powers themselves: the same remainder, in
// fewer than 80 bits. Four accumulators 64 bytes apart step by x^512 and
// keep four multipliers busy; at the end they are folded into one, reduced
// below 64 bits the same way, and the last step is a Barrett reduction.
namespace {

// x^k mod P, one multiplication by x at a time.
constexpr uint64_t x_power_mod(unsigned k) {
    uint16_t r = 1;
    for (unsigned i = 0; i < k; ++i) r = static_cast<uint16_t>((r << 1) ^ ((r >> 15) != 0 ? crc16_polynomial : 0));
    return r;
}
static_assert(x_power_mod(15) == 0x8000 && x_power_mod(16) == crc16_polynomial);

// floor(x^80 / P) is x^64 plus the 64 coefficients below it returned here: long
// division of x^80, one dividend bit at a time.
constexpr uint64_t barrett_quotient_low() {
    constexpr uint32_t p = uint32_t{1} << 16 | crc16_polynomial;
    uint32_t rem = 0;
    uint64_t quotient = 0;
    for (int i = 80; i >= 0; --i) {
        rem = rem << 1 | (i == 80 ? 1u : 0u);
        if ((rem >> 16) != 0) {
            rem ^= p;
            if (i < 64) quotient |= uint64_t{1} << i;
        }
    }
    return quotient;
}

// Multipliers for an accumulator's low and high halves, in the low and high
// halves of the vector: A * x^d is congruent to A.low * (x^d mod P) +
// A.high * (x^(d+64) mod P).
struct fold_by {
    uint64_t low;
    uint64_t high;
};
constexpr fold_by fold_128{x_power_mod(128), x_power_mod(192)};
constexpr fold_by fold_512{x_power_mod(512), x_power_mod(576)};
constexpr uint64_t x64_mod = x_power_mod(64);
constexpr uint64_t barrett_low = barrett_quotient_low();

// Blocks shorter than this cost less by tables than the final reduction does.
constexpr std::size_t clmul_min_bytes = 32;

#define CRC16_CLMUL_TARGET __attribute__((target("pclmul,ssse3")))

CRC16_CLMUL_TARGET __m128i vector_of(fold_by k) {
    return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

// Sixteen bytes as one big-endian 128-bit polynomial: the first byte's top bit
// is the coefficient of x^127.
CRC16_CLMUL_TARGET __m128i load_block(const uint8_t* p) {
    const __m128i reversed = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reversed);
}

// acc * x^d + next, below 80 bits, for k the multipliers of x^d.
CRC16_CLMUL_TARGET __m128i fold(__m128i acc, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// (acc * x^16) mod P: the register after everything acc stands for.
CRC16_CLMUL_TARGET uint16_t reduce(__m128i acc) {
    const __m128i k = _mm_set_epi64x(crc16_polynomial, static_cast<long long>(x64_mod));
    // acc.high * (x^64 mod P) + acc.low, twice: below 79 bits, then below 64.
    const __m128i v = _mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x01), _mm_move_epi64(acc));
    const __m128i w = _mm_xor_si128(_mm_clmulepi64_si128(v, k, 0x01), _mm_move_epi64(v));
    // Barrett: the quotient q of w * x^16 by P is w * floor(x^80 / P) / x^64,
    // that is w plus the top half of w times the quotient's low 64 bits; the
    // remainder is the low 16 bits of q * P, as those of w * x^16 are zero.
    const __m128i mu = _mm_set_epi64x(0, static_cast<long long>(barrett_low));
    const __m128i q = _mm_xor_si128(_mm_srli_si128(_mm_clmulepi64_si128(w, mu, 0x00), 8), w);
    const __m128i r = _mm_clmulepi64_si128(q, k, 0x10);
    return static_cast<uint16_t>(_mm_cvtsi128_si32(r));
}

}  // namespace

bool crc16_clmul_supported() {
#if defined(CRC16_LIBC_FEATURES)
    // The C library asked the processor at start-up and keeps the answer: in
    // a virtual machine every CPUID is a trip to the hypervisor, some
    // microseconds each, so asking again costs more than a CRC of the file.
    static const bool supported = CPU_FEATURE_ACTIVE(PCLMULQDQ) && CPU_FEATURE_ACTIVE(SSSE3);
#else
    // One CPUID leaf tells both (ECX bit 1 PCLMULQDQ, bit 9 SSSE3); the
    // compiler's own detection would ask many more, at start-up.
    static const bool supported = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSSE3) != 0;
    }();
#endif
    return supported;
}

CRC16_CLMUL_TARGET uint16_t crc16_feed_clmul(uint16_t reg, const uint8_t* block, std::size_t count) {
    if (count < 16) return crc16_feed_table(reg, block, count);
    const __m128i by_128 = vector_of(fold_128);
    // The register's 16 bits meet the first two bytes.
    __m128i acc = _mm_xor_si128(load_block(block), _mm_set_epi64x(static_cast<long long>(uint64_t{reg} << 48), 0));
    const uint8_t* p = block + 16;
    std::size_t left = count - 16;
    if (left >= 48 + 64) {
        const __m128i by_512 = vector_of(fold_512);
        __m128i a0 = acc;
        __m128i a1 = load_block(p);
        __m128i a2 = load_block(p + 16);
        __m128i a3 = load_block(p + 32);
        p += 48;
        left -= 48;
        for (; left >= 64; p += 64, left -= 64) {
            a0 = fold(a0, by_512, load_block(p));
            a1 = fold(a1, by_512, load_block(p + 16));
            a2 = fold(a2, by_512, load_block(p + 32));
            a3 = fold(a3, by_512, load_block(p + 48));
        }
        acc = fold(fold(fold(a0, by_128, a1), by_128, a2), by_128, a3);
    }
    for (; left >= 16; p += 16, left -= 16) acc = fold(acc, by_128, load_block(p));
    return crc16_feed_table(reduce(acc), p, left);
}

#undef CRC16_CLMUL_TARGET

uint16_t crc16_feed(uint16_t reg, const uint8_t* block, std::size_t count) {
    if (count >= clmul_min_bytes && crc16_clmul_supported()) return crc16_feed_clmul(reg, block, count);
    return crc16_feed_table(reg, block, count);
}

#else

uint16_t crc16_feed(uint16_t reg, const uint8_t* block, std::size_t count) {
    return crc16_feed_table(reg, block, count);
}

#endif

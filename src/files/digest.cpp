#include "files/digest.h"

#include <cstring>

namespace {

inline uint32_t RotateLeft(uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

// ---------------------------------------------------------------- MD5

constexpr uint32_t kMd5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kMd5Shift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21,
    6, 10, 15, 21, 6, 10, 15, 21,
};

void Md5Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) {
        words[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
                   uint32_t(block[i * 4 + 3]) << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t rotated = RotateLeft(a + f + kMd5Sine[i] + words[g], kMd5Shift[i]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// ---------------------------------------------------------------- SHA-1

void Sha1ProcessBlock(Sha1Context& context) {
    uint32_t words[80];
    for (int i = 0; i < 16; ++i) {
        words[i] = uint32_t(context.block[i * 4]) << 24 | uint32_t(context.block[i * 4 + 1]) << 16 |
                   uint32_t(context.block[i * 4 + 2]) << 8 | uint32_t(context.block[i * 4 + 3]);
    }
    for (int i = 16; i < 80; ++i) words[i] = RotateLeft(words[i - 3] ^ words[i - 8] ^ words[i - 14] ^ words[i - 16], 1);
    uint32_t a = context.digest[0], b = context.digest[1], c = context.digest[2], d = context.digest[3],
             e = context.digest[4];
    auto round = [&](uint32_t f, uint32_t k, uint32_t word) {
        const uint32_t temp = RotateLeft(a, 5) + f + e + word + k;
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = temp;
    };
    for (int i = 0; i < 20; ++i) round((b & c) | (~b & d), 0x5A827999, words[i]);
    for (int i = 20; i < 40; ++i) round(b ^ c ^ d, 0x6ED9EBA1, words[i]);
    for (int i = 40; i < 60; ++i) round((b & c) | (b & d) | (c & d), 0x8F1BBCDC, words[i]);
    for (int i = 60; i < 80; ++i) round(b ^ c ^ d, 0xCA62C1D6, words[i]);
    context.digest[0] += a;
    context.digest[1] += b;
    context.digest[2] += c;
    context.digest[3] += d;
    context.digest[4] += e;
    context.blockIndex = 0;
}

void Hex(std::string& out, uint32_t value, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 15]);
}

}  // namespace

void Md5_Begin(Md5Context& context) {
    std::memset(&context, 0, sizeof context);
    context.state[0] = 0x67452301;
    context.state[1] = 0xEFCDAB89;
    context.state[2] = 0x98BADCFE;
    context.state[3] = 0x10325476;
}

void Md5_AddBytes(Md5Context& context, const void* bytes, size_t count) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    size_t used = (context.bitCount[0] >> 3) & 63;
    const uint64_t bits = (uint64_t(context.bitCount[1]) << 32 | context.bitCount[0]) + uint64_t(count) * 8;
    context.bitCount[0] = uint32_t(bits);
    context.bitCount[1] = uint32_t(bits >> 32);
    while (count > 0) {
        const size_t take = count < 64 - used ? count : 64 - used;
        std::memcpy(context.block + used, in, take);
        used += take;
        in += take;
        count -= take;
        if (used == 64) {
            Md5Transform(context.state, context.block);
            used = 0;
        }
    }
}

void Md5_Finish(Md5Context& context) {
    uint8_t length[8];
    for (int i = 0; i < 4; ++i) {
        length[i] = uint8_t(context.bitCount[0] >> (8 * i));
        length[4 + i] = uint8_t(context.bitCount[1] >> (8 * i));
    }
    const size_t used = (context.bitCount[0] >> 3) & 63;
    static const uint8_t kPadding[64] = {0x80};
    Md5_AddBytes(context, kPadding, used < 56 ? 56 - used : 120 - used);
    Md5_AddBytes(context, length, 8);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) context.digest[i * 4 + j] = uint8_t(context.state[i] >> (8 * j));
    }
}

void Sha1_Begin(Sha1Context& context) {
    std::memset(&context, 0, sizeof context);
    context.digest[0] = 0x67452301;
    context.digest[1] = 0xEFCDAB89;
    context.digest[2] = 0x98BADCFE;
    context.digest[3] = 0x10325476;
    context.digest[4] = 0xC3D2E1F0;
}

void Sha1_AddBytes(Sha1Context& context, const void* bytes, size_t count) {
    if (count == 0) return;
    if (context.computed || context.corrupted) {
        context.corrupted = true;
        return;
    }
    // The length in bits must stay below 2^64.
    const uint64_t length = uint64_t(context.lengthHigh) << 32 | context.lengthLow;
    if (count > (UINT64_MAX - length) / 8) {
        context.corrupted = true;
        return;
    }
    const uint64_t total = length + uint64_t(count) * 8;
    context.lengthLow = uint32_t(total);
    context.lengthHigh = uint32_t(total >> 32);
    const auto* in = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const size_t take = count < size_t(64 - context.blockIndex) ? count : size_t(64 - context.blockIndex);
        std::memcpy(context.block + context.blockIndex, in, take);
        context.blockIndex += static_cast<int32_t>(take);
        in += take;
        count -= take;
        if (context.blockIndex == 64) Sha1ProcessBlock(context);
    }
}

int Sha1_Finish(Sha1Context& context) {
    if (context.corrupted) return 0;
    if (context.computed) return 1;
    context.block[context.blockIndex++] = 0x80;
    if (context.blockIndex > 56) {
        while (context.blockIndex < 64) context.block[context.blockIndex++] = 0;
        Sha1ProcessBlock(context);
    }
    while (context.blockIndex < 56) context.block[context.blockIndex++] = 0;
    for (int i = 0; i < 4; ++i) {
        context.block[56 + i] = uint8_t(context.lengthHigh >> (24 - 8 * i));
        context.block[60 + i] = uint8_t(context.lengthLow >> (24 - 8 * i));
    }
    Sha1ProcessBlock(context);
    std::memset(context.block, 0, sizeof context.block);
    context.lengthLow = 0;
    context.lengthHigh = 0;
    context.computed = true;
    return 1;
}

std::string Md5_HexText(const Md5Context& context) {
    std::string text;
    text.reserve(32);
    for (uint8_t byte : context.digest) Hex(text, byte, 2);
    return text;
}

std::string Sha1_HexText(const Sha1Context& context) {
    std::string text;
    text.reserve(40);
    for (uint32_t word : context.digest) Hex(text, word, 8);
    return text;
}

std::string Md5_OfBytes(const void* bytes, size_t count) {
    Md5Context context;
    Md5_Begin(context);
    Md5_AddBytes(context, bytes, count);
    Md5_Finish(context);
    return Md5_HexText(context);
}

std::string Sha1_OfBytes(const void* bytes, size_t count) {
    Sha1Context context;
    Sha1_Begin(context);
    Sha1_AddBytes(context, bytes, count);
    Sha1_Finish(context);
    return Sha1_HexText(context);
}

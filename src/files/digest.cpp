/*
 * Computes MD5 and SHA-1 through OpenSSL's EVP interface and turns the results into hexadecimal
 * text. A context goes through its Begin, AddBytes and Finish functions in that order, and the
 * HexText functions then print the digest that Finish stored. AddBytes returns no error: a failure
 * is kept as a flag in the context, which makes the later steps refuse, until a new Begin sets the
 * flag afresh.
 */
#include "files/digest.h"

#include <openssl/evp.h>

#include <cstring>

#include "core/base/console.h"

void DigestStateFree::operator()(evp_md_ctx_st* state) const {
    EVP_MD_CTX_free(state);
}

namespace {

// The library's algorithm objects, looked up once (a lookup per digest would cost more than
// hashing a short text).
const EVP_MD* Md5Algorithm() {
    // A failed fetch is kept as well: the pointer then stays null, and each later Start logs and
    // returns false.
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}
const EVP_MD* Sha1Algorithm() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return md;
}

// Starts (or restarts) a run of the algorithm; false, with a log line, when the library refuses.
bool Start(DigestState& state, const EVP_MD* md, const char* name) {
    // A context that was used before keeps its library state, and EVP_DigestInit_ex2 resets it, so
    // a restart needs no new one.
    if (!state) state.reset(EVP_MD_CTX_new());
    if (md != nullptr && state && EVP_DigestInit_ex2(state.get(), md, nullptr) == 1) return true;
    DebugConsole().Output("%s digest unavailable from the crypto library\n", name);
    return false;
}

bool Update(DigestState& state, const void* bytes, size_t count) {
    return state && EVP_DigestUpdate(state.get(), bytes, count) == 1;
}

void Hex(std::string& out, uint32_t value, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    // Works from the highest digit down and keeps leading zeros: 0x0f with 2 digits uses the
    // shifts 4 and 0 and gives "0f".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 15]);
}

}  // namespace

void Md5_Begin(Md5Context& context) {
    std::memset(context.digest, 0, sizeof context.digest);
    context.failed = !Start(context.state, Md5Algorithm(), "MD5");
}

void Md5_AddBytes(Md5Context& context, const void* bytes, size_t count) {
    if (count == 0 || context.failed) return;
    if (!Update(context.state, bytes, count)) context.failed = true;
}

void Md5_Finish(Md5Context& context) {
    unsigned int length = 0;
    // The flag has to be tested first, since after a failed start the state may be null. On
    // failure the digest is cleared, so no partial result stays behind.
    if (context.failed || EVP_DigestFinal_ex(context.state.get(), context.digest, &length) != 1 ||
        length != sizeof context.digest) {
        context.failed = true;
        std::memset(context.digest, 0, sizeof context.digest);
    }
}

void Sha1_Begin(Sha1Context& context) {
    std::memset(context.digest, 0, sizeof context.digest);
    context.lengthBits = 0;
    context.computed = false;
    context.corrupted = !Start(context.state, Sha1Algorithm(), "SHA-1");
}

void Sha1_AddBytes(Sha1Context& context, const void* bytes, size_t count) {
    // Comes before the state test, so that adding an empty block does not corrupt a finished
    // context.
    if (count == 0) return;
    if (context.computed || context.corrupted) {
        context.corrupted = true;
        return;
    }
    // The length in bits must stay below 2^64.
    if (count > (UINT64_MAX - context.lengthBits) / 8) {
        context.corrupted = true;
        return;
    }
    context.lengthBits += uint64_t(count) * 8;
    if (!Update(context.state, bytes, count)) context.corrupted = true;
}

int Sha1_Finish(Sha1Context& context) {
    if (context.corrupted) return 0;
    if (context.computed) return 1;
    uint8_t bytes[20];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.state.get(), bytes, &length) != 1 || length != sizeof bytes) {
        context.corrupted = true;
        return 0;
    }
    for (int i = 0; i < 5; ++i) {
        // Packs four bytes into a word, highest first: 01 23 45 67 become 0x01234567, which Hex
        // later prints in the same order. The casts come before the shifts so that a byte of 0x80
        // or more does not shift into an int's sign bit.
        context.digest[i] = uint32_t(bytes[i * 4]) << 24 | uint32_t(bytes[i * 4 + 1]) << 16 |
                            uint32_t(bytes[i * 4 + 2]) << 8 | uint32_t(bytes[i * 4 + 3]);
    }
    context.lengthBits = 0;
    context.computed = true;
    return 1;
}

std::string Md5_HexText(const Md5Context& context) {
    std::string text;
    if (context.failed) return text;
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

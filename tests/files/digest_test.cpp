// MD5, SHA-1 and base64 against their published test vectors, and the digest built-ins' byte forms
// and file lookup.
#include "files/digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "files/digest_builtins.h"
#include "files_test_support.h"

namespace {

// Each expected value is the digest as 32 lowercase hex digits, so Md5_OfBytes has to give that
// text form and not raw bytes. MD5 closes a message with a marker byte and an 8-byte length: the
// 62-character text has no room for them in its 64-byte block and spills into a second one, and
// the 80-character text already starts a second block by itself.
TEST(Digest, Md5MatchesTheReferenceSuite) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(Md5_OfBytes(text, std::strlen(text)), digest) << text;
    // A million 'a' fed in pieces that straddle the 64-byte blocks, twice through one context.
    Md5Context context;
    // 997 does not divide 1000000: 1003 pieces make 999991 bytes, and std::min cuts the last piece
    // to 9.
    const std::string piece(997, 'a');
    for (int round = 0; round < 2; ++round) {
        // Beginning again must clear all that the first round left in the finished context, or the
        // second digest would differ.
        Md5_Begin(context);
        for (size_t fed = 0; fed < 1000000; fed += piece.size())
            Md5_AddBytes(context, piece.data(), std::min(piece.size(), 1000000 - fed));
        Md5_Finish(context);
        EXPECT_EQ(Md5_HexText(context), "7707d6ae4e027c70eea2a935c2296f21");
    }
}

TEST(Digest, Sha1MatchesTheReferenceSuite) {
    EXPECT_EQ(Sha1_OfBytes("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // At 56 bytes the padding and the length no longer fit the first block, so finishing has to
    // process a second one.
    const char* two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Sha1_OfBytes(two, std::strlen(two)), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    Sha1Context context;
    Sha1_Begin(context);
    const std::string thousand(1000, 'a');
    // 1000 bytes are 15 blocks and 40 bytes over, so the context has to carry a partial block
    // between calls.
    for (int i = 0; i < 1000; ++i) Sha1_AddBytes(context, thousand.data(), thousand.size());
    // Finish reports 1 for a usable digest and 0 for a corrupted context, as the cases further
    // down show.
    EXPECT_EQ(Sha1_Finish(context), 1);
    EXPECT_EQ(Sha1_HexText(context), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    Sha1_Begin(context);
    const char* four = "0123456701234567012345670123456701234567012345670123456701234567";
    // Here each call brings exactly one block, so no bytes are left over when the padding is
    // added.
    for (int i = 0; i < 10; ++i) Sha1_AddBytes(context, four, 64);
    Sha1_Finish(context);
    EXPECT_EQ(Sha1_HexText(context), "dea356a2cddd90c7a7ecedc5ebb563934f460452");
    // A finished context takes no more bytes: it becomes corrupted.
    Sha1_AddBytes(context, "x", 1);
    EXPECT_EQ(Sha1_Finish(context), 0);
    // A message that would pass 2^64 bits corrupts the context.
    Sha1_Begin(context);
    // The count is set by hand because that much input cannot be fed. 2^64 - 16 leaves room for 15
    // more bits, and three bytes add 24, which would wrap the counter to 8.
    context.lengthBits = UINT64_MAX - 15;
    Sha1_AddBytes(context, "xyz", 3);
    EXPECT_EQ(Sha1_Finish(context), 0);
}

using DigestBuiltins = FilesFixture;

// Calls the built-in directly and returns its result as a string. The result starts undefined, so
// a built-in that returns early still leaves something readable. The text is copied out before the
// result is released, and the argument stays the caller's to release.
std::string CallNative(BuiltinFn fn, const RValue& argument) {
    RValue args[1] = {argument};
    RValue result;
    RValue_InitUndefined(result);
    fn(result, nullptr, nullptr, 1, args);
    std::string text = RValue_TextOrEmpty(result);
    RValue_ReleaseIfCounted(result);
    return text;
}

// This overload makes the string value itself, so it also releases it, after the call is done with
// it.
std::string CallNative(BuiltinFn fn, const char* text) {
    RValue value = Str(text);
    std::string result = CallNative(fn, value);
    RValue_Release(value);
    return result;
}

TEST_F(DigestBuiltins, Base64MatchesTheStandardVectorsBothWays) {
    const std::pair<const char*, const char*> cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                          {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                          {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(CallNative(F_Base64Encode, plain), encoded) << plain;
        EXPECT_EQ(CallNative(F_Base64Decode, encoded), plain) << encoded;
    }
    // The input decodes to the five bytes a, b, 0, c, d.
    EXPECT_EQ(CallNative(F_Base64Decode, "YWIAY2Q="), "ab");  // the text ends at a decoded 0 byte
}

TEST_F(DigestBuiltins, StringDigestsTakeUtf8BytesOrSixteenBitUnits) {
    EXPECT_EQ(CallNative(F_Md5StringUtf8, ""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(CallNative(F_Sha1StringUtf8, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The expected bytes are the three characters as 16-bit units, low byte first, with no
    // terminating unit: six bytes.
    EXPECT_EQ(CallNative(F_Md5StringUnicode, "abc"), Md5_OfBytes("a\0b\0c\0", 6));
    // U+1F600: its low 16 bits, then the bits above, no surrogates.
    const uint8_t units[] = {0x00, 0xF6, 0x01, 0x00, 'z', 0};
    // 0x1F600 splits into 0xF600 and 0x0001, stored low byte first as 00 F6 01 00. UTF-16 would
    // give the pair D83D DE00 and so another digest.
    EXPECT_EQ(CallNative(F_Sha1StringUnicode, "\xF0\x9F\x98\x80z"), Sha1_OfBytes(units, sizeof units));
    EXPECT_EQ(CallNative(F_Md5StringUtf8, "\xC3\xA9"), Md5_OfBytes("\xC3\xA9", 2));
}

TEST_F(DigestBuiltins, ANumberIsNoTextToDigest) {
    RValue five;
    RValue_FromReal(five, 5);
    // The number is not turned into "5": the digest is that of no bytes at all, and the call
    // raises an error besides.
    EXPECT_EQ(CallNative(F_Md5StringUtf8, five), Md5_OfBytes("", 0));
    EXPECT_EQ(CallNative(F_Base64Encode, five), "");
    EXPECT_EQ(Errors().size(), 2u);
    for (const std::string& error : Errors()) EXPECT_NE(error.find("expecting a String (QPGS)"), std::string::npos);
}

TEST_F(DigestBuiltins, FileDigestsPreferTheSaveAreaCopy) {
    WriteFileText(m_game + "both.txt", "game");
    // With no copy in the save area yet, the lookup falls back to the game directory.
    EXPECT_EQ(CallNative(F_Md5File, "both.txt"), Md5_OfBytes("game", 4));
    WriteFileText(m_save + "both.txt", std::string(5000, 's'));  // read in pieces
    EXPECT_EQ(CallNative(F_Md5File, "both.txt"), Md5_OfBytes(std::string(5000, 's').data(), 5000));
    EXPECT_EQ(CallNative(F_Sha1File, "both.txt"), Sha1_OfBytes(std::string(5000, 's').data(), 5000));
    // A missing file gives empty text, which a caller can tell from the digest of an empty file.
    EXPECT_EQ(CallNative(F_Md5File, "missing.txt"), "");
}

}  // namespace

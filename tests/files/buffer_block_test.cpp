// Range operations of buffers: the copy rule, files, base64, digests over wrapping ranges and
// compression.
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/memory_manager.h"
#include "collections/byte_stream.h"
#include "files/buffer.h"
#include "files_test_support.h"

namespace {

std::string Content(const IBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.Data()), static_cast<size_t>(buffer.Size()));
}

using BufferBlock = FilesFixture;

TEST_F(BufferBlock, SavingTakesTheUsedRange) {
    Buffer_Standard buffer(8, buffer_fixed, 1);
    buffer.WriteBlock("abcdef", 6, 1);
    EXPECT_TRUE(buffer.SaveFile("all.bin", 0, -1));
    EXPECT_EQ(ReadFileText(m_save + "all.bin"), "abcdef");
    EXPECT_TRUE(buffer.SaveFile("last.bin", 9, 4));  // an offset past the used size: the last used byte
    EXPECT_EQ(ReadFileText(m_save + "last.bin"), "f");
    EXPECT_TRUE(buffer.SaveFile("mid.bin", 2, 3));
    EXPECT_EQ(ReadFileText(m_save + "mid.bin"), "cde");
    Buffer_Standard empty(4, buffer_fixed, 1);
    EXPECT_TRUE(empty.SaveFile("empty.bin", 0, -1));
    EXPECT_TRUE(std::filesystem::exists(m_save + "empty.bin"));
    EXPECT_EQ(ReadFileText(m_save + "empty.bin"), "");
}

TEST_F(BufferBlock, LoadingPlacesTheFileByTheCopyRule) {
    WriteFileText(m_game + "ten.bin", "0123456789");
    Buffer_Standard fixed(4, buffer_fixed, 1);
    EXPECT_EQ(fixed.LoadFile("ten.bin", 0, -1, 2), 1);
    EXPECT_EQ(Content(fixed), std::string("\0\0" "01", 4));
    EXPECT_EQ(fixed.UsedSize(), 4);

    Buffer_Standard grow(0, buffer_grow, 1);
    EXPECT_EQ(grow.LoadFile("ten.bin", 0, -1, 0), 1);
    EXPECT_EQ(Content(grow), "0123456789");

    Buffer_Standard wrap(4, buffer_wrap, 1);
    EXPECT_EQ(wrap.LoadFile("ten.bin", 0, -1, 2), 1);
    EXPECT_EQ(Content(wrap), "6789");  // round and round: the last four bytes stay

    Buffer_Standard partial(0, buffer_grow, 1);
    EXPECT_EQ(partial.LoadFile("ten.bin", 7, 2, 1), 1);
    EXPECT_EQ(Content(partial), std::string("\0" "78", 3));

    // The save-area copy wins; a URL or a missing file loads nothing.
    WriteFileText(m_save + "ten.bin", "saved");
    Buffer_Standard fromSave(0, buffer_grow, 1);
    EXPECT_EQ(fromSave.LoadFile("ten.bin", 0, -1, 0), 1);
    EXPECT_EQ(Content(fromSave), "saved");
    EXPECT_EQ(fromSave.LoadFile("https://example.org/ten.bin", 0, -1, 0), 0);
    EXPECT_EQ(fromSave.LoadFile("missing.bin", 0, -1, 0), 0);
    EXPECT_EQ(Content(fromSave), "saved");
}

TEST_F(BufferBlock, CopiesOfferTheSourcesWholeSizeButNeedUsedBytes) {
    Buffer_Standard source(100, buffer_fixed, 1);
    std::memset(source.Data(), 'x', 100);
    Buffer_Standard target(0, buffer_grow, 1);
    source.CopyTo(0, -1, &target, 0);
    EXPECT_EQ(target.Size(), 0);  // used size 0: nothing
    source.RaiseUsedSize(10);
    source.CopyTo(0, -1, &target, 0);
    EXPECT_EQ(target.Size(), 100);  // a negative count runs to the end of the size, not the used size
    EXPECT_EQ(target.UsedSize(), 100);

    Buffer_Standard small(4, buffer_fixed, 1);
    EXPECT_EQ(Buffer_CopyMemoryIn(&small, "abcdef", 6, 1, -1, 1, true, false, false), 4);
    EXPECT_EQ(Content(small), std::string("\0" "bcd", 4));
    EXPECT_EQ(Buffer_CopyMemoryIn(&small, "ab", 2, 0, 2, 4, true, false, false), -1);  // at the end
    EXPECT_EQ(Buffer_CopyMemoryIn(&small, "ab", 0, 0, 2, 0, true, false, false), -1);  // empty source
    // Offsets whose end passes 2^31 - 1 fail instead of wrapping.
    Buffer_Standard grow(4, buffer_grow, 1);
    EXPECT_EQ(Buffer_CopyMemoryIn(&grow, "ab", 2, 0, 2, INT32_MAX - 1, true, false, false), -1);
    EXPECT_EQ(grow.Size(), 4);

    char plain[3] = {'-', '-', '-'};
    EXPECT_EQ(Buffer_CopyMemory(plain, 3, "abcd", 4, 3, 3, 2, true, true), 2);  // d, a, b around both
    EXPECT_EQ(std::string(plain, 3), "abd");
}

TEST_F(BufferBlock, Base64OfTheUsedRangeAndBackPlacesOnlyDecodedBytes) {
    Buffer_Standard buffer(8, buffer_fixed, 1);
    buffer.WriteBlock("abc", 3, 1);
    RValue out;
    RValue_InitUndefined(out);
    buffer.Base64Encode(out, 0, -1);
    EXPECT_STREQ(RValue_TextOrEmpty(out), "YWJj");
    RValue_ReleaseIfCounted(out);

    Buffer_Standard two(2, buffer_fixed, 1);
    EXPECT_EQ(two.Base64Decode("YWJj", 0, -1), 1);
    EXPECT_EQ(Content(two), "ab");

    // "YW!jYWJj" counts six bytes by its length but decodes to one before the '!'.
    Buffer_Standard grow(0, buffer_grow, 1);
    EXPECT_EQ(grow.Base64Decode("YW!jYWJj", 0, -1), 1);
    EXPECT_EQ(Content(grow), "a");
    EXPECT_EQ(grow.Base64Decode("", 0, -1), 0);
    EXPECT_EQ(grow.Base64Decode("=abc", 0, -1), 0);
}

TEST_F(BufferBlock, DigestsOfAWrapRangeRunOnFromTheStart) {
    Buffer_Standard wrap(3, buffer_wrap, 1);
    wrap.WriteBlock("cab", 3, 1);  // from offset 1 around: a, b, c
    RValue out;
    RValue_InitUndefined(out);
    wrap.Md5(out, 1, 3);
    EXPECT_STREQ(RValue_TextOrEmpty(out), "900150983cd24fb0d6963f7d28e17f72");
    wrap.Sha1(out, -2, 3);  // -2 is offset 1 too
    EXPECT_STREQ(RValue_TextOrEmpty(out), "a9993e364706816aba3e25717850c26c9cd0d89d");
    wrap.Crc32(out, 1, 3);
    EXPECT_EQ(out.real, 3403398717.0);

    Buffer_Standard fixed(3, buffer_fixed, 1);
    fixed.WriteBlock("abc", 3, 1);
    fixed.Crc32(out, 0, 99);  // clamped to the size
    EXPECT_EQ(out.real, 3403398717.0);
    Buffer_Standard empty(0, buffer_grow, 1);
    RValue_AssignReal(out, 5.0);
    empty.Md5(out, 0, -1);
    EXPECT_EQ(out.real, 5.0);  // size 0: left as it was
}

TEST_F(BufferBlock, CompressionRoundTripsAndBadStreamsFailWithOneLine) {
    Buffer_Standard buffer(0, buffer_grow, 1);
    std::string text;
    for (int i = 0; i < 200; ++i) text += "compressible text " + std::to_string(i % 7);
    buffer.WriteBlock(text.data(), static_cast<int32_t>(text.size()), 1);
    int32_t length = 0;
    uint8_t* packed = buffer.Compress(0, -1, &length);
    ASSERT_NE(packed, nullptr);
    EXPECT_LT(length, static_cast<int32_t>(text.size()));
    EXPECT_EQ(packed[0], 0x78);  // a zlib stream

    Buffer_Standard compressed(packed, length, buffer_grow, 1, true);
    compressed.RaiseUsedSize(length);
    int32_t unpackedLength = 0;
    uint8_t* unpacked = compressed.Decompress(&unpackedLength);
    ASSERT_NE(unpacked, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(unpacked), static_cast<size_t>(unpackedLength)), text);
    MemoryManager_Deallocate(unpacked);

    // Past the limit the inflation stops with one line; so do bytes that are no zlib stream and a
    // stream cut short.
    const int32_t limit = Buffer_DecompressLimit();
    Buffer_SetDecompressLimit(1000);
    EXPECT_EQ(ByteStream_InflateLimit(), 1000);  // one limit for every inflation
    Lines().clear();
    EXPECT_EQ(compressed.Decompress(&unpackedLength), nullptr);
    Buffer_SetDecompressLimit(limit);
    Buffer_Standard junk(0, buffer_grow, 1);
    junk.WriteBlock("not zlib at all", 15, 1);
    EXPECT_EQ(junk.Decompress(&unpackedLength), nullptr);
    Buffer_Standard cut(0, buffer_grow, 1);
    cut.WriteBlock(compressed.Data(), length / 2, 1);
    EXPECT_EQ(cut.Decompress(&unpackedLength), nullptr);
    ASSERT_EQ(Lines().size(), 3u);
    for (const std::string& line : Lines()) EXPECT_EQ(line.rfind("inflate failed with error:", 0), 0u) << line;
    Buffer_Standard nothing(4, buffer_fixed, 1);
    EXPECT_EQ(nothing.Compress(0, -1, &length), nullptr);
    EXPECT_EQ(nothing.Decompress(&length), nullptr);
}

}  // namespace

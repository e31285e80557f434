/*
 * Checks how a byte stream writes and reads numbers, text and hex, and how zlib blocks stored in
 * one are inflated. Writing and reading share one position, so the tests write, go back with Seek
 * or through hex, and then read. The expected position matters as much as the value, because it
 * decides what the next read sees.
 */
#include "collections/byte_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/console.h"

namespace {

std::vector<uint8_t> Compress(const std::string& text) {
    // compressBound gives the worst case; compress then puts the true size into size, and the
    // vector is cut to it so that its size can serve as the length prefix.
    uLongf size = compressBound(text.size());
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(size);
    return out;
}

TEST(ByteStream, WritesGrowByDoublingAndTurnIntoHex) {
    ByteStream s(0);
    s.WriteInt32(1);
    EXPECT_EQ(s.Capacity(), 4);
    s.WriteInt32(2);  // the length of "ab"
    EXPECT_EQ(s.Capacity(), 8);
    s.WriteBytes("ab", 2);
    // Ten bytes do not fit into 8, so the capacity doubles to 16. ToHex below still gives only the
    // ten bytes before the position, with the low byte of each number first.
    EXPECT_EQ(s.Capacity(), 16);
    EXPECT_EQ(s.Position(), 10);
    EXPECT_EQ(s.ToHex(), "01000000020000006162");

    ByteStream t(0);
    t.WriteInt32(1);
    t.WriteString("ab");
    EXPECT_EQ(t.ToHex(), s.ToHex());
    EXPECT_EQ(ByteStream(0).ToHex(), "");
}

TEST(ByteStream, FromHexStopsAtTheFirstBadPair) {
    struct Case { const char* text; std::vector<uint8_t> bytes; };
    // In 0A1bz5 the pairs 0A and 1b give 10 and 27, and z5 ends the parse although 5 is a digit. A
    // single digit at the end is dropped.
    for (const Case& c : std::vector<Case>{{"0A1bz5", {10, 27}}, {"0A1", {10}}, {"", {}}, {"G0", {}}}) {
        ByteStream s = ByteStream::FromHex(c.text);
        ASSERT_EQ(s.Capacity(), static_cast<int64_t>(c.bytes.size())) << c.text;
        EXPECT_EQ(s.Position(), 0);
        for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(s.Data()[i], c.bytes[i]) << c.text;
    }
}

TEST(ByteStream, ReadsStayInsideTheData) {
    ByteStream s = ByteStream::FromHex("01000000020000006162");
    // Base 2 counts from the end: 10 - 4 = 6. The unknown base below leaves that position alone.
    EXPECT_EQ(s.Seek(-4, 2), 6);
    EXPECT_EQ(s.Seek(0, 7), 6);  // unknown base
    s.Seek(10, 0);
    EXPECT_EQ(s.ReadInt32(), 0);
    EXPECT_EQ(s.Position(), 10);

    // A negative position reads nothing and writes nothing.
    s.Seek(-3, 0);
    EXPECT_EQ(s.ReadInt32(), 0);
    EXPECT_EQ(s.ReadInt64(), 0);
    EXPECT_EQ(s.Position(), -3);
    EXPECT_EQ(s.WriteBytes("x", 1), 0);

    // A value cut by the end reads 0 and nothing past the data.
    s.Seek(8, 0);
    EXPECT_EQ(s.ReadInt32(), 0);
    // Only two of the four bytes were there, yet the position moves to the end.
    EXPECT_EQ(s.Position(), 10);
}

TEST(ByteStream, ReadStringOfZeroIsNullAndShortTextsTakeWhatIsLeft) {
    ByteStream s(0);
    s.WriteInt32(0);
    s.WriteInt32(5);
    s.WriteBytes("abc", 3);
    // Going through hex gives a stream of exactly the 11 bytes written, without the spare capacity
    // that s has from doubling. The announced 5 bytes then really run into the end.
    ByteStream r = ByteStream::FromHex(s.ToHex().c_str());
    std::string text = "x";
    EXPECT_FALSE(r.ReadString(text));
    EXPECT_TRUE(r.ReadString(text));
    EXPECT_EQ(text, "abc");
}

TEST(ByteStream, ZDecompressStreamInflatesALengthPrefixedBlock) {
    std::string plain(50000, 'q');  // more than one window
    plain += "tail";
    std::vector<uint8_t> z = Compress(plain);
    ByteStream src(0);
    src.WriteInt32(static_cast<int32_t>(z.size()));
    src.WriteBytes(z.data(), static_cast<int64_t>(z.size()));
    src.WriteInt32(77);
    // The start of the 77, which the source must reach exactly: neither short of the block's end
    // nor into the next value.
    int64_t after = src.Position() - 4;
    src.Seek(0, 0);
    auto out = ZDecompressStream(src);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Position(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out->Data()), plain.size()), plain);
    EXPECT_EQ(src.Position(), after);
    EXPECT_EQ(src.ReadInt32(), 77);
}

TEST(ByteStream, ZDecompressStreamRefusesBadOrCutBlocks) {
    ByteStream junk = ByteStream::FromHex("0600000048656C6C6F21");
    EXPECT_EQ(ZDecompressStream(junk), nullptr);

    // A length past the data takes only the bytes left: the cut block is refused, nothing is read
    // beyond the data.
    std::vector<uint8_t> z = Compress("hello hello hello");
    ByteStream cut(0);
    cut.WriteInt32(1000);
    cut.WriteBytes(z.data(), static_cast<int64_t>(z.size()) - 3);
    cut.Seek(0, 0);
    EXPECT_EQ(ZDecompressStream(cut), nullptr);
    // The end of the data is the capacity, which can lie past the last byte written.
    EXPECT_EQ(cut.Position(), cut.Capacity());
}

// A small block that inflates past the limit is refused with the buffers' console line, however
// little of it there is; a block that inflates to exactly the limit is whole.
TEST(ByteStream, ZDecompressStreamStopsAtTheInflationLimit) {
    std::vector<std::string> lines;
    // The capture is a plain function, so its lambda can capture nothing and reaches the local
    // list through this static pointer.
    static std::vector<std::string>* captured = nullptr;
    captured = &lines;
    Console_SetCapture([](const char* line) { captured->push_back(line); });
    Console_EnableDebugConsole(true);
    const int64_t limit = ByteStream_InflateLimit();
    const std::string plain(100000, 'z');
    const std::vector<uint8_t> z = Compress(plain);
    auto inflate = [&]() {
        ByteStream src(0);
        src.WriteInt32(static_cast<int32_t>(z.size()));
        src.WriteBytes(z.data(), static_cast<int64_t>(z.size()));
        src.Seek(0, 0);
        return ZDecompressStream(src);
    };
    // One byte under the 100000 that the block inflates to, so it must be refused; the exact size
    // is tried next.
    ByteStream_SetInflateLimit(99999);
    EXPECT_EQ(inflate(), nullptr);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "inflate failed with error:-5 output larger than the decompression limit\n"),
              lines.end());
    ByteStream_SetInflateLimit(100000);
    auto out = inflate();
    ASSERT_NE(out, nullptr);
    ASSERT_GE(out->Capacity(), 100000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out->Data()), plain.size()), plain);
    // The limit and the console settings outlive this test, and captured points to a local, so all
    // are put back.
    ByteStream_SetInflateLimit(limit);
    Console_EnableDebugConsole(false);
    Console_SetCapture(nullptr);
}

TEST(ByteStream, ZDecompressStreamOfLengthZeroInflatesTheWholeData) {
    std::vector<uint8_t> z = Compress("hello hello hello");
    ByteStream src(0);
    src.WriteBytes(z.data(), static_cast<int64_t>(z.size()));
    int64_t zeroAt = src.Position();
    src.WriteInt32(0);
    // The zero stands after the block. Reading it as the length makes the stream inflate from its
    // first byte, not from the current position.
    src.Seek(zeroAt, 0);
    auto out = ZDecompressStream(src);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->ReadText(17), "hello hello hello");
    EXPECT_EQ(src.Position(), src.Capacity());
}

}  // namespace

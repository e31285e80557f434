// The engine's container walker and record parsers on malformed files made with the builder's escape
// hatches: every fault is an error naming what and where, never a read outside the image.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game_data_builder.h"
#include "records.h"
#include "datafile/game_data_container.h"
#include "datafile/game_data_records.h"

using namespace gamedata;

namespace {

// Makes damaged data files and checks that the container walker, the string readers, the chunk
// reader and the record parsers answer with an error that names the place. Build produces a file
// through the builder, whose raw chunks and options allow wrong sizes; PutLE32 and CutTo then
// damage single fields or the length. Walk is for files whose chunk list must still be sound, so
// that only the field under test is at fault. Expected errors are matched by substrings, which
// ties the tests to the offsets and names in the messages.
void PutLE32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The callback fills a new builder, which is gone on return; only the bytes remain. A failed build
// is reported with EXPECT and the test continues with the bytes it got.
std::vector<uint8_t> Build(const std::function<void(GameDataBuilder&)>& write, BuildOptions options = {}) {
    GameDataBuilder builder;
    write(builder);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(builder.Build(&bytes, &error, options)) << error;
    return bytes;
}

// Cuts the file and makes the FORM size agree with the new length, so only the cut is wrong.
std::vector<uint8_t> CutTo(std::vector<uint8_t> bytes, size_t size) {
    // The vector came by value, so the caller's file stays whole. `size` must be at least 8,
    // because the FORM size field is rewritten next.
    bytes.resize(size);
    PutLE32(bytes, 4, static_cast<uint32_t>(size - 8));
    return bytes;
}

// Only the texts are set; the other fields keep the record's defaults. "vosk" is used twice and is
// stored once in the string pool.
HeaderRecord Header() {
    HeaderRecord h;
    h.name = "vosk";
    h.projectName = "vosk";
    h.displayName = "Vosk";
    return h;
}

// The chunks of a file that must walk cleanly.
std::vector<DataChunk> Walk(const std::vector<uint8_t>& bytes) {
    GameDataImage image(bytes.data(), bytes.size());
    std::vector<DataChunk> chunks;
    std::string error;
    EXPECT_TRUE(image.WalkChunks(&chunks, &error)) << error;
    return chunks;
}

}  // namespace

TEST(GameDataContainer, MalformedContainersGiveErrorsNamingTheChunkAndOffset) {
    const std::vector<uint8_t> good = Build([](GameDataBuilder& b) {
        WriteHeader(b, Header());
        b.AddRawChunk("LAST", {1, 2, 3, 4, 5, 6, 7, 8});
    });
    // LAST has no place given, so it ends the file: 8 bytes of header and 8 of payload put it 16
    // from the end.
    const size_t lastAt = good.size() - 16;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> expected;  // substrings of the error
    };
    std::vector<uint8_t> formShort = good;
    // The right value would be the file size less 8, so 9 makes it one byte short.
    PutLE32(formShort, 4, static_cast<uint32_t>(good.size() - 9));
    std::vector<uint8_t> notForm = good;
    notForm[0] = 'M';
    // The two cuts of `good` differ in where they end. Two bytes less leaves LAST a full header
    // and 6 of its 8 payload bytes; `lastAt` + 5 leaves only part of the header.
    const Case cases[] = {
        {"FORM size one byte short", formShort, {"FORM size", "offset 4"}},
        {"FORM size far too large",
         Build([](GameDataBuilder& b) { WriteHeader(b, Header()); }, {100000u, false}),
         {"FORM size 100000", "offset 4"}},
        {"no FORM tag", notForm, {"does not start with FORM", "MORM", "offset 0"}},
        {"shorter than the FORM header",
         std::vector<uint8_t>{'F', 'O', 'R', 'M', 0},
         {"too small", "5 bytes"}},
        {"empty file", {}, {"too small"}},
        {"chunk size past the end of the file",
         Build([](GameDataBuilder& b) {
             // The chunk is found at offset 20: 8 bytes of FORM header, then an empty STRG chunk
             // of 8 + 4.
             b.AddRawChunk("LIAR", {1, 2, 3, 4}, {100u, ""});
         }),
         {"chunk LIAR at offset 20", "size 100", "past the end"}},
        {"chunk size near 4 GiB",
         Build([](GameDataBuilder& b) {
             // The payload starts at 28, and 28 + 4294967295 would wrap to 27 in 32 bits. A limit
             // check on such a sum would accept the chunk.
             b.AddRawChunk("HUGE", {1, 2, 3, 4}, {0xFFFFFFFFu, ""});
         }),
         {"chunk HUGE at offset 20", "size 4294967295", "past the end"}},
        {"truncated chunk payload",
         CutTo(good, good.size() - 2),
         {"chunk LAST at offset " + std::to_string(lastAt), "past the end"}},
        {"truncated chunk header",
         CutTo(good, lastAt + 5),
         {"chunk header at offset " + std::to_string(lastAt), "truncated", "5 bytes left"}},
    };
    for (const Case& c : cases) {
        // For the empty file data() may be null, so the walker has to decide from the size alone.
        GameDataImage image(c.bytes.data(), c.bytes.size());
        std::vector<DataChunk> chunks;
        std::string error;
        EXPECT_FALSE(image.WalkChunks(&chunks, &error)) << c.name;
        for (const std::string& part : c.expected) {
            EXPECT_NE(error.find(part), std::string::npos)
                << c.name << ": '" << part << "' not in: " << error;
        }
    }
}

TEST(GameDataContainer, ZeroSizeAndUnknownChunksAreListedForTheReaderToSkip) {
    const std::vector<uint8_t> bytes = Build([](GameDataBuilder& b) {
        WriteHeader(b, Header());
        // No typed OPTN chunk exists here; the tag only names the place in the dispatch order, so
        // the raw chunk lands between GEN8 and STRG.
        b.AddRawChunk("OPTN", {}, {std::nullopt, "OPTN"});
        b.AddRawChunk("WHAT", {1, 2, 3, 4}, {std::nullopt, "STRG"});
        b.AddRawChunk("NONE", {});
    });
    const std::vector<DataChunk> chunks = Walk(bytes);
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[1].tag, DataTag("OPTN"));
    EXPECT_EQ(chunks[1].size, 0u);
    EXPECT_EQ(chunks[2].tag, DataTag("WHAT"));
    EXPECT_EQ(chunks[2].size, 4u);
    EXPECT_EQ(chunks[2].payloadOffset, chunks[2].headerOffset + 8);
    EXPECT_EQ(chunks[3].tag, DataTag("STRG"));
    EXPECT_EQ(chunks[4].tag, DataTag("NONE"));
    // With no bytes behind its header, the last chunk's payload offset equals the file size. That
    // is allowed as long as the size is zero.
    EXPECT_EQ(chunks[4].payloadOffset, bytes.size());

    // A container with no chunks at all is well formed.
    const std::vector<uint8_t> bare = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    EXPECT_TRUE(Walk(bare).empty());
}

TEST(GameDataContainer, TagsAreTheirLittleEndianValueAndPrintSafely) {
    // The first letter is the lowest byte: 'G' is 0x47 and '8' is 0x38, so the value reads
    // backwards in hex.
    EXPECT_EQ(DataTag("GEN8"), 0x384E4547u);
    EXPECT_EQ(DataTag_Text(DataTag("GEN8")), "GEN8");
    // The low byte 0x43 comes out first as 'C'. The newline byte 0x0A is printed as an escape, so
    // a damaged tag cannot break up an error message.
    EXPECT_EQ(DataTag_Text(0x0A414243u), "CBA\\x0A");
}

TEST(GameDataContainer, StringReadsStayInsideTheImage) {
    // Image: "FORM", size, then "abc\0", then "xyz" running to the end without a zero.
    std::vector<uint8_t> bytes = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'a', 'b', 'c', 0, 'x', 'y', 'z'};
    GameDataImage image(bytes.data(), bytes.size());
    std::string_view text;
    std::string error;
    // The FORM size field is 0 in this image and the read still works: StringAt is bounded by the
    // image's length.
    ASSERT_TRUE(image.StringAt(8, &text, &error)) << error;
    EXPECT_EQ(text, "abc");
    struct Case {
        uint32_t offset;
        const char* expected;
    };
    // Offset 0 stands for no text and is refused. 15 is one past the last byte, the large offset
    // lies far outside, and 12 starts a text that reaches the end without a zero.
    for (const Case& c : {Case{0, "offset 0"}, Case{15, "outside the file"},
                          Case{0xFFFFFFF0u, "outside the file"}, Case{12, "no terminating zero"}}) {
        // Cleared so that a message left from the previous case cannot satisfy the check.
        error.clear();
        EXPECT_FALSE(image.StringAt(c.offset, &text, &error)) << c.offset;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.offset << ": " << error;
    }
}

TEST(GameDataContainer, PooledStringEntriesAreChecked) {
    // Entries: {3, "abc", 0} at 8; {9, "ab", 0, ...} at 16 (too long); {2, "xy", 'z'} at 24 (no zero);
    // {2, "a\0", 0} at 32 (zero inside); a bare prefix at 40.
    std::vector<uint8_t> bytes(44, 0);
    PutLE32(bytes, 8, 3);
    bytes[12] = 'a', bytes[13] = 'b', bytes[14] = 'c';
    // The text would start at 20 and end at 120, in an image of 44 bytes.
    PutLE32(bytes, 16, 100);
    // The text is bytes 28 and 29, so its zero should be at 30, where 'z' is put.
    PutLE32(bytes, 24, 2);
    bytes[28] = 'x', bytes[29] = 'y', bytes[30] = 'z';
    // The length covers bytes 36 and 37, and 37 stays zero. The text has its terminator at 38, so
    // only the zero inside is at fault.
    PutLE32(bytes, 32, 2);
    bytes[36] = 'a';
    // An empty text still needs its terminating zero, which would be at 44, just past the end.
    PutLE32(bytes, 40, 0);
    GameDataImage image(bytes.data(), bytes.size());
    std::string_view text;
    std::string error;
    ASSERT_TRUE(image.PooledStringAt(8, &text, &error)) << error;
    EXPECT_EQ(text, "abc");
    struct Case {
        uint32_t offset;
        const char* expected;
    };
    // At 42 the prefix itself does not fit: it would need bytes 42 to 45 and the image ends after
    // 43.
    for (const Case& c : {Case{16, "length 100 runs past the end"}, Case{24, "no terminating zero"},
                          Case{32, "zero byte inside"}, Case{40, "runs past the end"},
                          Case{42, "length prefix lies outside"}}) {
        error.clear();
        EXPECT_FALSE(image.PooledStringAt(c.offset, &text, &error)) << c.offset;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.offset << ": " << error;
        EXPECT_NE(error.find("offset " + std::to_string(c.offset)), std::string::npos) << error;
    }
}

TEST(GameDataContainer, ChunkReaderStopsAtTheChunkEndAndKeepsTheFirstError) {
    const std::vector<uint8_t> bytes = Build([](GameDataBuilder& b) {
        b.AddRawChunk("DATA", {1, 0, 0, 0, 2, 0});
        b.AddRawChunk("NEXT", {0xFF, 0xFF, 0xFF, 0xFF});
    });
    GameDataImage image(bytes.data(), bytes.size());
    std::vector<DataChunk> chunks = Walk(bytes);
    ASSERT_EQ(chunks.size(), 3u);  // STRG, DATA, NEXT
    // DATA has its header at 20 and six payload bytes from 28 to 33. The first U32 leaves two of
    // them.
    DataChunkReader r(image, chunks[1]);
    EXPECT_EQ(r.U32("first"), 1u);
    EXPECT_EQ(r.U32("second"), 0u) << "only two bytes are left in the chunk, though the file goes on";
    EXPECT_FALSE(r.Ok());
    // The two bytes left would hold a U16 of value 2. Getting 0 shows that a reader that has
    // failed gives no more values, even where a read would fit.
    EXPECT_EQ(r.U16("third"), 0u);
    EXPECT_NE(r.Error().find("chunk DATA at offset 20"), std::string::npos) << r.Error();
    EXPECT_NE(r.Error().find("second at offset 32"), std::string::npos) << r.Error();
    EXPECT_EQ(r.Error().find("third"), std::string::npos) << "the first error stays";

    // A new reader, because the first one keeps its error.
    DataChunkReader seek(image, chunks[1]);
    // The position just after the last byte is a valid target. The next chunk's payload is not,
    // though it lies inside the file.
    EXPECT_TRUE(seek.Seek(chunks[1].payloadOffset + 6, "end"));
    EXPECT_FALSE(seek.Seek(chunks[2].payloadOffset, "next chunk"));
    EXPECT_NE(seek.Error().find("outside the chunk"), std::string::npos) << seek.Error();
}

TEST(GameDataRecords, BadHeaderFieldsAreErrorsNamingTheField) {
    const std::vector<uint8_t> good = Build([](GameDataBuilder& b) { WriteHeader(b, Header()); });
    // The GEN8 payload starts after the FORM header and the chunk's own header, 8 bytes each. The
    // offsets in the expected errors build on it, such as 16 + 4 = 20 for the name.
    const uint32_t payload = 16;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> corrupt;
        std::vector<std::string> expected;
    };
    // The room count 0x40000000 times four bytes is exactly 2^32, which is 0 in 32 bits, so the
    // count has to be checked without that overflow.
    const Case cases[] = {
        {"name offset outside the file",
         [](std::vector<uint8_t>& b) { PutLE32(b, payload + 4, 0xFFFFFF00u); },
         {"chunk GEN8 at offset 8", "game name at offset 20", "outside the file"}},
        {"project name offset 0",
         [](std::vector<uint8_t>& b) { PutLE32(b, payload + 40, 0); },
         {"project name at offset 56", "offset 0"}},
        {"display name without a terminating zero",
         [](std::vector<uint8_t>& b) { PutLE32(b, payload + 100, static_cast<uint32_t>(b.size() - 1)); },
         {"display name", "no terminating zero"}},
        {"room order count beyond the chunk",
         [](std::vector<uint8_t>& b) { PutLE32(b, payload + 128, 0x40000000u); },
         {"room order count 1073741824"}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.corrupt(bytes);
        // The display name case points at the last byte, which must not be zero for the text to
        // lack an end. This byte is padding behind a pooled four-letter text, so the other cases
        // do not depend on it.
        if (bytes.back() == 0) bytes.back() = 'x';  // for the unterminated case: the file's last byte
        GameDataImage image(bytes.data(), bytes.size());
        // The damage lies in the fields and not in the chunk sizes, so the file must still walk.
        const std::vector<DataChunk> chunks = Walk(bytes);
        GameDataHeader header;
        std::string error;
        EXPECT_FALSE(GameData_ParseHeader(image, chunks[0], &header, &error)) << c.name;
        for (const std::string& part : c.expected) {
            EXPECT_NE(error.find(part), std::string::npos)
                << c.name << ": '" << part << "' not in: " << error;
        }
    }

    // A header chunk cut short of the window fields.
    const std::vector<uint8_t> cut = Build([](GameDataBuilder& b) {
        std::vector<uint8_t> payload(48, 0);
        // The second payload byte is the bytecode version.
        payload[1] = 17;
        b.AddRawChunk("GEN8", payload);
    });
    GameDataImage image(cut.data(), cut.size());
    GameDataHeader header;
    std::string error;
    // A raw chunk without a place comes after STRG, so GEN8 is at index 1 here and not 0.
    EXPECT_FALSE(GameData_ParseHeader(image, Walk(cut)[1], &header, &error));
    EXPECT_NE(error.find("chunk GEN8"), std::string::npos) << error;
}

TEST(GameDataRecords, OlderHeaderVersionsMoveTheRoomOrderAndDropLaterFields) {
    const std::vector<uint8_t> bytes = Build([](GameDataBuilder& b) {
        ChunkWriter& w = b.Chunk("GEN8");
        w.U8(0);
        w.U8(9);  // bytecode version 9: window fields, no display name, room order at 100
        w.U16(0);
        w.String("old");
        w.NoString();
        // Fills offsets 12 to 40, where the project name reference belongs.
        w.Zeros(12 + 16);
        w.String("old-project");
        w.U32(1);  // major version 1
        w.Zeros(12);
        w.U32(640);
        w.U32(480);
        w.U32(kInfoFullScreen);
        // 72 bytes are written so far, and these zeros reach offset 100, where this version has
        // its room count.
        w.Zeros(100 - 72);
        w.U32(2);
        w.U32(5);
        w.U32(6);
    });
    GameDataImage image(bytes.data(), bytes.size());
    GameDataHeader h;
    std::string error;
    ASSERT_TRUE(GameData_ParseHeader(image, Walk(bytes)[0], &h, &error)) << error;
    EXPECT_EQ(h.bytecodeVersion, 9);
    // Follows from the major version 1 written above; the current writer's header gives 2 and
    // true.
    EXPECT_FALSE(h.gameFormat2);
    EXPECT_EQ(h.windowWidth, 640u);
    EXPECT_EQ(h.infoFlags, kInfoFullScreen);
    // In version 17 the display name reference is at offset 100. Here that word is the room count
    // 2, so reading it as a text reference would be wrong.
    EXPECT_FALSE(h.hasDisplayName);
    // With no mask in the file, the parser reports each feature bit as set.
    EXPECT_EQ(h.featureMask, ~0ull);
    EXPECT_EQ(h.roomOrder, (std::vector<uint32_t>{5, 6}));
    EXPECT_FALSE(h.hasGameSpeed);
}

TEST(GameDataRecords, OptionsInOldLayoutUnknownLayoutAndAbsentTexts) {
    // Old layout: i32 options; full screen (0), audio groups (8), Alt+Enter (60), abort on error (128),
    // window colour at 32, bit 23 at 136 (read from bytecode version 5), one constant at 140.
    std::vector<uint8_t> old(152, 0);
    PutLE32(old, 0, 1);
    PutLE32(old, 8, 1);
    PutLE32(old, 20, 1234);  // a value, not an option
    PutLE32(old, 32, 0xABCDEF);
    // Any value other than zero turns the option on: 7 sets the same single flag as 1 would.
    PutLE32(old, 60, 7);
    PutLE32(old, 128, 1);
    PutLE32(old, 136, 1);
    // The count is followed by a name and a value reference, both left at zero, which brings the
    // chunk to 152 bytes.
    PutLE32(old, 140, 1);  // one constant with no texts
    const std::vector<uint8_t> oldFile = Build([&](GameDataBuilder& b) { b.AddRawChunk("OPTN", old); });
    GameDataImage image(oldFile.data(), oldFile.size());
    // Copied, not bound by reference, because the vector returned by Walk is gone after this line.
    // OPTN is a raw chunk without a place, so it follows STRG.
    const DataChunk chunk = Walk(oldFile)[1];
    GameDataOptions o;
    std::string error;
    ASSERT_TRUE(GameData_ParseOptions(image, chunk, 17, &o, &error)) << error;
    EXPECT_EQ(o.layout, GameDataOptions::Layout::kOld);
    EXPECT_EQ(o.flags, (1ull << 0) | (1ull << 2) | (1ull << 9) | (1ull << 21) | (1ull << 23));
    EXPECT_EQ(o.windowColour, 0xABCDEFu);
    ASSERT_EQ(o.constants.size(), 1u);
    EXPECT_FALSE(o.constants[0].hasName);
    EXPECT_FALSE(o.constants[0].hasValue);
    // The same bytes and the same `o` again, this time as version 4. Bit 23 is still set in `o`
    // from the first parse, so the parser must not leave old flags standing.
    ASSERT_TRUE(GameData_ParseOptions(image, chunk, 4, &o, &error)) << error;
    EXPECT_EQ(o.flags & (1ull << 23), 0u) << "bit 23 is read from bytecode version 5 on";
    EXPECT_EQ(o.flagMask & (1ull << 23), 0u) << "so it keeps its value";

    const std::vector<uint8_t> v3 = Build([](GameDataBuilder& b) {
        // The first word with all bits set marks the new layout, and the second is its version. An
        // unknown version is not an error: the parse succeeds and reports kUnknownNew.
        b.AddRawChunk("OPTN", {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0});
    });
    GameDataImage v3Image(v3.data(), v3.size());
    ASSERT_TRUE(GameData_ParseOptions(v3Image, Walk(v3)[1], 17, &o, &error)) << error;
    EXPECT_EQ(o.layout, GameDataOptions::Layout::kUnknownNew);
    EXPECT_EQ(o.layoutVersion, 3);

    OptionsRecord many;
    const std::vector<uint8_t> lying = Build([&](GameDataBuilder& b) { WriteOptions(b, many); });
    std::vector<uint8_t> bytes = lying;
    // The typed OPTN chunk comes before STRG, so its payload starts at 16, and the constant count
    // is 60 bytes into it. The count must be held against the chunk's end before any constant is
    // read.
    PutLE32(bytes, 16 + 60, 1000);  // 1000 constants in a chunk with room for none
    GameDataImage lyingImage(bytes.data(), bytes.size());
    EXPECT_FALSE(GameData_ParseOptions(lyingImage, Walk(bytes)[0], 17, &o, &error));
    EXPECT_NE(error.find("constant count 1000"), std::string::npos) << error;
    EXPECT_NE(error.find("chunk OPTN"), std::string::npos) << error;
}

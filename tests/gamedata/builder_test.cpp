// The builder's output read back through the engine's container walker and record parsers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asset_table.h"
#include "game_data_builder.h"
#include "records.h"
#include "datafile/game_data_container.h"
#include "datafile/game_data_records.h"

using namespace gamedata;

namespace {

// Writes small data files with GameDataBuilder and reads them back, partly through the engine's
// walker and parsers, partly as raw little-endian words. A test fills chunks through ChunkWriter;
// Build then orders them, patches references and adds the string chunk, and WalkOrDie and Find
// locate the result. Offsets stored in the file are absolute, so a test can index the built bytes
// with them directly. The two OrDie helpers report failure with EXPECT and still return, so the
// calling test goes on. The last tests cover how named assets get their indices and how the offset
// list is written from them.
std::vector<uint8_t> BuildOrDie(const GameDataBuilder& builder, const BuildOptions& options = {}) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(builder.Build(&bytes, &error, options)) << error;
    return bytes;
}

// The image made here ends with the call. The chunks carry offsets, so a caller combines them with
// its own bytes or its own image over the same bytes.
std::vector<DataChunk> WalkOrDie(const std::vector<uint8_t>& bytes) {
    GameDataImage image(bytes.data(), bytes.size());
    std::vector<DataChunk> chunks;
    std::string error;
    EXPECT_TRUE(image.WalkChunks(&chunks, &error)) << error;
    return chunks;
}

// The tag parameter accepts only arrays of five chars, so a literal of another length does not
// compile. The result points into `chunks` and is good only while that vector lives unchanged; the
// first match wins, and a missing tag gives null.
const DataChunk* Find(const std::vector<DataChunk>& chunks, const char (&tag)[5]) {
    for (const DataChunk& chunk : chunks) {
        if (chunk.tag == DataTag(tag)) return &chunk;
    }
    return nullptr;
}

// Keeps the file order, so comparing the result with a list checks the chunks' order and number as
// well as their presence.
std::vector<std::string> Tags(const std::vector<DataChunk>& chunks) {
    std::vector<std::string> tags;
    for (const DataChunk& chunk : chunks) tags.push_back(DataTag_Text(chunk.tag));
    return tags;
}

HeaderRecord SampleHeader() {
    HeaderRecord h;
    h.debugDisabled = true;
    h.name = "vosk";
    h.config = "Release";
    h.lastInstanceId = 123456;
    h.lastTileId = 7654321;
    h.gameId = 42;
    // Sixteen different bytes, 0xA0 to 0xAF, so a shifted or reordered guid does not compare
    // equal.
    for (int i = 0; i < 16; ++i) h.guid[i] = static_cast<uint8_t>(0xA0 + i);
    h.projectName = "vosk-project";
    h.windowWidth = 1280;
    h.windowHeight = 720;
    h.infoFlags = kInfoKeepAspect | kInfoShowCursor;
    h.displayName = "Vosk \xC3\xA9";  // UTF-8 kept byte for byte
    // Bits 57 and 2 are set, one in each 32-bit half, so losing or swapping a half changes the
    // value.
    h.featureMask = 0x0200000000000004ull;
    // Deliberately unsorted: the order of the rooms is data and must come back as given.
    h.roomOrder = {3, 1, 2};
    h.gameSpeed = 59.94f;
    return h;
}

}  // namespace

TEST(GameDataBuilder, HeaderAndOptionsRoundTripThroughTheEngineParsers) {
    GameDataBuilder builder;
    const HeaderRecord header = SampleHeader();
    WriteHeader(builder, header);
    OptionsRecord options;
    // Bit 63 checks that the flags keep their full 64 bits. The constant has to be 1ull, since
    // shifting an int that far is undefined.
    options.flags = kOptionShowCursor | kOptionArrayCopyOnWrite | (1ull << 63);
    options.windowColour = 0x102030;
    options.constants = {{"@@SleepMargin", "4"}, {"@@DrawColour", "0xFF00FF"}};
    WriteOptions(builder, options);
    const std::vector<uint8_t> bytes = BuildOrDie(builder);

    GameDataImage image(bytes.data(), bytes.size());
    EXPECT_TRUE(image.FormSizeMatches());
    // The FORM size counts what follows the tag and the size field themselves, hence 8 less than
    // the file.
    EXPECT_EQ(image.FormSize(), bytes.size() - 8);
    const std::vector<DataChunk> chunks = WalkOrDie(bytes);
    // STRG is in the list though the test never opened it: Build adds the string chunk itself.
    EXPECT_EQ(Tags(chunks), (std::vector<std::string>{"GEN8", "OPTN", "STRG"}));

    GameDataHeader h;
    std::string error;
    ASSERT_TRUE(GameData_ParseHeader(image, *Find(chunks, "GEN8"), &h, &error)) << error;
    // HeaderRecord_Size has to agree with what WriteHeader really wrote, including the variable
    // part for the three rooms.
    EXPECT_EQ(Find(chunks, "GEN8")->size, HeaderRecord_Size(header));
    EXPECT_EQ(h.debugDisabled, 1);
    // SampleHeader sets neither version, so these values come from the record's defaults or from
    // the writer.
    EXPECT_EQ(h.bytecodeVersion, 17);
    EXPECT_EQ(h.majorVersion, 2u);
    EXPECT_TRUE(h.gameFormat2);
    EXPECT_EQ(h.name, "vosk");
    EXPECT_TRUE(h.hasConfig);
    EXPECT_EQ(h.config, "Release");
    EXPECT_EQ(h.lastInstanceId, 123456u);
    EXPECT_EQ(h.lastTileId, 7654321u);
    EXPECT_EQ(h.gameId, 42u);
    EXPECT_EQ(0, std::memcmp(h.guid, header.guid, 16));
    EXPECT_EQ(h.gameName, "vosk-project");
    EXPECT_EQ(h.windowWidth, 1280u);
    EXPECT_EQ(h.windowHeight, 720u);
    EXPECT_EQ(h.infoFlags, kInfoKeepAspect | kInfoShowCursor);
    EXPECT_EQ(h.displayName, header.displayName);
    EXPECT_EQ(h.featureMask, header.featureMask);
    EXPECT_EQ(h.roomOrder, header.roomOrder);
    ASSERT_TRUE(h.hasGameSpeed);
    // An exact float comparison is right here: the value is stored and loaded, not computed, so
    // its bits must not change.
    EXPECT_EQ(h.gameSpeed, 59.94f);

    GameDataOptions o;
    // The header is parsed first because the options parser needs its bytecode version to decide
    // which fields it reads.
    ASSERT_TRUE(GameData_ParseOptions(image, *Find(chunks, "OPTN"), h.bytecodeVersion, &o, &error)) << error;
    EXPECT_EQ(o.layout, GameDataOptions::Layout::kNew);
    EXPECT_EQ(o.layoutVersion, 2);
    EXPECT_EQ(o.flags, options.flags);
    EXPECT_EQ(o.windowColour, 0x102030u);
    // Stops the test on a wrong count, because the lines below index both constants.
    ASSERT_EQ(o.constants.size(), 2u);
    EXPECT_EQ(o.constants[0].name, "@@SleepMargin");
    EXPECT_EQ(o.constants[0].value, "4");
    EXPECT_EQ(o.constants[1].name, "@@DrawColour");
    EXPECT_EQ(o.constants[1].value, "0xFF00FF");
}

TEST(GameDataBuilder, EmptyConfigIsWrittenAsNoText) {
    GameDataBuilder builder;
    HeaderRecord header = SampleHeader();
    header.config.clear();
    WriteHeader(builder, header);
    const std::vector<uint8_t> bytes = BuildOrDie(builder);
    const std::vector<DataChunk> chunks = WalkOrDie(bytes);
    GameDataImage image(bytes.data(), bytes.size());
    // The config reference sits 8 bytes into the header payload, after four bytes of small fields
    // and the name reference. Zero there means no text, unlike a reference to an empty text, which
    // is not zero.
    EXPECT_EQ(ReadLE32(bytes.data() + Find(chunks, "GEN8")->payloadOffset + 8), 0u);
    GameDataHeader h;
    std::string error;
    ASSERT_TRUE(GameData_ParseHeader(image, *Find(chunks, "GEN8"), &h, &error)) << error;
    EXPECT_FALSE(h.hasConfig);
}

TEST(GameDataBuilder, StringPoolHoldsLengthPrefixedZeroTerminatedTextsOncePerText) {
    GameDataBuilder builder;
    ChunkWriter& w = builder.Chunk("ABCD");
    w.String("hello");
    w.String("");
    w.String("hello");  // the same text again
    w.String("tail!");
    // Code refers to a text by its index in the pool, while chunk fields hold an offset. "hello"
    // was pooled first, so adding it again finds index 0.
    const uint32_t codeIndex = builder.AddString("hello");
    const std::vector<uint8_t> bytes = BuildOrDie(builder);
    const std::vector<DataChunk> chunks = WalkOrDie(bytes);
    GameDataImage image(bytes.data(), bytes.size());
    const DataChunk* abcd = Find(chunks, "ABCD");
    const DataChunk* strg = Find(chunks, "STRG");
    ASSERT_TRUE(abcd && strg);

    const uint32_t hello1 = ReadLE32(bytes.data() + abcd->payloadOffset);
    const uint32_t empty = ReadLE32(bytes.data() + abcd->payloadOffset + 4);
    const uint32_t hello2 = ReadLE32(bytes.data() + abcd->payloadOffset + 8);
    const uint32_t tail = ReadLE32(bytes.data() + abcd->payloadOffset + 12);
    EXPECT_EQ(hello1, hello2);
    EXPECT_NE(empty, 0u) << "an empty text is still a text";
    EXPECT_EQ(codeIndex, 0u) << "AddString returns the index of the pooled text";

    // Fields point at the text; the u32 before it is the length; a zero follows the text.
    std::string_view text;
    std::string error;
    ASSERT_TRUE(image.StringAt(hello1, &text, &error)) << error;
    EXPECT_EQ(text, "hello");
    // The length leaves out the terminating zero: 5 for "hello", with the zero at the text's start
    // plus 5.
    EXPECT_EQ(ReadLE32(bytes.data() + hello1 - 4), 5u);
    EXPECT_EQ(bytes[hello1 + 5], 0);
    ASSERT_TRUE(image.StringAt(empty, &text, &error)) << error;
    EXPECT_EQ(text, "");
    EXPECT_EQ(ReadLE32(bytes.data() + empty - 4), 0u);

    // The table: one entry per distinct text, each pointing at its length prefix, in first-use order.
    ASSERT_EQ(ReadLE32(bytes.data() + strg->payloadOffset), 3u);
    const uint32_t entries[3] = {ReadLE32(bytes.data() + strg->payloadOffset + 4),
                                 ReadLE32(bytes.data() + strg->payloadOffset + 8),
                                 ReadLE32(bytes.data() + strg->payloadOffset + 12)};
    // A table entry points at the length prefix and a field at the text, so the two differ by the
    // four bytes of the prefix. The repeated "hello" adds no entry, which is why "tail!" is third.
    EXPECT_EQ(entries[0] + 4, hello1);
    EXPECT_EQ(entries[1] + 4, empty);
    EXPECT_EQ(entries[2] + 4, tail);
    for (uint32_t entry : entries) {
        EXPECT_EQ(entry % 4, 0u);
        EXPECT_GE(entry, strg->payloadOffset);
        EXPECT_LT(entry, strg->payloadOffset + strg->size);
    }
    // PooledStringAt takes the prefix's offset, where StringAt takes the text's. Passing one kind
    // of offset to the other function reads the wrong bytes.
    ASSERT_TRUE(image.PooledStringAt(entries[2], &text, &error)) << error;
    EXPECT_EQ(text, "tail!");
}

TEST(GameDataBuilder, RecordsAndChunksStayFourByteAligned) {
    GameDataBuilder builder;
    ChunkWriter& a = builder.Chunk("SPRT");
    a.U8(1);  // odd size so far
    // BeginRecord pads to a multiple of four before it places the label: one byte is written so
    // far, so the record starts at payload offset 4.
    const Label first = a.BeginRecord();
    a.U16(7);
    a.U8(9);  // 3 bytes
    // The first record ends at offset 7, so one padding byte puts this one at 8.
    const Label second = a.BeginRecord();
    a.U8(1);  // chunk ends unaligned
    ChunkWriter& b = builder.Chunk("ROOM");
    b.Ref(first);
    b.Ref(second);
    b.String("abc");   // 4 + 3 + 1: exactly 8 bytes
    b.String("abcd");  // 4 + 4 + 1: padded to 12
    const std::vector<uint8_t> bytes = BuildOrDie(builder);
    const std::vector<DataChunk> chunks = WalkOrDie(bytes);
    // The walk includes STRG, so the padding of the pooled texts is checked here too.
    for (const DataChunk& chunk : chunks) {
        EXPECT_EQ(chunk.headerOffset % 4, 0u) << DataTag_Text(chunk.tag);
        EXPECT_EQ(chunk.size % 4, 0u) << DataTag_Text(chunk.tag);
    }
    const DataChunk* room = Find(chunks, "ROOM");
    const DataChunk* sprt = Find(chunks, "SPRT");
    const uint32_t firstAt = ReadLE32(bytes.data() + room->payloadOffset);
    const uint32_t secondAt = ReadLE32(bytes.data() + room->payloadOffset + 4);
    EXPECT_EQ(firstAt, sprt->payloadOffset + 4);
    EXPECT_EQ(secondAt, sprt->payloadOffset + 8);
    // The first record's U16 fills offsets 4 and 5 and its U8 offset 6, which leaves offset 7 as
    // the padding byte checked next.
    EXPECT_EQ(bytes[secondAt - 2], 9);
    EXPECT_EQ(bytes[secondAt - 1], 0) << "padding before the record is zero";
    // The last byte ends at offset 9, and the chunk is padded to 12. The padding counts in the
    // chunk's size.
    EXPECT_EQ(sprt->size, 12u);
    EXPECT_EQ(bytes.size() % 4, 0u);
}

TEST(GameDataBuilder, ReferencesArePatchedToAbsoluteOffsetsAcrossChunks) {
    GameDataBuilder builder;
    // A label can be referred to before it has a place; the reference is filled in when the file
    // is built.
    const Label forward = builder.NewLabel();
    ChunkWriter& objt = builder.Chunk("OBJT");  // refers to a later chunk
    objt.Ref(forward);
    // A default label is allowed here and writes 0. Passed to Ref, the same label fails the build.
    objt.RefOrNull(Label());
    const Label objectRecord = objt.BeginRecord();
    objt.U32(0xDEADBEEF);
    ChunkWriter& room = builder.Chunk("ROOM");  // the label's place, in a later chunk
    // A word ahead of the label, so that a reference resolved to the chunk's start would read
    // 0x11111111 and fail.
    room.U32(0x11111111);
    room.Place(forward);
    room.U32(0x22222222);
    ChunkWriter& sprt = builder.Chunk("SPRT");  // written first, refers to a record made earlier
    sprt.Ref(objectRecord);
    const std::vector<uint8_t> bytes = BuildOrDie(builder);
    const std::vector<DataChunk> chunks = WalkOrDie(bytes);
    // SPRT was opened last and still comes first: the file order follows the dispatch order, not
    // the order of the calls to Chunk.
    EXPECT_EQ(Tags(chunks), (std::vector<std::string>{"SPRT", "OBJT", "ROOM", "STRG"}));
    const DataChunk* objtChunk = Find(chunks, "OBJT");
    const uint32_t forwardAt = ReadLE32(bytes.data() + objtChunk->payloadOffset);
    EXPECT_EQ(ReadLE32(bytes.data() + forwardAt), 0x22222222u);
    EXPECT_EQ(ReadLE32(bytes.data() + objtChunk->payloadOffset + 4), 0u);
    const uint32_t recordAt = ReadLE32(bytes.data() + Find(chunks, "SPRT")->payloadOffset);
    EXPECT_EQ(ReadLE32(bytes.data() + recordAt), 0xDEADBEEFu);
}

// The writer calls themselves return no error. A mistake is kept until Build, which then returns
// false, names it and leaves the output empty.
TEST(GameDataBuilder, WriterMistakesFailTheBuild) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*write)(GameDataBuilder&);
        const char* expected;
    };
    const Case cases[] = {
        {"unplaced label", [](GameDataBuilder& b) { b.Chunk("OBJT").Ref(b.NewLabel()); }, "never placed"},
        {"label placed twice",
         [](GameDataBuilder& b) {
             Label l = b.NewLabel();
             b.Chunk("OBJT").Place(l);
             b.Chunk("ROOM").Place(l);
         },
         "placed twice"},
        {"reference to a default label", [](GameDataBuilder& b) { b.Chunk("OBJT").Ref(Label()); }, "label"},
        {"typed STRG chunk", [](GameDataBuilder& b) { b.Chunk("STRG"); }, "STRG"},
        {"tag of three bytes", [](GameDataBuilder& b) { b.Chunk("ABC"); }, "four bytes"},
        {"text with a zero byte", [](GameDataBuilder& b) { b.Chunk("OBJT").String(std::string("a\0b", 3)); },
         "zero byte"},
        {"raw chunk before an unknown tag",
         [](GameDataBuilder& b) {
             // The first option is the declared size, left unset here; the second names the tag
             // the chunk should come before, which must be one with a place in the dispatch order.
             b.AddRawChunk("ABCD", {}, {std::nullopt, "ZZZZ"});
         },
         "not a dispatched tag"},
    };
    for (const Case& c : cases) {
        // A fresh builder for each case, so that a mistake from one case cannot fail the next.
        GameDataBuilder builder;
        c.write(builder);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(builder.Build(&bytes, &error)) << c.name;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
        EXPECT_TRUE(bytes.empty()) << c.name;
    }
}

TEST(GameDataBuilder, ChunksComeInDispatchOrderWithUnknownAndRawChunksPlaced) {
    GameDataBuilder builder;
    builder.Chunk("ZZZZ").U32(1);  // unknown typed chunk: after the known ones
    builder.Chunk("TXTR").U32(1);
    builder.Chunk("ROOM").U32(1);
    builder.AddRawChunk("RAW1", {1, 2, 3, 4});  // no place given: last
    builder.Chunk("GEN8").U32(1);
    builder.AddRawChunk("FOO1", {9, 9, 9, 9}, {std::nullopt, "ROOM"});
    // Two raw chunks before the same tag keep the order in which they were added, so FOO2 follows
    // FOO1.
    builder.AddRawChunk("FOO2", {}, {std::nullopt, "ROOM"});  // zero size
    builder.Chunk("OPTN").U32(1);
    const std::vector<uint8_t> bytes = BuildOrDie(builder);
    const std::vector<DataChunk> chunks = WalkOrDie(bytes);
    EXPECT_EQ(Tags(chunks), (std::vector<std::string>{"GEN8", "OPTN", "FOO1", "FOO2", "ROOM", "STRG", "TXTR",
                                                      "ZZZZ", "RAW1"}));
    // An empty chunk still has its eight-byte header and appears in the walk.
    EXPECT_EQ(Find(chunks, "FOO2")->size, 0u);
}

TEST(GameDataBuilder, RawChunksKeepTheirBytesAndDeclaredSize) {
    GameDataBuilder builder;
    builder.Chunk("GEN8").U32(5);
    builder.AddRawChunk("ODD1", {1, 2, 3});  // not padded
    // Declares 100 bytes but carries 4. This file is read by fixed offsets and not walked, since
    // the walker rejects a chunk that runs past the end.
    builder.AddRawChunk("LIAR", {1, 2, 3, 4}, {100u, ""});
    const std::vector<uint8_t> bytes = BuildOrDie(builder);
    // GEN8 (8 + 4) then STRG (8 + 4), then ODD1 at 32, LIAR at 32 + 8 + 3.
    ASSERT_EQ(bytes.size(), 8u + 12 + 12 + 11 + 12);
    EXPECT_EQ(ReadLE32(bytes.data() + 32), DataTag("ODD1"));
    EXPECT_EQ(ReadLE32(bytes.data() + 36), 3u);
    // ODD1 takes 8 + 3 bytes from 32, so the next header lands at 43, off the four-byte grid. Raw
    // chunks get no padding.
    EXPECT_EQ(ReadLE32(bytes.data() + 43), DataTag("LIAR"));
    EXPECT_EQ(ReadLE32(bytes.data() + 47), 100u);
    EXPECT_EQ(ReadLE32(bytes.data() + 51), 0x04030201u);
}

TEST(GameDataBuilder, FormSizeCanBeForcedAndStringsLeftOut) {
    GameDataBuilder builder;
    builder.Chunk("GEN8").U32(5);
    BuildOptions options;
    options.formSize = 3;
    options.omitStrings = true;
    const std::vector<uint8_t> bytes = BuildOrDie(builder, options);
    // The FORM header and a GEN8 chunk of 8 + 4 bytes are all there is, with no empty STRG chunk
    // behind them.
    ASSERT_EQ(bytes.size(), 8u + 12);
    EXPECT_EQ(ReadLE32(bytes.data() + 4), 3u);

    GameDataBuilder withText;
    withText.Chunk("GEN8").String("x");
    std::vector<uint8_t> out;
    std::string error;
    // A text reference needs the pool to point into, so leaving the pool out is accepted only when
    // no text was used.
    EXPECT_FALSE(withText.Build(&out, &error, options));
    EXPECT_NE(error.find("string chunk was left out"), std::string::npos) << error;
}

// Pinned assets take their index first, then the others take the lowest free ones in order. With
// pins 0 and 1 in the third case, the three unpinned assets get 2, 3 and 4. `slots` is the highest
// index plus one, so a lone pin at 4 gives 5 slots even if some stay free.
TEST(AssetTable, PinnedAssetsKeepTheirIndicesAndOthersFillTheGaps) {
    struct Case {
        const char* name;
        std::vector<std::optional<uint32_t>> pins;
        std::vector<uint32_t> indices;
        uint32_t slots;
    };
    const Case cases[] = {
        {"none pinned", {std::nullopt, std::nullopt}, {0, 1}, 2},
        {"gap before a pin", {4u, std::nullopt}, {4, 0}, 5},
        {"others skip pins", {std::nullopt, 0u, std::nullopt, 1u, std::nullopt}, {2, 0, 3, 1, 4}, 5},
        {"nothing", {}, {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> indices;
        uint32_t slots = 0;
        std::string error;
        ASSERT_TRUE(AssignAssetIndices(c.pins, &indices, &slots, &error)) << c.name << ": " << error;
        EXPECT_EQ(indices, c.indices) << c.name;
        EXPECT_EQ(slots, c.slots) << c.name;
    }
    std::vector<uint32_t> indices;
    uint32_t slots = 0;
    std::string error;
    // Two assets cannot share an index; the error names the index they both ask for.
    EXPECT_FALSE(AssignAssetIndices({2u, 2u}, &indices, &slots, &error));
    EXPECT_NE(error.find("index 2"), std::string::npos) << error;
    EXPECT_FALSE(AssignAssetIndices({kMaxAssetIndex + 1}, &indices, &slots, &error));
    EXPECT_NE(error.find("limit"), std::string::npos) << error;
}

TEST(AssetTable, OffsetListWritesNullEntriesForFreeIndices) {
    AssetTable<uint32_t> sprites("sprite");
    std::string error;
    ASSERT_TRUE(sprites.Add("spr_player", 0xAAAA, 3u, &error));
    ASSERT_TRUE(sprites.Add("spr_wall", 0xBBBB, std::nullopt, &error));
    // A repeated name is refused and the first entry stays as it was: the value read back at the
    // end is still 0xBBBB.
    EXPECT_FALSE(sprites.Add("spr_wall", 0, std::nullopt, &error));
    EXPECT_NE(error.find("spr_wall"), std::string::npos);
    // Indices are settled here, after the assets are added, because an unpinned asset's index
    // depends on which ones are pinned.
    ASSERT_TRUE(sprites.Resolve(&error)) << error;
    EXPECT_EQ(sprites.IndexOf("spr_player"), 3u);
    EXPECT_EQ(sprites.IndexOf("spr_wall"), 0u);
    EXPECT_EQ(sprites.IndexOf("spr_none"), std::nullopt);

    GameDataBuilder builder;
    ChunkWriter& w = builder.Chunk("SPRT");
    ASSERT_TRUE(WriteAssetList(
        w, sprites,
        [](ChunkWriter& out, const AssetTable<uint32_t>::Entry& entry) {
            out.String(entry.name);
            out.U32(entry.value);
        },
        &error))
        << error;
    const std::vector<uint8_t> bytes = BuildOrDie(builder);
    const std::vector<DataChunk> chunks = WalkOrDie(bytes);
    GameDataImage image(bytes.data(), bytes.size());
    DataChunkReader r(image, *Find(chunks, "SPRT"));
    // The count is the number of slots, not of assets: indices 0 and 3 are used, so four offsets
    // follow and those for 1 and 2 are zero.
    ASSERT_EQ(r.U32("count"), 4u);
    std::vector<uint32_t> offsets;
    for (int i = 0; i < 4; ++i) offsets.push_back(r.U32("offset"));
    EXPECT_EQ(offsets[1], 0u);
    EXPECT_EQ(offsets[2], 0u);
    for (int i : {0, 3}) {
        // The offsets are absolute file positions, and Seek takes them as such.
        ASSERT_TRUE(r.Seek(offsets[i], "record"));
        const std::string_view name = r.String("name");
        const uint32_t value = r.U32("value");
        EXPECT_EQ(name, i == 0 ? "spr_wall" : "spr_player");
        EXPECT_EQ(value, i == 0 ? 0xBBBBu : 0xAAAAu);
    }
    // The reader keeps its first error, so one check at the end covers the reads above.
    EXPECT_TRUE(r.Ok()) << r.Error();
}

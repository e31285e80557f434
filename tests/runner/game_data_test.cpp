// The data file reader on builder-made images: the code loader's first pass, the chunk walk and its
// dispatch, the reference binding and the debug-data file.
#include "runner/game_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "core/runtime/variable_names.h"
#include "files/load_save.h"
#include "core/vm/source_lines.h"
#include "bytecode_assembler.h"
#include "debug_data_writer.h"
#include "game_data_builder.h"
#include "records.h"
#include "runner/code_load.h"
#include "runner/command_line.h"
#include "runner/debug_data_services.h"
#include "objects/game_speed.h"
#include "runner/runner_main.h"

using namespace gamedata;

namespace {

// Console capture takes a plain function, which cannot carry the fixture, so Capture reaches the
// running test's list through this pointer. It is null outside a test, and text arriving then is
// dropped.
std::vector<std::string>* g_lines = nullptr;
void Capture(const char* text) {
    if (g_lines != nullptr) g_lines->emplace_back(text);
}

// Each test gets fresh reader state and sees every console line.
class GameDataReader : public testing::Test {
protected:
    // The list pointer is set before the capture is installed, so the first captured line already
    // has somewhere to go. Settings, runner, data and error state are process-wide and are reset
    // here, since an earlier test in the same process may have changed them.
    void SetUp() override {
        g_lines = &lines;
        Console_SetCapture(Capture);
        Console_EnableDebugConsole(true);
        Runner_ResetSettings();
        Runner_State() = RunnerState{};
        GameData_State() = GameDataState{};
        Error_ResetState();
        Error_SetCodeLoaded(false);
    }
    void TearDown() override {
        // The loads made a global object (sized for this file's globals); a later game in this
        // process makes its own, as a run's shutdown leaves it.
        Runner_ResetGlobals();
        Error_ResetState();
        Error_SetCodeLoaded(false);
        GameData_State() = GameDataState{};
        Runner_State() = RunnerState{};
        Runner_ResetSettings();
        LoadSave_ResetRoots();
        LoadSave_SetGameFile("");
        Console_EnableDebugConsole(false);
        Console_SetCapture(nullptr);
        // The vector belongs to the fixture and dies with it, so the pointer is cleared once the
        // capture is off. Left set, it would dangle until the next SetUp.
        g_lines = nullptr;
    }

    // Both passes over an image, as start-up runs them.
    bool Load(std::vector<uint8_t>& bytes) {
        // The first pass writes into the image (it patches variable references), which is why the
        // vector is not const. If it fails, the second pass is not run, so a false result alone
        // does not tell which pass refused the image.
        if (!Code_Load(bytes.data(), bytes.size())) return false;
        return GameData_ProcessChunks(bytes.data(), bytes.size());
    }
    // Captured text keeps its line ending, so a full match must include the newline. With partial
    // set, any line containing the text matches, which suits messages whose offset depends on the
    // image layout.
    bool Logged(const std::string& text, bool partial = false) const {
        for (const std::string& line : lines) {
            if (partial ? line.find(text) != std::string::npos : line == text) return true;
        }
        return false;
    }
    // The pieces are joined without a separator because they bring their own newlines. The result
    // is used as failure output.
    std::string Log() const {
        std::string text;
        for (const std::string& line : lines) text += line;
        return text;
    }

    std::vector<std::string> lines;
};

// A failed build is recorded with EXPECT_TRUE, which does not stop the test: the bytes are
// returned either way and the caller runs on with them.
std::vector<uint8_t> BuildOrDie(const GameDataBuilder& builder, const BuildOptions& options = {}) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(builder.Build(&bytes, &error, options)) << error;
    return bytes;
}

// The array reference accepts exactly four letters plus the terminator, so a tag of another length
// does not compile. The first chunk with the tag wins. When there is none, the test is marked
// failed and an empty DataChunk comes back, so callers need no check of their own.
DataChunk FindChunk(const std::vector<uint8_t>& bytes, const char (&tag)[5]) {
    GameDataImage image(bytes.data(), bytes.size());
    std::vector<DataChunk> chunks;
    std::string error;
    image.WalkChunks(&chunks, &error);
    for (const DataChunk& chunk : chunks) {
        if (chunk.tag == DataTag(tag)) return chunk;
    }
    ADD_FAILURE() << "no chunk " << tag;
    return {};
}

// The common start of most images here: a header and default options. The speed of 50 and the
// project name are checked again in the first test, so changing them here means changing them
// there.
void WriteBase(GameDataBuilder& builder) {
    HeaderRecord header;
    header.projectName = "reader-test";
    header.gameSpeed = 50.0f;
    WriteHeader(builder, header);
    WriteOptions(builder, OptionsRecord{});
}

// Writes each value lowest byte first, the order the image uses: 0x1100 becomes the bytes 00 11 00
// 00. The shift makes the result independent of the host's own byte order.
std::vector<uint8_t> U32Bytes(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : values) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return bytes;
}

TEST_F(GameDataReader, GlobalAndGameEndScriptListsRoundTrip) {
    GameDataBuilder builder;
    WriteBase(builder);
    // Three positions with the middle one marked empty. It still counts towards the total and
    // keeps its place in the offset table, so the third script is not moved up to index 1.
    WriteScripts(builder, {{"cvx_Script_a", 4}, {"", 0, false, true}, {"cvx_Script_b", 7, true}});
    // Neither list is in ascending order, so a reader or writer that sorted the entries would fail
    // the comparison below.
    WriteGlobalScripts(builder, {3, 1, 2});
    WriteGameEndScripts(builder, {9, 8});
    std::vector<uint8_t> bytes = BuildOrDie(builder);
    ASSERT_TRUE(Load(bytes)) << Log();
    EXPECT_EQ(GameData_State().globalScripts, (std::vector<uint32_t>{3, 1, 2}));
    EXPECT_EQ(GameData_State().gameEndScripts, (std::vector<uint32_t>{9, 8}));
    EXPECT_TRUE(GameData_State().headerLoaded);
    EXPECT_EQ(GameSpeed_GetFPS(), 50.0);
    EXPECT_EQ(GameData_State().gameName, "reader-test");

    // The scripts chunk: {count, offsets (0 for the empty position)}, records {name, code index}.
    const GameDataImage image(bytes.data(), bytes.size());
    DataChunkReader reader(image, FindChunk(bytes, "SCPT"));
    ASSERT_EQ(reader.U32("count"), 3u);
    // The table holds offsets from the start of the file, not from the chunk, so they can go
    // straight to the image's U32At. The reads must follow the table's order, as each one moves
    // the reader on.
    const uint32_t first = reader.U32("a");
    EXPECT_EQ(reader.U32("empty"), 0u);
    const uint32_t third = reader.U32("b");
    uint32_t nameOffset = 0;
    uint32_t code = 0;
    std::string_view name;
    std::string error;
    ASSERT_TRUE(image.U32At(first, &nameOffset) && image.U32At(first + 4, &code));
    ASSERT_TRUE(image.StringAt(nameOffset, &name, &error)) << error;
    EXPECT_EQ(name, "cvx_Script_a");
    EXPECT_EQ(code, 4u);
    ASSERT_TRUE(image.U32At(third + 4, &code));
    // The third script was written with its flag set, which shows up as the top bit of the code
    // index: 7 becomes 0x80000007. The first script has no flag and keeps a plain 4.
    EXPECT_EQ(code, 0x80000007u);
}

// Both tags would produce a message if their chunks had content, as the next test shows with
// four-byte payloads. With size 0 they are announced in the log and then passed over, and the load
// succeeds.
TEST_F(GameDataReader, EmptyChunksAreSkippedWhateverTheirTag) {
    GameDataBuilder builder;
    WriteBase(builder);
    builder.AddRawChunk("QQQQ", {});
    builder.AddRawChunk("NINE", {});
    std::vector<uint8_t> bytes = BuildOrDie(builder);
    EXPECT_TRUE(Load(bytes)) << Log();
    EXPECT_FALSE(Logged("unknown Chunk", true));
    EXPECT_FALSE(Logged("Nine-slice resource type not handled yet\n"));
    EXPECT_TRUE(Logged("Process Chunk: QQQQ   0  (0.00MB)\n"));
}

TEST_F(GameDataReader, ForeignTagBetweenKnownChunksFailsTheLoadAfterLoadingTheRest) {
    GameDataBuilder builder;
    WriteBase(builder);
    // The chunk is placed ahead of GLOB, so GLOB can only be loaded if the walk goes on after the
    // unknown tag.
    builder.AddRawChunk("WXYZ", {0, 0, 0, 0}, {.declaredSize = std::nullopt, .before = "GLOB"});
    WriteGlobalScripts(builder, {5});
    builder.AddRawChunk("NINE", {0, 0, 0, 0});
    std::vector<uint8_t> bytes = BuildOrDie(builder);
    // The first pass accepts the foreign tag. Only the second pass reports it, and it holds back
    // the failure until the remaining chunks have been handled.
    ASSERT_TRUE(Code_Load(bytes.data(), bytes.size()));
    EXPECT_FALSE(GameData_ProcessChunks(bytes.data(), bytes.size()));
    // The number is the tag read as a little-endian word: W, X, Y, Z are 0x57, 0x58, 0x59, 0x5A,
    // which gives 0x5A595857, or 1515804759.
    EXPECT_TRUE(Logged("unknown Chunk WXYZ:1515804759\n")) << Log();
    EXPECT_EQ(GameData_State().globalScripts, (std::vector<uint32_t>{5}));
    EXPECT_TRUE(Logged("Nine-slice resource type not handled yet\n"));
}

TEST_F(GameDataReader, FormSizeOneByteShortLoadsNothing) {
    GameDataBuilder builder;
    WriteBase(builder);
    WriteGlobalScripts(builder, {5});
    std::vector<uint8_t> bytes = BuildOrDie(builder);
    // The size field leaves out the eight bytes of the FORM tag and the field itself, so the right
    // value is the file size minus 8. Minus 9 is one short: a file of 1000 bytes would declare 991
    // in place of 992.
    const uint32_t shortSize = static_cast<uint32_t>(bytes.size() - 9);
    std::vector<uint8_t> broken = BuildOrDie(builder, {.formSize = shortSize, .omitStrings = false});
    EXPECT_FALSE(Code_Load(broken.data(), broken.size()));
    EXPECT_TRUE(Logged("Error attempting to load wad file with unexpected size " +
                           std::to_string(broken.size()) + " szFORM " + std::to_string(shortSize) + "\n",
                       true))
        << Log();
    // The second pass is called directly, although the first has failed, to show that it refuses
    // the size by itself. No chunk line in the log means the walk did not begin.
    EXPECT_FALSE(GameData_ProcessChunks(broken.data(), broken.size()));
    EXPECT_FALSE(Logged("Process Chunk", true));
    EXPECT_TRUE(GameData_State().globalScripts.empty());
}

// Counts, offsets and references that do not fit the file end the load with a message naming the
// chunk and the offset; nothing is read or written outside the image.
TEST_F(GameDataReader, MalformedChunksNameTheChunkAndOffset) {
    // The message is matched as a part of a line. Where the bad offset is fixed by the case, it is
    // spelled out in full; where it depends on the layout, the text stops before the number.
    struct Case {
        const char* name;
        void (*write)(GameDataBuilder&);
        bool codeLoadFails;  // the first pass sees it already
        const char* message;
    };
    const std::vector<Case> cases = {
        {"list count past the chunk",
         [](GameDataBuilder& b) {
             // The list claims 1000 entries but the payload ends after one, so the count has to be
             // checked against the chunk's size before the entries are read.
             b.AddRawChunk("GLOB", U32Bytes({1000, 1}));
         },
         false, "chunk GLOB at offset "},
        {"string table count past the chunk",
         [](GameDataBuilder& b) { b.AddRawChunk("STRG", U32Bytes({99})); }, true, "chunk STRG at offset "},
        {"texture page entry outside the file",
         [](GameDataBuilder& b) {
             b.AddRawChunk("TPAG", U32Bytes({1, 0x7FFFFFF0}));
             b.AddRawChunk("TXTR", U32Bytes({0}));
         },
         false, "texture page entry 0 at offset 2147483632"},
        {"texture entry outside the file",
         [](GameDataBuilder& b) {
             // This offset lies 16 bytes below the 32-bit limit. Adding 16 to it in 32 bits gives
             // 0, so a bounds check on such a sum would wrongly pass; the subtraction has to be
             // done against the file size, or in a wider type.
             b.AddRawChunk("TXTR", U32Bytes({1, 0xFFFFFFF0}));
         },
         false, "texture entry 0 at offset 4294967280"},
        {"variable reference outside the file",
         [](GameDataBuilder& b) {
             // The last two values are the number of occurrences and the offset of the first. One
             // occurrence at 0x7FFFFF00 is far past the end, and the message repeats it in decimal
             // as 2147483392.
             WriteVariableReferences(b, 0, 0, {{"v", -1, 0, 1, 0x7FFFFF00}});
         },
         true, "occurrence 0 of variable v lies outside the file at offset 2147483392"},
        {"variable name outside the file",
         [](GameDataBuilder& b) {
             // The fourth word is the name offset of the first entry. It follows the chunk's three
             // leading counts and is the only value here that is out of range.
             std::vector<uint8_t> vari = U32Bytes({0, 0, 0, 0xFFFFFF00, 0, 0, 0, 0});
             b.AddRawChunk("VARI", vari);
         },
         true, "chunk VARI at offset "},
        {"variable global count past the entries",
         [](GameDataBuilder& b) { WriteVariableReferences(b, 0x7FFFFFFF, 0, {}); }, true,
         "global count 2147483647 at offset "},
        {"header cut short", [](GameDataBuilder& b) { b.AddRawChunk("GEN8", U32Bytes({0x1100})); }, true,
         "chunk GEN8 at offset "},
    };
    // SetUp runs once for the whole table, so each case clears the log and the loaded state
    // itself. A message left from an earlier case could otherwise satisfy the check of a later
    // one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        GameData_State() = GameDataState{};
        Runner_State() = RunnerState{};
        GameDataBuilder builder;
        const std::string name = c.name;
        // Two cases bring a chunk that would clash with the usual ones: the first its own GEN8,
        // the second its own STRG, for which omitStrings is also set. They are picked out by their
        // names, so renaming a case means changing these comparisons too.
        if (name != "header cut short" && name != "string table count past the chunk") WriteBase(builder);
        c.write(builder);
        BuildOptions options;
        options.omitStrings = std::string(c.name).find("string table") != std::string::npos;
        std::vector<uint8_t> bytes = BuildOrDie(builder, options);
        const std::vector<uint8_t> before = bytes;
        const bool first = Code_Load(bytes.data(), bytes.size());
        EXPECT_EQ(first, !c.codeLoadFails) << Log();
        // The second pass is meant to run only on an image that the first has accepted. EXPECT is
        // used rather than ASSERT so that one failing case does not hide the others.
        if (first) {
            EXPECT_FALSE(GameData_ProcessChunks(bytes.data(), bytes.size()));
        }
        EXPECT_TRUE(Logged(c.message, true)) << Log();
    }
}

TEST_F(GameDataReader, TexturePageWithAForeignTextureNumberSaysWhat) {
    GameDataBuilder builder;
    WriteBase(builder);
    ChunkWriter& tpag = builder.Chunk("TPAG");
    tpag.U32(1);
    const Label entry = tpag.NewLabel();
    // Ref writes the entry's file offset and Place fixes where the entry starts. With the count
    // and one offset before it, the entry begins 8 bytes into the payload, which the check at the
    // end relies on.
    tpag.Ref(entry);
    tpag.Place(entry);
    tpag.Zeros(20);
    tpag.U16(0xFFFF);  // texture number -1
    tpag.U16(0);
    builder.Chunk("TXTR").U32(0);
    std::vector<uint8_t> bytes = BuildOrDie(builder);
    // A texture number without a texture is reported but does not fail the load, and the 0xFFFF in
    // the image stays as it was written.
    EXPECT_TRUE(Load(bytes)) << Log();
    EXPECT_TRUE(Logged("what!!!!\n"));
    const DataChunk page = FindChunk(bytes, "TPAG");
    EXPECT_EQ(ReadLE16(bytes.data() + page.payloadOffset + 8 + 20), 0xFFFF);
}

TEST_F(GameDataReader, VariableReferencesArePatchedAlongTheirChain) {
    // Three code words in a chunk nothing reads; the chain visits the first and the third.
    auto build = [](uint32_t codeOffset) {
        GameDataBuilder builder;
        WriteBase(builder);
        std::vector<uint8_t> bytes;
        WriteVariableReferences(builder, 1, 1, {{"speed_bonus", -1, 0, 2, codeOffset}});
        // Each occurrence's word lies 4 bytes after its offset: bits 27..31 kept, low 28 bits the
        // distance to the next occurrence (8 bytes on), which the slot id replaces.
        builder.AddRawChunk("DAFL", U32Bytes({0, 0xF0000008u, 0, 0x08000000u}));
        bytes = BuildOrDie(builder);
        return bytes;
    };
    // The code offset must be known before the image that contains it can be built. A first build
    // with 0 shows where DAFL lands; the second differs only in the value of that word, so the
    // chunk lands in the same place.
    const uint32_t code = FindChunk(build(0), "DAFL").payloadOffset;
    std::vector<uint8_t> bytes = build(code);
    ASSERT_TRUE(Code_Load(bytes.data(), bytes.size())) << Log();
    const int32_t slot = Variable_FindSlotId("speed_bonus");
    ASSERT_GE(slot, 0);
    // With slot 5 the two words would become 0xF0000005 and 0x08000005. The second word has only
    // bit 27 set, which shows that this bit survives the patch. The count of 2 ends the chain
    // there, so its value is not followed as a distance.
    EXPECT_EQ(ReadLE32(bytes.data() + code + 4), 0xF0000000u | (static_cast<uint32_t>(slot) & 0x07FFFFFFu));
    EXPECT_EQ(ReadLE32(bytes.data() + code + 12), 0x08000000u | (static_cast<uint32_t>(slot) & 0x07FFFFFFu));
    // The second occurrence's offset points at this word, but the patch goes 4 bytes further on,
    // so it must still be 0.
    EXPECT_EQ(ReadLE32(bytes.data() + code + 8), 0u);
}

// In a bytecode game a variable's chain runs through the bytecode: one whose first occurrence points
// into another chunk stops the load and changes nothing there.
TEST_F(GameDataReader, ABytecodeGamesChainsStayInsideItsBytecode) {
    auto build = [](uint32_t redirect) {
        GameDataBuilder builder;
        WriteBase(builder);
        gamedata::BytecodeFunction f("ev_create");
        f.PushVar(gamedata::kScopeSelf, "speed_bonus").Popz(gamedata::kBcVar).Exit();
        std::string error;
        EXPECT_TRUE(f.Finish(&error)) << error;
        gamedata::WriteBytecodeGame(builder, {f}, 0);
        builder.AddRawChunk("DAFL", U32Bytes({0, 0, 0}));
        std::vector<uint8_t> bytes = BuildOrDie(builder);
        if (redirect != 0) {
            // The chain's first occurrence (the instruction's file offset) goes to the other chunk.
            const DataChunk code = FindChunk(bytes, "CODE");
            const DataChunk vari = FindChunk(bytes, "VARI");
            int found = 0;
            // Looks for the one word in VARI whose value falls inside the CODE payload, which is
            // the offset of the first occurrence. Searching by value avoids depending on the entry
            // layout; the count of 1 checks that it was found and that no other word was
            // overwritten.
            for (uint32_t at = vari.payloadOffset; at + 4 <= vari.payloadOffset + vari.size; at += 4) {
                const uint32_t value = ReadLE32(bytes.data() + at);
                if (value < code.payloadOffset || value >= code.payloadOffset + code.size) continue;
                for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(redirect >> (8 * i));
                ++found;
            }
            EXPECT_EQ(found, 1);
        }
        return bytes;
    };
    // The untouched image is loaded first, to show that the bytecode itself is acceptable and only
    // the redirect causes the failure. Patching changes values but moves no chunk, so DAFL can
    // still be looked up afterwards.
    std::vector<uint8_t> good = build(0);
    ASSERT_TRUE(Code_Load(good.data(), good.size())) << Log();
    const uint32_t other = FindChunk(good, "DAFL").payloadOffset;
    std::vector<uint8_t> bad = build(other);
    EXPECT_FALSE(Code_Load(bad.data(), bad.size()));
    EXPECT_TRUE(Logged("lies outside the bytecode", true)) << Log();
    for (uint32_t at = other; at < other + 12; at += 4) EXPECT_EQ(ReadLE32(bad.data() + at), 0u);
}

TEST_F(GameDataReader, InAWindowClearsTheHeadersFullScreenFlag) {
    GameDataBuilder builder;
    HeaderRecord header;
    header.infoFlags = kInfoFullScreen | kInfoSizeable;
    WriteHeader(builder, header);
    std::vector<uint8_t> bytes = BuildOrDie(builder);
    // The switch has to be parsed before the load, because it takes effect on the flags as the
    // header is read. The sizeable flag must come through unchanged.
    Runner_ParseCommandLine("vosk -inawindow");
    ASSERT_TRUE(Load(bytes)) << Log();
    EXPECT_EQ(GameData_State().header.infoFlags, kInfoSizeable);
}

TEST_F(GameDataReader, FileNamesBesideTheGameFile) {
    struct Case {
        const char* game;
        const char* options;
        const char* debug;
    };
    // Either kind of slash ends the directory part, but the options name is always joined with a
    // forward slash, and it is empty when the game file has no directory. The debug name keeps the
    // path as given and replaces the extension, or appends one if there is none.
    const Case cases[] = {
        {"/games/vosk/data.win", "/games/vosk/options.ini", "/games/vosk/data.qpdebug"},
        {"C:\\games\\data.win", "C:\\games/options.ini", "C:\\games\\data.qpdebug"},
        {"data.win", "", "data.qpdebug"},
        {"/games/noext", "/games/options.ini", "/games/noext.qpdebug"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GameData_OptionsFileName(c.game), c.options) << c.game;
        EXPECT_EQ(GameData_DebugFileName(c.game), c.debug) << c.game;
    }
}

TEST_F(GameDataReader, DebugDataFileBesideTheGameAnswersPerCodeEntry) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "reader-debug";
    // The directory is emptied first so that files from an earlier run cannot answer the lookups.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    GameDataBuilder game;
    WriteBase(game);
    std::string error;
    const std::string path = (dir / "data.win").string();
    ASSERT_TRUE(game.WriteFile(path, &error)) << error;

    // Code entries 0..3 map to debug records 1, -1, 0, 2; record 0 has offset 0 (none), record 1
    // points inside the file, and a record past the file's end is refused.
    GameDataBuilder debug;
    // Nine words make the 36 bytes seen in the log: the count 4 and its four record numbers, then
    // the count 3 and its three offsets.
    debug.AddRawChunk("DBGI", U32Bytes({4, 1, 0xFFFFFFFF, 0, 2, 3, 0, 16, 0x7FFFFFFF}));
    BuildOptions noStrings;
    noStrings.omitStrings = true;
    ASSERT_TRUE(debug.WriteFile((dir / "data.qpdebug").string(), &error, noStrings)) << error;

    Runner_Settings().gameFile = path;
    ASSERT_TRUE(RunnerLoadGame()) << Log();
    EXPECT_TRUE(Logged("Process Chunk: DBGI   36\n")) << Log();
    // Code 0 leads to record 1 and so to offset 16. The pointer is only compared with the image
    // start, not read, so what lies at that offset does not matter.
    const uint8_t* record = DebugInfo_GetForCode(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, GameData_State().debugImage + 16);
    // Four ways to get no record: code 1 maps to -1, code 2 to record 0 with offset 0, code 3 to
    // record 2 past the end of the file, and 4 and -1 are outside the table.
    EXPECT_EQ(DebugInfo_GetForCode(1), nullptr);
    EXPECT_EQ(DebugInfo_GetForCode(2), nullptr);
    EXPECT_EQ(DebugInfo_GetForCode(3), nullptr);
    EXPECT_EQ(DebugInfo_GetForCode(4), nullptr);
    EXPECT_EQ(DebugInfo_GetForCode(-1), nullptr);
    // Records point into the debug image, so pointers fetched earlier must not be used after this
    // call. A new lookup returns null.
    GameData_Free();
    EXPECT_EQ(DebugInfo_GetForCode(0), nullptr);
}

TEST_F(GameDataReader, BuilderDebugDataRoundTripsToSourceTextsAndLines) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "reader-debug-writer";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    GameDataBuilder game;
    WriteBase(game);
    std::string error;
    const std::string path = (dir / "data.win").string();
    ASSERT_TRUE(game.WriteFile(path, &error)) << error;
    DebugDataSource source;
    // The missing middle entries keep their positions, so the third text is still found under code
    // entry 2 and the third name under instance 2.
    source.sources = {std::string("a = 1;\nb = 2;\n"), std::nullopt, std::string("#line x 4\nc")};
    source.instanceNames = {std::string("inst_first"), std::nullopt, std::string("inst_third")};
    ASSERT_TRUE(DebugData_WriteFile((dir / "data.qpdebug").string(), source, &error)) << error;

    Runner_Settings().gameFile = path;
    ASSERT_TRUE(RunnerLoadGame()) << Log();
    DebugData_InstallHooks();
    size_t length = 0;
    const char* text = DebugInfo_SourceForCode(0, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, length), "a = 1;\nb = 2;\n");
    EXPECT_EQ(DebugInfo_SourceForCode(1, &length), nullptr);
    EXPECT_EQ(DebugInfo_SourceForCode(3, &length), nullptr);
    // A line-table entry at character 8 ("= 2") is line 2 of the first text.
    uint8_t entry[8] = {0, 0, 0, 0, 8, 0, 0, 0};
    text = DebugInfo_SourceForCode(0, &length);
    EXPECT_EQ(DebugInfo_GetSourceLine(entry, text, length), 2);
    EXPECT_STREQ(DebugInfo_GetSourceLineText(entry, text, length), "b = 2;");
    text = DebugInfo_SourceForCode(2, &length);
    EXPECT_EQ(std::string(text, length), "#line x 4\nc");

    // INST: the count, then per instance the offset of a slot holding the name's offset.
    const GameDataState& state = GameData_State();
    ASSERT_EQ(state.debugInstanceCount, 3u);
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, state.debugImage + at, 4);
        return v;
    };
    const auto name = [&](uint32_t i) -> std::string {
        // Two steps lead to a name: the table gives the slot's offset, and the slot gives the
        // offset of the text, both counted from the start of the debug image. A slot offset of 0
        // marks an instance without a name and must be tested before it is followed.
        const uint32_t slot = u32(state.debugInstanceOffset + 4 * i);
        return slot == 0 ? "<null>" : reinterpret_cast<const char*>(state.debugImage + u32(slot));
    };
    EXPECT_EQ(name(0), "inst_first");
    EXPECT_EQ(name(1), "<null>");
    EXPECT_EQ(name(2), "inst_third");
    GameData_Free();
    EXPECT_EQ(DebugInfo_SourceForCode(0, &length), nullptr);
}

}  // namespace

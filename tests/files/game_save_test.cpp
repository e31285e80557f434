// Saved games: the header's byte layout at alignments 1 and 4, the load queue's warnings and
// buffers, loads that are refused or stop part-way, and the virtual keys' block.
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/builtin_globals.h"
#include "core/runtime/room_request.h"
#include "core/runtime/script_string.h"
#include "files/buffer.h"
#include "files/game_load_services.h"
#include "files_test_support.h"
#include "input/virtual_keys.h"

namespace {

// memcpy is used because at alignment 1 a value may start anywhere, as lives does at byte 34,
// where reading through an int32_t pointer would be misaligned. The caller keeps offset + 4 within
// the buffer.
int32_t S32At(const IBuffer* b, int32_t offset) {
    int32_t v = 0;
    std::memcpy(&v, b->Data() + offset, 4);
    return v;
}

std::string Caption(const ScriptString* caption) {
    return caption != nullptr && caption->text != nullptr ? caption->text : "<none>";
}

// The new string's reference moves from the local value into the global, so value is not released
// here; the caption's old reference is given up first.
void SetCaption(ScriptString*& caption, const char* text) {
    RValue value;
    RValue_FromText(value, text);
    if (caption != nullptr) ScriptString_Release(caption);
    caption = value.str;
}

class GameSaveTest : public FilesFixture {
protected:
    // The numbers differ from one another, so a header field written or read in the wrong place
    // shows up. 12.5 has an exact binary form, which lets health be compared with plain equality.
    void SetUp() override {
        FilesFixture::SetUp();
        BuiltinVars_ResetGlobals();
        BuiltinGameGlobals& g = BuiltinVars_Globals();
        g.transitionKind = 5;
        g.score = 42;
        g.showScore = false;
        g.showScoreSetByGame = true;
        SetCaption(g.captionScore, "S");
        g.lives = 3;
        g.showLives = true;
        SetCaption(g.captionLives, "L");
        g.health = 12.5;
        g.showHealth = true;
        SetCaption(g.captionHealth, "H");
        g.cursorSprite = 9;
        Run_RoomRequest() = kRoomRequestNone;
        // The key table is kept from one test to the next, so it is allocated only when absent.
        if (VirtualKey_Table() == nullptr) VirtualKey_Allocate();
    }
    void TearDown() override {
        BuiltinVars_ResetGlobals();
        FilesFixture::TearDown();
    }
    // Changes what a load restores.
    static void Scramble() {
        BuiltinGameGlobals& g = BuiltinVars_Globals();
        g.score = -1;
        g.lives = -7;
        g.health = 0.0;
        SetCaption(g.captionScore, "changed");
    }
    static void ExpectRestored() {
        const BuiltinGameGlobals& g = BuiltinVars_Globals();
        EXPECT_EQ(g.score, 42);
        EXPECT_EQ(g.lives, 3);
        EXPECT_EQ(g.health, 12.5);
        EXPECT_EQ(Caption(g.captionScore), "S");
        EXPECT_FALSE(g.showScore);
        EXPECT_TRUE(g.showScoreSetByGame);
        EXPECT_EQ(g.cursorSprite, 9);
    }
    // The save leaves the position at the end of the stream, so Tell on the returned buffer is the
    // stream's length. The tests need not delete it, as TearDown frees all buffers.
    int32_t SavedGameBuffer() {
        const int32_t index = Buffer_Create(64, buffer_grow, 1);
        EXPECT_TRUE(Game_SaveToBuffer(index));
        return index;
    }
};

// Each value starts at the next multiple of the alignment: captions are followed by padding at 4.
TEST_F(GameSaveTest, HeaderLayoutAtAlignmentsOneAndFour) {
    // At alignment 1 the caption "S" takes bytes 32 and 33, so lives sits at 34; lives, its flag
    // and "L" take 4 + 4 + 2 bytes, which puts health at 44. At alignment 4 each caption is padded
    // to 4 bytes: lives moves to 36, and health to 36 + 4 + 4 + 4 = 48.
    struct Layout {
        int32_t alignment;
        int32_t lives, health, cursor, end;
    };
    for (const Layout& layout : {Layout{1, 34, 44, 58, 70}, Layout{4, 36, 48, 64, 76}}) {
        SCOPED_TRACE(layout.alignment);
        const int32_t index = Buffer_Create(8, buffer_grow, layout.alignment);
        IBuffer* b = Buffer_Get(index);
        Game_WriteStateHeader(*b);
        EXPECT_EQ(b->Tell(), layout.end);
        EXPECT_EQ(S32At(b, 0), 852);
        EXPECT_EQ(S32At(b, 12), -1) << "no room request pending";
        EXPECT_EQ(S32At(b, 16), 5);
        EXPECT_EQ(S32At(b, 20), 42);
        EXPECT_EQ(S32At(b, 24), 0);
        EXPECT_EQ(S32At(b, 28), 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->Data() + 32)), "S");
        EXPECT_EQ(S32At(b, layout.lives), 3);
        double health = 0;
        std::memcpy(&health, b->Data() + layout.health, 8);
        EXPECT_EQ(health, 12.5);
        EXPECT_EQ(S32At(b, layout.cursor), 9);

        Scramble();
        // Writing left the position at the end, so it goes back to 0 before the read. Ending at
        // the same offset again shows that reading skips the same padding.
        b->Seek(0, 0);
        int32_t room = 99;
        ASSERT_TRUE(Game_ReadStateHeader(*b, &room));
        EXPECT_EQ(b->Tell(), layout.end);
        ExpectRestored();
        Buffer_Delete(index);
    }
}

// A whole stream in an alignment-4 script buffer reads back through the queue.
TEST_F(GameSaveTest, ScriptBufferRoundTripsThroughTheQueueAtAlignmentFour) {
    const int32_t index = Buffer_Create(16, buffer_grow, 4);
    ASSERT_TRUE(Game_SaveToBuffer(index));
    Scramble();
    // Queueing leaves the globals alone; they change when Game_ApplyQueuedLoad runs, which also
    // empties the queue.
    ASSERT_TRUE(Game_QueueLoadFromBuffer(index));
    EXPECT_EQ(BuiltinVars_Globals().score, -1) << "nothing changes before the next frame";
    EXPECT_TRUE(Game_ApplyQueuedLoad()) << ::testing::PrintToString(Lines());
    ExpectRestored();
    EXPECT_NE(Buffer_Get(index), nullptr) << "the script keeps its buffer";
    EXPECT_FALSE(Game_ApplyQueuedLoad()) << "the queue is empty again";
    EXPECT_FALSE(Game_SaveToBuffer(index + 1));
}

TEST_F(GameSaveTest, FileLoadsQueueOnceAndLeaveNoBuffer) {
    ASSERT_TRUE(Game_SaveToFile("slot.sav"));
    const std::string file = ReadFileText(m_save + "slot.sav");
    const int32_t saved = SavedGameBuffer();
    ASSERT_EQ(file.size(), size_t(Buffer_Get(saved)->Tell())) << "the file is the stream, nothing more";
    EXPECT_EQ(std::memcmp(file.data(), Buffer_Get(saved)->Data(), file.size()), 0);
    Scramble();

    Game_QueueLoadFromFile("slot.sav");
    ASSERT_TRUE(Game_QueuedLoadIsFile());
    const int32_t queued = Game_QueuedLoadBuffer();
    // While a file load is queued, both a second file and a script buffer are turned away, each
    // with one warning, and the first request stays. The count of 2 buffers below is the saved one
    // plus the queued file's own.
    Game_QueueLoadFromFile("slot.sav");
    EXPECT_FALSE(Game_QueueLoadFromBuffer(saved));
    EXPECT_EQ(Game_QueuedLoadBuffer(), queued);
    int warnings = 0;
    for (const std::string& line : Lines())
        warnings += line == "WARNING: Load game being ignored due to load game already queued\n";
    EXPECT_EQ(warnings, 2);
    EXPECT_EQ(Buffer_CountInUse(nullptr, nullptr), 2) << "the second file's buffer was deleted";

    EXPECT_TRUE(Game_ApplyQueuedLoad());
    ExpectRestored();
    EXPECT_EQ(Buffer_Get(queued), nullptr) << "the file load's buffer is deleted once applied";
    EXPECT_EQ(Buffer_CountInUse(nullptr, nullptr), 1);

    // A file in the game directory loads too, and replaces a queued script buffer.
    WriteFileText(m_game + "bundled.sav", file);
    // A queued script buffer gives way to a file, unlike a queued file, which keeps its place.
    // Clearing the queue then deletes the file's buffer and leaves the script's, so one buffer
    // remains.
    ASSERT_TRUE(Game_QueueLoadFromBuffer(saved));
    Game_QueueLoadFromFile("bundled.sav");
    EXPECT_TRUE(Game_QueuedLoadIsFile());
    EXPECT_NE(Game_QueuedLoadBuffer(), saved);
    Game_ClearQueuedLoad();
    EXPECT_EQ(Buffer_CountInUse(nullptr, nullptr), 1);
}

TEST_F(GameSaveTest, RefusedLoadsWarnAndQueueNothing) {
    Game_QueueLoadFromFile(nullptr);
    Game_QueueLoadFromFile("missing.sav");
    EXPECT_FALSE(Game_QueueLoadFromBuffer(77));
    EXPECT_EQ(Game_QueuedLoadBuffer(), -1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"WARNING: Game load failed, null filename passed\n",
                                                 "WARNING: Game load failed, missing.sav not found\n",
                                                 "WARNING: No buffer available for 77\n"}));
    EXPECT_EQ(Buffer_CountInUse(nullptr, nullptr), 0);
}

// Another tag changes nothing; a stream cut after the header keeps what was read and says so.
TEST_F(GameSaveTest, WrongTagChangesNothingAndACutStreamIsLogged) {
    const int32_t index = SavedGameBuffer();
    IBuffer* b = Buffer_Get(index);
    const int32_t length = b->Tell();
    RValue tag;
    RValue_FromReal(tag, 851);
    b->Poke(0, buffer_s32, tag);
    Scramble();
    ASSERT_TRUE(Game_QueueLoadFromBuffer(index));
    EXPECT_FALSE(Game_ApplyQueuedLoad());
    EXPECT_EQ(BuiltinVars_Globals().score, -1);
    EXPECT_TRUE(Lines().empty()) << "a wrong tag stops the load silently";

    RValue_FromReal(tag, 852);
    b->Poke(0, buffer_s32, tag);
    const int32_t cut = Buffer_Create(8, buffer_grow, 1);
    Buffer_Get(cut)->WriteBlock(b->Data(), 70 + 8, 1);  // the header and the globals' count
    // 78 bytes must be short of the whole stream, or the cut copy would load in full and the test
    // would show nothing.
    ASSERT_LT(78, length);
    ASSERT_TRUE(Game_QueueLoadFromBuffer(cut));
    EXPECT_FALSE(Game_ApplyQueuedLoad());
    EXPECT_EQ(BuiltinVars_Globals().score, 42) << "the header was applied before the load stopped";
    EXPECT_TRUE(LineLogged("Game load stopped part-way")) << ::testing::PrintToString(Lines());

    // A header cut short applies nothing.
    Scramble();
    const int32_t header = Buffer_Create(8, buffer_grow, 1);
    // 40 of the header's 70 bytes include the complete score at 20 and lives at 34, yet the score
    // stays -1: the header is read whole before any of it is applied.
    Buffer_Get(header)->WriteBlock(b->Data(), 40, 1);
    ASSERT_TRUE(Game_QueueLoadFromBuffer(header));
    EXPECT_FALSE(Game_ApplyQueuedLoad());
    EXPECT_EQ(BuiltinVars_Globals().score, -1);
    EXPECT_TRUE(LineLogged("Game load: the saved game's header is cut short"));
}

TEST_F(GameSaveTest, SaveIntoATooSmallFixedBufferIsLogged) {
    const int32_t index = Buffer_Create(16, buffer_fixed, 1);
    // The header alone needs 70 bytes and the buffer holds 16. The call still returns true, so the
    // console line is what reports the shortfall.
    EXPECT_TRUE(Game_SaveToBuffer(index));
    EXPECT_TRUE(LineLogged("game_save_buffer: buffer " + std::to_string(index) + " is too small"))
        << ::testing::PrintToString(Lines());
}

TEST_F(GameSaveTest, VirtualKeysRoundTripAndRefuseCountsPastTheTableOrTheBytes) {
    VirtualKey* table = VirtualKey_Table();
    for (int i = 0; i < kVirtualKeyCount; ++i) table[i] = VirtualKey{0, uint16_t(i)};
    table[1] = VirtualKey{3, 1, 10, 20, 40, 50, 30, 30, {0, 0}, 65, 0};
    const int32_t index = Buffer_Create(8, buffer_grow, 1);
    IBuffer* b = Buffer_Get(index);
    EXPECT_EQ(VirtualKeys_SaveToBuffer(*b), 0);
    // Two 4-byte values, the tag and the count, come before 128 entries of 44 bytes, giving 8 +
    // 5632 = 5640. Key 1 therefore starts at 52, and its key code follows 4 bytes and eight 4-byte
    // values, at 52 + 36 = 88.
    ASSERT_EQ(b->Tell(), 8 + kVirtualKeyCount * 44);
    EXPECT_EQ(S32At(b, 0), 852);
    EXPECT_EQ(S32At(b, 4), 128);
    EXPECT_EQ(b->Data()[8 + 44], 3) << "key 1's flags";
    EXPECT_EQ(S32At(b, 8 + 44 + 4 + 4 * 8), 65) << "key 1's key code";

    table[1] = VirtualKey{};
    b->Seek(0, 0);
    ASSERT_TRUE(VirtualKeys_LoadFromBuffer(*b));
    EXPECT_EQ(table[1].flags, 3);
    EXPECT_EQ(table[1].right, 40);
    EXPECT_EQ(table[1].keyCode, 65);

    struct Damage {
        const char* what;
        int32_t count;
        int32_t keepBytes;
    };
    // The count at offset 4 is overwritten in a copy of a good block. 129 is one more than the
    // table holds, and 128 does not fit when the copy has 52 bytes, enough for one entry;
    // keepBytes 0 stands for the whole block.
    for (const Damage& d : {Damage{"past the table", 129, 0}, Damage{"negative", -1, 0},
                            Damage{"past the bytes", 128, 8 + 44}}) {
        SCOPED_TRACE(d.what);
        const int32_t damaged = Buffer_Create(8, buffer_grow, 1);
        IBuffer* c = Buffer_Get(damaged);
        c->WriteBlock(b->Data(), d.keepBytes > 0 ? d.keepBytes : b->Tell(), 1);
        RValue count;
        RValue_FromReal(count, d.count);
        c->Poke(4, buffer_s32, count);
        c->Seek(0, 0);
        EXPECT_FALSE(VirtualKeys_LoadFromBuffer(*c));
        // Key 1 still holds what the good load gave it, so a refused block must not clear or
        // overwrite the table on its way out.
        EXPECT_EQ(table[1].keyCode, 65) << "the table is untouched";
        Buffer_Delete(damaged);
    }
    EXPECT_TRUE(LineLogged("Game load: 129 virtual keys do not fit"));
}

}  // namespace

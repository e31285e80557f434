// Input recording: the -record/-playback stream of whole step records, and the script recorder with
// its compressed file, random state and stop event.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "collections/random.h"
#include "files/async_request.h"
#include "files/load_save.h"
#include "input/input_recording.h"
#include "input/input_variables.h"
#include "input_fixture.h"

namespace {

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

// Runs IO_Init again with the switches, as a run started with them would.
void Restart(const std::string& file, bool record, bool playback) {
    IO_Shutdown();
    InputOptions options;
    options.recordFile = file;
    options.record = record;
    options.playback = playback;
    Input_SetOptions(options);
    IO_Init();
    IO_LatchState();  // the run's first latch, before any input
}

TEST_F(InputTest, SwitchRecordingIsOneRecordPerStepAndPlaysBack) {
    const std::string file = TempPath("input.rec");
    Restart(file, true, false);
    const int steps = 4;
    KeyDown('A');
    Step();
    Text({'h', 'i'});
    Mouse(WindowEventKind::MouseDown, 1, 9, 9);
    Step();
    KeyUp('A');
    Step();
    Step();
    Restart("", false, false);
    EXPECT_EQ(std::filesystem::file_size(file), steps * kInputFrameRecordSize);

    // Playback: live input is ignored; the recorded steps come back one per frame.
    Restart(file, true, true);  // -playback wins over -record
    KeyDown('Z');
    Step();
    EXPECT_TRUE(Keyboard_IsKeyPressed('A'));
    EXPECT_FALSE(Keyboard_IsKeyDown('Z'));
    Step();
    EXPECT_STREQ(Keyboard_GetString(), "hi");
    EXPECT_TRUE(Mouse_IsButtonPressed(1, 0));
    Step();
    EXPECT_TRUE(Keyboard_IsKeyReleased('A'));
    Step();
    Step();  // past the end: nothing is read or latched, the held state of the last record stays
    EXPECT_TRUE(Mouse_IsButtonDown(1, 0));
    EXPECT_FALSE(Keyboard_IsKeyDown('Z'));
    Restart("", false, false);
    EXPECT_EQ(std::filesystem::file_size(file), steps * kInputFrameRecordSize) << "playback never writes";
}

TEST_F(InputTest, SwitchPlaybackReplaysOnlyWholeSoundRecords) {
    // A record with flags other than 0 and 1 and a text without its terminator, then half a record.
    uint8_t record[kInputFrameRecordSize];
    InputState state;
    state.keyHeld['K'] = 1;
    InputRecord_Write(state, record);
    record[4112 + 'K'] = 7;
    for (int i = 0; i < kKeyboardStringSlots; ++i) record[4 + 4 * i] = 'x';
    const std::string file = TempPath("bad.rec");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(record), sizeof record);
        out.write(reinterpret_cast<const char*>(record), 100);
    }
    Restart(file, false, true);
    Step();
    EXPECT_EQ(IO_State().keyHeld['K'], 1);
    EXPECT_EQ(IO_State().textLength, kKeyboardStringMax);
    EXPECT_EQ(IO_State().text[kKeyboardStringMax], 0u);
    EXPECT_EQ(std::string(Keyboard_GetString()).size(), size_t(kKeyboardStringMax));
    KeyDown('Q');
    Step();
    EXPECT_NE(console.find("cut short"), std::string::npos) << console;
    EXPECT_FALSE(Keyboard_IsKeyDown('Q'));

    // A file shorter than one record replays nothing and freezes the input.
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(record), 10);
    }
    Restart(file, false, true);
    KeyDown('Q');
    Step();
    EXPECT_FALSE(Keyboard_IsKeyDown('Q'));
}

class RecorderTest : public InputTest {
protected:
    void TearDown() override {
        InputRecorder_Reset();
        AsyncRequest_FreeAll();
        InputTest::TearDown();
    }
};

TEST_F(RecorderTest, ScriptRecordingReplaysTheSameStateAndRandomSequence) {
    Random_Seed(1234);
    InputRecorder_StartRecording(kRecordAllDevices | kRecordKeyboard);
    InputRecorder_StartRecording(kRecordDevice0);
    EXPECT_NE(console.find("Input already recording, can't record\n"), std::string::npos);
    const uint32_t firstDraw = Random_Next();

    KeyDown('A');
    Touch(WindowEventKind::TouchDown, 1, 3, 3);
    Touch(WindowEventKind::TouchDown, 2, 70, 80);
    Step();
    KeyUp('A');
    Step();
    InputRecorder_Save("run.rec");
    EXPECT_FALSE(InputRecorder_Get().recording);
    EXPECT_EQ(InputRecorder_Get().recordBuffer, -1);

    // Other live input, another random state; the playback brings back the recorded ones.
    Touch(WindowEventKind::TouchUp, 2, 70, 80);
    Random_Seed(99);
    ASSERT_TRUE(InputRecorder_Load("run.rec"));
    EXPECT_NE(console.find("Found input playback of 2 frames \n"), std::string::npos);
    EXPECT_EQ(Random_Next(), firstDraw);
    InputRecorder_StartPlayback();
    InputRecorder_StartRecording(kRecordDevice0);
    EXPECT_NE(console.find("Input already playing back, can't record\n"), std::string::npos);
    Step();
    EXPECT_TRUE(Keyboard_IsKeyPressed('A'));
    EXPECT_TRUE(Mouse_IsButtonDown(1, 1));
    EXPECT_EQ(Input_GetDeviceRawX(1), 70);
    Step();
    EXPECT_TRUE(Keyboard_IsKeyReleased('A'));
    EXPECT_EQ(AsyncRequest_Count(), 0);
    Step();
    EXPECT_FALSE(InputRecorder_Get().playing);
    EXPECT_NE(console.find("Ending playback as we have reached the end of the buffer"), std::string::npos);
    EXPECT_EQ(AsyncRequest_Count(), 1) << "ReplayPlaybackStopped is queued";
}

TEST_F(RecorderTest, RecordingWithoutDevicesEndsAtOnce) {
    InputRecorder_StartRecording(0);
    Step();
    Step();
    InputRecorder_Save("empty.rec");
    ASSERT_TRUE(InputRecorder_Load("empty.rec"));
    InputRecorder_StartPlayback();
    Step();
    EXPECT_FALSE(InputRecorder_Get().playing);
    EXPECT_EQ(AsyncRequest_Count(), 1);
}

TEST_F(RecorderTest, BadRecordingsAreRefusedBeforeAnythingChanges) {
    // A good recording loaded first: the refused ones must not replace it or touch the generator.
    InputRecorder_StartRecording(kRecordDevice0);
    Step();
    InputRecorder_Save("good.rec");
    ASSERT_TRUE(InputRecorder_Load("good.rec"));
    const int32_t playBuffer = InputRecorder_Get().playBuffer;
    Random_Seed(5);
    const RandomState before = Random_State();

    auto header = [](int32_t version) {
        std::vector<uint8_t> data;
        auto put = [&data](int32_t v) {
            for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        };
        put(version);
        for (int i = 0; i < 18; ++i) put(i);  // seed, index, 16 words
        put(0);
        put(3);
        put(kRecordDevice0);
        return data;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        const char* message;
    };
    std::vector<uint8_t> unterminated = header(kInputRecordingVersion);
    unterminated.push_back('L');
    const std::vector<uint8_t> cut(unterminated.begin(), unterminated.begin() + 30);
    const Case cases[] = {
        {"other version", header(20816), "Version mismatch in input playback 20816 to 20817 \n"},
        {"label without its end", unterminated, "runs past the end of the data"},
        {"header cut short", cut, "inside its header"},
        {"no data", {}, "before its header"},
    };
    for (const Case& c : cases) {
        console.clear();
        EXPECT_FALSE(InputRecorder_LoadFromMemory(c.data.data(), c.data.size())) << c.what;
        EXPECT_NE(console.find(c.message), std::string::npos) << c.what << ": " << console;
        EXPECT_EQ(InputRecorder_Get().playBuffer, playBuffer) << c.what;
        EXPECT_EQ(Random_State().seed, before.seed) << c.what;
    }
    console.clear();
    EXPECT_FALSE(InputRecorder_Load("missing.rec"));
    EXPECT_NE(console.find("Unable to load file unable to playback input missing.rec\n"), std::string::npos);

    // A file that is not zlib data.
    ASSERT_TRUE(LoadSave_WriteSaveFile("junk.rec", "not a recording", 15));
    EXPECT_FALSE(InputRecorder_Load("junk.rec"));
    EXPECT_EQ(InputRecorder_Get().playBuffer, playBuffer);

    // Playing with nothing loaded stops at once instead of complaining every step.
    InputRecorder_Reset();
    InputRecorder_StartPlayback();
    Step();
    Step();
    EXPECT_FALSE(InputRecorder_Get().playing);
}

}  // namespace

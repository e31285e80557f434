// What the level tests share: the game's own compiled module with a few test handlers added, a
// small data file whose objects, sprites and rooms sit at the numbers the game's code names, and
// recorders installed over the built-ins whose effects the tests read (text draws, key presses,
// sounds, INI writes).
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "game/common/game_runtime.h"
#include "game/game_module.h"
#include "level_game_data.h"
#include "platform/gpu/gpu_device.h"
#include "platform/window/scripted_window.h"
#include "runner/compiled_game_support.h"
#include "runner/test_entry.h"
#include "sprite_records.h"
#include "texture_records.h"

namespace level_test {

// The game's code table followed by the test's handlers.
class GameModuleForTest {
public:
    explicit GameModuleForTest(std::vector<TestHandler> extra);
    ~GameModuleForTest();
    gamedata::CodeNameTable CodeNames() const;
};

// One text draw seen by the recorder.
struct DrawnText {
    int frame = 0;
    double x = 0, y = 0;
    std::string text;
    int32_t colour = -1;  // the first corner's colour; -1 for the plain form (the draw colour)
    double alpha = 1;
    double font = -1;     // draw_get_font() at the draw
};

// What the recorders saw and what they answer; reset by Recorders_Install.
struct Recorded {
    int frame = 0;                        // counted by the test's step handler
    std::vector<DrawnText> texts;
    std::set<int> pressedKeys;            // keyboard_check_pressed answers true for these this frame
    std::set<int> heldPadButtons;         // gamepad_button_check(0, code)
    std::vector<std::string> sounds;      // "play 14", "stop 28", "gain 18 0", "stopall"
    std::vector<std::pair<int, bool>> plays;  // every audio_play_sound: the sound and its loop flag
    std::set<int> playing;                // sounds audio_is_playing answers true for
    std::map<int, double> gains;          // audio_sound_get_gain answers
    std::vector<std::string> iniWrites;   // "main/scanlines=1"
    std::vector<std::string> messages;    // show_debug_message texts
    int uploads = 0;
    double uploadResult = 0;              // steam_upload_score_ext's answer (0: not started)
};
Recorded& Rec();

// Replaces the drawing of texts and sprites, the key, pad, audio and INI built-ins with recorders.
// Called from a test handler once the runner has registered the built-ins.
void Recorders_Install();

// The pass-through sound recorder: every sound audio_play_sound starts, in order, while the real
// built-in still plays it. Installed from a test handler once the runner has registered the
// built-ins (unlike Recorders_Install, it replaces nothing else); the list is the test's to clear.
std::vector<int>& PassThroughSounds();
void InstallSoundRecorder();
int TimesPlayed(int sound);

// Writes dir/data.win (level_game_data.h), failing the test on an error.
std::string WriteLevelGame(const std::string& dir, const std::vector<ObjectSpec>& objects,
                           const std::vector<RoomSpec>& rooms, const gamedata::CodeNameTable& code);

// A fresh temporary folder for one test.
std::string TempDir(const std::string& name);

// Builds the game's data file from content/ with the builder tool into dir/data.win (its audio group
// files beside it), as the game ships it; `overlay` (a folder) is merged over it when given, and
// `firstRoom` put first in the room order (the game starts there) when given. Answers the data
// file's path, empty after failing the test.
std::string BuildContentData(const std::string& dir, const std::string& overlay = "",
                             const std::string& firstRoom = "");
// The data file built from content/ as it is (BuildContentData with no overlay), shared by every
// suite of the program that runs it unchanged: built once, at the first test that asks, and removed
// with the process. Empty after failing the test that asked first.
const std::string& ContentData();
// The same with test rooms merged over it: `roomsJson` is a content generator description (its
// "rooms") written and generated into dir/overlay.
std::string BuildContentDataWithRooms(const std::string& dir, const std::string& roomsJson);

// Runs that never read pixels back draw on the recording device in a scripted window: drawing each
// frame with the software rasteriser would cost most of a run's time. The game's draw events run as
// they do on the real device. Installed for the life of the object (a member of a test fixture).
class RecordedDisplay {
public:
    RecordedDisplay();
    ~RecordedDisplay();
    RecordedDisplay(const RecordedDisplay&) = delete;
    RecordedDisplay& operator=(const RecordedDisplay&) = delete;
    // The device's call log and the window's request log grow with every frame: a watch empties them.
    void ForgetCalls();
    // Empties them after every frame of the run, before the test's own watch of that frame.
    void ForgetCallsEachFrame(RunnerTestOptions& options);

private:
    ScriptedWindow window;
    PlatformWindow* m_previousWindow = nullptr;
    GpuDeviceFactory m_previousFactory = nullptr;
};

// A run of the data file `data` from `room` with the game's start pose over (the hero acts from the
// first step), the game's module loaded and the frames drawn on `display`; the test's own
// beforeFirstRoom runs after that, so its values win. Expects the run to end cleanly, with no error
// box in its log.
RunnerTestResult RunFromRoom(RecordedDisplay& display, RunnerTestOptions options, const std::string& data,
                             const std::string& room);
// The same with the recorders installed (Recorders_Install) and the level's camera window held at the
// room's first 640 x 360 on `skill`, unless the test's beforeFirstRoom moves it.
RunnerTestResult RunInTestWindow(RecordedDisplay& display, RunnerTestOptions options, const std::string& data,
                                 const std::string& room, double skill);

// The game's save area, where it keeps its settings, high scores and saved games.
std::filesystem::path SaveArea();
// Empties the save area (left as an empty folder), so that a run starts as a first start of the game
// does, with no settings file; answers its path.
std::filesystem::path FreshSaveArea();

// Keeps the music's audio group (group 1) loading until Release() or the object's end, so that a
// run's first steps meet the group still loading, as a start on a slow disk does. The test entry
// loads groups inline on the main thread, so nothing waits: the group's sounds are read at once and
// only the tick that would turn the group loaded holds off (Release() is called from a frame hook,
// on the same thread).
class MusicLoadHold {
public:
    MusicLoadHold();
    ~MusicLoadHold();
    MusicLoadHold(const MusicLoadHold&) = delete;
    MusicLoadHold& operator=(const MusicLoadHold&) = delete;
    void Release();
};

}  // namespace level_test

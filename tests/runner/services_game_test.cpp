// Engine services as a bytecode game meets them: show_error's text cut to whole characters, an
// audio effect of a type past the last, and a key the input script holds from the first frame.
#include <gtest/gtest.h>

#include <string>

#include "bytecode_game_support.h"
#include "runner/test_entry.h"

using namespace gamedata;
using namespace bytecode_game;

namespace {

// show(<name>(self.<holder>.message)) for a built-in of one argument.
void ShowOfMessage(BytecodeFunction& f, const std::string& builtin) {
    f.PushVar(kScopeSelf, "e").PushVar(kScopeStackTarget, "message").Call(builtin, 1);
    Show(f);
}

std::string WriteGame(const std::string& dir) {
    GameDataBuilder builder;
    BytecodeFunction create("ev_probe_create");
    {
        // try { show_error(string_repeat("é", 1030), false) } catch (e) {}
        TryBlock block(create);
        create.PushB(false).Op(kConv, kBcBool, kBcVar);
        PushValueD(create, 1030);
        PushValueS(create, builder, "\xC3\xA9");
        create.Call("string_repeat", 2).Call("show_error", 2).Popz(kBcVar);
        block.Catch(builder, "caught", "e");
    }
    // show(string_length(e.message)); show(string_byte_length(e.message))
    ShowOfMessage(create, "string_length");
    ShowOfMessage(create, "string_byte_length");
    // show(typeof(audio_effect_create(7)))
    PushValueD(create, 7);
    create.Call("audio_effect_create", 1).Call("typeof", 1);
    Show(create);
    create.Exit();
    // Step: show("key " + string(keyboard_check(ord("D"))))
    BytecodeFunction step("ev_probe_step");
    PushValueS(step, builder, "key ");
    PushValueD(step, 'D');
    step.Call("keyboard_check", 1).Call("string", 1).Op(0x0C, kBcVar, kBcVar);
    Show(step);
    step.Exit();
    ProbeCode game;
    game.functions = {create, step};
    game.create = "ev_probe_create";
    game.step = "ev_probe_step";
    return WriteProbeGame(dir, builder, game);
}

class ServicesGameTest : public GameRunTest {};

TEST_F(ServicesGameTest, ErrorTextEffectTypeAndFirstFrameKey) {
    RunnerTestOptions options;
    options.dataFile = WriteGame(testing::TempDir() + "services_game");
    options.frames = 3;
    options.input = {RunnerTestInput::Key(1, 'D', true)};
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    // show_error raised 1,023 whole characters of two bytes each.
    const int caught = run.IndexOf("caught\n");
    ASSERT_GE(caught, 0) << run.Text();
    EXPECT_EQ(run.IndexOf("1023\n", caught), caught + 1) << run.Text();
    EXPECT_EQ(run.IndexOf("2046\n", caught), caught + 2) << run.Text();
    // An effect type past the last answers an object value that holds no object.
    EXPECT_EQ(run.IndexOf("struct\n", caught), caught + 3) << run.Text();
    // The key held from frame 1 reads as down on every frame, the first included.
    int frames = 0;
    for (int at = run.IndexOf("key 1\n"); at >= 0; at = run.IndexOf("key 1\n", at + 1)) ++frames;
    EXPECT_EQ(frames, 3) << run.Text();
}

}  // namespace

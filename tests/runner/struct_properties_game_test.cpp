// Native structs' properties read by name from a bytecode game: the engine's structs (curve points
// and channels, sequences, nine-slices, weak references) carry their properties as accessors, and
// a read by name, through variable_struct_get or a member read, gives the getter's value. A struct
// written out by json_stringify holds those values too.
#include <gtest/gtest.h>

#include <string>

#include "bytecode_game_support.h"
#include "runner/test_entry.h"

using namespace gamedata;
using namespace bytecode_game;

namespace {

// self.<holder>.<property> through a member read.
void PushMember(BytecodeFunction& f, const std::string& holder, const std::string& property) {
    f.PushVar(kScopeSelf, holder).PushVar(kScopeStackTarget, property);
}
// variable_struct_get(self.<holder>, "<property>").
void PushByName(BytecodeFunction& f, GameDataBuilder& builder, const std::string& holder,
                const std::string& property) {
    PushValueS(f, builder, property);
    f.PushVar(kScopeSelf, holder).Call("variable_struct_get", 2);
}
// self.<holder>.<property> = value.
void SetMember(BytecodeFunction& f, const std::string& holder, const std::string& property, double value) {
    PushValueD(f, value);
    f.PushVar(kScopeSelf, holder).PopVar(kScopeStackTarget, property);
}

std::string WriteGame(const std::string& dir) {
    GameDataBuilder builder;
    BytecodeFunction create("ev_probe_create");
    // p = animcurve_point_new(); p.posx = 0.25; q likewise with 0.75.
    create.Call("animcurve_point_new", 0).PopVar(kScopeSelf, "p");
    SetMember(create, "p", "posx", 0.25);
    create.Call("animcurve_point_new", 0).PopVar(kScopeSelf, "q");
    SetMember(create, "q", "posx", 0.75);
    // ch = animcurve_channel_new(); list = array_create(1, p); array_push(list, q); ch.points = list.
    create.Call("animcurve_channel_new", 0).PopVar(kScopeSelf, "ch");
    create.PushVar(kScopeSelf, "p");
    PushValueD(create, 1);
    create.Call("array_create", 2).PopVar(kScopeSelf, "list");
    create.PushVar(kScopeSelf, "q").PushVar(kScopeSelf, "list").Call("array_push", 2).Popz(kBcVar);
    create.PushVar(kScopeSelf, "list").PushVar(kScopeSelf, "ch").PopVar(kScopeStackTarget, "points");
    // seq = sequence_create(); seq.length = 42; ns = sprite_nineslice_create(); ns.enabled = 1;
    // w = weak_ref_create(q).
    create.Call("sequence_create", 0).PopVar(kScopeSelf, "seq");
    SetMember(create, "seq", "length", 42);
    create.Call("sprite_nineslice_create", 0).PopVar(kScopeSelf, "ns");
    SetMember(create, "ns", "enabled", 1);
    create.PushVar(kScopeSelf, "q").Call("weak_ref_create", 1).PopVar(kScopeSelf, "w");

    // Each read twice, by name and by member: "by name" / "member" markers before each group.
    for (int byName = 1; byName >= 0; --byName) {
        PushValueS(create, builder, byName ? "by name" : "member");
        Show(create);
        auto read = [&](const std::string& holder, const std::string& property) {
            if (byName) PushByName(create, builder, holder, property);
            else PushMember(create, holder, property);
        };
        read("p", "posx");
        Show(create);
        read("seq", "length");
        Show(create);
        read("ns", "enabled");
        Show(create);
        // ch.points[1].posx: the array the getter answers, its second point, that point's posx.
        PushValueD(create, 1);
        read("ch", "points");
        create.Call("array_get", 2).PushVar(kScopeStackTarget, "posx");
        Show(create);
        // w.ref.posx
        read("w", "ref");
        create.PushVar(kScopeStackTarget, "posx");
        Show(create);
    }
    // json_stringify(p), json_stringify(ns)
    for (const char* holder : {"p", "ns"}) {
        create.PushVar(kScopeSelf, holder).Call("json_stringify", 1);
        Show(create);
    }
    create.Exit();
    ProbeCode game;
    game.functions = {create};
    game.create = "ev_probe_create";
    return WriteProbeGame(dir, builder, game);
}

class StructPropertiesGameTest : public GameRunTest {};

TEST_F(StructPropertiesGameTest, PropertiesReadByNameGiveTheGettersValues) {
    RunnerTestOptions options;
    options.dataFile = WriteGame(testing::TempDir() + "struct_properties");
    options.frames = 1;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    int at = -1;
    for (const char* marker : {"by name\n", "member\n"}) {
        at = run.IndexOf(marker, at + 1);
        ASSERT_GE(at, 0) << marker << run.Text();
        for (const char* line : {"0.25\n", "42\n", "1\n", "0.75\n", "0.75\n"}) {
            const int next = run.IndexOf(line, at + 1);
            ASSERT_GT(next, at) << marker << line << run.Text();
            at = next;
        }
    }
    EXPECT_FALSE(run.Logged("<accessor>", true)) << run.Text();
    // The structs' JSON holds the properties' values and never an address.
    EXPECT_TRUE(run.Logged("{\"posx\":0.25,\"value\":0.0}\n")) << run.Text();
    const int nineSlice = run.IndexOf("{\"left\":0.0,\"top\":0.0,\"right\":0.0,\"bottom\":0.0,"
                                      "\"tilemode\":[0.0,0.0,0.0,0.0,0.0],\"enabled\":1.0}\n");
    EXPECT_GE(nineSlice, 0) << run.Text();
}

}  // namespace

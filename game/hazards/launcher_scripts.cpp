// The wave launcher scripts: a director instance calls one of them once per step and they release
// enemies on "enemies" in timed waves, keeping every counter in the director's own variables.
//
// scp_enemy_launcher runs the director's main channel and advances global.wave at each cycle
// restart; scp_enemy_launcher_second runs a second channel that acts only while the director's
// wave_secondary equals the number passed first, and advances wave_secondary instead.
#include "game/hazards/launcher_scripts.h"

#include "game/common/game_text.h"

namespace game {

namespace {

const GameText kEnemies("enemies");

// The script language's ordering tests: undefined on either side is false.
bool Defined(const Value& a, const Value& b) { return !a.IsUndefined() && !b.IsUndefined(); }
bool LessV(const Value& a, const Value& b) { return Defined(a, b) && Less(a.Real(), b.Real()); }
bool LessEqV(const Value& a, const Value& b) { return Defined(a, b) && LessEq(a.Real(), b.Real()); }
bool GreaterEqV(const Value& a, const Value& b) { return Defined(a, b) && GreaterEq(a.Real(), b.Real()); }
bool GreaterV(const Value& a, const Value& b) { return Defined(a, b) && Greater(a.Real(), b.Real()); }
bool EqualV(const Value& a, const Value& b) { return Defined(a, b) && Equal(a.Real(), b.Real()); }

// The variable names of one channel.
struct Channel {
    const char* waveTurn;
    const char* tmpTurn;
    const char* getWaveTurn;
    const char* spawnCount;
    const char* spawnNew;
    const char* spawnTime;
    const char* toggle;
    const char* enemy;
};
constexpr Channel kMain{"wave_turn",   "tmp_turn",       "get_wave_turn",  "spawn_count",
                        "spawn_new",   "spawn_time_max", "enemy_toggle",   "enemy"};
constexpr Channel kSecond{"wave_turn_secondary",  "tmp_secondary_turn",       "get_wave_turn_secondary",
                          "spawn_count_secondary", "spawn_new_secondary",     "spawn_time_max_secondary",
                          "enemy_toggle_secondary", "enemy_secondary"};

// The nine wave arguments, copied into the caller's variables of the same names.
void CopyArguments(CInstance* self, const LauncherArgs& a) {
    Set(self, "_enemy", a.enemy);
    Set(self, "_xpos", a.xpos);
    Set(self, "_ypos", a.ypos);
    Set(self, "_new", a.spacing);
    Set(self, "_time_max", a.timeMax);
    Set(self, "_now_max", a.nowMax);
    Set(self, "_is_twice", a.isTwice);
    Set(self, "_xpos2", a.xpos2);
    Set(self, "_ypos2", a.ypos2);
}

// One call of a running wave: a release when one is due, the countdown, and the wave's end. Reads
// the argument copies back from the caller, as the script does.
void RunWave(CInstance* self, const Channel& c) {
    const Value nowMax = Get(self, "_now_max");
    if (LessV(Get(self, c.spawnCount), nowMax) && LessEqV(Get(self, c.spawnNew), 0)) {
        const bool twice = Get(self, "_is_twice").Bool();
        const bool second = twice && Get(self, c.toggle).Bool();
        const Value enemy = Call(self, "instance_create_layer",
                                 {Get(self, second ? "_xpos2" : "_xpos"), Get(self, second ? "_ypos2" : "_ypos"),
                                  kEnemies, Get(self, "_enemy")});
        Set(self, c.enemy, enemy);
        SetOn(enemy, "group_wave", Get(self, c.waveTurn));
        if (twice) Set(self, c.toggle, !Get(self, c.toggle).Bool());
        Set(self, c.spawnCount, GetReal(self, c.spawnCount) + 1);
        Set(self, c.spawnNew, Get(self, "_new"));
    }
    Set(self, c.spawnNew, GetReal(self, c.spawnNew) - 1);
    if (EqualV(Get(self, c.spawnCount), nowMax) && GreaterEqV(Get(self, c.spawnTime), Get(self, "_time_max")) &&
        LessEqV(Get(self, c.spawnNew), 0)) {
        Set(self, c.spawnCount, 0);
        Set(self, c.spawnTime, 0);
        Set(self, c.waveTurn, GetReal(self, c.waveTurn) - 1);
    }
}

// The cycle restart's part common to both channels; it releases nothing.
void Restart(CInstance* self, const Channel& c) {
    Set(self, c.getWaveTurn, true);
    Set(self, c.waveTurn, Get(self, c.tmpTurn));
    Set(self, c.spawnCount, 0);
    Set(self, c.spawnTime, 0);
}

LauncherArgs ArgsFrom(int argc, RValue** args, int first) {
    return {Argument(argc, args, first),     Argument(argc, args, first + 1), Argument(argc, args, first + 2),
            Argument(argc, args, first + 3), Argument(argc, args, first + 4), Argument(argc, args, first + 5),
            Argument(argc, args, first + 6), Argument(argc, args, first + 7), Argument(argc, args, first + 8)};
}

Value LauncherAdapter(CInstance* self, int argc, RValue** args) {
    scp_enemy_launcher(self, ArgsFrom(argc, args, 0));
    return Value();
}
Value LauncherSecondAdapter(CInstance* self, int argc, RValue** args) {
    scp_enemy_launcher_second(self, Argument(argc, args, 0), ArgsFrom(argc, args, 1));
    return Value();
}

}  // namespace

void scp_enemy_launcher(CInstance* self, const LauncherArgs& args) {
    CopyArguments(self, args);
    if (GreaterV(Get(self, kMain.waveTurn), 0)) {
        RunWave(self, kMain);
        return;
    }
    SetGlobal("wave", GlobalReal("wave") + 1);
    Restart(self, kMain);
    Set(self, "spawn_time_max_secondary", 0);
}

void scp_enemy_launcher_second(CInstance* self, const Value& waveSecond, const LauncherArgs& args) {
    Set(self, "_wave_second", waveSecond);
    CopyArguments(self, args);
    if (!Same(Get(self, "wave_secondary"), waveSecond)) return;
    if (GreaterV(Get(self, kSecond.waveTurn), 0)) {
        RunWave(self, kSecond);
        return;
    }
    Set(self, "wave_secondary", GetReal(self, "wave_secondary") + 1);
    Restart(self, kSecond);
}

GAME_SCRIPT(cvx_Script_scp_enemy_launcher, cvx_GlobalScript_scp_enemy_launcher, LauncherAdapter);
GAME_SCRIPT(cvx_Script_scp_enemy_launcher_second, cvx_GlobalScript_scp_enemy_launcher_second,
            LauncherSecondAdapter);

}  // namespace game

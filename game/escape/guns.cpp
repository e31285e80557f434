// The ship's two weapons: scp_vosk_shoot fires one volley of a gun, scp_vosk_bomb launches the bomb's
// grenade. Both run with the ship as self and have no state of their own; the ship decides how often
// they run.
#include "game/common/game_text.h"
#include "game/escape/escape.h"
#include "game_assets.h"

namespace game::escape {

namespace {

namespace obj = assets::object;

const GameText kBattlefield("battlefield");

struct Volley {
    int32_t object;
    double dx, dy;
    int32_t count;          // shots in the volley, all from one point
    double directions[3];  // the direction of each
};

// By gun number: 0 single, 1 double, 2 triple, 3 laser, 4 vanish.
const Volley kVolleys[] = {
    {obj::obj_secret_bullet_single, 20, 1, 1, {0}},
    {obj::obj_secret_bullet_double, 20, -3, 1, {0}},
    {obj::obj_secret_bullet_triple, 22, 1, 3, {0, 22, -22}},
    {obj::obj_secret_bullet_laser, 20, 1, 1, {0}},
    {obj::obj_secret_bullet_vanish, 20, 1, 1, {0}},
};

// Creates the object in front of the caller on "battlefield" (its Create has run on return).
CInstance* Launch(CInstance* self, int32_t object, double dx, double dy) {
    return InstanceOf(Call(self, "instance_create_layer",
                           {GetReal(self, "x") + dx, GetReal(self, "y") + dy, kBattlefield, object}));
}

Value ShootAdapter(CInstance* self, int argc, RValue** args) {
    scp_vosk_shoot(self, Argument(argc, args, 0));
    return Value();
}

Value BombAdapter(CInstance* self, int, RValue**) {
    scp_vosk_bomb(self);
    return Value();
}

}  // namespace

void scp_vosk_shoot(CInstance* self, const Value& gun) {
    // An undefined gun matches no case: only the sound plays.
    for (int32_t g = 0; g < static_cast<int32_t>(std::size(kVolleys)) && !gun.IsUndefined(); ++g) {
        if (!Equal(gun.Real(), g)) continue;
        const Volley& volley = kVolleys[g];
        for (int32_t i = 0; i < volley.count; ++i) {
            CInstance* shot = Launch(self, volley.object, volley.dx, volley.dy);
            if (shot != nullptr) Set(shot, "direction", volley.directions[i]);
        }
        break;
    }
    Call(self, "audio_play_sound", {assets::sound::snd_shot, 10, false});
}

void scp_vosk_bomb(CInstance* self) {
    CInstance* grenade = Launch(self, obj::obj_secret_grenade, 20, 1);
    if (grenade != nullptr) {
        Set(grenade, "speed", 4);
        Set(grenade, "direction", 0);
    }
    Call(self, "audio_play_sound", {assets::sound::snd_throw, 10, false});
}

GAME_SCRIPT(cvx_Script_scp_vosk_shoot, cvx_GlobalScript_scp_vosk_shoot, ShootAdapter);
GAME_SCRIPT(cvx_Script_scp_vosk_bomb, cvx_GlobalScript_scp_vosk_bomb, BombAdapter);

}  // namespace game::escape

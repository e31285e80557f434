#include "level_game_support.h"

#include <algorithm>
#include <cstring>

#include "core/game_data_records.h"
#include "core/script_string.h"
#include "object_room_records.h"
#include "records.h"

namespace level_test {

using namespace gamedata;

// ---- the module ----

namespace {
std::vector<TestHandler>& Extra() {
    static std::vector<TestHandler> extra;
    return extra;
}
std::vector<CodeTableEntry>& Table() {
    static std::vector<CodeTableEntry> table;
    return table;
}
int Fill(CompiledCodeDescriptor* descriptor) {
    Game_FillCompiledCode(descriptor);
    std::vector<CodeTableEntry> table(descriptor->codeTable, descriptor->codeTable + descriptor->codeCount);
    for (const TestHandler& handler : Extra()) {
        table.push_back(handler.script != nullptr ? CodeTable_ScriptEntry(handler.name, handler.script, nullptr)
                                                  : CodeTable_EventEntry(handler.name, handler.event));
    }
    Table() = table;
    descriptor->codeTable = Table().data();
    descriptor->codeCount = static_cast<int32_t>(Table().size());
    return 0;
}
}  // namespace

GameModuleForTest::GameModuleForTest(std::vector<TestHandler> extra) {
    Extra() = std::move(extra);
    CompiledCode_SetModule(&Fill);
}
GameModuleForTest::~GameModuleForTest() {
    CompiledCode_SetModule(nullptr);
    CodeTable_Reset();
    Extra().clear();
}
CodeNameTable GameModuleForTest::CodeNames() const {
    CompiledCodeDescriptor descriptor;
    Fill(&descriptor);
    CodeNameTable code;
    for (int32_t i = 0; i < descriptor.codeCount; ++i) code.Add(descriptor.codeTable[i].name);
    return code;
}

// ---- recorders ----

Recorded& Rec() {
    static Recorded recorded;
    return recorded;
}

namespace {

double g_font = -1;
BuiltinFn g_iniWriteReal = nullptr;

double Real(RValue* args, int i) { return RValue_GetReal(args[i]); }
void True(RValue& result, bool value) { RValue_FromReal(result, value ? 1 : 0); }

void DrawText(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Rec().texts.push_back({Rec().frame, Real(args, 0), Real(args, 1), RValue_TextOrEmpty(args[2]), -1, 1, g_font});
}
void DrawTextColour(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Rec().texts.push_back({Rec().frame, Real(args, 0), Real(args, 1), RValue_TextOrEmpty(args[2]),
                           static_cast<int32_t>(Real(args, 6)), Real(args, 10), g_font});
}
void SetFont(RValue&, CInstance*, CInstance*, int, RValue* args) { g_font = Real(args, 0); }
void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}
void KeyPressed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    True(result, Rec().pressedKeys.count(static_cast<int>(Real(args, 0))) != 0);
}
void PadHeld(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    True(result, Real(args, 0) == 0 && Rec().heldPadButtons.count(static_cast<int>(Real(args, 1))) != 0);
}
void Play(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Rec().sounds.push_back("play " + std::to_string(static_cast<int>(Real(args, 0))));
    Rec().playing.insert(static_cast<int>(Real(args, 0)));
    RValue_FromReal(result, 400001);
}
void Stop(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Rec().sounds.push_back("stop " + std::to_string(static_cast<int>(Real(args, 0))));
    Rec().playing.erase(static_cast<int>(Real(args, 0)));
}
void StopAll(RValue&, CInstance*, CInstance*, int, RValue*) {
    Rec().sounds.push_back("stopall");
    Rec().playing.clear();
}
void IsPlaying(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    True(result, Rec().playing.count(static_cast<int>(Real(args, 0))) != 0);
}
void Gain(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The fade reaches its target over the given time: the tests' songs fall by 0.05 a call.
    const int sound = static_cast<int>(Real(args, 0));
    auto found = Rec().gains.find(sound);
    double gain = found == Rec().gains.end() ? 1.0 : found->second;
    Rec().gains[sound] = std::max(Real(args, 1), gain - 0.05);
}
void GetGain(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    auto found = Rec().gains.find(static_cast<int>(Real(args, 0)));
    RValue_FromReal(result, found == Rec().gains.end() ? 1.0 : found->second);
}
void IniWriteReal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Rec().iniWrites.push_back(std::string(RValue_TextOrEmpty(args[0])) + "/" + RValue_TextOrEmpty(args[1]) + "=" +
                              std::to_string(static_cast<int64_t>(Real(args, 2))));
    if (g_iniWriteReal != nullptr) g_iniWriteReal(result, self, other, argc, args);
}
void Message(RValue&, CInstance*, CInstance*, int, RValue* args) { Rec().messages.push_back(RValue_TextOrEmpty(args[0])); }
void Upload(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ++Rec().uploads;
    RValue_FromReal(result, Rec().uploadResult);
}

BuiltinFn Original(const char* name) {
    int32_t id = -1;
    if (!Builtin_FindId(name, &id) || id < 0) return nullptr;
    BuiltinFunctionEntry* entry = nullptr;
    BuiltinFn function = nullptr;
    Builtin_GetInfo(id, &entry, &function, nullptr);
    return function;
}

}  // namespace

void Recorders_Install() {
    const int frame = Rec().frame;
    Rec() = Recorded();
    Rec().frame = frame;
    g_font = -1;
    if (g_iniWriteReal == nullptr || Original("ini_write_real") != &IniWriteReal) g_iniWriteReal = Original("ini_write_real");
    Function_Replace("draw_text_transformed", &DrawText);
    Function_Replace("draw_text_transformed_colour", &DrawTextColour);
    Function_Replace("draw_text_transformed_color", &DrawTextColour);
    Function_Replace("draw_set_font", &SetFont);
    Function_Replace("shader_set", &Nothing);
    Function_Replace("shader_reset", &Nothing);
    Function_Replace("window_set_fullscreen", &Nothing);
    Function_Replace("keyboard_check_pressed", &KeyPressed);
    Function_Replace("gamepad_button_check", &PadHeld);
    Function_Replace("audio_play_sound", &Play);
    Function_Replace("audio_stop_sound", &Stop);
    Function_Replace("audio_stop_all", &StopAll);
    Function_Replace("audio_is_playing", &IsPlaying);
    Function_Replace("audio_sound_gain", &Gain);
    Function_Replace("audio_sound_get_gain", &GetGain);
    Function_Replace("ini_write_real", &IniWriteReal);
    Function_Replace("show_debug_message", &Message);
    int32_t id = -1;
    if (!Builtin_FindId("steam_upload_score_ext", &id)) Builtin_Register("steam_upload_score_ext", &Upload, 3, 0);
}

// ---- the data file ----

namespace {

SpriteSource Sprite(const std::string& name, int width, int height, int xOrigin, int yOrigin, int frames = 1,
                    float speed = 30) {
    SpriteSource sprite;
    sprite.record.name = name;
    sprite.record.width = width;
    sprite.record.height = height;
    sprite.record.xOrigin = xOrigin;
    sprite.record.yOrigin = yOrigin;
    sprite.record.playbackSpeed = speed;
    sprite.record.bboxRight = width - 1;
    sprite.record.bboxBottom = height - 1;
    for (int i = 0; i < frames; ++i) sprite.frames.push_back(Image::Filled(width, height, 0xFFFFFFFF));
    return sprite;
}

std::vector<SpriteSource> Sprites() {
    std::vector<SpriteSource> sprites;
    for (int i = 0; i <= 240; ++i) sprites.push_back(Sprite("spr_" + std::to_string(i), 2, 2, 0, 0));
    sprites[kSpritePlayer] = Sprite("spr_player", 16, 32, 8, 32);
    sprites[kSpriteBlock] = Sprite("spr_block", 32, 32, 0, 0);
    sprites[kSpriteTotem] = Sprite("spr_totem", 16, 48, 8, 24, 4, 7.5f);
    sprites[kSpriteAlert] = Sprite("spr_alert", 112, 32, 56, 16);
    sprites[kSpritePad] = Sprite("spr_pad_rest", 32, 12, 16, 6, 4, 15);
    sprites[204] = Sprite("spr_pad_sending", 32, 12, 16, 6, 8, 15);
    sprites[148] = Sprite("spr_font_1", 8, 10, 0, 0, 68);
    sprites[208] = Sprite("spr_font_2", 8, 10, 0, 0, 60);
    sprites[53] = Sprite("spr_font_3", 8, 10, 0, 0, 48);
    return sprites;
}

RoomLayerRecord Layer(const std::string& name, int32_t id, int32_t depth) {
    RoomLayerRecord layer;
    layer.name = name;
    layer.id = id;
    layer.depth = depth;
    return layer;
}

}  // namespace

std::string WriteLevelGame(const std::string& dir, const std::vector<ObjectSpec>& objectSpecs,
                           const std::vector<RoomSpec>& roomSpecs, const CodeNameTable& code) {
    AssetTable<ObjectRecord> objects("object");
    std::string error;
    for (const ObjectSpec& spec : objectSpecs) {
        ObjectRecord object;
        object.sprite = spec.sprite;
        object.persistent = spec.persistent;
        object.events = spec.events;
        EXPECT_TRUE(objects.Add(spec.name, object, spec.index, &error)) << error;
    }
    AssetTable<RoomSourceRecord> rooms("room");
    HeaderRecord header;
    header.name = header.projectName = header.displayName = "vosk_test";
    header.windowWidth = 640;
    header.windowHeight = 360;
    for (const RoomSpec& spec : roomSpecs) {
        RoomSourceRecord room;
        room.width = spec.width;
        room.height = spec.height;
        room.speed = 60;
        room.viewsEnabled = true;
        RoomViewRecord view;
        view.enabled = true;
        view.width = view.portWidth = 640;
        view.height = view.portHeight = 360;
        room.views.push_back(view);
        room.instances = spec.instances;
        room.layers = {Layer("hud", 1, -100), Layer("battlefield", 2, 0), Layer("enemies", 3, 10),
                       Layer("back_objects", 4, 50)};
        EXPECT_TRUE(rooms.Add(spec.name, room, spec.index, &error)) << error;
        header.roomOrder.push_back(spec.index);
    }
    OptionsRecord options;
    // The game's platforms probe one-pixel rows: its collisions are whole-pixel ones.
    options.flags = kOptionShowCursor | kOptionCollisionCompat;
    return WriteObjectRoomGame(dir, header, options, objects, rooms, code, [](GameDataBuilder& builder) {
        WriteSpritesWithFrames(builder, Sprites(), TextureEncoding::Raw, 1024);
    });
}

std::vector<ObjectSpec> LevelObjects() {
    auto ev = [](int type, int subtype, const std::string& code, const std::string& with = "") {
        return Event(type, subtype, code, with);
    };
    return {
        {"obj_level",
         199,
         {ev(0, 0, "cvx_Object_obj_level_Create_0"), ev(3, 0, "cvx_Object_obj_level_Step_0"),
          ev(7, 4, "cvx_Object_obj_level_Other_4"), ev(7, 69, "cvx_Object_obj_level_Other_69"),
          ev(2, 0, "cvx_Object_obj_level_Alarm_0"), ev(8, 64, "cvx_Object_obj_level_Draw_64"),
          ev(8, 75, "cvx_Object_obj_level_Draw_75")}},
        {"obj_camera",
         60,
         {ev(0, 0, "cvx_Object_obj_camera_Create_0"), ev(3, 0, "cvx_Object_obj_camera_Step_0"),
          ev(7, 4, "cvx_Object_obj_camera_Other_4")}},
        {"obj_bitmap_font", 57, {ev(0, 0, "cvx_Object_obj_bitmap_font_Create_0")}, -1, true},
        {"obj_alert_time",
         62,
         {ev(0, 0, "cvx_Object_obj_alert_time_Create_0"), ev(2, 0, "cvx_Object_obj_alert_time_Alarm_0"),
          ev(3, 0, "cvx_Object_obj_alert_time_Step_0"), ev(3, 2, "cvx_Object_obj_alert_time_Step_2"),
          ev(1, 0, "cvx_Object_obj_alert_time_Destroy_0"), ev(7, 5, "cvx_Object_obj_alert_time_Other_5"),
          ev(8, 0, "cvx_Object_obj_alert_time_Draw_0")},
         kSpriteAlert},
        {"obj_screen_shake",
         74,
         {ev(0, 0, "cvx_Object_obj_screen_shake_Create_0"), ev(3, 0, "cvx_Object_obj_screen_shake_Step_0")}},
        {"obj_totem_respawn",
         70,
         {ev(14, 0, "cvx_Object_obj_totem_respawn_PreCreate_0"), ev(0, 0, "cvx_Object_obj_totem_respawn_Create_0"),
          ev(3, 0, "cvx_Object_obj_totem_respawn_Step_0"),
          ev(4, 0, "cvx_Object_obj_totem_respawn_Collision_obj_player", "obj_player"),
          ev(8, 0, "cvx_Object_obj_totem_respawn_Draw_0")},
         kSpriteTotem},
        {"obj_teleport_a",
         112,
         {ev(0, 0, "cvx_Object_obj_teleport_a_Create_0"), ev(3, 0, "cvx_Object_obj_teleport_a_Step_0")},
         kSpritePad},
        {"obj_teleport_b",
         114,
         {ev(0, 0, "cvx_Object_obj_teleport_b_Create_0"), ev(3, 0, "cvx_Object_obj_teleport_b_Step_0")},
         kSpritePad},
        {"obj_player", 146, {}, kSpritePlayer},
        {"obj_balloon", 148, {}},
        {"obj_quit_confirm", 191, {}},
        {"obj_block", 47, {}, kSpriteBlock},
    };
}

std::string TempDir(const std::string& name) {
    const std::string dir = (std::filesystem::temp_directory_path() / ("level-" + name)).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace level_test

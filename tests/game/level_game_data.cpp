/*
 * Builds a small game data file for level tests from object and room specs, and supplies the
 * object list that such a game uses. WriteLevelGame first turns the specs into indexed tables,
 * then feeds rooms, header, options, generated sprites, one tile set and code names to a builder,
 * and writes data.win last. LevelObjects gives specs in the form it accepts, tying event code
 * names and sprite constants to fixed object indexes. Those sprite constants are also positions in
 * the generated sprite list, so the two must stay in step.
 */
#include "level_game_data.h"

#include <algorithm>
#include <filesystem>

#include "background_records.h"
#include "datafile/game_data_records.h"
#include "sprite_records.h"
#include "texture_records.h"

namespace level_test {

using namespace gamedata;

// An event names its code by string, and a collision event also names the other object by string.
// For other events the collision name stays empty.
ObjectEventRecord LevelEvent(int32_t type, int32_t subtype, const std::string& code, const std::string& with) {
    ObjectEventRecord event;
    event.type = type;
    event.subtype = subtype;
    event.code = code;
    event.collisionWith = with;
    return event;
}

// The position is where the sprite's origin lands, not its top left corner. A player at x 100, y
// 320 has origin 8, 32 in a 16 by 32 sprite, so it covers x 92 to 107 and y 288 to 319, just above
// the collision row.
RoomInstancePlacement LevelPlace(const std::string& object, int32_t x, int32_t y, const std::string& layer) {
    RoomInstancePlacement p;
    p.object = object;
    p.x = x;
    p.y = y;
    p.layer = layer;
    return p;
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
    // The right and bottom bounds are inclusive pixel positions, hence the minus one: a 32-pixel
    // block ends at 31.
    sprite.record.bboxRight = width - 1;
    sprite.record.bboxBottom = height - 1;
    // Every frame is the same opaque white image, so frames differ only in number.
    for (int i = 0; i < frames; ++i) sprite.frames.push_back(Image::Filled(width, height, 0xFFFFFFFF));
    return sprite;
}

// A sprite's position in the returned vector is its index in the game.
std::vector<SpriteSource> Sprites() {
    std::vector<SpriteSource> sprites;
    // The 2 by 2 fillers make positions 0 to 240 exist before the assignments below replace some
    // of them. Any index assigned below must stay within this range.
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

// Returns the path of the written file, or an empty string when a table or writer step fails, with
// error passed on to that step. The code table must hold the names used by the events, as it is
// also what gets written as the code names.
std::string WriteLevelGame(const std::string& dir, const std::vector<ObjectSpec>& objectSpecs,
                           const std::vector<RoomSpec>& roomSpecs, const CodeNameTable& code, std::string* error) {
    AssetTable<ObjectRecord> objects("object");
    for (const ObjectSpec& spec : objectSpecs) {
        ObjectRecord object;
        object.sprite = spec.sprite;
        object.persistent = spec.persistent;
        object.events = spec.events;
        // The index comes from the spec, not from its place in the list, so specs may be given in
        // any order.
        if (!objects.Add(spec.name, object, spec.index, error)) return "";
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
        // View, port and window share one size, so a room pixel maps to one window pixel.
        view.width = view.portWidth = 640;
        view.height = view.portHeight = 360;
        room.views.push_back(view);
        room.instances = spec.instances;
        // These are the layer names an instance placement can refer to, the same four in each
        // room.
        room.layers = {Layer("hud", 1, -100), Layer("battlefield", 2, 0), Layer("enemies", 3, 10),
                       Layer("back_objects", 4, 50)};
        if (spec.collisionTiles) {
            // 32-pixel cells; tile 1 under x 0 .. 319 on the row from y 320.
            RoomLayerRecord tiles = Layer("collision", 5, 100);
            tiles.kind = 4;
            tiles.tileSet = 0;
            // Whole cells only: a width of 1000 gives 31 columns and leaves the last 8 pixels
            // uncovered.
            tiles.tilesWide = spec.width / 32;
            tiles.tilesHigh = spec.height / 32;
            tiles.tiles.assign(static_cast<size_t>(tiles.tilesWide * tiles.tilesHigh), 0);
            // Cells are stored row by row. In a room 640 wide there are 20 columns, so row 10
            // fills indexes 200 to 209. The column test handles rooms narrower than 320; the row
            // itself needs a room height of at least 352.
            for (int32_t column = 0; column < 10 && column < tiles.tilesWide; ++column)
                tiles.tiles[static_cast<size_t>(10 * tiles.tilesWide + column)] = 1;
            room.layers.push_back(tiles);
        }
        if (!rooms.Add(spec.name, room, spec.index, error)) return "";
        // Room order follows the order of the specs, while the values stored are their indexes.
        header.roomOrder.push_back(spec.index);
    }
    OptionsRecord options;
    // The game's platforms probe one-pixel rows: its collisions are whole-pixel ones.
    options.flags = kOptionShowCursor | kOptionCollisionCompat;
    if (!objects.Resolve(error) || !rooms.Resolve(error)) return "";
    // As the source-tree build does: the header's last instance id follows the placed ids, and the
    // code chunk names the code table, which the runner checks against the compiled module.
    GameDataBuilder builder;
    uint32_t lastId = 0;
    // Rooms are written before the header because this call yields the last instance id the header
    // needs.
    if (!WriteRooms(builder, rooms, objects, code, error, &lastId)) return "";
    header.lastInstanceId = std::max(header.lastInstanceId, lastId);
    WriteHeader(builder, header);
    WriteOptions(builder, options);
    WriteSpritesWithFrames(builder, Sprites(), TextureEncoding::Raw, 1024);
    // This is the only tile set, so it has index 0, which the collision layer's tileSet refers to.
    // Its two tiles cover the cell values used there, 0 and 1.
    BackgroundRecord collision;
    collision.name = "ts_collision";
    collision.tileWidth = collision.tileHeight = 32;
    collision.tileColumns = 2;
    collision.framesPerTile = 1;
    collision.tileCount = 2;
    collision.frames = {0, 1};
    WriteBackgrounds(builder, {collision});
    WriteScripts(builder, {});
    WriteGlobalScripts(builder, {});
    WriteFunctionReferences(builder, {});
    WriteVariableReferences(builder, 0, 0, {});
    WriteCodeNames(builder, code.Names());
    if (!WriteObjects(builder, objects, code, error)) return "";
    // The directory is made only after all records have been built, so a failure above leaves the
    // disk untouched. This overload throws if the directory can't be created.
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/data.win";
    if (!builder.WriteFile(path, error, {})) return "";
    return path;
}

std::vector<ObjectSpec> LevelObjects() {
    // Supplies the empty collision name, so only the collision event below has to pass a fourth
    // argument.
    auto ev = [](int type, int subtype, const std::string& code, const std::string& with = "") {
        return LevelEvent(type, subtype, code, with);
    };
    // Fields run name, index, events, sprite, persistent. The font object passes -1 as its sprite
    // just to reach the persistent flag. The last four objects have no events: they give the level
    // code objects at known indexes without behaviour of their own, and obj_player is also the
    // target named by the totem's collision event.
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

}  // namespace level_test

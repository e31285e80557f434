// The builder's readable source tree, from which gamedata-build makes a data file:
//
//   <root>/game.json    the header and the options (below)
//   <root>/extensions/  one extension package per file (extension_records.h)
//   <root>/paths/       one path per file (path_records.h)
//   <root>/<kind>/...   one folder per asset kind (sprites, sounds, rooms, ...), added with the
//                       writers of their chunks; each asset may name a fixed "index"
//
// game.json:
//   {
//     "header": {
//       "name": "vosk",                  text the debug overlay shows
//       "project_name": "vosk",          the save-area folder name
//       "display_name": "Vosk",          the window caption
//       "config": "Default",             optional; absent is written as no text ("Default")
//       "game_id": 1, "guid": "00112233-4455-6677-8899-aabbccddeeff",
//       "debug_disabled": false, "last_instance_id": 100000, "last_tile_id": 10000000,
//       "window": { "width": 1280, "height": 720 },
//       "info_flags": [ "keep_aspect", "show_cursor", ... or bit numbers ],
//       "feature_mask": "0xffffffffffffffff", "game_speed": 60,
//       "room_order": [ "rm_title", "rm_level1" ]  rooms by name (rooms/NAME.json), or by index
//     },
//     "options": {
//       "flags": [ "show_cursor", "alt_enter", ... or bit numbers ],
//       "window_colour": "0x000000",     the u32 the window takes as its colour
//       "constants": [ { "name": "@@SleepMargin", "value": "1" } ]
//     }
//   }
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "asset_table_file.h"
#include "background_records.h"
#include "extension_records.h"
#include "font_records.h"
#include "game_data_builder.h"
#include "object_room_records.h"
#include "path_records.h"
#include "records.h"
#include "shader_records.h"
#include "sound_records.h"
#include "sprite_records.h"
#include "timeline_records.h"

namespace gamedata {

// One entry of the header's room order as game.json gives it: a room's name, or an index.
struct RoomOrderSource {
    std::string name;  // empty: the index is given
    uint32_t index = 0;
    std::string where;  // "game.json: header.room_order[1]", for errors
};

// A list of asset names in game.json (global and game-end scripts), with where each stands.
struct NameListSource {
    std::string name;
    std::string where;  // "game.json: global_scripts[0]"
};

// A sound read from sounds/NAME.json and its WAV file, ready to write.
struct SoundSource {
    SoundRecord record;           // name, kind, volume, pitch, group
    std::vector<uint8_t> bytes;   // the AUDO entry or streamed file: the WAV as given, or Ogg
    std::string file;             // sounds/NAME.json, for errors
};

// A script read from scripts/NAME.json: its record name is "cvx_Script_" + NAME, its code the entry
// named by "code".
struct ScriptSource {
    std::string code;
    std::string file;
};

// A shader read from shaders/NAME.json and its two GLSL files.
struct ShaderSource {
    ShaderSourceRecord record;
    std::string file;
};

struct SourceTree {
    std::string root;     // the folder the tree was read from (empty for a tree made in memory)
    HeaderRecord header;  // its room order is filled from roomOrder when the tree is written
    std::vector<RoomOrderSource> roomOrder;
    OptionsRecord options;
    // code.json, objects/*.json and rooms/*.json (see source_tree_objects.h). Without code.json
    // (codeListed false) gamedata-build takes the code table from the game module.
    CodeNameTable code;
    bool codeListed = false;
    AssetTable<ObjectRecord> objects{"object"};
    AssetTable<RoomSourceRecord> rooms{"room"};
    // timelines/*.json (see timeline_records.h).
    AssetTable<TimelineRecord> timelines{"timeline"};
    // paths/*.json (see path_records.h).
    AssetTable<PathRecord> paths{"path"};
    // extensions/*.json (see extension_records.h), in name order.
    std::vector<ExtensionPackageRecord> extensions;
    // sprites/, tilesets/, fonts/, sounds/, shaders/, scripts/ (see source_tree_assets.h).
    AssetTable<SpriteSource> sprites{"sprite"};
    AssetTable<BackgroundSource> tilesets{"tileset"};
    AssetTable<RenderedFont> fonts{"font"};
    AssetTable<SoundSource> sounds{"sound"};
    AssetTable<ShaderSource> shaders{"shader"};
    AssetTable<ScriptSource> scripts{"script"};
    // game.json's "audio_groups" (group 0 first), "global_scripts" and "game_end_scripts".
    std::vector<std::string> audioGroups;
    std::vector<NameListSource> globalScripts;
    std::vector<NameListSource> gameEndScripts;
    // asset_table.json when the tree has one (checked when the tree is written).
    AssetTableFile assetTable;
    bool assetTableListed = false;
};

// Checks the tree against its asset table: every entry's asset exists, under that name, at that index.
bool SourceTree_CheckAssetTable(const SourceTree& tree, std::string* error);

// Reads game.json's text (fileName names it in errors).
bool SourceTree_ParseGameJson(std::string_view text, const std::string& fileName, SourceTree* tree,
                              std::string* error);
// Reads the whole source tree under root. A folder or file at the top that is no part of the form
// fails, naming it.
bool SourceTree_Read(const std::string& root, SourceTree* tree, std::string* error);
// Reads the tree under root with the tree under overlay merged over it file by file: a file of the
// overlay replaces the file of the same path under root, the others add to it.
bool SourceTree_ReadWithOverlay(const std::string& root, const std::string& overlay, SourceTree* tree,
                                std::string* error);
// Moves the named room to the front of the room order (adding it when the order lacks it), so that
// the game starts in it. Fails when the tree has no room of that name.
bool SourceTree_SetFirstRoom(SourceTree* tree, const std::string& name, std::string* error);
// Writes every chunk of the tree into the builder. A room order naming a room the tree does not
// have fails with the file and key of the name. Files that lie beside the data file (audio groups
// "audiogroupN.dat", streamed sounds) are written into sideDirectory; a tree that has such files and
// no side directory fails.
bool SourceTree_Write(const SourceTree& tree, GameDataBuilder& builder, std::string* error,
                      const std::string& sideDirectory = "");

}  // namespace gamedata

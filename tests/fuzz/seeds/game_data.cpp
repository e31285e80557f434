// seed_game_data DIR: writes small valid data files for fuzz_game_data to start from, made with the
// builder so they follow the format as it grows: both options layouts, the header at several
// bytecode versions, empty and unknown chunks, a file of the FORM header alone, objects and rooms
// with and without the code chunk's names (the latter with a timeline), the code and list chunks of
// a start-up without objects, and backgrounds with tile sets.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "background_records.h"
#include "game_data_builder.h"
#include "object_room_records.h"
#include "particle_records.h"
#include "path_records.h"
#include "records.h"
#include "font_records.h"
#include "shader_records.h"
#include "sprite_records.h"
#include "texture_records.h"
#include "timeline_records.h"
#include "datafile/game_data_container.h"
#include "seed_files.h"
#include "sequence_seed_records.h"

using namespace gamedata;

namespace {

bool& g_failed = Seed_Failed();

void Save(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
    Seed_Save("seed_game_data", dir, name, bytes);
}

std::vector<uint8_t> Build(const std::function<void(GameDataBuilder&)>& write) {
    GameDataBuilder builder;
    write(builder);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!builder.Build(&bytes, &error)) {
        std::fprintf(stderr, "seed_game_data: %s\n", error.c_str());
        g_failed = true;
    }
    return bytes;
}

HeaderRecord Header() {
    HeaderRecord h;
    h.name = "seed";
    h.config = "Debug";
    h.gameId = 7;
    h.projectName = "seed";
    h.displayName = "Seed";
    h.infoFlags = 0x20 | 0x40;
    h.roomOrder = {0, 2, 1};
    return h;
}

OptionsRecord Options() {
    OptionsRecord o;
    o.flags = 1ull << 4 | 1ull << 9 | 1ull << 29;
    o.windowColour = 0x102030;
    o.constants = {{"@@SleepMargin", "1"}, {"@@DrawColour", "4294967295"}, {"VersionMajor", "1"}};
    return o;
}

// The old options layout: 35 i32 options (a few set), then the constants.
void WriteOldOptions(GameDataBuilder& b) {
    ChunkWriter& w = b.Chunk("OPTN");
    for (uint32_t offset = 0; offset < 140; offset += 4) {
        if (offset == 32) {
            w.U32(0x405060);  // window colour
        } else {
            w.I32(offset == 16 || offset == 60 || offset == 136 ? 1 : 0);
        }
    }
    w.U32(2);
    w.String("VersionMajor");
    w.String("2");
    w.NoString();
    w.String("value without a name");
}

// Rewrites the bytecode version byte of the GEN8 chunk.
std::vector<uint8_t> WithBytecodeVersion(std::vector<uint8_t> bytes, uint8_t version) {
    const GameDataImage image(bytes.data(), bytes.size());
    std::vector<DataChunk> chunks;
    std::string error;
    if (!image.WalkChunks(&chunks, &error)) return bytes;
    for (const DataChunk& chunk : chunks) {
        if (chunk.tag == DataTag("GEN8") && chunk.size > 1) bytes[chunk.payloadOffset + 1] = version;
    }
    return bytes;
}

// Objects with a parent, events and physics points, and a room with every list.
void WriteObjectsAndRooms(GameDataBuilder& b) {
    CodeNameTable code;
    code.Add("cvx_Object_obj_base_Step_0");
    code.Add("cvx_Room_rm_0_Create");
    AssetTable<ObjectRecord> objects("object");
    AssetTable<RoomSourceRecord> rooms("room");
    std::string error;
    ObjectRecord base;
    base.events = {{3, 0, "", "cvx_Object_obj_base_Step_0"}, {4, 0, "obj_child", ""}};
    ObjectRecord child;
    child.parent = "obj_base";
    child.points = {0, 0, 8, 8};
    RoomSourceRecord room;
    room.creationCode = "cvx_Room_rm_0_Create";
    room.dataLevel = 3;
    room.backgrounds.resize(1);
    room.views.resize(1);
    room.views[0].object = "obj_child";
    room.instances.resize(2);
    room.instances[0].object = "obj_base";
    room.instances[1].object = "obj_child";
    room.tiles.resize(1);
    // A layer of every kind: instances (listing the placed base), tiles, assets, background, effect.
    room.instances[0].layer = "Instances";
    RoomLayerRecord layer;
    layer.name = "Instances";
    layer.id = 1;
    room.layers.push_back(layer);
    layer.name = "Tiles";
    layer.id = 2;
    layer.kind = 4;
    layer.tileSet = 0;
    layer.tilesWide = 2;
    layer.tilesHigh = 1;
    layer.tiles = {1, 0x80000002};
    room.layers.push_back(layer);
    layer.name = "Assets";
    layer.id = 3;
    layer.kind = 3;
    layer.legacyTiles.resize(1);
    layer.sprites.resize(1);
    layer.sequences.resize(1);
    layer.particles.resize(1);
    room.layers.push_back(layer);
    layer.name = "Back";
    layer.id = 4;
    layer.kind = 1;
    room.layers.push_back(layer);
    layer.name = "Glow";
    layer.id = 5;
    layer.kind = 6;
    layer.effectType = "fx_glow";
    layer.params = {{1, "tint", "#FF8040"}, {0, "pair", "1"}, {0, "pair", "2"}, {2, "shape", "spr_star"}};
    room.layers.push_back(layer);
    bool ok = objects.Add("obj_base", base, std::nullopt, &error) && objects.Add("obj_child", child, 3, &error) &&
              rooms.Add("rm_0", room, std::nullopt, &error) && rooms.Add("rm_2", RoomSourceRecord{}, 2, &error) &&
              objects.Resolve(&error) && rooms.Resolve(&error) && WriteObjects(b, objects, code, &error) &&
              WriteRooms(b, rooms, objects, code, &error);
    if (!ok) {
        std::fprintf(stderr, "seed_game_data: %s\n", error.c_str());
        g_failed = true;
    }
}

}  // namespace

// A font on a page of its own: three glyphs, one with a kerning pair, and an empty slot.
void WriteFontChunk(GameDataBuilder& b, bool legacyLayout) {
    FontRecord font;
    font.name = "fnt_seed";
    font.faceName = "Seed Face";
    font.size = -9.0f;
    font.sdfSpread = legacyLayout ? 0 : 3;
    font.ascenderOffset = 1;
    for (uint16_t c : {uint16_t(32), uint16_t('A'), uint16_t('V')}) {
        FontGlyphRecord g;
        g.codePoint = c;
        g.x = static_cast<int16_t>(c == 'V' ? 9 : 2);
        g.y = 2;
        g.w = c == 32 ? 0 : 5;
        g.h = 7;
        g.shift = 6;
        if (c == 'V') g.kerning = {{'A', -1}};
        font.glyphs.push_back(g);
    }
    std::vector<Label> entries;
    WriteSpritesWithFrames(b, {}, TextureEncoding::Raw, 32, {Image::Filled(16, 12, 0x80FFFFFFu)}, &entries);
    font.entry = entries[0];
    WriteFonts(b, {font, std::nullopt}, legacyLayout);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_game_data DIR\n");
        return 2;
    }
    const std::string dir = argv[1];

    const std::vector<uint8_t> full = Build([](GameDataBuilder& b) {
        WriteHeader(b, Header());
        WriteOptions(b, Options());
        b.AddRawChunk("AUDO", {});
        b.AddRawChunk("ZZZZ", {1, 2, 3, 4, 5, 6, 7, 8});
    });
    Save(dir, "new_options.win", full);
    Save(dir, "version_13.win", WithBytecodeVersion(full, 13));
    Save(dir, "version_9.win", WithBytecodeVersion(full, 9));
    Save(dir, "version_4.win", WithBytecodeVersion(full, 4));
    Save(dir, "old_options.win", Build([](GameDataBuilder& b) {
             WriteHeader(b, Header());
             WriteOldOptions(b);
         }));
    const std::vector<uint8_t> objects = Build([](GameDataBuilder& b) {
        WriteHeader(b, Header());
        WriteObjectsAndRooms(b);
    });
    Save(dir, "objects_rooms.win", objects);
    Save(dir, "sequences.win", Build([](GameDataBuilder& b) {
             WriteHeader(b, Header());
             WriteSeedCurvesAndSequences(b);
         }));
    // The same with the code chunk naming the entries the objects and rooms use.
    Save(dir, "objects_rooms_code.win", Build([](GameDataBuilder& b) {
             WriteHeader(b, Header());
             WriteObjectsAndRooms(b);
             WriteCodeNames(b, {"cvx_Object_obj_base_Step_0", "cvx_Room_rm_0_Create"});
             // A timeline whose moments run the object's code entry, one without code.
             CodeNameTable code;
             code.Add("cvx_Object_obj_base_Step_0");
             AssetTable<TimelineRecord> timelines("timeline");
             TimelineRecord timeline;
             timeline.moments = {{0, "cvx_Object_obj_base_Step_0"}, {12, ""}};
             std::string error;
             if (!timelines.Add("tl_seed", timeline, 1, &error) || !timelines.Resolve(&error) ||
                 !WriteTimelines(b, timelines, code, &error)) {
                 std::fprintf(stderr, "seed_game_data: %s\n", error.c_str());
                 g_failed = true;
             }
         }));
    Save(dir, "objects_rooms_version_8.win", WithBytecodeVersion(objects, 8));
    Save(dir, "fonts.win", Build([](GameDataBuilder& b) {
             WriteHeader(b, Header());
             WriteFontChunk(b, false);
         }));
    Save(dir, "fonts_version_16.win", WithBytecodeVersion(Build([](GameDataBuilder& b) {
                                                               WriteHeader(b, Header());
                                                               WriteFontChunk(b, true);
                                                           }),
                                                           16));
    Save(dir, "form_only.win", {'F', 'O', 'R', 'M', 0, 0, 0, 0});
    // Paths: a straight open one and a smooth closed one after a free index.
    Save(dir, "paths.win", Build([](GameDataBuilder& b) {
             WriteHeader(b, Header());
             AssetTable<PathRecord> paths{"path"};
             std::string error;
             PathRecord loop;
             loop.kind = 1;
             loop.closed = true;
             loop.points = {{0, 0, 100}, {32, 0, 100}, {32, 32, 100}};
             if (!paths.Add("pth_line", PathRecord{0, false, 4, {{0, 0, 100}, {16, 0, 100}}}, std::nullopt, &error) ||
                 !paths.Add("pth_loop", loop, 2, &error) || !WritePaths(b, paths, &error)) {
                 std::fprintf(stderr, "seed_game_data: %s\n", error.c_str());
                 Seed_Failed() = true;
             }
         }));
    // Particle emitter and system assets: two emitters, one system naming both.
    Save(dir, "particles.win", Build([](GameDataBuilder& b) {
             WriteHeader(b, Header());
             WriteOptions(b, Options());
             std::vector<ParticleEmitterRecord> emitters(2);
             emitters[1].mode = 1;
             emitters[1].number = 3;
             WriteParticleEmitters(b, emitters);
             ParticleSystemRecord system;
             system.name = "ps_seed";
             system.emitters = {1, 0};
             WriteParticleSystems(b, {system});
         }));
    // The chunks of the object-free start-up: scripts, global and game-end lists, references with a
    // chain through a word of their own, texture pages.
    Save(dir, "code_chunks.win", Build([](GameDataBuilder& b) {
             WriteHeader(b, Header());
             WriteOptions(b, Options());
             WriteScripts(b, {{"cvx_Script_a", 1}, {"", 0, false, true}, {"cvx_Script_b", 2, true}});
             WriteGlobalScripts(b, {1, 0});
             WriteVariableReferences(b, 1, 2, {{"speed", -1, 0, 1, 8}});
             WriteFunctionReferences(b, {});
             b.AddRawChunk("CVEN", {1, 0, 0, 0, 2, 0, 0, 0});
             ChunkWriter& tpag = b.Chunk("TPAG");
             tpag.U32(1);
             const Label entry = tpag.NewLabel();
             tpag.Ref(entry);
             tpag.Place(entry);
             tpag.Zeros(20);
             tpag.U16(0);
             tpag.U16(0);
             b.Chunk("TXTR").U32(0);
         }));
    // Texture pages in every encoding and one external, their entries, sprites, groups, the embedded
    // fallback and a shader (with a failed one).
    Save(dir, "textures.win", Build([](GameDataBuilder& b) {
             WriteHeader(b, Header());
             WriteOptions(b, Options());
             Image frame = Image::Filled(6, 5, 0);
             for (int y = 1; y < 4; ++y) {
                 for (int x = 1; x < 5; ++x) frame.Set(x, y, 0xFF00FF00u | uint32_t(x * 40));
             }
             SpriteSource sprite;
             sprite.record.name = "spr_seed";
             sprite.record.collisionKind = 1;
             sprite.record.nineSlice = NineSliceRecord{1, 1, 1, 1, true, {}};
             sprite.frames = {frame, frame};
             WriteSpritesWithFrames(b, {sprite}, TextureEncoding::Qoz, 32);
             WriteTextureGroups(b, {{"__QP__seed", "", "", 0, {0}, {0}, {}, {}}, {"far", "gfx", ".png", 2, {1}, {}, {}, {}}});
             ChunkWriter& embi = b.Chunk("EMBI");
             embi.I32(1);
             embi.U32(0);
             WriteShaders(b, {{"sh_seed", 4, "in vec3 in_Position;\nuniform mat4 cv_Matrices[5];\nvoid main() {}\n",
                               "uniform vec2 pair[2];\nuniform sampler2D cv_BaseTexture;\nout vec4 c;\nvoid main() {}\n",
                               {"in_Position"}, "", 0},
                              {"sh_failed", 4, "", "", {}, "ERROR: 0:1: syntax error", 1}});
             WriteEffectDefinitions(b, {{"sh_seed", R"({"name": "sh_seed", "type": "filter", "parameters": [
                                            {"name": "pair", "type": "float", "elements": 2, "default": [1, 2]}]})"},
                                        {"effect_seed", R"({"name": "effect_seed", "type": "effect"})"}});
         }));
    // Backgrounds of the layer system: a tile set with its grid and frame table on a page entry, and
    // a record of the older tile data version.
    Save(dir, "backgrounds.win", Build([](GameDataBuilder& b) {
             WriteHeader(b, Header());
             WriteOptions(b, Options());
             BackgroundSource tiles;
             tiles.image = Image::Filled(8, 8, 0xFF00FF00u);
             tiles.record.name = "ts_seed";
             tiles.record.tileWidth = tiles.record.tileHeight = 4;
             tiles.record.tileColumns = 2;
             tiles.record.framesPerTile = 2;
             tiles.record.tileCount = 4;
             tiles.record.frameLength = 100000;
             tiles.record.frames = {0, 1, 1, 2, 2, 3, 3, 0};
             BackgroundSource old;
             old.image = Image::Filled(4, 4, 0xFF0000FFu);
             old.record.name = "bg_seed";
             old.record.tileVersion = 1;
             WriteBackgroundsWithImages(b, {tiles, old}, TextureEncoding::Raw);
         }));
    return g_failed ? 1 : 0;
}

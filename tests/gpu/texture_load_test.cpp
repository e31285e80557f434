// The texture load manager over frames: external group textures read and decoded on (test-driven)
// job workers, one step per Update, while entry draws show the fallback image; file names in all
// three forms; the save-area copy of a file winning over the game directory's; group requests,
// unloads and failures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "platform/os/job_worker_pool.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "engine_fixture.h"
#include "files/load_save.h"
#include "game_data_builder.h"
#include "gfx/gfx_frame_services.h"
#include "gfx/gfx_services.h"
#include "gfx/texture_draw.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "gfx/gr_texture.h"
#include "system/system_entry.h"
#include "system/system_hooks.h"
#include "datafile/game_data_container.h"
#include "records.h"
#include "texture_records.h"

using namespace gamedata;

namespace {

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class TextureLoad : public EngineGl {
protected:
    void SetUp() override {
        EngineGl::SetUp();
        if (HasFatalFailure()) return;
        game = std::filesystem::temp_directory_path() / "texture-load-game";
        std::filesystem::remove_all(game);
        std::filesystem::create_directories(game);
        LoadSave_SetGameFile((game / "data.win").string());
        LoadSave_SetGameName("texture-load-test");
        save = Win32_GetSaveDirectory();
        std::filesystem::remove_all(save);
        // Workers without threads: the test runs their jobs when it chooses.
        JobWorkerPool_Instance().Create(2);
        TextureLoadManager_Create();
    }
    void TearDown() override {
        TextureLoadManager_Destroy();
        JobWorkerPool_Instance().Shutdown();
        LoadSave_ResetRoots();
        LoadSave_SetGameFile("");
        EngineGl::TearDown();
    }
    static int RunJobs() {
        int ran = 0;
        for (bool any = true; any;) {
            any = false;
            for (int i = 0; i < JobWorkerPool_Instance().WorkerCount(); ++i) {
                while (JobWorkerPool_Instance().Worker(i)->RunNext()) any = true, ++ran;
            }
        }
        return ran;
    }
    // Loads TGIN, TPAG and EMBI chunks from a builder-made image (kept alive by the test).
    void LoadChunks(GameDataBuilder& builder) {
        WriteHeader(builder, HeaderRecord{});
        std::string error;
        ASSERT_TRUE(builder.Build(&image, &error)) << error;
        GameDataImage view(image.data(), image.size());
        std::vector<DataChunk> chunks;
        ASSERT_TRUE(view.WalkChunks(&chunks, &error)) << error;
        for (const DataChunk& c : chunks) {
            const uint8_t* payload = image.data() + c.payloadOffset;
            if (c.tag == DataTag("TGIN")) {
                ASSERT_TRUE(TextureGroup_Load(payload, c.size, image.data(), image.size()));
            }
            if (c.tag == DataTag("EMBI")) {
                ASSERT_TRUE(EMBI_Load(payload, c.size, image.data(), image.size()));
            }
            if (c.tag == DataTag("TPAG")) tpag = c;
        }
        TextureGroup_FinishLoad();
        EMBI_FindFallback();
    }
    TexturePageEntry* Entry(int i) {
        const uint32_t offset = ReadLE32(image.data() + tpag.payloadOffset + 4 + 4 * i);
        return reinterpret_cast<TexturePageEntry*>(image.data() + offset);
    }
    // A slot of an external texture, as the texture chunk makes it.
    static int ExternalSlot(int source, int fileNumber) {
        const int index = GR_Texture_CreateFromSource(nullptr, 0, false);
        GR_Texture_SetFileInfo(index, source, static_cast<uint32_t>(fileNumber), 0, 4, 4);
        return index;
    }
    std::filesystem::path game;
    std::string save;
    std::vector<uint8_t> image;
    DataChunk tpag;
};

}  // namespace

TEST_F(TextureLoad, ExternalTexturesLoadOverFramesWhileTheFallbackDraws) {
    const uint32_t fallbackColour = 0xFFFF00FFu;
    const uint32_t fallback[16] = {fallbackColour, fallbackColour, fallbackColour, fallbackColour,
                                   fallbackColour, fallbackColour, fallbackColour, fallbackColour,
                                   fallbackColour, fallbackColour, fallbackColour, fallbackColour,
                                   fallbackColour, fallbackColour, fallbackColour, fallbackColour};
    const int fallbackIndex = GR_Texture_CreateFromData(4, 4, fallback, sizeof fallback);  // index 0
    const int inDirectory = ExternalSlot(0, 2);  // "gfx/levels_2.png"
    const int plain = ExternalSlot(1, 5);        // "misc_5.qoz"
    const int loose = ExternalSlot(2, 0);        // "texture_2.qptex"
    WriteFile(game / "gfx" / "levels_2.png", EncodePng(Image::Filled(4, 4, 0xFF0000FFu)));
    WriteFile(game / "misc_5.qoz", EncodeQoz(Image::Filled(4, 4, 0xFF00FF00u)));
    WriteFile(game / "texture_2.qptex", EncodeQoi(Image::Filled(4, 4, 0xFFFF0000u)));
    // The save area's copy of a file wins.
    WriteFile(std::filesystem::path(save) / "misc_5.qoz", EncodeQoz(Image::Filled(4, 4, 0xFF00FFFFu)));

    GameDataBuilder builder;
    WriteTextureGroups(builder, {{"levels", "gfx", ".png", 2, {0}, {}, {}, {}},
                                 {"misc", "", ".qoz", 2, {1}, {}, {}, {}}});
    TexturePageEntryRecord e;
    e.w = e.h = e.crop_width = e.crop_height = e.original_width = e.original_height = 4;
    std::vector<TexturePageEntryRecord> entries;
    for (int texture : {fallbackIndex, inDirectory, plain, loose}) {
        e.texture = static_cast<int16_t>(texture);
        entries.push_back(e);
    }
    const std::vector<Label> labels = WriteTexturePageEntries(builder, entries);
    WriteEmbeddedImages(builder, {{"fallbacktexture", labels[0]}});
    LoadChunks(builder);
    ASSERT_EQ(GR_Texture_Get(inDirectory)->group, 0);
    ASSERT_EQ(GR_Texture_Get(loose)->group, -1);

    auto drawAll = [&] {
        Clear(0xFF000000u);
        for (int i = 1; i <= 3; ++i) EXPECT_TRUE(GR_TPE_Draw(Entry(i), 0, 0, 8.0f * i, 0, 1, 1, 0, 0xFFFFFF, 1));
    };
    drawAll();
    // A whole-texture draw of a texture still loading draws nothing.
    EXPECT_FALSE(GR_Texture_Draw(loose, 0, 0, 0, 8, 1, 1, 0, 0xFFFFFF, 1));
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(Pixel(8 * i + 1, 1), fallbackColour) << i;
    EXPECT_EQ(TextureLoadManager_Get()->TextureRequestCount(), 3);

    int frames = 0;
    while (frames < 12 && TextureLoadManager_Get()->TextureRequestCount() > 0) {
        TextureLoadManager_Update();
        RunJobs();
        ++frames;
    }
    EXPECT_GT(frames, 3);  // spread over frames, not loaded at once
    EXPECT_EQ(TextureLoadManager_Get()->TextureRequestCount(), 0);
    drawAll();
    EXPECT_EQ(Pixel(9, 1), 0xFF0000FFu);
    EXPECT_EQ(Pixel(17, 1), 0xFF00FFFFu);  // the save area's copy
    EXPECT_EQ(Pixel(25, 1), 0xFFFF0000u);
    EXPECT_EQ(TextureGroup_GetStatus(0), 3);
    EXPECT_NE(log.find("Loaded texture - misc_5.qoz"), std::string::npos) << log;
}

TEST_F(TextureLoad, GroupRequestsUnloadsAndFailures) {
    const int a = ExternalSlot(0, 0);
    const int b = ExternalSlot(1, 1);
    const int broken = ExternalSlot(2, 0);
    const int wad = GR_Texture_CreateFromData(1, 1, "\xff\xff\xff\xff", 4);
    WriteFile(game / "whole_0.png", EncodePng(Image::Filled(4, 4, 0xFF0000FFu)));
    WriteFile(game / "whole_1.png", EncodePng(Image::Filled(4, 4, 0xFF00FF00u)));
    WriteFile(game / "bits_0.dat", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    GameDataBuilder builder;
    WriteTextureGroups(builder, {{"whole", "", ".png", 1, {0, 1}, {}, {}, {}},
                                 {"bits", "", ".dat", 2, {2}, {}, {}, {}},
                                 {"inside", "", "", 0, {}, {}, {}, {}}});
    LoadChunks(builder);
    (void)wad;
    TextureLoadManager* m = TextureLoadManager_Get();

    // A texture of a load-type-1 group queues one group request, however often it is asked for.
    EXPECT_FALSE(GR_Texture_EnsureLoaded(a));
    EXPECT_FALSE(GR_Texture_EnsureLoaded(b));
    EXPECT_EQ(m->GroupRequestCount(), 1);
    EXPECT_EQ(m->TextureRequestCount(), 2);
    EXPECT_EQ(TextureGroup_GetStatus(0), 1);
    EXPECT_FALSE(m->LoadGroup(0, true, true));  // already pending
    for (int frame = 0; frame < 12 && m->GroupRequestCount() > 0; ++frame) {
        TextureLoadManager_Update();
        RunJobs();
    }
    EXPECT_EQ(TextureGroup_GetStatus(0), 3);
    EXPECT_FALSE(m->LoadGroup(0, true, false));  // loaded and fetched: nothing to do

    // Unloading frees the textures; a synchronous load brings them back at once.
    EXPECT_TRUE(m->UnloadGroup(0));
    EXPECT_EQ(GR_Texture_Get(a)->gpu, nullptr);
    EXPECT_EQ(TextureGroup_GetStatus(0), 0);
    EXPECT_TRUE(m->LoadGroup(0, false, false));
    EXPECT_NE(GR_Texture_Get(b)->gpu, nullptr);
    EXPECT_FALSE(m->UnloadGroup(2));
    EXPECT_NE(log.find("Texture group inside is in WAD and can't be unloaded"), std::string::npos);
    EXPECT_FALSE(m->UnloadGroup(9));
    EXPECT_NE(log.find("Texture group with index 9 not found"), std::string::npos);

    // A file that is no image ends as a failure, its data freed, and is not asked for every frame.
    EXPECT_FALSE(GR_Texture_EnsureLoaded(broken));
    for (int frame = 0; frame < 6; ++frame) {
        TextureLoadManager_Update();
        RunJobs();
    }
    EXPECT_EQ(m->TextureRequestCount(), 0);
    EXPECT_EQ(GR_Texture_Get(broken)->loadError, -1);
    EXPECT_EQ(TextureGroup_Get(1)->failed, 1);
    EXPECT_FALSE(GR_Texture_EnsureLoaded(broken));
    EXPECT_EQ(m->TextureRequestCount(), 0);

    // With load on demand off, external textures queue nothing.
    m->loadOnDemand = false;
    EXPECT_TRUE(m->UnloadGroup(0));
    EXPECT_FALSE(GR_Texture_EnsureLoaded(a));
    EXPECT_EQ(m->GroupRequestCount() + m->TextureRequestCount(), 0);
}

namespace {
std::vector<std::string>* g_lines = nullptr;
}

// The overlay page lists the game's groups (not the engine's own) with their status.
TEST_F(TextureLoad, DebugPageListsGroupsAndTheirStatus) {
    ExternalSlot(0, 0);
    GameDataBuilder builder;
    WriteTextureGroups(builder, {{"__QP__engine", "", "", 0, {}, {}, {}, {}},
                                 {"level_art", "", ".png", 2, {0}, {}, {}, {}},
                                 {"menus", "", "", 0, {}, {}, {}, {}}});
    LoadChunks(builder);
    std::vector<std::string> lines;
    g_lines = &lines;
    TextureDebugText text;
    text.draw = [](float x, float y, uint32_t, uint32_t, const char* t) {
        g_lines->push_back(std::to_string(int(x)) + "," + std::to_string(int(y)) + " " + t);
    };
    text.width = [](const char* t) { return 10.0f * float(std::strlen(t)); };
    text.lineHeight = 12;
    TextureGroup_DrawDebugInfo(text);
    g_lines = nullptr;
    EXPECT_EQ(lines, (std::vector<std::string>{"10,100 Texture Group Info", "10,124 Name:", "210,124 Status:",
                                               "10,136 level_art", "210,136 Unloaded", "10,148 menus",
                                               "210,148 Loaded"}));
}

namespace {

std::vector<std::string>* g_raised = nullptr;

// Calls a registered built-in by name; numbers are reals, texts strings.
RValue CallNamed(const char* name, std::vector<RValue> args) {
    int32_t id = -1;
    EXPECT_TRUE(Builtin_FindId(name, &id)) << name;
    BuiltinFn function = nullptr;
    Builtin_GetInfo(id, nullptr, &function, nullptr);
    RValue result;
    RValue_InitUndefined(result);
    if (function != nullptr) function(result, nullptr, nullptr, int(args.size()), args.data());
    for (RValue& arg : args) RValue_Release(arg);
    return result;
}
RValue Num(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}
RValue Text(const char* text) {
    RValue r;
    RValue_InitUndefined(r);
    RValue_AssignText(r, text);
    return r;
}
double RealOf(const char* name, std::vector<RValue> args) {
    RValue r = CallNamed(name, std::move(args));
    const double v = RValue_Kind(r) == VALUE_REAL ? r.real : -99999;
    RValue_Release(r);
    return v;
}
std::vector<double> RealsOf(const char* name, std::vector<RValue> args) {
    RValue r = CallNamed(name, std::move(args));
    std::vector<double> out;
    if (RValue_Kind(r) == VALUE_ARRAY) {
        for (int32_t i = 0; i < r.array->Length(); ++i) out.push_back(r.array->ElementAt(i)->real);
    } else {
        out.push_back(-99999);
    }
    RValue_Release(r);
    return out;
}

}  // namespace

// The texture and texture-group built-ins of the resource list, called by name over groups read from
// a TGIN chunk: one in the data file, one loaded from files beside the game.
TEST_F(TextureLoad, TextureAndGroupBuiltinsByName) {
    const int a = ExternalSlot(0, 0);
    const int b = ExternalSlot(1, 1);
    const int inside1 = GR_Texture_CreateFromData(2, 2, std::string(16, '\xff').data(), 16);
    const int inside2 = GR_Texture_CreateFromData(2, 2, std::string(16, '\x7f').data(), 16);
    const int loose = GR_Texture_CreateFromData(4, 4, std::string(64, '\x10').data(), 64);
    WriteFile(game / "whole_0.png", EncodePng(Image::Filled(4, 4, 0xFF0000FFu)));
    WriteFile(game / "whole_1.png", EncodePng(Image::Filled(4, 4, 0xFF00FF00u)));
    GameDataBuilder builder;
    WriteTextureGroups(builder, {{"whole", "", ".png", 1, {0, 1}, {3, 4}, {}, {}},
                                 {"inside", "", "", 0, {}, {}, {7}, {2}}});
    LoadChunks(builder);
    // The data file's group holds textures made here, as the texture chunk would have entered them.
    TextureGroup* inside = TextureGroup_Get(1);
    inside->textures = {inside1, inside2};
    GR_Texture_Get(inside1)->group = GR_Texture_Get(inside2)->group = 1;
    TextureLoadManager* m = TextureLoadManager_Get();
    m->asynchronous = false;

    const SystemHooks saved = System_Hooks();
    SystemHooks hooks = saved;
    hooks.gameFormat2 = [] { return true; };
    System_SetHooks(hooks);
    std::vector<std::string> raised;
    g_raised = &raised;
    const ScriptErrorHandler previous = Error_SetHandler([](const char* text) { g_raised->push_back(text); });
    Resource_RegisterFunctions();

    // Residency per group and per texture; prefetch and flush always answer -1.
    EXPECT_EQ(RealOf("texture_prefetch", {Text("inside")}), -1);
    EXPECT_EQ(RealOf("texture_prefetch", {Num(loose)}), -1);
    EXPECT_EQ(RealOf("texture_is_ready", {Text("inside")}), 1);
    EXPECT_EQ(RealOf("texture_flush", {Num(inside1)}), -1);
    EXPECT_EQ(RealOf("texture_is_ready", {Text("inside")}), 0);
    EXPECT_EQ(RealOf("texture_is_ready", {Num(inside2)}), 1);
    RealOf("texture_prefetch", {Text("inside")});
    EXPECT_EQ(RealOf("texture_flush", {Text("inside")}), -1);
    EXPECT_EQ(RealOf("texture_is_ready", {Num(inside2)}), 0);
    EXPECT_EQ(RealOf("texture_is_ready", {Num(loose)}), 1);  // another group's flush leaves it
    EXPECT_EQ(RealOf("texture_is_ready", {Text("nothing")}), 0);
    EXPECT_NE(log.find("texture_is_ready(): Texture group nothing not found"), std::string::npos);

    // The group lists: a missing group lists nothing, a wrong count raises.
    const struct {
        const char* name;
        const char* group;
        std::vector<double> expected;
    } lists[] = {
        {"texturegroup_get_textures", "inside", {double(inside1), double(inside2)}},
        {"texturegroup_get_sprites", "whole", {3, 4}},
        {"texturegroup_get_fonts", "inside", {7}},
        {"texturegroup_get_tilesets", "inside", {2}},
        {"texturegroup_get_sprites", "nothing", {}},
    };
    for (const auto& c : lists) EXPECT_EQ(RealsOf(c.name, {Text(c.group)}), c.expected) << c.name;
    EXPECT_TRUE(raised.empty());
    EXPECT_EQ(RealOf("texturegroup_get_sprites", {Text("whole"), Num(1)}), -1);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0], "texturegroup_get_sprites() - needs the name of the texture group");

    // Loading synchronously: 0 when this call loaded it, then the status; -1 once loaded and fetched.
    EXPECT_EQ(RealOf("texturegroup_get_status", {Text("whole")}), 0);
    EXPECT_EQ(RealOf("texturegroup_load", {Text("whole")}), 0);
    EXPECT_EQ(RealOf("texturegroup_get_status", {Text("whole")}), 3);
    EXPECT_EQ(RealOf("texturegroup_load", {Text("whole")}), -1);
    EXPECT_EQ(RealOf("texturegroup_unload", {Text("whole")}), 0);
    EXPECT_EQ(RealOf("texturegroup_get_status", {Text("whole")}), 0);
    EXPECT_EQ(RealOf("texturegroup_load", {Text("whole"), Num(0)}), 0);
    EXPECT_EQ(RealOf("texturegroup_get_status", {Text("whole")}), 2);
    EXPECT_EQ(RealOf("texturegroup_unload", {Text("inside")}), -1);
    EXPECT_NE(log.find("Texture group inside is in WAD and can't be unloaded"), std::string::npos);
    EXPECT_EQ(RealOf("texturegroup_load", {Num(0)}), -1);  // not a name: nothing
    EXPECT_EQ(RealOf("texturegroup_get_status", {Text("nothing")}), -1);
    (void)a, (void)b;

    // The loader's mode: an unknown default sprite is refused with a notice.
    EXPECT_EQ(RealOf("texturegroup_set_mode", {Num(1), Num(0), Num(9999)}), -1);
    EXPECT_FALSE(m->loadOnDemand);
    EXPECT_FALSE(m->debug);
    EXPECT_EQ(m->fallbackSprite, -1);
    EXPECT_NE(log.find("texturegroup_mode: Specified sprite 9999 does not exist, switching back to default"),
              std::string::npos);

    // Debug messages: grouped textures at level 1, textures of no group only above it.
    const struct {
        int level;
        int texture;
        std::string line;
    } messages[] = {
        {1, inside1, "Texture unpacked - Group: \"inside\", Texture ID: " + std::to_string(inside1) + ", Width: 2, Height 2"},
        {1, loose, ""},
        {2, loose, "Texture unpacked - Group: None, Texture ID: " + std::to_string(loose) + ", Width: 4, Height 4"},
        {0, inside1, ""},
    };
    for (const auto& c : messages) {
        EXPECT_EQ(RealOf("texture_debug_messages", {Num(c.level)}), -1);
        RealOf("texture_flush", {Num(c.texture)});
        log.clear();
        RealOf("texture_prefetch", {Num(c.texture)});
        if (c.line.empty()) {
            EXPECT_EQ(log.find("Texture unpacked"), std::string::npos) << c.level << " " << log;
        } else {
            EXPECT_NE(log.find(c.line), std::string::npos) << c.level << " " << log;
        }
    }

    Error_SetHandler(previous);
    g_raised = nullptr;
    System_SetHooks(saved);
    Builtin_FreeAll();
}

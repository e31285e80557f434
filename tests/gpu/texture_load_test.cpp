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

#include "core/job_worker_pool.h"
#include "engine_fixture.h"
#include "files/load_save.h"
#include "game_data_builder.h"
#include "gfx/gfx_frame_services.h"
#include "gfx/gfx_services.h"
#include "gfx/texture_draw.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "core/game_data_container.h"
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

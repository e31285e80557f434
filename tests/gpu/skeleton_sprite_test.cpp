// Skeleton sprites: their records read from builder-made data (pages bound to entries, refused
// records), ".json" files added at run time, and the instances made from them: frame timing, poses,
// animation events, skins, custom attachments, slots and bones.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "collections/ds_list.h"
#include "collections/ds_map.h"
#include "collections/ds_pools.h"
#include "core/base/console.h"
#include "datafile/game_data_container.h"
#include "core/runtime/instance.h"
#include "core/runtime/script_string.h"
#include "files/load_save.h"
#include "game_data_builder.h"
#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"
#include "records.h"
#include "skeleton_records.h"
#include "sprite_records.h"
#include "sprites/skeleton_instance.h"
#include "sprites/skeleton_sprite.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_parts.h"
#include "sprites/sprite_runtime.h"
#include "sprites/sprites_entry.h"
#include "texture_records.h"

using namespace gamedata;

namespace {

std::string* g_console = nullptr;

class SkeletonSprite : public testing::Test {
protected:
    void SetUp() override {
        g_console = &console;
        Console_SetCapture([](const char* text) { *g_console += text; });
        Console_EnableDebugConsole(true);
        Sprite_Init();
    }
    void TearDown() override {
        Sprite_FreeAll();
        GR_Texture_FreeAll();
        for (const TexturePageEntry* e : registered) TPE_Unregister(e);
        Skeleton_SetEventHost(SkeletonEventHost{});
        Console_EnableDebugConsole(false);
        Console_SetCapture(nullptr);
        g_console = nullptr;
    }

    // Loads a data file whose one sprite is a skeleton record with `entries` page entries (texture
    // numbers 10, 11, ...), registering the entries as the texture chunk would.
    CSprite* LoadRecord(const SkeletonRecord& record, int entries) {
        GameDataBuilder builder;
        WriteHeader(builder, HeaderRecord{});
        std::vector<TexturePageEntryRecord> pageEntries;
        for (int i = 0; i < entries; ++i) {
            TexturePageEntryRecord e;
            e.w = e.h = e.original_width = e.original_height = 8;
            e.texture = int16_t(10 + i);
            pageEntries.push_back(e);
        }
        const std::vector<Label> labels = WriteTexturePageEntries(builder, pageEntries);
        SpriteRecord r;
        r.name = "spr_arm";
        r.kind = 2;
        r.width = r.height = 1;
        r.frames = labels;
        r.skeleton = std::make_shared<SkeletonRecord>(record);
        WriteSprites(builder, {r});
        std::string error;
        if (!builder.Build(&image, &error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        const GameDataImage view(image.data(), image.size());
        std::vector<DataChunk> chunks;
        EXPECT_TRUE(view.WalkChunks(&chunks, &error)) << error;
        Console_Settings().gameFormat2 = true;
        for (const DataChunk& c : chunks) {
            if (c.tag == DataTag("SPRT")) EXPECT_TRUE(Sprite_Load(image.data() + c.payloadOffset, c.size, image.data(), image.size()));
        }
        Console_Settings().gameFormat2 = false;
        CSprite* s = Sprite_Get(Sprite_Find("spr_arm"));
        if (s != nullptr && s->entries != nullptr) {
            for (int i = 0; i < entries; ++i) {
                TPE_Register(s->entries[i]);
                registered.push_back(s->entries[i]);
            }
        }
        return s;
    }

    std::vector<uint8_t> image;
    std::vector<const TexturePageEntry*> registered;
    std::string console;
};

SkeletonRecord ArmRecord() {
    return SkeletonRecordFrom(ArmSkeleton());
}

const SpineAtlasPageTexture* PageRecord(const CSprite* s, size_t page) {
    return static_cast<const SpineAtlasPageTexture*>(s->skeleton->atlas->pages[page]->rendererObject);
}

}  // namespace

TEST_F(SkeletonSprite, RecordPagesBindToEntriesAndTheDataFileStaysAsItIs) {
    SkeletonRecord record = ArmRecord();
    record.atlas = "page a.png 8 8\npage b.png 8 8\npage c.png 8 8\npage d.png 8 8\n" + record.atlas;
    record.pages = {{16, 16, 0}, {32, 32, 0}, {64, 64, 0}};
    CSprite* s = LoadRecord(record, 3);
    ASSERT_NE(s, nullptr);
    const std::vector<uint8_t> before = image;
    ASSERT_NE(s->skeleton, nullptr);
    ASSERT_TRUE(s->skeleton->IsValid()) << s->skeleton->error;
    EXPECT_EQ(s->kind, kSpriteSkeleton);
    EXPECT_EQ(s->frameCount, 2147483647);
    ASSERT_EQ(s->skeleton->GetAtlasPageCount(), 5);
    // Pages 0..2 take entries 0..2 and the records' sizes; the later ones reuse the last.
    for (size_t page = 0; page < 5; ++page) {
        const size_t entry = std::min<size_t>(page, 2);
        ASSERT_NE(PageRecord(s, page), nullptr) << page;
        EXPECT_EQ(PageRecord(s, page)->entry, s->entries[entry]) << page;
        EXPECT_EQ(s->skeleton->atlas->pages[page]->width, 16 << entry) << page;
    }
    EXPECT_EQ(s->skeleton->GetAtlasPageTexture(1), 11);
    EXPECT_EQ(s->skeleton->GetAtlasPageTexture(-1), 10);
    EXPECT_EQ(s->skeleton->GetAtlasPageTexture(5), 10);
    EXPECT_EQ(image, before);  // the texts were restored in a copy
    EXPECT_EQ(Skeleton_ErrorCount(), 0);
}

TEST_F(SkeletonSprite, OlderRecordsBindPageIToEntryI) {
    SkeletonRecord record = ArmRecord();
    record.version = 1;
    record.width = record.height = 64;
    record.atlas = "page a.png 8 8\n" + record.atlas;
    CSprite* s = LoadRecord(record, 2);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->skeleton->IsValid()) << s->skeleton->error;
    EXPECT_EQ(PageRecord(s, 0)->entry, s->entries[0]);
    EXPECT_EQ(PageRecord(s, 1)->entry, s->entries[1]);
    EXPECT_EQ(s->skeleton->atlas->pages[1]->width, 64);
    EXPECT_FALSE(s->skeleton->IsPremultiplied());
    // The atlas's mark on its first page makes the sprite premultiplied.
    record.atlas = "page a.png 8 8 premultiplied\n" + record.atlas;
    Sprite_Init();
    s = LoadRecord(record, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->skeleton->IsPremultiplied());
}

TEST_F(SkeletonSprite, BadRecordsPrintTheBannerAndStaySkeletons) {
    const struct {
        const char* what;
        SkeletonRecord record;
    } cases[] = {
        {"bad JSON", [] { SkeletonRecord r = ArmRecord(); r.json = "{\"bones\": 3}"; return r; }()},
        {"bad atlas", [] { SkeletonRecord r = ArmRecord(); r.atlas = "region x 0 0 1 1\n"; return r; }()},
        {"version 4", [] { SkeletonRecord r = ArmRecord(); r.version = 4; return r; }()},
    };
    for (const auto& c : cases) {
        console.clear();
        CSprite* s = LoadRecord(c.record, 1);
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_EQ(s->kind, kSpriteSkeleton) << c.what;
        ASSERT_NE(s->skeleton, nullptr) << c.what;
        EXPECT_FALSE(s->skeleton->IsValid()) << c.what;
        EXPECT_NE(console.find(std::string(77, '!')), std::string::npos) << c.what;
        EXPECT_NE(console.find("Spine Error Detected: spr_arm - "), std::string::npos) << c.what << console;
        EXPECT_EQ(Skeleton_ErrorCount(), 1) << c.what;  // each load below starts a fresh table
        EXPECT_NE(Skeleton_LastError().find("spr_arm"), std::string::npos);
        // An instance of it has no skeleton and every operation answers empty.
        CSkeletonInstance instance(s->skeleton);
        EXPECT_EQ(instance.skeleton, nullptr);
        EXPECT_FALSE(instance.SetAnimation("raise", true, nullptr));
        EXPECT_EQ(instance.GetTrackDurationFrames(s, 0), 0);
        instance.UpdatePose(3, 1, 2, 1, 1, 0, nullptr, nullptr);
        Sprite_Init();
    }
    // Lengths that run past the bytes left: {version 3, 0, J 1000, A 0, P 0}, and a page count too big.
    const uint32_t texts[] = {3, 0, 1000, 0, 0};
    const uint32_t pages[] = {3, 0, 0, 0, 0x40000000};
    for (const uint32_t* part : {texts, pages}) {
        CSprite sprite;
        sprite.name = "spr_cut";
        Sprite_LoadSkeletonData(&sprite, reinterpret_cast<const uint8_t*>(part), 20, nullptr, 0);
        ASSERT_NE(sprite.skeleton, nullptr);
        EXPECT_FALSE(sprite.skeleton->IsValid());
        EXPECT_NE(Skeleton_LastError().find("run past the end of the record"), std::string::npos);
        sprite.name = nullptr;
    }
}

TEST_F(SkeletonSprite, JsonFilesLoadByTheirExtensionInAnyCase) {
    const std::filesystem::path save = Win32_GetSaveDirectory();
    std::filesystem::create_directories(save);
    SkeletonSource arm = ArmSkeleton();
    WriteSkeletonFiles(save, "arm", arm);
    std::filesystem::copy_file(save / "arm.json", save / "arm.JSON", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(save / "arm.png", save / "arm.json.png", std::filesystem::copy_options::overwrite_existing);

    const int32_t upper = Sprite_AddFromFile("arm.JSON", 1, false, false, false, 0, 0);
    ASSERT_GE(upper, 0) << console;
    const CSprite* s = Sprite_Get(upper);
    EXPECT_EQ(s->kind, kSpriteSkeleton);
    EXPECT_EQ(s->frameCount, 2147483647);
    // Measured in the first animation's setup and the default skin: region, mesh (the box and the
    // clip polygon do not count): x 0..70, y -5..5.
    EXPECT_EQ(s->width, 70);
    EXPECT_EQ(s->height, 10);
    EXPECT_NE(console.find("First region name: upper, x: 0, y: 0"), std::string::npos) << console;
    EXPECT_NE(console.find("First page name: arm.png, size: 64, 32"), std::string::npos);
    EXPECT_NE(console.find("Default skin name: default"), std::string::npos);
    // The page was read from its PNG into a texture of its own.
    ASSERT_NE(PageRecord(s, 0), nullptr);
    EXPECT_EQ(PageRecord(s, 0)->entry, nullptr);

    // "a.json.png" is an image, not a skeleton.
    const int32_t picture = Sprite_AddFromFile("arm.json.png", 1, false, false, false, 0, 0);
    ASSERT_GE(picture, 0);
    EXPECT_EQ(Sprite_Get(picture)->kind, kSpriteBitmap);

    // A page outside the atlas's folder is not read.
    std::string atlas = arm.atlas;
    atlas.replace(atlas.find("arm.png"), 7, "../arm.png");
    arm.atlas = atlas;
    WriteSkeletonFiles(save, "escape", arm);
    const int32_t escape = Sprite_AddFromFile("escape.json", 1, false, false, false, 0, 0);
    ASSERT_GE(escape, 0);
    EXPECT_EQ(PageRecord(Sprite_Get(escape), 0), nullptr);
    EXPECT_NE(console.find("must be a file beside its atlas"), std::string::npos);
}

TEST_F(SkeletonSprite, SpriteDeleteDropsOnlyTheSpritesShare) {
    CSprite* s = LoadRecord(ArmRecord(), 1);
    ASSERT_NE(s, nullptr);
    auto* instance = new CSkeletonInstance(s->skeleton);
    ASSERT_NE(instance->skeleton, nullptr);
    EXPECT_EQ(s->skeleton->shares, 2);
    ASSERT_TRUE(Sprite_Delete(s->index));
    // The instance still poses on the data it shares.
    instance->UpdatePose(5, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(instance->GetTrackAnimationName(0), "raise");
    instance->Delete();
}

// ------------------------------------------------------------------ instances

class SkeletonInstances : public SkeletonSprite {
protected:
    void SetUp() override {
        SkeletonSprite::SetUp();
        sprite = LoadRecord(ArmRecord(), 1);
        ASSERT_NE(sprite, nullptr);
        ASSERT_TRUE(sprite->skeleton->IsValid()) << sprite->skeleton->error;
        arm = std::make_unique<CSkeletonInstance>(sprite->skeleton);
    }
    void TearDown() override {
        arm.reset();
        SkeletonSprite::TearDown();
    }
    CSprite* sprite = nullptr;
    std::unique_ptr<CSkeletonInstance> arm;
};

TEST_F(SkeletonInstances, FrameStepsWrapTheWayTheyWent) {
    // No room: 30 frames a second, "raise" lasts 30 frames.
    EXPECT_FLOAT_EQ(arm->GetTrackDurationFrames(sprite, 0), 30);
    EXPECT_EQ(arm->GetAnimationFrames("raise"), 30u);
    for (float f : {0.0f, 10.0f, 20.0f, 28.0f}) arm->UpdatePose(f, 0, 0, 1, 1, 0, nullptr, sprite);
    EXPECT_EQ(arm->stepDirection, 1);
    arm->UpdatePose(2, 0, 0, 1, 1, 0, nullptr, sprite);
    // 28 -> 2 went on by 4 frames, not back by 26.
    EXPECT_NEAR(arm->state->GetCurrent(0)->trackTime, 32.0f / 30, 1e-4);
    EXPECT_NEAR(arm->GetTrackFrame(0), 2, 1e-3);
    EXPECT_NEAR(arm->skeleton->bones[1].rotation, 6, 1e-3);
    // Half the track or more: no direction.
    arm->UpdatePose(17, 0, 0, 1, 1, 0, nullptr, sprite);
    EXPECT_EQ(arm->stepDirection, 0);
    // Non-finite frames change nothing.
    const float time = arm->state->GetCurrent(0)->trackTime;
    arm->UpdatePose(NAN, 0, 0, 1, 1, 0, nullptr, sprite);
    arm->SetTrackFrame(0, INFINITY);
    EXPECT_EQ(arm->state->GetCurrent(0)->trackTime, time);
    arm->SetTrackFrame(0, 45);  // wrapped into 30 frames
    EXPECT_NEAR(arm->state->GetCurrent(0)->trackTime, 0.5f, 1e-5);
    EXPECT_TRUE(arm->dirty);
}

TEST_F(SkeletonInstances, AnimationsOnTracks) {
    // The same animation again without a mix restarts it.
    arm->UpdatePose(12, 0, 0, 1, 1, 0, nullptr, sprite);
    EXPECT_FALSE(arm->SetAnimation("raise", true, nullptr));
    EXPECT_EQ(arm->frame, 0);
    EXPECT_TRUE(arm->dirty);
    // With a mix it fades and answers true.
    arm->SetMix("raise", "wave", 0.5f);
    EXPECT_TRUE(arm->SetAnimation("wave", true, nullptr));
    EXPECT_EQ(arm->GetTrackAnimationName(0), "wave");
    EXPECT_FALSE(arm->SetAnimation("nothing", true, nullptr));
    EXPECT_EQ(arm->GetTrackAnimationName(0), "wave");
    // Track 1 answers false even when set; no name finds nothing off track 0; tracks stop at 255.
    EXPECT_FALSE(arm->SetAnimationOnTrack("raise", 1, false, nullptr));
    EXPECT_EQ(arm->GetTrackAnimationName(1), "raise");
    EXPECT_FALSE(arm->SetAnimationOnTrack(nullptr, 2, false, nullptr));
    EXPECT_EQ(arm->GetTrackAnimationName(2), "");
    EXPECT_FALSE(arm->SetAnimationOnTrack("raise", 256, false, nullptr));
    EXPECT_FALSE(arm->IsTrackLooping(1));
    EXPECT_FALSE(arm->IsTrackFinished(1));
    arm->state->GetCurrent(1)->trackTime = 1;
    EXPECT_TRUE(arm->IsTrackFinished(1));
    arm->ClearTrack(1);
    EXPECT_EQ(arm->GetTrackAnimationName(1), "");
    EXPECT_DOUBLE_EQ(arm->GetAnimationDuration("wave"), 1);
    EXPECT_EQ(arm->GetAnimationDuration("gone"), 0);
    EXPECT_NE(console.find("WARNING: Could not find animation \"gone\""), std::string::npos);
    std::vector<float> frames;
    EXPECT_TRUE(arm->GetEventFrames("raise", "hit", &frames));
    EXPECT_EQ(frames, std::vector<float>{15});
    EXPECT_FALSE(arm->GetEventFrames("raise", "miss", &frames));
    EXPECT_FALSE(arm->GetEventFrames("wave", "hit", &frames));
    EXPECT_NE(console.find("Could not find any events in animation \"wave\""), std::string::npos);
}

TEST_F(SkeletonInstances, NegativeXScaleNegatesTheAngle) {
    arm->UpdatePose(0, 50, 60, -1, 1, 30, nullptr, sprite);
    EXPECT_EQ(arm->lastAngle, -30);
    // The root turned by -30 and mirrored: the upper arm's end lies left of the root, below it on screen.
    const skel::Bone& lower = arm->skeleton->bones[2];
    EXPECT_NEAR(lower.worldX, 50 - 40 * std::cos(30 * 3.14159265 / 180), 1e-3);
    EXPECT_NEAR(lower.worldY, 60 + 40 * std::sin(30 * 3.14159265 / 180), 1e-3);
    // The pose leaves the root and the skeleton as they were.
    EXPECT_EQ(arm->skeleton->bones[0].rotation, 0);
    EXPECT_EQ(arm->skeleton->scaleX, -1);
    arm->UpdatePose(0, 50, 60, -1, -1, 30, nullptr, sprite);
    EXPECT_EQ(arm->lastAngle, 30);
}

namespace {
std::vector<std::pair<int32_t, int32_t>> g_events;  // instance id, subtype
std::vector<std::string> g_eventMaps;
int32_t g_eventData = -1;
int32_t g_eventMap = -1;
}  // namespace

TEST_F(SkeletonInstances, EventsReachTheDrawInstanceOnly) {
    g_events.clear();
    g_eventMaps.clear();
    SkeletonEventHost host;
    host.performOther = [](int32_t id, int32_t subtype) {
        g_events.emplace_back(id, subtype);
        if (subtype != 59) return;
        g_eventMap = g_eventData;
        DsMutexLock lock;
        CDS_Map* map = DsMap_Find(g_eventData);
        ASSERT_NE(map, nullptr);
        std::string text;
        for (const char* key : {"name", "track", "integer", "float", "string"}) {
            RValue k;
            RValue_FromText(k, key);
            const MapEntry* e = map->Find(k);
            RValue_Release(k);
            ASSERT_NE(e, nullptr) << key;
            text += RValue_Kind(e->value) == VALUE_REAL ? std::to_string(e->value.real) : RValue_ToText(e->value);
            text += ";";
        }
        g_eventMaps.push_back(text);
    };
    host.setEventData = [](int32_t map) { g_eventData = map; };
    host.eventData = [] { return g_eventData; };
    Skeleton_SetEventHost(host);
    // Without a draw instance the event makes no map.
    for (float f = 0; f <= 20; f += 5) arm->UpdatePose(f, 0, 0, 1, 1, 0, nullptr, sprite);
    EXPECT_TRUE(g_events.empty());
    CInstance instance(0, 0, 100777, -1, false);
    instance.spriteIndex = sprite->index;
    Sprite_SetCurrentDrawInstance(&instance);
    for (float f = 20; f <= 50; f += 5) arm->UpdatePose(f, 0, 0, 1, 1, 0, &instance, nullptr);
    Sprite_SetCurrentDrawInstance(nullptr);
    // One animation update per pose, one event at 45 (the wrap's 15).
    ASSERT_EQ(g_eventMaps.size(), 1u);
    EXPECT_EQ(g_eventMaps[0], "hit;0.000000;7.000000;0.500000;bang;");
    int updates = 0;
    for (const auto& [id, subtype] : g_events) {
        EXPECT_EQ(id, 100777);
        updates += subtype == 58;
    }
    EXPECT_EQ(updates, 7);
    EXPECT_EQ(g_eventData, -1);
    EXPECT_EQ(DsMap_Find(g_eventMap), nullptr);  // the map was destroyed after the event
}

TEST_F(SkeletonInstances, SkinsAndSkinObjects) {
    EXPECT_EQ(arm->GetSkinName(), "default");
    const char* names[] = {"red", "missing", "default"};
    CSkeletonSkin* skin = arm->CreateSkin("mixed", names, 3);
    EXPECT_NE(console.find("Skin missing not found in skeleton"), std::string::npos);
    EXPECT_EQ(skin->objectKind, OBJECT_KIND_SKELETON_SKIN);
    arm->SetSkinObject(skin);
    arm->SetSkinObject(skin);
    EXPECT_EQ(skin->references, 1);
    EXPECT_EQ(arm->GetSkinName(), "mixed");
    // The red skin's upper arm won the union; the default's other attachments came along.
    const auto* upper = static_cast<const skel::RegionAttachment*>(arm->skeleton->slots[0].attachment);
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->path, "upper_red");
    EXPECT_NE(arm->skeleton->slots[1].attachment, nullptr);
    arm->SetSkin(nullptr);
    EXPECT_EQ(arm->skinObject, nullptr);
    EXPECT_EQ(skin->references, 0);
    EXPECT_EQ(arm->GetSkinName(), "default");
    arm->SetSkin("red");
    EXPECT_EQ(arm->GetSkinName(), "red");
}

TEST_F(SkeletonInstances, CustomAttachmentsAndSlots) {
    // A cropped frame attaches with the warning.
    auto* picture = new CSprite;
    picture->kind = kSpriteBitmap;
    picture->frameCount = 1;
    picture->entriesOwned = true;
    picture->ownedEntryCount = 1;
    picture->entries = new TexturePageEntry*[1];
    picture->entries[0] = new TexturePageEntry{2, 2, 6, 6, 1, 1, 6, 6, 8, 8, -1};
    TPE_Register(picture->entries[0]);
    const int32_t index = Sprite_Add(picture, "spr_patch");
    arm->CreateAttachmentFromSprite("patch", Sprite_Get(index), 0, 3, 4, 1, 1, 0, 0x0000FF, 0.5f, false);
    EXPECT_NE(console.find("WARNING: Sprite 'spr_patch' is cropped"), std::string::npos);
    ASSERT_EQ(arm->customAttachments.size(), 1u);
    EXPECT_EQ(arm->customAttachments[0]->x, 2);  // less the entry's offset
    EXPECT_FLOAT_EQ(arm->customAttachments[0]->color.r, 1);
    EXPECT_FLOAT_EQ(arm->customAttachments[0]->color.a, 0.5f);
    // Custom attachments never enter the shared skins.
    EXPECT_EQ(sprite->skeleton->skeletonData->defaultSkin->GetAttachment(0, "patch"), nullptr);
    EXPECT_STREQ(arm->FindAttachment("upper", "patch", false), "patch");
    EXPECT_EQ(arm->FindAttachment("upper", "nothing", false), nullptr);
    // Shown by two slots, destroyed: both empty.
    arm->SetAttachment("upper", "patch", true);
    arm->SetAttachment("lower", "patch", true);
    EXPECT_EQ(arm->GetSlotAttachmentName("lower"), "patch");
    // The same name again needs replace (a script error otherwise).
    arm->AddCustomAttachment("patch", "p", -1, 4, 4, 0, 0, 1, 1, 0, 0, 1, 1, 0, skel::Color{}, true);
    EXPECT_EQ(arm->customAttachments.size(), 1u);
    EXPECT_EQ(arm->skeleton->slots[0].attachment, arm->customAttachments[0].get());
    EXPECT_TRUE(arm->DestroyCustomAttachment("patch"));
    EXPECT_EQ(arm->skeleton->slots[0].attachment, nullptr);
    EXPECT_EQ(arm->skeleton->slots[1].attachment, nullptr);
    EXPECT_FALSE(arm->DestroyCustomAttachment("patch"));
    // Attachments from skins by name, and nothing.
    arm->SetAttachment("upper", "upper", false);
    EXPECT_EQ(arm->GetSlotAttachmentName("upper"), "upper");
    arm->SetAttachment("upper", nullptr, false);
    EXPECT_EQ(arm->GetSlotAttachmentName("upper"), "");
    // Slot colours.
    EXPECT_EQ(arm->GetSlotColour("lower"), 4294967295u);
    arm->SetSlotColour("lower", 0x336699);
    arm->SetSlotAlpha("lower", 0.25f);
    EXPECT_EQ(arm->GetSlotColour("lower"), 0xFF336699u);
    EXPECT_FLOAT_EQ(arm->GetSlotAlpha("lower"), 0.25f);
    EXPECT_FLOAT_EQ(arm->GetSlotAlpha("gone"), 1);
    EXPECT_EQ(arm->GetSlotColour("gone"), 0xFFFFFFFFu);
    // A copy keeps the skin, the attachments shown and the pose.
    arm->SetSkin("red");
    arm->UpdatePose(9, 5, 6, 2, 2, 10, nullptr, sprite);
    std::unique_ptr<CSkeletonInstance> copy(CSkeletonInstance::CopyFrom(*arm));
    EXPECT_EQ(copy->GetSkinName(), "red");
    EXPECT_EQ(copy->frame, 9);
    EXPECT_EQ(copy->skeleton->x, 5);
    EXPECT_NEAR(copy->skeleton->bones[2].worldX, arm->skeleton->bones[2].worldX, 1e-4);
}

TEST_F(SkeletonInstances, BonesThroughMaps) {
    const int32_t map = DsMap_Create();
    ASSERT_TRUE(arm->GetBoneData("root", map));
    {
        DsMutexLock lock;
        CDS_Map* m = DsMap_Find(map);
        RValue key;
        RValue_FromText(key, "parent");
        const MapEntry* parent = m->Find(key);
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(RValue_ToText(parent->value), "");
        ASSERT_TRUE(arm->GetBoneState("root", map));
        EXPECT_EQ(m->Find(key), nullptr);
        ASSERT_TRUE(arm->GetBoneState("lower", map));
        EXPECT_EQ(RValue_ToText(m->Find(key)->value), "upper");
        RValue_Release(key);
    }
    EXPECT_FALSE(arm->GetBoneState("nothing", map));
    EXPECT_FALSE(arm->GetBoneState("root", map + 1000));
    // Setup data is shared by every instance of the sprite.
    {
        DsMutexLock lock;
        CDS_Map* m = DsMap_Find(map);
        m->Clear();
        m->AddRealOrString("length", 55, nullptr);
    }
    ASSERT_TRUE(arm->SetBoneData("upper", map));
    CSkeletonInstance other(sprite->skeleton);
    EXPECT_EQ(other.skeleton->bones[1].data->length, 55);
    // A world position moves the bone through its parent.
    arm->UpdatePose(0, 100, 100, 1, 1, 0, nullptr, sprite);
    {
        DsMutexLock lock;
        CDS_Map* m = DsMap_Find(map);
        m->Clear();
        m->AddRealOrString("worldX", 150, nullptr);
        m->AddRealOrString("worldY", 90, nullptr);
    }
    ASSERT_TRUE(arm->SetBoneState("lower", map));
    EXPECT_NEAR(arm->skeleton->bones[2].x, 50, 1e-3);
    EXPECT_NEAR(arm->skeleton->bones[2].y, 10, 1e-3);
    DsMap_DestroyAt(map);
}

// ------------------------------------------------------------------ bounds and collision

namespace {

// The arm at (100, 100), frame 0: its box attachment spans x 95..175, y 95..105; the upper arm's
// region x 100..140, y 95..105.
constexpr SkeletonPose kAt100{0, 100, 100, 1, 1, 0};

std::vector<std::string> Texts(CDS_List& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count; ++i) out.push_back(RValue_TextOrEmpty(*list.GetItem(i)));
    return out;
}

}  // namespace

TEST_F(SkeletonInstances, BoundsGiveTheBoxAndThePreciseTests) {
    float box[4] = {};
    // Never posed: no skeleton box yet, so the ordinary box is used.
    EXPECT_FALSE(arm->GetBoundingBox(box, kAt100));
    EXPECT_TRUE(arm->CollidesPoint(kAt100, 130, 100));
    ASSERT_TRUE(arm->GetBoundingBox(box, kAt100));
    EXPECT_NEAR(box[0], 95, 1e-3);
    EXPECT_NEAR(box[1], 95, 1e-3);
    EXPECT_NEAR(box[2], 175, 1e-3);
    EXPECT_NEAR(box[3], 105, 1e-3);
    EXPECT_FALSE(arm->CollidesPoint(kAt100, 130, 110));
    EXPECT_TRUE(arm->CollidesLine(kAt100, 130, 0, 130, 200));
    EXPECT_FALSE(arm->CollidesLine(kAt100, 0, 0, 300, 0));
    // A rectangle wholly inside the polygon touches no outline: no hit; one edge crossing it: hit.
    EXPECT_FALSE(arm->CollidesRectangle(kAt100, 110, 98, 120, 102));
    EXPECT_TRUE(arm->CollidesRectangle(kAt100, 110, 98, 200, 102));
    EXPECT_FALSE(arm->CollidesRectangle(kAt100, 110, 120, 200, 130));
    // The pose moves the polygons.
    EXPECT_TRUE(arm->CollidesPoint(SkeletonPose{0, 300, 100, 1, 1, 0}, 330, 100));
    EXPECT_FALSE(arm->CollidesPoint(kAt100, 330, 100));
}

TEST_F(SkeletonInstances, EllipsesTakeTheRotatedPathUnlessUnitScaleAndNoAngle) {
    // Unrotated: an ellipse over the middle of the polygon hits, one beside it does not.
    EXPECT_TRUE(arm->CollidesEllipse(kAt100, 120, 96, 130, 104));
    EXPECT_FALSE(arm->CollidesEllipse(kAt100, 120, 110, 130, 120));
    // Turned 30 degrees (scale 1): the polygon's far end lies near (160, 65), inside the extents but
    // outside the unturned local box, so the rotated path drops it while the point itself is inside.
    const SkeletonPose turned{0, 100, 100, 1, 1, 30};
    EXPECT_TRUE(arm->CollidesPoint(turned, 161, 65));
    EXPECT_FALSE(arm->CollidesEllipse(turned, 160, 63, 163, 66));
    EXPECT_TRUE(arm->CollidesEllipse(turned, 120, 84, 130, 94));
    // A scale of 0 never collides.
    EXPECT_FALSE(arm->CollidesEllipse(SkeletonPose{0, 100, 100, 0, 1, 0}, 0, 0, 300, 300));
    // Past 2^24 candidates the boxes decide, with one console line.
    const SkeletonPose huge{0, 0, 0, 1e5f, 1e5f, 0};
    console.clear();
    EXPECT_TRUE(arm->CollidesEllipse(huge, -1e7f, -1e7f, 1e7f, 1e7f));
    EXPECT_TRUE(arm->CollidesEllipse(huge, -1e7f, -1e7f, 1e7f, 1e7f));
    EXPECT_NE(console.find("too many"), std::string::npos) << console;
    EXPECT_EQ(console.find("too many"), console.rfind("too many"));
}

TEST_F(SkeletonInstances, SkeletonsCollideByCrossingEdges) {
    CSkeletonInstance other(sprite->skeleton);
    EXPECT_TRUE(arm->CollidesSkeleton(kAt100, &other, SkeletonPose{0, 150, 100, 1, 1, 0}));
    EXPECT_FALSE(arm->CollidesSkeleton(kAt100, &other, SkeletonPose{0, 300, 300, 1, 1, 0}));
    // Outlines on one line (x 95) but apart do not meet.
    EXPECT_FALSE(arm->CollidesSkeleton(kAt100, &other, SkeletonPose{0, 100, 300, 1, 1, 0}));
    // Wholly inside, no edge crossing: not detected.
    EXPECT_FALSE(arm->CollidesSkeleton(kAt100, &other, SkeletonPose{0, 120, 100, 0.1f, 0.1f, 0}));
    EXPECT_FALSE(arm->CollidesSkeleton(kAt100, nullptr, kAt100));
}

TEST_F(SkeletonInstances, WithoutBoundingBoxesNothingCollides) {
    arm->CollidesPoint(kAt100, 130, 100);
    arm->SetAttachment("box", nullptr, false);
    // A pose unchanged keeps its bounds: the next tests pose somewhere new.
    const SkeletonPose moved{0, 101, 100, 1, 1, 0};
    float box[4] = {};
    EXPECT_FALSE(arm->CollidesPoint(moved, 130, 100));
    EXPECT_FALSE(arm->GetBoundingBox(box, moved));
    EXPECT_FALSE(arm->CollidesRectangle(moved, 0, 0, 300, 300));
    EXPECT_FALSE(arm->CollidesEllipse(moved, 0, 0, 300, 300));
    float e[4];
    EXPECT_FALSE(arm->GetBoundsExtents(&e[0], &e[1], &e[2], &e[3]));
    EXPECT_EQ(arm->GetBoundingPolygonCount(), 0);
}

TEST_F(SkeletonInstances, BoundsQueriesReadTheCurrentPose) {
    arm->CollidesPoint(kAt100, 0, 0);
    float e[4];
    ASSERT_TRUE(arm->GetBoundsExtents(&e[0], &e[1], &e[2], &e[3]));
    EXPECT_NEAR(e[0], 95, 1e-3);
    EXPECT_NEAR(e[3], 105, 1e-3);
    EXPECT_EQ(arm->GetBoundingPolygonCount(), 1);
    std::string name;
    int points = 0;
    std::vector<float> xy;
    ASSERT_TRUE(arm->GetBoundingPolygon(0, &name, &points, &xy));
    EXPECT_EQ(name, "box");
    EXPECT_EQ(points, 4);
    ASSERT_EQ(xy.size(), 8u);
    EXPECT_NEAR(xy[0], 95, 1e-3);
    EXPECT_FALSE(arm->GetBoundingPolygon(1, &name, &points, nullptr));
    EXPECT_FALSE(arm->GetBoundingPolygon(-1, &name, &points, nullptr));
}

TEST_F(SkeletonInstances, SlotPickListsTopmostFirstAndEdgesMiss) {
    CDS_List list;
    const struct {
        float x, y;
        std::vector<std::string> slots;
    } cases[] = {
        {120, 100, {"box", "upper"}},
        {100, 100, {"box"}},  // on the region's left edge
        {120, 95, {}},        // on both outlines
        {300, 100, {}},
    };
    for (const auto& c : cases) {
        sprite->skeleton->FindSlotsAtPoint(nullptr, nullptr, nullptr, kAt100, c.x, c.y, &list);
        EXPECT_EQ(Texts(list), c.slots) << c.x << ", " << c.y;
    }
}

TEST_F(SkeletonInstances, MasksHitWhereTheirSetBitsMeetAPolygon) {
    // 16 x 16, origin in the middle, only the left half set.
    CSprite mask;
    mask.kind = kSpriteBitmap;
    mask.frameCount = 1;
    mask.width = mask.height = 16;
    mask.xOrigin = mask.yOrigin = 8;
    mask.masksOwned = true;
    mask.ownedMaskCount = 1;
    mask.ownedMasks = new SpriteMask[1];
    mask.ownedMasks[0].size = 32;
    mask.ownedMasks[0].bits = new uint8_t[32];
    for (int row = 0; row < 16; ++row) {
        mask.ownedMasks[0].bits[2 * row] = 0xFF;
        mask.ownedMasks[0].bits[2 * row + 1] = 0x00;
    }
    // Placed at (180, 100): its box 172..188 overlaps the polygon (to x 175).
    const float box[4] = {172, 92, 188, 108};
    EXPECT_TRUE(arm->CollidesMask(kAt100, &mask, box, SkeletonPose{0, 180, 100, 1, 1, 0}));
    // Mirrored, the set half lies right of x 180: the boxes overlap, the shapes do not.
    EXPECT_FALSE(arm->CollidesMask(kAt100, &mask, box, SkeletonPose{0, 180, 100, -1, 1, 0}));
    EXPECT_FALSE(arm->CollidesMask(kAt100, &mask, box, SkeletonPose{0, 180, 100, 0, 1, 0}));
    EXPECT_FALSE(arm->CollidesMask(kAt100, nullptr, box, SkeletonPose{0, 180, 100, 1, 1, 0}));
    mask.frameCount = 0;
    EXPECT_FALSE(arm->CollidesMask(kAt100, &mask, box, SkeletonPose{0, 180, 100, 1, 1, 0}));
}

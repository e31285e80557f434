// Asset tags and language data read from builder-made data files, and the tag built-ins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/script_array.h"
#include "game_data_builder.h"
#include "datafile/game_data_container.h"
#include "sprites/sprite.h"
#include "system/asset_lookup.h"
#include "system/language_data.h"
#include "system/tag_manager.h"
#include "system_records.h"
#include "system_test_support.h"

using namespace gamedata;

namespace {

// A built data file image and its chunk of that tag.
struct Image {
    std::vector<uint8_t> bytes;
    // Holds an offset into bytes and not a pointer, so it stays right when an Image is returned or
    // assigned. It keeps its empty initial value when no chunk has the tag.
    DataChunk chunk{};
};

// Builds the file in memory and finds the chunk by walking the result. EXPECT is used since the
// fatal ASSERT forms need a function that returns nothing. Building does not use the builder up:
// the last test builds twice from one to get an undamaged image.
Image Build(GameDataBuilder& builder, uint32_t tag) {
    Image image;
    std::string error;
    EXPECT_TRUE(builder.Build(&image.bytes, &error)) << error;
    const GameDataImage view(image.bytes.data(), image.bytes.size());
    std::vector<DataChunk> chunks;
    EXPECT_TRUE(view.WalkChunks(&chunks, &error)) << error;
    for (const DataChunk& c : chunks) {
        if (c.tag == tag) image.chunk = c;
    }
    return image;
}

// The loader gets the chunk and also the whole image, because the chunk holds offsets that are
// checked against the file's end.
bool LoadTags(Image& image) {
    return TAGS_Load(image.bytes.data() + image.chunk.payloadOffset, image.chunk.size, image.bytes.data(),
                     image.bytes.size());
}

bool LoadLanguages(Image& image) {
    return LANG_Load(image.bytes.data() + image.chunk.payloadOffset, image.chunk.size, image.bytes.data(),
                     image.bytes.size());
}

// A value that is not an array gives an empty list as well, so an empty result does not tell which
// of the two a built-in returned. The array is only read here, not released.
std::vector<std::string> Texts(const RValue& array) {
    std::vector<std::string> texts;
    if (RValue_Kind(array) != VALUE_ARRAY) return texts;
    for (int32_t i = 0; i < array.array->Length(); ++i) texts.emplace_back(RValue_TextOrEmpty(*array.array->ElementAt(i)));
    return texts;
}

// Makes the array of strings a script would pass. The caller has to release the result. The length
// is set first, so that ElementAt has a slot to give out for each text.
RValue Strings(std::vector<const char*> texts) {
    RValue value;
    value.array = Array_New();
    value.kind = VALUE_ARRAY;
    value.flags = 0;
    if (texts.empty()) return value;  // no element storage
    value.array->SetLength(static_cast<int32_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) RValue_FromText(*value.array->ElementAt(int32_t(i)), texts[i]);
    return value;
}

// Fixture with two sprites: the ship tagged enemy and solid, the rock tagged solid. The third tag,
// loot, is listed but put on neither.
class TagTest : public SystemBuiltinTest {
protected:
    void SetUp() override {
        SystemBuiltinTest::SetUp();
        Sprite_FreeAll();
        Sprite_Init();
        // The sprites come first because the asset keys in the tags record are built from the
        // indices returned here.
        m_ship = Sprite_Add(new CSprite(), "spr_ship");
        m_rock = Sprite_Add(new CSprite(), "spr_rock");
        TagsRecord tags;
        tags.tags = {"enemy", "solid", "loot"};
        tags.assets = {{AssetKey_Make(m_ship, ASSET_SPRITE), {"enemy", "solid"}},
                       {AssetKey_Make(m_rock, ASSET_SPRITE), {"solid"}}};
        GameDataBuilder builder;
        WriteTags(builder, tags);
        m_image = Build(builder, DataTag("TAGS"));
        EXPECT_TRUE(LoadTags(m_image));
    }
    void TearDown() override {
        TagManager_FreeAll();
        Sprite_FreeAll();
        SystemBuiltinTest::TearDown();
    }

    int32_t m_ship = -1;
    int32_t m_rock = -1;
    Image m_image;
};

TEST_F(TagTest, ChunkTagsShareOneTextPerTag) {
    // The tag list of the chunk is counted, so loot is included although no asset carries it.
    EXPECT_EQ(TagManager_TagCount(), 3);
    const AssetTagList* ship = TagManager_GetTags(m_ship, ASSET_SPRITE);
    const AssetTagList* rock = TagManager_GetTags(m_rock, ASSET_SPRITE);
    ASSERT_NE(ship, nullptr);
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(ship->tags[1], rock->tags[0]);  // "solid": one pointer for both
    Text name("spr_ship");
    EXPECT_EQ(Texts(Call("asset_get_tags", {name})), (std::vector<std::string>{"enemy", "solid"}));
    Text solid("solid");
    EXPECT_EQ(Texts(Call("tag_get_assets", {solid})).size(), 2u);
}

TEST_F(TagTest, AddingRemovingAndAskingFollowTheCanonicalTags) {
    Text ship("spr_ship");
    Text enemy("enemy");
    Text boss("boss");
    // A tag the asset has changes nothing; one new and one old appends only the new one.
    EXPECT_EQ(CallReal("asset_add_tags", {ship, enemy}), 0);
    RValue both = Strings({"boss", "enemy"});
    EXPECT_EQ(CallReal("asset_add_tags", {ship, both}), 1);
    EXPECT_EQ(Texts(Call("asset_get_tags", {ship})), (std::vector<std::string>{"enemy", "solid", "boss"}));
    // Removing the first of three moves the last into its place.
    EXPECT_EQ(CallReal("asset_remove_tags", {ship, enemy}), 1);
    EXPECT_EQ(Texts(Call("asset_get_tags", {ship})), (std::vector<std::string>{"boss", "solid"}));
    // The new tag is found by type: 1 holds the sprite, 0 does not.
    RValue ids = Call("tag_get_asset_ids", {boss, Real(ASSET_SPRITE)});
    ASSERT_EQ(RValue_Kind(ids), VALUE_ARRAY);
    ASSERT_EQ(ids.array->Length(), 1);
    EXPECT_EQ(ids.array->ElementAt(0)->real, m_ship);
    EXPECT_EQ(Call("tag_get_asset_ids", {boss, Real(ASSET_OBJECT)}).array->Length(), 0);
    // A tag never used anywhere: all-mode fails, any-mode still finds the known one.
    RValue unknown = Strings({"boss", "never_used"});
    EXPECT_EQ(CallReal("asset_has_tags", {ship, unknown}), 0);
    EXPECT_EQ(CallReal("asset_has_any_tag", {ship, unknown}), 1);
    // No strings at all resolve to nothing: true in all mode for an asset with a list.
    RValue numbers = Strings({});
    // One slot holding a number, in contrast to the array without elements that the next test
    // passes, which gives 0 and a notice.
    numbers.array->SetLength(1);
    RValue_FromReal(*numbers.array->ElementAt(0), 5);
    EXPECT_EQ(CallReal("asset_has_tags", {Real(m_ship), numbers, Real(ASSET_SPRITE)}), 1);
    // An empty string is never added.
    Text empty("");
    EXPECT_EQ(CallReal("asset_add_tags", {ship, empty}), 0);
    // Clearing keeps the storage; the asset reads as untagged.
    EXPECT_EQ(CallReal("asset_clear_tags", {ship}), 1);
    EXPECT_TRUE(Texts(Call("asset_get_tags", {ship})).empty());
    EXPECT_EQ(CallReal("asset_add_tags", {ship, boss}), 1);
    EXPECT_EQ(Texts(Call("asset_get_tags", {ship})), (std::vector<std::string>{"boss"}));
    for (RValue* v : {&both, &unknown, &numbers}) RValue_Release(*v);
}

TEST_F(TagTest, BadArgumentsGiveNoticesOrErrors) {
    RValue empty = Strings({});
    Lines().clear();
    EXPECT_EQ(CallReal("asset_has_tags", {Real(m_ship), empty, Real(ASSET_SPRITE)}), 0);
    EXPECT_EQ(AllLines(), "asset_has_tag: array parameter 2 invalid\n");
    Lines().clear();
    // The asset is given by index, and an index alone does not tell a sprite from an object, hence
    // the type as third argument. Assets given by name go without it.
    EXPECT_EQ(CallReal("asset_add_tags", {Real(m_ship), Real(3), Real(ASSET_SPRITE)}), 0);
    EXPECT_EQ(AllLines(), "asset_add_tags: parameter 2 should be string or array of strings\n");
    Text missing("no_such_asset");
    Text tag("enemy");
    EXPECT_EQ(CallReal("asset_add_tags", {missing, tag}), 0);
    EXPECT_EQ(CallReal("asset_clear_tags", {missing}), 0);
    EXPECT_TRUE(Texts(Call("asset_get_tags", {missing})).empty());
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    };
    // The first three rows have enough arguments but give the asset by index without its type. The
    // other three are short of an argument and fail on the count.
    const Case cases[] = {
        {"asset_add_tags", {Real(m_ship), tag}, "asset_add_tags() - asset type argument is required"},
        {"asset_has_tags", {Real(m_ship), tag}, "asset_has_tag() - asset type argument is required"},
        {"asset_get_tags", {Real(m_ship)}, "asset_get_tags() - asset type argument is required"},
        {"asset_remove_tags", {Real(m_ship)}, "asset_remove_tags() - wrong number of arguments"},
        {"asset_has_any_tag", {Real(m_ship)}, "asset_has_any_tag() - wrong number of arguments"},
        {"tag_get_asset_ids", {tag}, "tag_get_asset_ids() - wrong number of arguments"},
    };
    for (const Case& c : cases) {
        Errors().clear();
        RValue r = Call(c.name, c.args);
        EXPECT_EQ(Errors(), std::vector<std::string>{c.error}) << c.name;
        RValue_Release(r);
    }
    RValue_Release(empty);
}

TEST(TagChunk, OtherVersionsAndMalformedChunksLeaveNothingTagged) {
    std::vector<std::string> lines;
    // A lambda without captures cannot reach a local variable, so this static pointer leads it to
    // the vector of this test.
    static std::vector<std::string>* captured = nullptr;
    captured = &lines;
    Console_SetCapture([](const char* text) { captured->emplace_back(text); });
    TagsRecord tags;
    tags.version = 2;
    tags.tags = {"a"};
    tags.assets = {{AssetKey_Make(0, ASSET_SPRITE), {"a"}}};
    GameDataBuilder other;
    WriteTags(other, tags);
    Image image = Build(other, DataTag("TAGS"));
    // An unknown version is reported on the console and its content passed over, but it does not
    // count as a failed load.
    EXPECT_TRUE(LoadTags(image));
    EXPECT_EQ(lines, std::vector<std::string>{"unknown TAGS_VERSION:2 expected:1\n"});
    EXPECT_EQ(TagManager_AssetCount(), 0);

    // An entry offset past the file's end: an error naming the chunk and the offset, nothing kept.
    tags.version = 1;
    GameDataBuilder good;
    WriteTags(good, tags);
    image = Build(good, DataTag("TAGS"));
    const size_t entryOffset = image.chunk.payloadOffset + 16;  // version, 1 tag, its text, count
    // Byte 3 is the top byte of the little-endian 32-bit offset, so the value becomes at least
    // 0x7F000000, about 2.1 billion, far beyond this small file.
    image.bytes[entryOffset + 3] = 0x7F;
    lines.clear();
    // A malformed tags chunk still returns true, unlike the language loader below, which refuses
    // with false; the console line is what reports it.
    EXPECT_TRUE(LoadTags(image));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(DataTag("TAGS")), std::string::npos) << lines[0];
    EXPECT_EQ(TagManager_AssetCount(), 0);
    // The capture has to end before lines goes out of scope, or the next console text would be
    // written through a dangling pointer.
    Console_SetCapture(nullptr);
    TagManager_FreeAll();
}

TEST(LanguageChunk, LanguagesRoundTripThroughTheLoader) {
    LanguagesRecord source;
    // Absent texts appear in three places: an entry name, a region and a translation. They must
    // come back as null pointers and not as empty strings.
    source.entries = {"title", std::nullopt};
    source.languages = {{"English", "GB", {"Vosk", "Quit"}}, {"Deutsch", std::nullopt, {std::nullopt, "Ende"}}};
    GameDataBuilder builder;
    WriteLanguages(builder, source);
    Image image = Build(builder, DataTag("LANG"));
    ASSERT_TRUE(LoadLanguages(image));
    EXPECT_EQ(Language_Count(), 2);
    EXPECT_EQ(Language_EntryCount(), 2);
    // The first language is the current one after a load; with no languages the index is -1, as
    // checked further down.
    EXPECT_EQ(Language_Current(), 0);
    EXPECT_STREQ(Language_EntryName(0), "title");
    EXPECT_EQ(Language_EntryName(1), nullptr);
    EXPECT_STREQ(Language_Get(0)->name, "English");
    EXPECT_STREQ(Language_Get(0)->texts[1], "Quit");
    EXPECT_EQ(Language_Get(1)->region, nullptr);
    EXPECT_EQ(Language_Get(1)->texts[0], nullptr);
    EXPECT_STREQ(Language_Get(1)->texts[1], "Ende");

    // Languages without entries (or entries without languages) keep nothing.
    for (const LanguagesRecord& empty :
         {LanguagesRecord{{}, {{"English", "GB", {}}}}, LanguagesRecord{{"title"}, {}}}) {
        GameDataBuilder b;
        WriteLanguages(b, empty);
        Image i = Build(b, DataTag("LANG"));
        // Nothing is freed between the loads, so this also shows that a load replaces the
        // languages of the one before: the count goes from 2 to 0.
        ASSERT_TRUE(LoadLanguages(i));
        EXPECT_EQ(Language_Count(), 0);
        EXPECT_EQ(Language_EntryCount(), 0);
        EXPECT_EQ(Language_Current(), -1);
    }
    LANG_FreeAll();
}

TEST(LanguageChunk, CountsBeyondTheChunkAreRefused) {
    LanguagesRecord source;
    source.entries = {"title"};
    source.languages = {{"English", "GB", {"Vosk"}}};
    GameDataBuilder builder;
    WriteLanguages(builder, source);
    Image image = Build(builder, DataTag("LANG"));
    // A language count of 0x40000000: its records would lie far past the chunk.
    image.bytes[image.chunk.payloadOffset + 7] = 0x40;
    // Byte 7 is the top byte of the 32-bit count at offset 4, so one changed byte takes it above a
    // billion. The refused load leaves no languages behind.
    EXPECT_FALSE(LoadLanguages(image));
    EXPECT_EQ(Language_Count(), 0);
    // A text reference past the file's end.
    Image again = Build(builder, DataTag("LANG"));
    // Offset 12 comes after three 32-bit words, and byte 3 of the word there is its top one, which
    // pushes the reference to 0x7F000000 or more.
    again.bytes[again.chunk.payloadOffset + 12 + 3] = 0x7F;
    EXPECT_FALSE(LoadLanguages(again));
    EXPECT_EQ(Language_Current(), -1);
    LANG_FreeAll();
}

}  // namespace

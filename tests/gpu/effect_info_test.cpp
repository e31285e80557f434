// Effect descriptions: the JSON text's fields and parameter rules, default descriptions made from a
// name, and the FEDS chunk written by the builder read back, with malformed chunks refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/console.h"
#include "datafile/game_data_container.h"
#include "game_data_builder.h"
#include "gfx/effect_info.h"
#include "records.h"
#include "shader_records.h"

using namespace gamedata;

namespace {

// Collects console output in a string for each test and frees the global effect descriptions
// afterwards, so one test's names are not found by the next.
class EffectInfos : public testing::Test {
protected:
    void SetUp() override {
        g_log = &log;
        // The callback captures nothing, so it reaches the running test's string through the
        // static pointer, which has to be set first.
        Console_SetCapture([](const char* text) { *g_log += text; });
    }
    void TearDown() override {
        Effects_FreeInfos();
        // The capture goes before the pointer is cleared; a line printed in between would
        // otherwise go through null.
        Console_SetCapture(nullptr);
        g_log = nullptr;
    }
    // The FEDS payload of a builder-made file and the whole image.
    bool Load(const std::vector<EffectDefinitionRecord>& effects, std::vector<uint8_t>* image, uint32_t* payload,
              uint32_t* size) {
        // The file holds just a header and the effect definitions. The position is returned as an
        // offset into the image, not a pointer, so the caller can copy the image, damage the copy
        // and use the same offset there. When no FEDS chunk is found, the offset and size are left
        // untouched.
        GameDataBuilder builder;
        WriteHeader(builder, HeaderRecord{});
        WriteEffectDefinitions(builder, effects);
        std::string error;
        EXPECT_TRUE(builder.Build(image, &error)) << error;
        GameDataImage view(image->data(), image->size());
        std::vector<DataChunk> chunks;
        EXPECT_TRUE(view.WalkChunks(&chunks, &error));
        for (const DataChunk& c : chunks) {
            if (c.tag == DataTag("FEDS")) {
                *payload = c.payloadOffset;
                *size = c.size;
                return true;
            }
        }
        return false;
    }
    static std::string* g_log;
    std::string log;
};
std::string* EffectInfos::g_log = nullptr;

// Of the six parameters four survive: the plain string is not an object, and 100000 * 100000
// values is beyond a 32-bit count. Dropping them does not make the parse fail.
TEST_F(EffectInfos, DescriptionsReadTheirFieldsAndSkipMalformedParameters) {
    EffectInfo info;
    ASSERT_TRUE(EffectInfo_Parse(R"({"name": "fx_glow", "displayname": "Glow", "type": "filter", "parameters": [
        {"name": "g_Size", "type": "float", "elements": 1, "default": 0.1},
        {"name": "g_Tint", "type": "float", "elements": 4, "defaults": [1, 0.5]},
        {"name": "g_On", "type": "bool", "elements": 1, "arraysize": 2, "default": [true, false]},
        {"name": "g_Noise", "type": "sampler", "elements": 1, "default": "spr_noise", "options": "filter|repeat"},
        "not an object",
        {"name": "g_Huge", "type": "float", "elements": 100000, "arraysize": 100000}]})",
                                 &info));
    EXPECT_EQ(info.name, "fx_glow");
    EXPECT_EQ(info.displayName, "Glow");
    EXPECT_EQ(info.type, kEffectTypeFilter);
    // A filter's target is its name with "_shader" added, while an effect's target is the bare
    // name, as the rain case below shows.
    EXPECT_EQ(info.targetName, "fx_glow_shader");
    ASSERT_EQ(info.parameters.size(), 4u);
    // A float default is narrowed to float precision, so it equals double(0.1f) and not 0.1.
    EXPECT_EQ(info.parameters[0].defaults.numbers, std::vector<double>{double(0.1f)});
    // Fewer defaults than values: the rest are zero.
    EXPECT_EQ(info.parameters[1].defaults.numbers, (std::vector<double>{1, 0.5, 0, 0}));
    // The value count is elements times array size, here 1 * 2 = 2, and booleans are stored as the
    // numbers 1 and 0.
    EXPECT_EQ(info.parameters[2].ValueCount(), 2);
    EXPECT_EQ(info.parameters[2].defaults.numbers, (std::vector<double>{1, 0}));
    EXPECT_EQ(info.parameters[3].kind, kEffectParamSampler);
    // A sampler's default stays text, a sprite name, and goes into the texts list instead of the
    // numbers.
    EXPECT_EQ(info.parameters[3].defaults.texts, std::vector<std::string>{"spr_noise"});
    EXPECT_TRUE(info.parameters[3].repeat && info.parameters[3].filter);
    EXPECT_NE(log.find("Malformed parameter in filter/effect fx_glow\n"), std::string::npos);

    ASSERT_TRUE(EffectInfo_Parse(R"({"name": "effect_rain", "type": "effect"})", &info));
    EXPECT_EQ(info.type, kEffectTypeEffect);
    EXPECT_EQ(info.targetName, "effect_rain");
    // No "type": type 0. Not an object: an empty description. Not JSON: refused.
    ASSERT_TRUE(EffectInfo_Parse(R"({"name": "fx_plain"})", &info));
    EXPECT_EQ(info.type, kEffectTypeOther);
    // The same info still holds "fx_plain" from the parse before, so the empty name below also
    // proves that a parse clears what was there.
    ASSERT_TRUE(EffectInfo_Parse("[1, 2]", &info));
    EXPECT_TRUE(info.name.empty() && info.parameters.empty());
    EXPECT_FALSE(EffectInfo_Parse("{\"name\": ", &info));
}

// The prefix of the name decides the type: "_filter_" gives a filter with a shader target,
// "_effect_" an effect with its own name as target.
TEST_F(EffectInfos, NamesWithoutADescriptionGetADefaultOne) {
    const EffectInfo* blur = Effects_GetInfo("_filter_blur");
    EXPECT_EQ(blur->type, kEffectTypeFilter);
    EXPECT_EQ(blur->targetName, "_filter_blur_shader");
    EXPECT_TRUE(blur->parameters.empty());
    const EffectInfo* rain = Effects_GetInfo("_effect_rain");
    EXPECT_EQ(rain->type, kEffectTypeEffect);
    EXPECT_EQ(rain->targetName, "_effect_rain");
    // Another description was added in between, so the table must keep its entries at fixed
    // addresses as it grows; callers hold on to these pointers.
    EXPECT_EQ(Effects_GetInfo("_filter_blur"), blur);  // made once, then found
}

TEST_F(EffectInfos, TheBuildersChunkReadsBackAndBadChunksAreRefused) {
    std::vector<uint8_t> image;
    uint32_t payload = 0, size = 0;
    ASSERT_TRUE(Load({{"fx_wave", R"({"name": "fx_wave", "type": "filter", "parameters": [
                                      {"name": "g_Amount", "type": "int", "elements": 1, "default": 3.7}]})"},
                      {"effect_snow", R"({"name": "effect_snow", "type": "effect"})"}},
                     &image, &payload, &size));
    // The loader gets the whole image besides the chunk, because the entry offsets inside the
    // chunk count from the start of the file.
    ASSERT_TRUE(EffectDefs_Load(image.data() + payload, size, image.data(), image.size())) << log;
    const EffectInfo* wave = Effects_GetInfo("fx_wave");
    ASSERT_EQ(wave->parameters.size(), 1u);
    // An int parameter drops the fraction of its default: 3.7 becomes 3.
    EXPECT_EQ(wave->parameters[0].defaults.numbers, std::vector<double>{3});
    EXPECT_EQ(Effects_GetInfo("effect_snow")->type, kEffectTypeEffect);

    // An entry offset outside the file, a count the chunk cannot hold, a text that is not JSON.
    std::vector<uint8_t> bad = image;
    // The first entry's offset lies 8 bytes into the payload, little-endian, so these bytes make
    // it 0x7FFFFFFF, far past the end of the image.
    bad[payload + 8] = 0xFF, bad[payload + 9] = 0xFF, bad[payload + 10] = 0xFF, bad[payload + 11] = 0x7F;
    EXPECT_FALSE(EffectDefs_Load(bad.data() + payload, size, bad.data(), bad.size()));
    // Copied afresh so that only one field is wrong at a time. The count lies at byte 4, and its
    // low byte turns 2 entries into 255.
    bad = image;
    bad[payload + 4] = 0xFF;
    EXPECT_FALSE(EffectDefs_Load(bad.data() + payload, size, bad.data(), bad.size()));
    // Four bytes end just where the count begins, so a chunk of that size cannot even be counted.
    EXPECT_FALSE(EffectDefs_Load(image.data() + payload, 4, image.data(), image.size()));
    // Load rebuilds the image and updates the offset and size with it; the earlier values no
    // longer apply.
    ASSERT_TRUE(Load({{"fx_bad", "{\"name\": "}}, &image, &payload, &size));
    EXPECT_FALSE(EffectDefs_Load(image.data() + payload, size, image.data(), image.size()));
    // The log also holds whatever the earlier refusals printed, so it is searched and not compared
    // whole.
    EXPECT_NE(log.find("FEDS: the description of \"fx_bad\" (entry 0) is not JSON"), std::string::npos);
}

}  // namespace

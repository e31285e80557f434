// The layer group of built-ins: its registration list, and the layer, background and sprite element
// built-ins called as compiled code calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/argument_coercion.h"
#include "core/builtin_registry.h"
#include "objects/objects_test_support.h"
#include "rooms/rooms_entry.h"

namespace {

TEST(LayerRegistration, RegistersTheWholeListInOrderWithItsCounts) {
    Builtin_FreeAll();
    Layer_RegisterFunctions();
    ASSERT_EQ(Builtin_Count(), 184);
    struct Case {
        int32_t index;
        const char* name;
        int32_t count;
    };
    const Case cases[] = {
        {0, "layer_get_id", 1},
        {37, "layer_get_forced_depth", 0},
        {38, "layer_background_get_id", 1},
        {65, "layer_sprite_get_id", 2},
        {67, "layer_sprite_create", 4},
        {89, "instance_activate_layer", 1},
        {93, "layer_tilemap_create", 6},
        {100, "tileset_get_texture", 1},
        {109, "tilemap_set_width", 1},  // takes two, registered with one
        {135, "layer_tile_exists", 2},
        {136, "layer_tile_create", 8},
        {156, "layer_instance_get_instance", 1},
        {157, "layer_sequence_create", 4},
        {183, "sequence_instance_exists", 1},
    };
    for (const Case& c : cases) {
        BuiltinFunctionEntry* entry = nullptr;
        int32_t count = -2;
        Builtin_GetInfo(c.index, &entry, nullptr, &count);
        ASSERT_NE(entry, nullptr) << c.index;
        EXPECT_STREQ(entry->name, c.name) << c.index;
        EXPECT_EQ(count, c.count) << c.name;
    }
    // Every name once, and the two background-sprite names on one native.
    std::vector<std::string> names;
    for (int32_t i = 0; i < Builtin_Count(); ++i) names.push_back(Builtin_EntryAt(i).name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    int32_t change = -1, sprite = -1;
    ASSERT_TRUE(Builtin_FindId("layer_background_change", &change));
    ASSERT_TRUE(Builtin_FindId("layer_background_sprite", &sprite));
    EXPECT_EQ(change, sprite + 1);
    EXPECT_EQ(Builtin_EntryAt(change).function, Builtin_EntryAt(sprite).function);
    Builtin_FreeAll();
}

}  // namespace

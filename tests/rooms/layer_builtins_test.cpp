// The layer group of built-ins: its registration list, and the layer, background and sprite element
// built-ins called as compiled code calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "objects/objects_test_support.h"
#include "rooms/layer_operations.h"
#include "rooms/layer_services.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "rooms/room_draw.h"
#include "rooms/room_variables.h"
#include "rooms/rooms_entry.h"

namespace {

// Layers, their elements and the instances on them are driven through the registered functions,
// and the room's own lists, maps and counts are checked afterwards. The registration test reads
// just the registry; the others share a fixture whose Run sets the current built-in name around a
// call, with R and Reals turning the result into numbers and releasing it. Error text lands in
// s_errors and console text in s_console, and both are matched exactly. Tests that change the
// lists in the middle of a walk do so from s_onRun, a callback run for object events, which gets
// its ids from static locals.
TEST(LayerRegistration, RegistersTheWholeListInOrderWithItsCounts) {
    Builtin_FreeAll();
    Layer_RegisterFunctions();
    // The registry was emptied first, so ids run from 0 to 183 and the indices below are absolute.
    ASSERT_EQ(Builtin_Count(), 184);
    struct Case {
        int32_t index;
        const char* name;
        int32_t count;
    };
    // Spot checks along the list: an entry added, dropped or moved shifts the ones behind it and
    // shows up at the next spot. The count is the registered one, which need not be what the
    // function accepts.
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
        // -2 is none of the counts above, so an output that was never written fails the
        // comparison.
        int32_t count = -2;
        Builtin_GetInfo(c.index, &entry, nullptr, &count);
        ASSERT_NE(entry, nullptr) << c.index;
        EXPECT_STREQ(entry->name, c.name) << c.index;
        EXPECT_EQ(count, c.count) << c.name;
    }
    // Every name once, and the two background-sprite names on one native.
    std::vector<std::string> names;
    for (int32_t i = 0; i < Builtin_Count(); ++i) names.push_back(Builtin_EntryAt(i).name);
    // Sorting brings equal names side by side, where adjacent_find can see them.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    int32_t change = -1, sprite = -1;
    ASSERT_TRUE(Builtin_FindId("layer_background_change", &change));
    ASSERT_TRUE(Builtin_FindId("layer_background_sprite", &sprite));
    // The two names sit next to each other in the list and share one function, so that function
    // can tell them apart only by the current name.
    EXPECT_EQ(change, sprite + 1);
    EXPECT_EQ(Builtin_EntryAt(change).function, Builtin_EntryAt(sprite).function);
    Builtin_FreeAll();
}

class LayerBuiltins : public InstanceFixture {
protected:
    void SetUp() override {
        InstanceFixture::SetUp();
        // The setting is global, so the old value is read before it is switched on and goes back
        // in TearDown.
        m_format2 = Room_GameFormat2();
        Room_SetGameFormat2(true);
        Layer_ResetManager();
        Layer_InitPools();
        Layer_RegisterFunctions();
        Console_SetCapture(&Capture);
        Console_EnableDebugConsole(true);
        // The string is static and would still hold the text of an earlier test.
        s_console.clear();
        Define(3);
        // Object 2 becomes a child of object 1. The instance tests rely on it: an instance of 2
        // counts as one of 1 and inherits its events. Parents are set before Link.
        SetParent(2, 1);
        Link();
    }
    void TearDown() override {
        Console_SetCapture(nullptr);
        Console_EnableDebugConsole(false);
        // The forced depth is global, and the depth test ends with it switched on, so it is
        // switched off here for the tests that follow.
        Layer_ForceDrawDepth(false, 0);
        // The layers go while the room still exists, before the base fixture is torn down.
        Room_FreeLayers(room);
        Room_SetGameFormat2(m_format2);
        InstanceFixture::TearDown();
    }
    static void Capture(const char* text) { s_console += text; }

    // Calls the built-in under its name, as compiled code does.
    static RValue Run(const char* name, std::vector<RValue> args) {
        // Messages carry the current name, such as layer_background_change() for a function that
        // has two. The outer name is put back afterwards because calls nest: an event callback
        // runs built-ins while another one is still at work.
        const char* outer = Builtin_SetCurrentName(name);
        RValue result = Call(name, nullptr, std::move(args));
        Builtin_SetCurrentName(outer);
        return result;
    }
    static double R(const char* name, std::vector<RValue> args) {
        RValue v = Run(name, std::move(args));
        const double real = RValue_GetReal(v);
        RValue_ReleaseIfCounted(v);
        return real;
    }
    static RValue Text(const char* text) {
        RValue v;
        RValue_FromText(v, text);
        return v;
    }
    static std::vector<double> Reals(RValue v) {
        std::vector<double> out;
        // A result that is no array gives an empty vector, which stays distinct from the [-1] that
        // some built-ins answer. The value is released here, so the caller must not use it again.
        if (RValue_Kind(v) == VALUE_ARRAY) {
            for (int32_t i = 0; i < v.array->Length(); ++i) out.push_back(v.array->ElementAt(i)->real);
        }
        RValue_ReleaseIfCounted(v);
        return out;
    }
    CInstance* OnLayer(CRoomLayer* layer, int32_t object) {
        // Creating through the room gives the instance an element on the layer, which tests look
        // up in instanceMap by the instance's id. New ones go to the front of the layer.
        CInstance* made = room->CreateInstanceOnLayer(0, 0, layer, object);
        m_made.push_back(made);
        return made;
    }

    static inline std::string s_console;
    bool m_format2 = true;
};

TEST_F(LayerBuiltins, CreatingFindingAndListingLayers) {
    const double a = R("layer_create", {Num(100)});
    const double b = R("layer_create", {Num(100)});
    EXPECT_EQ(b, a + 1);
    // A layer created without a name gets one made from its id in lower-case hex: id 26 would be
    // _layer_1a.
    char expected[16];
    std::snprintf(expected, sizeof expected, "_layer_%x", unsigned(a));
    EXPECT_STREQ(Layer_Find(room, int32_t(a))->name, expected);
    const double c = R("layer_create", {Num(50), Text("battlefield")});
    std::vector<int32_t> order;
    for (CRoomLayer* l = room->layers.first; l != nullptr; l = l->next) order.push_back(l->id);
    // The list runs from the smallest depth to the largest, and layers of equal depth keep the
    // order of creation: 50 comes before the two at 100, and a before b.
    EXPECT_EQ(order, (std::vector<int32_t>{int32_t(c), int32_t(a), int32_t(b)}));

    // Names match without regard to case; a number is a name, never an id.
    EXPECT_EQ(R("layer_get_id", {Text("Battlefield")}), c);
    // The number is turned into a name, and no layer is called by the digits of c, although c is a
    // valid id.
    EXPECT_EQ(R("layer_get_id", {Num(c)}), -1);
    const double five = R("layer_create", {Num(7), Text("5")});
    // Here a layer is really named 5, so the number finds it by that name, whatever its id is.
    EXPECT_EQ(R("layer_get_id", {Num(5)}), five);
    EXPECT_EQ(R("layer_exists", {Text("nothing")}), 0);
    EXPECT_EQ(R("layer_exists", {Text("BATTLEFIELD")}), 1);

    // Managed layers are never listed; a depth held only by one gives [-1].
    Layer_CreateManaged(room, 100);
    Layer_CreateManaged(room, 300);
    // One managed layer shares depth 100 with a and b and is left out; the other is alone at 300,
    // where nothing is left to list.
    EXPECT_EQ(Reals(Run("layer_get_id_at_depth", {Num(100)})), (std::vector<double>{a, b}));
    EXPECT_EQ(Reals(Run("layer_get_id_at_depth", {Num(300)})), (std::vector<double>{-1}));
    // In list order, by depth: 7, 50, 100, 100.
    EXPECT_EQ(Reals(Run("layer_get_all", {})), (std::vector<double>{five, c, a, b}));
    RValue name = Run("layer_get_name", {Num(c)});
    ASSERT_EQ(RValue_Kind(name), VALUE_STRING);
    // The text belongs to the result, so it is compared before the release.
    EXPECT_STREQ(name.str->text, "battlefield");
    RValue_ReleaseIfCounted(name);
    EXPECT_TRUE(s_errors.empty());

    // A target room that names no room leaves the built-ins on the current room.
    Run("layer_set_target_room", {Num(999)});
    // The number is stored and answered as given, though it names no room; it is when a layer is
    // looked up that the current room steps in.
    EXPECT_EQ(R("layer_get_target_room", {}), 999);
    EXPECT_EQ(R("layer_get_id", {Text("battlefield")}), c);
    Run("layer_reset_target_room", {});
    EXPECT_EQ(R("layer_get_target_room", {}), -1);

    // Without any room: -1 and [-1].
    Room_SetCurrent(nullptr);
    // The two differ in form: the list of layers becomes a plain -1, while the lookup by depth
    // still answers an array, with -1 as its one element.
    EXPECT_EQ(R("layer_get_all", {}), -1);
    EXPECT_EQ(Reals(Run("layer_get_id_at_depth", {Num(100)})), (std::vector<double>{-1}));
    Room_SetCurrent(room);
}

TEST_F(LayerBuiltins, DepthOffsetsScriptsAndForcedDepth) {
    CRoomLayer* layer = Layer_Create(room, 10, "stage");
    CRoomLayer* other = Layer_Create(room, 20, "far");
    CInstance* on = OnLayer(layer, 0);
    R("layer_depth", {Text("stage"), Num(30)});
    // Going from 10 to 30 passes the other layer at 20, so the layer moves to the end of the list.
    // The instance on it takes over the new depth.
    EXPECT_EQ(room->layers.last, layer);
    EXPECT_EQ(on->depth, 30.0f);
    // The move is recorded once for the layer. ClearDepthChanges at the end of the test drops the
    // record so that it does not reach later tests.
    EXPECT_EQ(Layer_DepthChangeCount(), 1);
    R("layer_depth", {Num(layer->id), Num(30)});  // same depth: nothing
    EXPECT_EQ(room->layers.first, other);

    for (const char* field : {"x", "y", "hspeed", "vspeed"}) {
        const std::string set = std::string("layer_") + field, get = std::string("layer_get_") + field;
        // The setters answer -1 even when they succeed, so the getter on the next line is the real
        // check. It finds the layer by name, again without regard to case.
        EXPECT_EQ(R(set.c_str(), {Num(layer->id), Num(2.5)}), -1) << field;
        EXPECT_EQ(R(get.c_str(), {Text("STAGE")}), 2.5) << field;
        EXPECT_EQ(R(get.c_str(), {Num(12345)}), 0) << field;
    }
    R("layer_script_begin", {Num(layer->id), Num(3)});
    EXPECT_EQ(R("layer_get_script_begin", {Num(layer->id)}), 3);
    // Setting the begin script leaves the end script at its preset. A text is refused as a script
    // reference with an error.
    EXPECT_EQ(R("layer_get_script_end", {Num(layer->id)}), -1);
    R("layer_script_end", {Num(layer->id), Text("scr")});
    EXPECT_EQ(s_errors, (std::vector<std::string>{"layer_script_end :: invalid script reference"}));
    s_errors.clear();

    R("layer_force_draw_depth", {Num(1), Num(20000)});
    EXPECT_EQ(R("layer_is_draw_depth_forced", {}), 1);
    // The depth is clamped to the range -16000 to 16000: 20000 becomes 16000, and -20000 further
    // down becomes -16000.
    EXPECT_EQ(R("layer_get_forced_depth", {}), 16000);
    R("layer_force_draw_depth", {Num(1), Num(-20000)});
    EXPECT_EQ(R("layer_get_forced_depth", {}), -16000);
    Layer_ClearDepthChanges();
}

// What each built-in answers for a layer or element that does not exist, and for a wrong count.
TEST_F(LayerBuiltins, MissingLayersAndElementsAndWrongCountsAnswerTheirPresets) {
    struct Case {
        const char* name;
        std::vector<double> args;
        double result;
        const char* error;
        const char* console;
    };
    // No layer, element or instance may ever get the id 9999, or these rows test nothing. Presets
    // differ by member: scales answer 1, most other numbers 0 or -1, and a missing instance -4.
    // Texts are matched to the byte, with their quotes and line ends, and a row says by its column
    // whether the message is an error or a console line.
    const Case cases[] = {
        {"layer_get_depth", {9999}, -1, "", "layer_get_depth() - layer not found in current room\n"},
        {"layer_destroy", {9999}, -1, "", "layer_destroy() - layer not found in current room\n"},
        {"layer_exists", {9999}, 0, "", ""},
        {"layer_get_id", {9999}, -1, "", ""},
        {"layer_depth", {9999, 3}, -1, "", "layer_depth() - can't find specified layer\n"},
        {"layer_depth", {9999}, -1, "layer_depth() - wrong number of parameters", ""},
        {"layer_get_name", {9999}, -1, "", ""},
        {"layer_get_name", {}, -1, "layer_get_name() - takes a layer name or ID", ""},
        {"layer_get_all", {1}, -1, "layer_get_all() - doesn't take any arguments", ""},
        {"layer_get_all_elements", {9999}, -1, "", "layer_get_all_elements() - can't find specified layer\n"},
        {"layer_get_all_elements", {}, -1, "layer_get_all_elements() - takes one argument", ""},
        {"layer_set_visible", {9999, 1}, -1, "", "layer_set_visible() - could not find specified layer in current room\n"},
        {"layer_get_visible", {9999}, 0, "", "layer_get_visible() - could not find specified layer in current room\n"},
        {"layer_x", {9999, 4}, -1, "", ""},
        {"layer_get_vspeed", {9999}, 0, "", ""},
        {"layer_script_begin", {9999, 2}, -1, "", ""},
        {"layer_get_script_end", {9999}, -1, "", ""},
        {"layer_shader", {9999, 2}, -1, "", ""},
        {"layer_get_shader", {9999}, -1, "", ""},
        {"layer_exists", {}, 0, "layer_exists() - wrong number of arguments", ""},
        {"layer_create", {}, -1, "layer_create() - must have at least 1 argument", ""},
        {"layer_get_element_layer", {9999}, -1, "", "layer_get_element_layer() - can't find specified element\n"},
        {"layer_get_element_layer", {}, -1, "layer_get_element_layer() - takes a single parameter", ""},
        {"layer_get_element_type", {9999}, -1, "", "layer_get_element_type() - can't find specified element\n"},
        {"layer_element_move", {9999, 1}, -1, "", "layer_element_move() - can't find specified element\n"},
        {"layer_element_move", {1}, -1, "layer_element_move() - takes two parameters", ""},
        {"layer_add_instance", {9999, 100001}, -1, "layer_add_instance() - could not find specified layer in current room", ""},
        {"layer_has_instance", {9999, 0}, 0, "", "layer_has_instance() - could not find specified layer in current room\n"},
        {"layer_destroy_instances", {9999}, -1, "", "layer_destroy_instances() - can't find specified layer\n"},
        {"layer_destroy_instances", {}, -1, "layer_destroy_instances() - takes one argument", ""},
        {"layer_instance_get_instance", {9999}, -4, "", ""},
        {"instance_activate_layer", {9999}, 0, "", ""},
        {"instance_deactivate_layer", {9999}, 0, "", ""},
        {"layer_force_draw_depth", {1}, 0, "layer_force_draw_depth() - takes two parameters", ""},
        // background members
        {"layer_background_get_id", {9999}, -1, "", ""},
        {"layer_background_exists", {9999, 0}, 0, "", ""},
        {"layer_background_create", {9999, 0}, -1, "layer_background_create() - could not find specified layer in current room", ""},
        {"layer_background_destroy", {9999}, -1, "", ""},
        {"layer_background_visible", {9999, 1}, -1, "", ""},
        {"layer_background_get_visible", {9999}, 1, "", ""},
        {"layer_background_get_sprite", {9999}, -1, "", ""},
        {"layer_background_get_htiled", {9999}, 0, "", ""},
        {"layer_background_get_vtiled", {9999}, 0, "", ""},
        {"layer_background_get_xscale", {9999}, 1, "", ""},
        {"layer_background_get_yscale", {9999}, 1, "", ""},
        {"layer_background_get_stretch", {9999}, 0, "", ""},
        {"layer_background_get_blend", {9999}, 0, "", ""},
        {"layer_background_get_alpha", {9999}, 0, "", ""},
        {"layer_background_get_index", {9999}, -1, "", ""},
        {"layer_background_get_speed", {9999}, 0, "", ""},
        {"layer_background_get_speed", {}, -1, "layer_background_get_speed() - wrong number of arguments", ""},
        {"layer_background_change", {1}, -1, "layer_background_change() - wrong number of arguments", ""},
        // sprite members
        {"layer_sprite_get_id", {9999, 0}, -1, "", ""},
        {"layer_sprite_exists", {9999, 0}, 0, "", ""},
        {"layer_sprite_create", {9999, 0, 0, 0}, -1, "layer_sprite_create() - could not find specified layer in current room\n", ""},
        {"layer_sprite_index", {9999, 2}, 0, "", ""},
        {"layer_sprite_angle", {9999, 2}, -1, "", ""},
        {"layer_sprite_get_sprite", {9999}, -1, "", ""},
        {"layer_sprite_get_index", {9999}, -1, "", ""},
        {"layer_sprite_get_speed", {9999}, 0, "", ""},
        {"layer_sprite_get_xscale", {9999}, 1, "", ""},
        {"layer_sprite_get_yscale", {9999}, 1, "", ""},
        {"layer_sprite_get_angle", {9999}, 0, "", ""},
        {"layer_sprite_get_blend", {9999}, 0, "", ""},
        {"layer_sprite_get_alpha", {9999}, 0, "", ""},
        {"layer_sprite_get_x", {9999}, 0, "", ""},
        {"layer_sprite_get_y", {9999}, 0, "", ""},
        {"layer_sprite_get_y", {1, 2}, -1, "layer_sprite_get_y() - wrong number of arguments", ""},
        // legacy tile members
        {"layer_tile_create", {9999, 0, 0, 0, 0, 0, 1, 1}, -1, "",
         "layer_tile_create() - could not find specified layer in current room\n"},
        {"layer_tile_create", {1}, -1, "layer_tile_create() - wrong number of arguments", ""},
        {"layer_tile_destroy", {}, -1, "layer_tile_destroy() - wrong number of arguments", ""},
        {"layer_tile_region", {1, 2}, -1, "layer_tile_region() - wrong number of arguments", ""},
        {"layer_tile_get_region", {}, -1, "layer_tile_get_region() - wrong number of arguments", ""},
        {"layer_tile_alpha", {1}, -1, "\"layer_tile_alpha\"() - wrong number of arguments", ""},
        {"layer_tile_get_visible", {}, -1, "\"layer_tile_get_visible\"() - wrong number of arguments", ""},
        {"layer_tile_exists", {}, 0, "layer_tile_exists() - takes one or two parameters", ""},
        {"layer_tile_exists", {1, 2, 3}, 0, "layer_tile_exists() - takes one or two parameters", ""},
        {"layer_tile_get_blend", {9999}, 0, "", ""},
        {"layer_tile_get_alpha", {9999}, 0, "", ""},
        {"layer_tile_get_visible", {9999}, 0, "", ""},
        {"layer_tile_get_yscale", {9999}, 1, "", ""},
        {"layer_tile_get_region", {9999}, -1, "", ""},
        {"layer_tile_blend", {9999, 3}, -1, "", ""},
    };
    for (const Case& c : cases) {
        // Both logs start empty for each row, since the checks below compare complete text.
        s_errors.clear();
        s_console.clear();
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Num(a));
        RValue result = Run(c.name, args);
        // The left side is a plain pointer; the std::string on the right makes this a comparison
        // of text, not of addresses.
        if (c.name == std::string("layer_force_draw_depth")) {
            EXPECT_EQ(RValue_Kind(result), VALUE_REAL) << c.name;  // the caller's preset, untouched
        } else {
            EXPECT_EQ(RValue_GetReal(result), c.result) << c.name;
        }
        RValue_ReleaseIfCounted(result);
        // Just the first error is compared. An empty text in the row demands that there was none.
        EXPECT_EQ(s_errors.empty() ? std::string() : s_errors[0], c.error) << c.name;
        EXPECT_EQ(s_console, c.console) << c.name;
    }

    // An element of another family counts as missing: a sprite element read as a background.
    CRoomLayer* layer = Layer_Create(room, 0, "assets");
    const double sprite = R("layer_sprite_create", {Num(layer->id), Num(1), Num(2), Num(-1)});
    // The id exists, but as a sprite, so these getters give the same presets as for 9999 above: 1,
    // -1 and 0. Type and layer are asked of any element and do answer.
    EXPECT_EQ(R("layer_background_get_visible", {Num(sprite)}), 1);
    EXPECT_EQ(R("layer_background_get_index", {Num(sprite)}), -1);
    EXPECT_EQ(R("layer_background_get_alpha", {Num(sprite)}), 0);
    EXPECT_EQ(R("layer_get_element_type", {Num(sprite)}), kElementSprite);
    EXPECT_EQ(R("layer_get_element_layer", {Num(sprite)}), layer->id);

    // Without a room at all.
    Room_SetCurrent(nullptr);
    // Cleared because the line is compared whole. Its wording differs from the one for a missing
    // element: the room is checked before the element is looked up.
    s_console.clear();
    EXPECT_EQ(R("layer_get_element_type", {Num(sprite)}), -1);
    EXPECT_EQ(s_console, "layer_get_element_type() - room is invalid\n");
    Room_SetCurrent(room);
}

TEST_F(LayerBuiltins, BackgroundAndSpriteElementsReadBackWhatTheyStore) {
    // Four frames make the wrapping of the image index visible in the cases below.
    const int32_t fourFrames = BoxSprite(8, 8, SpriteBox{0, 0, 7, 7}, 0, 0, kCollisionBox, 4);
    CRoomLayer* layer = Layer_Create(room, 0, "Sky");
    CRoomLayer* other = Layer_Create(room, 5, "Ground");
    const double bg = R("layer_background_create", {Text("sky"), Num(fourFrames)});
    // A new background has all 32 blend bits set. Read as an unsigned number that is 4294967295,
    // not -1.
    EXPECT_EQ(R("layer_background_get_blend", {Num(bg)}), 4294967295.0);
    EXPECT_EQ(R("layer_background_get_visible", {Num(bg)}), 1);
    EXPECT_EQ(R("layer_background_get_speed", {Num(bg)}), 1);
    EXPECT_EQ(R("layer_background_get_sprite", {Num(bg)}), fourFrames);
    R("layer_background_blend", {Num(bg), Num(255)});
    EXPECT_EQ(R("layer_background_get_blend", {Num(bg)}), 255);
    struct IndexCase {
        double given, stored;
    };
    // The index wraps around the sprite's 4 frames in both directions: 5.5 - 4 = 1.5 and -1 + 4 =
    // 3.
    for (const IndexCase& c : {IndexCase{5.5, 1.5}, IndexCase{-1, 3}}) {
        R("layer_background_index", {Num(bg), Num(c.given)});
        EXPECT_EQ(R("layer_background_get_index", {Num(bg)}), c.stored) << c.given;
    }
    R("layer_background_sprite", {Num(bg), Num(77)});  // no such sprite: unwrapped
    // Without a sprite there is no frame count to wrap by, so 5.5 is stored as given.
    R("layer_background_index", {Num(bg), Num(5.5)});
    EXPECT_EQ(R("layer_background_get_index", {Num(bg)}), 5.5);
    R("layer_background_change", {Num(bg), Num(fourFrames)});
    EXPECT_EQ(R("layer_background_get_sprite", {Num(bg)}), fourFrames);
    R("layer_background_htiled", {Num(bg), Num(1)});
    R("layer_background_stretch", {Num(bg), Num(1)});
    EXPECT_EQ(R("layer_background_get_htiled", {Num(bg)}), 1);
    EXPECT_EQ(R("layer_background_get_stretch", {Num(bg)}), 1);
    // The lookup goes by the element's name, which has to match that of its layer. The same call
    // finds the background further down, once the name has been set by hand.
    EXPECT_EQ(R("layer_background_get_id", {Num(layer->id)}), -1);  // made by script: no name
    EXPECT_EQ(R("layer_background_exists", {Num(layer->id), Num(bg)}), 1);

    const double spr = R("layer_sprite_create", {Num(other->id), Num(3), Num(4), Num(fourFrames)});
    EXPECT_EQ(R("layer_sprite_get_x", {Num(spr)}), 3);
    EXPECT_EQ(R("layer_sprite_get_y", {Num(spr)}), 4);
    EXPECT_EQ(R("layer_sprite_get_blend", {Num(spr)}), 4294967295.0);
    // This setter answers 0 where the angle setter answers -1, as the row in the table of presets
    // shows too.
    EXPECT_EQ(R("layer_sprite_index", {Num(spr), Num(7)}), 0);
    EXPECT_EQ(R("layer_sprite_get_index", {Num(spr)}), 7);  // a plain sprite is not wrapped
    R("layer_sprite_angle", {Num(spr), Num(45)});
    EXPECT_EQ(R("layer_sprite_get_angle", {Num(spr)}), 45);
    EXPECT_EQ(R("layer_sprite_exists", {Num(other->id), Num(spr)}), 1);
    EXPECT_EQ(R("layer_sprite_exists", {Num(layer->id), Num(spr)}), 0);
    // The background is on this layer, but it is no sprite: layer and family both have to match.
    EXPECT_EQ(R("layer_sprite_exists", {Num(layer->id), Num(bg)}), 0);

    // Elements built from room data carry their layer's name.
    Layer_FindElement(room, int32_t(bg), nullptr)->name = layer->name;
    EXPECT_EQ(R("layer_background_get_id", {Text("SKY")}), bg);
    Layer_FindElement(room, int32_t(spr), nullptr)->name = "tree";
    // Unlike the background lookup, this one takes the element's name as a second argument, and it
    // ignores case as well.
    EXPECT_EQ(R("layer_sprite_get_id", {Num(other->id), Text("Tree")}), spr);

    // Either destroyer removes any element of the id.
    R("layer_sprite_destroy", {Num(bg)});
    EXPECT_EQ(Layer_FindElement(room, int32_t(bg), nullptr), nullptr);
    // Removing the background by its id leaves the sprite on the other layer alone.
    EXPECT_EQ(Reals(Run("layer_get_all_elements", {Num(other->id)})), (std::vector<double>{spr}));
    EXPECT_TRUE(s_errors.empty());
}

// Putting an instance on a layer of a room that is not running moves its waiting element: the old
// one leaves the maps and the element cache before it goes back to its pool.
TEST_F(LayerBuiltins, AddingAnInstanceInAnotherRoomForgetsTheOldElement) {
    // A second room is added but never made current, so an instance put on its layers can only
    // wait there as an element.
    const int32_t index = Room_Add();
    CRoom* other = Room_Get(index);
    ASSERT_NE(other, nullptr);
    CRoomLayer* first = Layer_Create(other, 0, "first");
    CRoomLayer* second = Layer_Create(other, 10, "second");
    Run("layer_set_target_room", {Num(index)});
    // 123456 has no live instance; the element is filed under that number in instanceMap. The
    // answer is -1 on success as well, so the map is what gets checked.
    EXPECT_EQ(R("layer_add_instance", {Text("first"), Num(123456)}), -1);
    LayerElementInstance* old = other->layers.instanceMap.Get(123456, nullptr);
    ASSERT_NE(old, nullptr);
    // The id is copied now because the element goes back to its pool in the second call, and old
    // must not be read after that.
    const int32_t oldId = old->id;
    EXPECT_EQ(Layer_FindElement(other, oldId, nullptr), old);  // now the room's element cache
    EXPECT_EQ(R("layer_add_instance", {Text("second"), Num(123456)}), -1);
    // The lookup above left old in the room's element cache. If the second call did not clear it
    // there, this lookup would still return the released element.
    EXPECT_EQ(Layer_FindElement(other, oldId, nullptr), nullptr);
    EXPECT_EQ(first->elementCount, 0);
    LayerElementInstance* now = other->layers.instanceMap.Get(123456, nullptr);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->layer, second);
    // The new element may sit in the very same record as the old one, so the ids are compared, not
    // the addresses.
    EXPECT_NE(now->id, oldId);
    EXPECT_EQ(R("layer_get_element_layer", {Num(now->id)}), second->id);
    EXPECT_TRUE(s_errors.empty());
    // The target room is global and names the room that is about to go, so it is reset first. The
    // layers are freed while their room still exists.
    Run("layer_reset_target_room", {});
    Room_FreeLayers(other);
    Room_Free();
}

// The layer-wide instance walks: activation stops at the first instance already in the wanted
// state; destruction survives Destroy events that remove and reuse the elements around it.
TEST_F(LayerBuiltins, LayerWideActivationAndDestruction) {
    CRoomLayer* layer = Layer_Create(room, 0, "crowd");
    CInstance* a = OnLayer(layer, 1);
    CInstance* b = OnLayer(layer, 2);
    EXPECT_EQ(Run("layer_has_instance", {Num(layer->id), Num(1)}).real, 1);  // b's parent is 1
    // Neither instance is of object 0 or descends from it. The next call shows that the second
    // argument may also be the id of one instance.
    EXPECT_EQ(Run("layer_has_instance", {Num(layer->id), Num(0)}).real, 0);
    EXPECT_EQ(Run("layer_has_instance", {Num(layer->id), Num(a->id)}).real, 1);
    R("instance_deactivate_layer", {Num(layer->id)});
    EXPECT_NE(a->flags & INSTANCE_FLAG_DEACTIVATED, 0u);
    EXPECT_NE(b->flags & INSTANCE_FLAG_DEACTIVATED, 0u);
    // One entry for each of the two instances. Activating them again adds none, since both are in
    // the list already. The list is global and is therefore cleared below.
    EXPECT_EQ(ActivationChangeList().size(), 2u);
    R("instance_activate_layer", {Num(layer->id)});
    EXPECT_EQ(a->flags & INSTANCE_FLAG_DEACTIVATED, 0u);
    EXPECT_EQ(ActivationChangeList().size(), 2u);  // each once
    ActivationChangeList().clear();

    // The crowd layer holds a sprite, then a and b; elsewhere x, and y deactivated at the end.
    // a's Destroy event destroys the sprite and makes one on the other layer, which takes the
    // sprite's pooled record and lands right before y.
    CRoomLayer* elsewhere = Layer_Create(room, 5, "elsewhere");
    // Static, so that the event callback below can read them without capturing anything.
    static double s_sprite, s_elsewhere;
    s_sprite = R("layer_sprite_create", {Num(layer->id), Num(0), Num(0), Num(-1)});
    s_elsewhere = elsewhere->id;
    // The sprite was created after a and b. Taking each instance's element out and inserting it
    // again at the end gives the order sprite, a, b, without making a new element.
    for (CInstance* moved : {a, b}) {
        auto* e = room->layers.instanceMap.Get(moved->id, nullptr);
        Layer_UnlinkElement(layer, e);
        Layer_InsertElement(room, layer, e, true);
    }
    CInstance* x = OnLayer(elsewhere, 0);
    CInstance* y = OnLayer(elsewhere, 0);
    // New instances go to the front, so y would come before x. The flag is set first; the update
    // that follows then moves y's element to the end of its layer.
    y->SetDeactivated(true);
    Layer_UpdateInstanceActivation(room, y);
    // Instances of object 2 inherit this event from object 1, so it runs for a and again for b.
    Def(1)->AddEvent(EVENT_DESTROY, 0, 71);
    // The lists were built before the event was added, so they are dropped and built again.
    ObjectLists_Free();
    Build();
    s_onRun = [](CEvent* event, CInstance*, CInstance*) {
        // The callback sees other events too; 71 is the code index given to the Destroy event
        // above.
        if (event->codeIndex != 71) return;
        // The first run removes the sprite. In the second it is already gone, and the call does
        // nothing.
        R("layer_sprite_destroy", {Num(s_sprite)});
        R("layer_sprite_create", {Num(s_elsewhere), Num(0), Num(0), Num(-1)});
    };
    R("layer_destroy_instances", {Text("crowd")});
    EXPECT_NE(a->flags & INSTANCE_FLAG_DESTROYED, 0u);
    EXPECT_NE(b->flags & INSTANCE_FLAG_DESTROYED, 0u);
    EXPECT_EQ(layer->elementCount, 0);
    // x and y must still be on their layer. A walk that went on from a reused record would cross
    // over to this layer and reach y.
    EXPECT_EQ(x->layer, elsewhere->id);
    EXPECT_EQ(y->layer, elsewhere->id);
    // 2 instances and 2 sprites, one sprite for a's event and one for b's.
    EXPECT_EQ(elsewhere->elementCount, 4);  // x, y and a sprite from each Destroy event
    EXPECT_TRUE(s_errors.empty());
}

// A draw event that moves the next instance of its layer to another layer: the element the walk
// already holds is released, and the new element would take its pooled record. The walk steps over
// the released element instead of drawing whatever took its record.
TEST_F(LayerBuiltins, TheDrawWalkStepsOverElementsADrawEventReleased) {
    Def(0)->AddEvent(EVENT_DRAW, 0, 80);
    Def(1)->AddEvent(EVENT_DRAW, 0, 81);
    ObjectLists_Free();
    Build();
    CRoomLayer* front = Layer_Create(room, 0, "front");
    CRoomLayer* back = Layer_Create(room, 100, "back");
    // Made before the other one on purpose: each new instance goes to the front, so the walk meets
    // first, then second.
    CInstance* second = OnLayer(back, 1);
    CInstance* first = OnLayer(back, 0);  // new instances go to the front of the layer
    for (CInstance* i : {first, second}) i->flags |= INSTANCE_FLAG_VISIBLE;
    static double s_second, s_front;
    s_second = second->id;
    s_front = front->id;
    s_onRun = [](CEvent* event, CInstance*, CInstance*) {
        // Runs during the draw of the first instance, when the walk has already taken the second
        // one's element as its next step. That element is released here and replaced by a new one
        // on the front layer.
        if (event->codeIndex == 80) R("layer_add_instance", {Num(s_front), Num(s_second)});
    };
    // Runs counted while the test was being set up would spoil the size check below.
    s_runs.clear();
    Layers_Draw(ViewBounds{0, 0, 100, 100});
    // The first instance's draw, then the moved one once, on its new layer.
    ASSERT_EQ(s_runs.size(), 2u);
    // The back layer at depth 100 is drawn before the front one at 0. That is why the moved
    // instance still gets its draw, and why it comes second.
    EXPECT_EQ(s_runs[0].self, first);
    EXPECT_EQ(s_runs[1].self, second);
    // The instance was moved, not copied: one element is left on each layer.
    EXPECT_EQ(back->elementCount, 1);
    EXPECT_EQ(front->elementCount, 1);
    EXPECT_TRUE(s_errors.empty());
}

// One step of the layers: offsets follow the speeds; a background in frames per step wraps once.
TEST_F(LayerBuiltins, AStepMovesLayersAndAnimatesBackgrounds) {
    const int32_t fourFrames = BoxSprite(8, 8, SpriteBox{0, 0, 7, 7}, 0, 0, kCollisionBox, 4);
    CRoomLayer* layer = Layer_Create(room, 0, "sky");
    R("layer_hspeed", {Num(layer->id), Num(2)});
    R("layer_vspeed", {Num(layer->id), Num(-1)});
    const double bg = R("layer_background_create", {Num(layer->id), Num(fourFrames)});
    // The cast holds because the element was created as a background two lines above. Speed type 1
    // counts in frames per step, so the 60 passed to the update does not scale the animation.
    static_cast<LayerElementBackground*>(Layer_FindElement(room, int32_t(bg), nullptr))->properties->speedType = 1;
    R("layer_background_speed", {Num(bg), Num(1.5)});
    R("layer_background_index", {Num(bg), Num(3)});
    Room_UpdateLayerElements(room, 60);
    Room_UpdateLayerElements(room, 60);
    // Two steps of 2 give 4 and two steps of -1 give -2: the offset grows by the whole speed at
    // each step.
    EXPECT_EQ(R("layer_get_x", {Num(layer->id)}), 4);
    EXPECT_EQ(R("layer_get_y", {Num(layer->id)}), -2);
    EXPECT_EQ(R("layer_background_get_index", {Num(bg)}), 2);  // 3 + 1.5 = 4.5 -> 0.5, then 2
}

// Legacy tiles: what a new tile reads back, what each member stores, what a non-tile answers, and the
// console line of a create without a room (their presets and count texts are in the table above).
TEST_F(LayerBuiltins, LegacyTilesStoreReadBackAndAnswerTheirPresets) {
    CRoomLayer* layer = Layer_Create(room, 0, "tiles");
    const double tile =
        R("layer_tile_create", {Text("TILES"), Num(3.5), Num(4), Num(7), Num(16), Num(8), Num(4), Num(2)});
    ASSERT_GE(tile, 0);
    ASSERT_NE(Layer_FindElement(room, int32_t(tile), nullptr), nullptr);
    // The layer was named in capitals, so the name lookup ignores case here too.
    EXPECT_EQ(Layer_FindElement(room, int32_t(tile), nullptr)->layer, layer);
    EXPECT_EQ(R("layer_tile_get_visible", {Num(tile)}), 1);
    EXPECT_EQ(R("layer_tile_get_sprite", {Num(tile)}), 7);
    EXPECT_EQ(R("layer_tile_get_x", {Num(tile)}), 3.5);
    EXPECT_EQ(R("layer_tile_get_y", {Num(tile)}), 4);
    // The last four arguments of the create call, in the same order.
    EXPECT_EQ(Reals(Run("layer_tile_get_region", {Num(tile)})), (std::vector<double>{16, 8, 4, 2}));
    EXPECT_EQ(R("layer_tile_get_blend", {Num(tile)}), 4294967295.0);
    EXPECT_EQ(R("layer_tile_get_alpha", {Num(tile)}), 1);
    EXPECT_EQ(R("layer_tile_get_xscale", {Num(tile)}), 1);

    struct Set {
        const char* set;
        const char* get;
        double value, readBack;
    };
    // The rows run in turn on the same tile, so visible goes from 1 to 0 and then back to 1. For
    // the blend, -16711936 + 4294967296 = 4278255360: the same 32 bits, read back without a sign.
    const Set sets[] = {
        {"layer_tile_change", "layer_tile_get_sprite", 9, 9},
        {"layer_tile_x", "layer_tile_get_x", -2.25, -2.25},
        {"layer_tile_y", "layer_tile_get_y", 0.5, 0.5},
        {"layer_tile_xscale", "layer_tile_get_xscale", 2, 2},
        {"layer_tile_yscale", "layer_tile_get_yscale", -1, -1},
        {"layer_tile_blend", "layer_tile_get_blend", -16711936, 4278255360.0},  // 0xFF00FF00 read unsigned
        {"layer_tile_alpha", "layer_tile_get_alpha", 0.25, 0.25},
        {"layer_tile_visible", "layer_tile_get_visible", 0, 0},
        {"layer_tile_visible", "layer_tile_get_visible", 0.0001, 1},  // any value but 0 shows it
    };
    for (const Set& s : sets) {
        // A setter answers -1 whether or not it found a tile, so what it did shows only in the
        // value read back.
        EXPECT_EQ(R(s.set, {Num(tile), Num(s.value)}), -1) << s.set;
        EXPECT_EQ(R(s.get, {Num(tile)}), s.readBack) << s.set << " " << s.value;
    }
    R("layer_tile_region", {Num(tile), Num(1), Num(2), Num(3), Num(5)});
    EXPECT_EQ(Reals(Run("layer_tile_get_region", {Num(tile)})), (std::vector<double>{1, 2, 3, 5}));

    // A sprite element is found by id alone, but is no tile: setters leave it, getters give defaults.
    const double sprite = R("layer_sprite_create", {Num(layer->id), Num(5), Num(6), Num(-1)});
    EXPECT_EQ(R("layer_tile_exists", {Num(sprite)}), 1);
    // With a layer as first argument the element has to be a tile as well as be on that layer; the
    // sprite is on it and still fails.
    EXPECT_EQ(R("layer_tile_exists", {Num(layer->id), Num(sprite)}), 0);
    EXPECT_EQ(R("layer_tile_exists", {Num(layer->id), Num(tile)}), 1);
    EXPECT_EQ(R("layer_tile_exists", {Num(9999)}), 0);
    R("layer_tile_x", {Num(sprite), Num(50)});
    // The sprite's own x is still 5, and the tile getter answers its preset 0 for it, not that 5.
    EXPECT_EQ(R("layer_sprite_get_x", {Num(sprite)}), 5);
    EXPECT_EQ(R("layer_tile_get_x", {Num(sprite)}), 0);
    EXPECT_EQ(R("layer_tile_get_xscale", {Num(sprite)}), 1);
    EXPECT_EQ(R("layer_tile_get_sprite", {Num(sprite)}), -1);
    RValue region = Run("layer_tile_get_region", {Num(sprite)});
    // Read with Run instead of Reals, because the answer is a plain -1 and not an array, which
    // Reals would turn into an empty vector.
    EXPECT_EQ(RValue_Kind(region), VALUE_REAL);
    EXPECT_EQ(RValue_GetReal(region), -1);

    // Destroy removes an element of any kind: here a background.
    const double bg = R("layer_background_create", {Num(layer->id), Num(-1)});
    EXPECT_EQ(R("layer_tile_destroy", {Num(bg)}), -1);
    EXPECT_EQ(Layer_FindElement(room, int32_t(bg), nullptr), nullptr);
    R("layer_tile_destroy", {Num(tile)});
    EXPECT_EQ(R("layer_tile_exists", {Num(tile)}), 0);
    EXPECT_TRUE(s_errors.empty());

    // A tile set index that names no background.
    for (const char* name : {"tileset_get_uvs", "tileset_get_texture"}) {
        // Cleared in each round, since the list must hold exactly this one error.
        s_errors.clear();
        RValue result = Run(name, {Num(4321)});
        EXPECT_EQ(s_errors, (std::vector<std::string>{"Trying to get texture from non-existing background."})) << name;
        // What the call returns is not examined, just released in case it is counted.
        RValue_ReleaseIfCounted(result);
    }
    s_errors.clear();
    // With no room at all a name finds no layer.
    Room_SetCurrent(nullptr);
    s_console.clear();
    // The layer does exist in the fixture's room, but no room is current. The console line is the
    // same as for a layer that is missing from a room.
    EXPECT_EQ(R("layer_tile_create", {Text("tiles"), Num(0), Num(0), Num(0), Num(0), Num(0), Num(1), Num(1)}), -1);
    EXPECT_EQ(s_console, "layer_tile_create() - could not find specified layer in current room\n");
    // The fixture's room is made current again before TearDown.
    Room_SetCurrent(room);
}

}  // namespace

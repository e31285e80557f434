/*
 * Checks the start-up list of built-in variables: its order, which entries can be written, and how
 * values are converted, stored and reported. Tests work by name: the fixture's helpers turn a name
 * into an index and call BuiltinVar_Get or BuiltinVar_Set, which reach the room, the physics
 * bodies and the instance list through fakes installed in SetUp. The fakes keep plain maps and
 * logs, so a test can compare exactly what the variable code passed on. Errors, console lines and
 * events are collected in static lists. These hooks are process-wide, so TearDown has to undo them
 * before the fixture and its fakes go away.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/object_model.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "objects/event_dispatch.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/scripts.h"
#include "runner/variable_builtin.h"
#include "core/runtime/variables.h"
#include "core/runtime/instance_targets.h"
#include "physics/physics_variables.h"
#include "rooms/room.h"
#include "rooms/room_variables.h"
#include "objects/game_speed.h"

namespace {

// A room whose fields the tests set and read back.
class FakeRoom : public RoomVariableSource {
public:
    bool HasCurrentRoom() override { return current; }
    // Answers -1 without a room; otherwise the default index 3 lies inside the range 0 to 4 that
    // RoomExists accepts.
    int32_t CurrentRoomIndex() override { return current ? index : -1; }
    int32_t FirstRoom() override { return 0; }
    int32_t LastRoom() override { return 4; }
    bool RoomExists(int32_t room) override { return room >= 0 && room <= 4; }
    // Fails without a room, leaving *out alone. With a room, indexing the map gives 0 for a field
    // never set and also inserts it, so a test that checks for an empty map must not read with a
    // room present beforehand.
    bool GetRoomField(RoomField field, double* out) override {
        if (!current) return false;
        *out = roomFields[field];
        return true;
    }
    // Stores even when there is no current room, unlike the getter. A map that stays empty after a
    // write therefore shows that the variable code itself held the write back.
    void SetRoomField(RoomField field, double value) override { roomFields[field] = value; }
    const char* Caption() override { return current ? caption.c_str() : nullptr; }
    // A null text becomes an empty caption, because a std::string cannot be assigned from a null
    // pointer.
    void SetCaption(const char* text) override { caption = text != nullptr ? text : ""; }
    bool GetBackground(int32_t slot, BackgroundField field, double* out) override {
        if (!current) return false;
        *out = backgrounds[{slot, field}];
        return true;
    }
    void SetBackground(int32_t slot, BackgroundField field, double value) override {
        // Stored under the exact slot received, with no range check here, so a test sees which
        // slot the variable code settled on for an index such as 8.
        backgrounds[{slot, field}] = value;
    }
    bool GetView(int32_t view, ViewField field, double* out) override {
        if (!current) return false;
        *out = views[{view, field}];
        return true;
    }
    void SetView(int32_t view, ViewField field, double value) override { views[{view, field}] = value; }
    // Answers 2 even without a room, so the -1 that view_current gives in that case is decided by
    // the variable code.
    int32_t ViewCurrent() override { return 2; }
    bool BackgroundImageSize(int32_t background, double* width, double* height) override {
        // Background 7 is the one background with a size, 64 by 32. Other numbers fail, which lets
        // a test cover a slot whose index names no image.
        if (background != 7) return false;
        *width = 64;
        *height = 32;
        return true;
    }
    bool LayerUsable(int32_t layer) override { return layers.count(layer) != 0; }
    void RemoveInstanceFromLayer(CInstance* instance) override {
        // Logs the layer the instance holds at the moment of the call, so the log also shows
        // whether the removal came before the new layer number was stored.
        log.push_back("remove " + std::to_string(instance->layer));
        instance->flags &= ~INSTANCE_FLAG_ON_LAYER;
    }
    void AddInstanceToLayer(int32_t layer, CInstance* instance) override {
        // Sets the flag but not instance->layer, so a layer number found on the instance
        // afterwards was stored by the variable's setter.
        log.push_back("add " + std::to_string(layer));
        instance->flags |= INSTANCE_FLAG_ON_LAYER;
    }
    CPhysicsWorld* PhysicsWorld() override { return world; }
    double PhysicsScale() override { return scale; }

    bool current = true;
    int32_t index = 3;
    std::map<RoomField, double> roomFields;
    std::string caption = "Level";
    std::map<std::pair<int32_t, BackgroundField>, double> backgrounds;
    std::map<std::pair<int32_t, ViewField>, double> views;
    std::set<int32_t> layers;
    std::vector<std::string> log;
    CPhysicsWorld* world = nullptr;
    // Positions and velocities are multiplied by this on the way to the body and divided by it on
    // the way back: position 20 is passed on as 2.
    double scale = 0.1;
};

// A physics body whose values the tests set, recording every change.
class FakePhysics : public PhysicsVariableSource {
public:
    // A value never stored reads as 0, since indexing the map creates it. Tests lean on this for
    // the velocity or position component they leave unset.
    double Get(const CPhysicsObject*, PhysicsBodyValue value) override { return values[value]; }
    void SetValue(CPhysicsObject*, PhysicsBodyValue value, double number) override { values[value] = number; }
    void SetRotation(CPhysicsObject*, double degrees) override { log.push_back("rotation " + Text(degrees)); }
    void SetAngularVelocity(CPhysicsObject*, double degrees) override {
        log.push_back("spin " + Text(degrees));
    }
    // Motion calls are logged but not written to values, so a later read does not see them. A test
    // that wants a velocity to be read back stores it in values itself.
    void SetLinearVelocity(CPhysicsObject*, double x, double y) override {
        log.push_back("velocity " + Text(x) + " " + Text(y));
    }
    void SetPosition(CPhysicsObject*, double x, double y) override {
        log.push_back("position " + Text(x) + " " + Text(y));
    }
    int32_t ContactPointCount(CPhysicsWorld*, CInstance*) override { return 2; }
    bool ContactPoint(CPhysicsWorld*, CInstance*, int32_t n, double* x, double* y) override {
        // Two points exist: number 0 at (10, 20) and number 1 at (11, 21). The limit must agree
        // with ContactPointCount.
        if (n >= 2) return false;
        *x = 10 + n;
        *y = 20 + n;
        return true;
    }
    // Fails for any index, which covers a contact that has points but no normal.
    bool ContactNormal(CPhysicsWorld*, CInstance*, int32_t, double*, double*) override { return false; }

    static std::string Text(double v) {
        char buffer[32];
        // The %g format keeps six significant digits and drops trailing zeros, so 12.0 is logged
        // as "12" and a tiny rounding error in a scaled value does not break the comparison of the
        // log.
        std::snprintf(buffer, sizeof buffer, "%g", v);
        return buffer;
    }
    std::map<PhysicsBodyValue, double> values;
    std::vector<std::string> log;
};

class RoomList : public InstanceTargetSource {
public:
    // False means there is no room, which callers can tell from a room with no instances. A
    // visitor that returns false ends the walk early, but the call still counts as successful.
    bool ForEachRoomInstance(InstanceTargetVisitor visit, void* user) override {
        if (!hasRoom) return false;
        for (CInstance* instance : instances)
            if (!visit(instance, user)) break;
        return true;
    }
    bool hasRoom = true;
    std::vector<CInstance*> instances;
};

// The error handler is a plain function pointer and carries no fixture pointer, so what it records
// has to live in static storage. The console and event lists below follow the same pattern, and
// SetUp empties them.
std::vector<std::string>& Errors() {
    static std::vector<std::string> errors;
    return errors;
}
// Returns instead of unwinding, so the code that raised the error carries on and its return value
// can be checked as well as the message.
void RecordError(const char* text) {
    Errors().emplace_back(text);
}

std::vector<std::string>& ConsoleText() {
    static std::vector<std::string> lines;
    return lines;
}
void RecordConsole(const char* text) {
    ConsoleText().emplace_back(text);
}

std::vector<std::pair<int32_t, int32_t>>& EventsSent() {
    static std::vector<std::pair<int32_t, int32_t>> events;
    return events;
}
void RecordEvent(int32_t type, int32_t subtype) {
    EventsSent().emplace_back(type, subtype);
}

class BuiltinVariablesTest : public testing::Test {
protected:
    void SetUp() override {
        BuiltinVars_Init();
        // Puts back default values such as lives at -1 and health at 100, which several tests
        // compare against or start from.
        BuiltinVars_ResetGlobals();
        Errors().clear();
        ConsoleText().clear();
        EventsSent().clear();
        // The handler being replaced is kept so that TearDown can give it back to whatever runs
        // next in this process.
        m_previousHandler = Error_SetHandler(RecordError);
        Console_SetCapture(RecordConsole);
        BuiltinVars_SetPerformEventAll(RecordEvent);
        RoomVariables_Set(&m_room);
        PhysicsVariables_Set(&m_physics);
        InstanceTargets_Set(&m_targets);
        // Saved and switched off so that room_speed works on the room's own field. The room speed
        // test switches it on for its second half, and TearDown restores the saved setting.
        m_gameFormat2 = Console_Settings().gameFormat2;
        Console_Settings().gameFormat2 = false;
        Run_RoomRequest() = -1;
    }
    void TearDown() override {
        // The current arguments point at an array local to the test body, which no longer exists
        // here, so the pointer is dropped before other cleanup runs.
        Arguments_SetCurrent(nullptr, 0);
        for (CInstance* instance : m_instances) {
            // A physics test may have left the address of a local variable here. Clearing it keeps
            // the freeing of the instance from following that address.
            instance->physicsObject = nullptr;
            QPObjectBase::FreeNow(instance, false);
        }
        for (QPObjectBase* object : m_structs) QPObjectBase::FreeNow(object, false);
        if (!m_instances.empty()) {
            // Comes after the loop above because the instances may still refer to their prototype.
            // The reset that follows makes sure the freed prototype is not used by a later test.
            // Tests that made no instance skip this block.
            QPObjectBase::FreeNow(Instance_Prototype(), false);
            Instance_ResetPrototype();
            ObjectModel_Reset();
        }
        ObjectPool_FreeAll();
        Layer_ClearDepthChanges();
        BuiltinVars_ResetGlobals();
        Error_ResetState();
        Run_RoomRequest() = -1;
        Console_Settings().gameFormat2 = m_gameFormat2;
        // Undoes the game speed of 45 that the room speed test sets, since it is kept outside the
        // fixture.
        GameSpeed_SetFPS(0);
        BuiltinVars_SetPerformEventAll(nullptr);
        // The three sources are members of this fixture, so the global pointers to them must be
        // cleared before the object is destroyed.
        RoomVariables_Set(nullptr);
        PhysicsVariables_Set(nullptr);
        InstanceTargets_Set(nullptr);
        Console_SetCapture(nullptr);
        Error_SetHandler(m_previousHandler);
        BuiltinVar_FreeAll();
    }

    static int32_t Id(const char* name) {
        int32_t id = BuiltinVar_FindByName(name);
        // A non-fatal check, because a function that returns a value cannot use the ASSERT forms.
        // After reporting an unknown name the test goes on with -1, an id that BuiltinVar_Get
        // refuses.
        EXPECT_GE(id, 0) << name;
        return id;
    }
    // Reads a variable; the value is released by the caller (texts through Text).
    static RValue Get(const char* name, CInstance* self = nullptr, int32_t index = ARRAY_INDEX_NONE,
                      bool* ok = nullptr) {
        RValue out;
        bool done = BuiltinVar_Get(self, Id(name), index, &out);
        // ok is optional: callers that expect a refusal pass it, while the others look at the kind
        // of the returned value.
        if (ok != nullptr) *ok = done;
        return out;
    }
    static double Real(const char* name, CInstance* self = nullptr, int32_t index = ARRAY_INDEX_NONE) {
        RValue out = Get(name, self, index);
        // The kind is checked because reading .real from another kind would reinterpret unrelated
        // bits. No release is needed for a number.
        EXPECT_EQ(RValue_Kind(out), VALUE_REAL) << name;
        return out.real;
    }
    static std::string Text(const char* name) {
        RValue out = Get(name);
        EXPECT_EQ(RValue_Kind(out), VALUE_STRING) << name;
        // The characters are copied into a std::string before the release below, since the value's
        // text may not outlive it. A null text pointer is read as an empty string.
        std::string text = RValue_Kind(out) == VALUE_STRING && out.str->text != nullptr ? out.str->text : "";
        RValue_Release(out);
        return text;
    }
    // Passes a real number; use SetValue for strings or other kinds. Without an index the variable
    // receives ARRAY_INDEX_NONE, which many variables treat as slot 0 but "argument" and
    // "instance_id" do not.
    static bool Set(const char* name, double number, CInstance* self = nullptr,
                    int32_t index = ARRAY_INDEX_NONE) {
        RValue value;
        RValue_FromReal(value, number);
        return BuiltinVar_Set(self, Id(name), index, &value);
    }
    static bool SetValue(const char* name, RValue value, CInstance* self = nullptr,
                         int32_t index = ARRAY_INDEX_NONE) {
        bool done = BuiltinVar_Set(self, Id(name), index, &value);
        // Takes over the caller's value and releases it even when the write is refused. A text
        // that can still be read afterwards must therefore be held by the variable itself.
        RValue_Release(value);
        return done;
    }
    static RValue TextValue(const char* text) {
        RValue value;
        RValue_FromText(value, text);
        return value;
    }

    CInstance* NewInstance(int32_t id, int32_t objectIndex = 0) {
        auto* instance = new CInstance(0, 0, id, objectIndex, false);
        // Listing the instance hands it to TearDown for freeing. A test that frees one itself has
        // to erase it from the list first.
        m_instances.push_back(instance);
        return instance;
    }

    FakeRoom m_room;
    FakePhysics m_physics;
    RoomList m_targets;
    std::vector<CInstance*> m_instances;
    // Objects that are not instances, likewise freed by TearDown.
    std::vector<QPObjectBase*> m_structs;
    ScriptErrorHandler m_previousHandler = nullptr;
    bool m_gameFormat2 = true;
};

// ---------------------------------------------------------------- registration

const std::vector<std::string> kInstanceNames = {"x",
                                                 "y",
                                                 "xprevious",
                                                 "yprevious",
                                                 "xstart",
                                                 "ystart",
                                                 "hspeed",
                                                 "vspeed",
                                                 "direction",
                                                 "speed",
                                                 "friction",
                                                 "gravity",
                                                 "gravity_direction",
                                                 "in_collision_tree",
                                                 "object_index",
                                                 "id",
                                                 "alarm",
                                                 "solid",
                                                 "visible",
                                                 "managed",
                                                 "persistent",
                                                 "depth",
                                                 "bbox_left",
                                                 "bbox_right",
                                                 "bbox_top",
                                                 "bbox_bottom",
                                                 "sprite_index",
                                                 "image_index",
                                                 "image_single",
                                                 "image_number",
                                                 "sprite_width",
                                                 "sprite_height",
                                                 "sprite_xoffset",
                                                 "sprite_yoffset",
                                                 "image_xscale",
                                                 "image_yscale",
                                                 "image_angle",
                                                 "image_alpha",
                                                 "image_blend",
                                                 "image_speed",
                                                 "mask_index",
                                                 "path_index",
                                                 "path_position",
                                                 "path_positionprevious",
                                                 "path_speed",
                                                 "path_scale",
                                                 "path_orientation",
                                                 "path_endaction",
                                                 "timeline_index",
                                                 "timeline_position",
                                                 "timeline_speed",
                                                 "timeline_running",
                                                 "timeline_loop",
                                                 "async_load",
                                                 "event_data",
                                                 "phy_rotation",
                                                 "phy_position_x",
                                                 "phy_position_y",
                                                 "phy_angular_velocity",
                                                 "phy_linear_velocity_x",
                                                 "phy_linear_velocity_y",
                                                 "phy_speed_x",
                                                 "phy_speed_y",
                                                 "phy_angular_damping",
                                                 "phy_linear_damping",
                                                 "phy_bullet",
                                                 "phy_fixed_rotation",
                                                 "phy_active",
                                                 "phy_mass",
                                                 "phy_inertia",
                                                 "phy_com_x",
                                                 "phy_com_y",
                                                 "phy_speed",
                                                 "phy_dynamic",
                                                 "phy_kinematic",
                                                 "phy_sleeping",
                                                 "phy_position_xprevious",
                                                 "phy_position_yprevious",
                                                 "phy_collision_points",
                                                 "phy_collision_x",
                                                 "phy_collision_y",
                                                 "phy_col_normal_x",
                                                 "phy_col_normal_y",
                                                 "display_aa",
                                                 "delta_time",
                                                 "webgl_enabled",
                                                 "layer",
                                                 "in_sequence",
                                                 "sequence_instance",
                                                 "drawn_by_sequence"};

// Position matters: entry i must have the index kInstanceNames.size() + i, so a new variable
// belongs at the place where it is registered. The two spellings of the background colour names
// are separate entries with their own indices.
const std::vector<std::string> kGlobalNames = {"argument_relative",
                                               "argument",
                                               "argument0",
                                               "argument1",
                                               "argument2",
                                               "argument3",
                                               "argument4",
                                               "argument5",
                                               "argument6",
                                               "argument7",
                                               "argument8",
                                               "argument9",
                                               "argument10",
                                               "argument11",
                                               "argument12",
                                               "argument13",
                                               "argument14",
                                               "argument15",
                                               "argument_count",
                                               "debug_mode",
                                               "pointer_invalid",
                                               "pointer_null",
                                               "undefined",
                                               "NaN",
                                               "infinity",
                                               "room",
                                               "room_first",
                                               "room_last",
                                               "transition_kind",
                                               "transition_steps",
                                               "score",
                                               "lives",
                                               "health",
                                               "game_id",
                                               "game_display_name",
                                               "game_project_name",
                                               "game_save_id",
                                               "working_directory",
                                               "temp_directory",
                                               "program_directory",
                                               "instance_count",
                                               "instance_id",
                                               "room_width",
                                               "room_height",
                                               "room_caption",
                                               "room_speed",
                                               "room_persistent",
                                               "background_color",
                                               "background_showcolor",
                                               "background_colour",
                                               "background_showcolour",
                                               "background_visible",
                                               "background_foreground",
                                               "background_index",
                                               "background_x",
                                               "background_y",
                                               "background_width",
                                               "background_height",
                                               "background_htiled",
                                               "background_vtiled",
                                               "background_xscale",
                                               "background_yscale",
                                               "background_hspeed",
                                               "background_vspeed",
                                               "background_blend",
                                               "background_alpha",
                                               "view_enabled",
                                               "view_current",
                                               "view_visible",
                                               "view_xview",
                                               "view_yview",
                                               "view_wview",
                                               "view_hview",
                                               "view_xport",
                                               "view_yport",
                                               "view_wport",
                                               "view_hport",
                                               "view_angle",
                                               "view_hborder",
                                               "view_vborder",
                                               "view_hspeed",
                                               "view_vspeed",
                                               "view_object",
                                               "view_surface_id",
                                               "view_camera",
                                               "mouse_x",
                                               "mouse_y",
                                               "mouse_button",
                                               "mouse_lastbutton",
                                               "keyboard_key",
                                               "keyboard_lastkey",
                                               "keyboard_lastchar",
                                               "keyboard_string",
                                               "cursor_sprite",
                                               "show_score",
                                               "show_lives",
                                               "show_health",
                                               "caption_score",
                                               "caption_lives",
                                               "caption_health",
                                               "fps",
                                               "fps_real",
                                               "current_time",
                                               "current_year",
                                               "current_month",
                                               "current_day",
                                               "current_weekday",
                                               "current_hour",
                                               "current_minute",
                                               "current_second",
                                               "event_type",
                                               "event_number",
                                               "event_object",
                                               "event_action",
                                               "error_occurred",
                                               "error_last",
                                               "application_surface",
                                               "font_texture_page_size",
                                               "audio_bus_main"};

// The variables that have no setter.
const std::set<std::string> kReadOnly = {"in_collision_tree",
                                         "object_index",
                                         "id",
                                         "managed",
                                         "bbox_left",
                                         "bbox_right",
                                         "bbox_top",
                                         "bbox_bottom",
                                         "image_number",
                                         "sprite_width",
                                         "sprite_height",
                                         "sprite_xoffset",
                                         "sprite_yoffset",
                                         "path_index",
                                         "async_load",
                                         "event_data",
                                         "phy_mass",
                                         "phy_inertia",
                                         "phy_com_x",
                                         "phy_com_y",
                                         "phy_speed",
                                         "phy_dynamic",
                                         "phy_kinematic",
                                         "phy_sleeping",
                                         "phy_position_xprevious",
                                         "phy_position_yprevious",
                                         "phy_collision_points",
                                         "phy_collision_x",
                                         "phy_collision_y",
                                         "phy_col_normal_x",
                                         "phy_col_normal_y",
                                         "display_aa",
                                         "delta_time",
                                         "webgl_enabled",
                                         "in_sequence",
                                         "sequence_instance",
                                         "argument_relative",
                                         "argument_count",
                                         "debug_mode",
                                         "pointer_invalid",
                                         "pointer_null",
                                         "undefined",
                                         "NaN",
                                         "infinity",
                                         "room_first",
                                         "room_last",
                                         "game_id",
                                         "game_display_name",
                                         "game_project_name",
                                         "game_save_id",
                                         "working_directory",
                                         "temp_directory",
                                         "program_directory",
                                         "instance_count",
                                         "instance_id",
                                         "background_width",
                                         "background_height",
                                         "view_current",
                                         "mouse_x",
                                         "mouse_y",
                                         "fps",
                                         "fps_real",
                                         "current_time",
                                         "current_year",
                                         "current_month",
                                         "current_day",
                                         "current_weekday",
                                         "current_hour",
                                         "current_minute",
                                         "current_second",
                                         "event_type",
                                         "event_number",
                                         "event_object",
                                         "event_action",
                                         "application_surface",
                                         "audio_bus_main"};
// The platform-services and multiplayer lists follow the game-wide one; none of their variables can be assigned.
const std::vector<std::string> kPlatformNames = {"os_type",    "os_device",     "os_version",
                                                 "os_browser", "browser_width", "browser_height",
                                                 // the multiplayer list comes last, getters only too
                                                 "rollback_current_frame", "rollback_confirmed_frame",
                                                 "rollback_event_id", "rollback_event_param",
                                                 "rollback_game_running", "rollback_api_server"};

TEST_F(BuiltinVariablesTest, BothListsRegisterInOrderWithTheMarkBetweenThem) {
    // The sizes are fatal checks, because the loops below compute indices from them and would
    // otherwise report a mismatch for nearly every name after the first gap.
    ASSERT_EQ(BuiltinVar_InstanceMark(), static_cast<int32_t>(kInstanceNames.size()));
    ASSERT_EQ(BuiltinVar_Count(),
              static_cast<int32_t>(kInstanceNames.size() + kGlobalNames.size() + kPlatformNames.size()));
    for (size_t i = 0; i < kInstanceNames.size(); ++i)
        EXPECT_EQ(BuiltinVar_GetName(static_cast<int32_t>(i)), kInstanceNames[i]) << i;
    for (size_t i = 0; i < kGlobalNames.size(); ++i)
        EXPECT_EQ(BuiltinVar_GetName(static_cast<int32_t>(kInstanceNames.size() + i)), kGlobalNames[i]) << i;
    // The third list starts where the first two end, so a variable added to either of those moves
    // this boundary without further edits.
    const size_t platformStart = kInstanceNames.size() + kGlobalNames.size();
    for (size_t i = 0; i < kPlatformNames.size(); ++i)
        EXPECT_EQ(BuiltinVar_GetName(static_cast<int32_t>(platformStart + i)), kPlatformNames[i]) << i;
    for (int32_t id = 0; id < BuiltinVar_Count(); ++id) {
        const BuiltinVariableEntry* entry = BuiltinVar_Entry(id);
        // A variable counts as read-only if it is in kReadOnly or its index lies in the third
        // list. That is why the names of the third list do not appear in kReadOnly.
        const bool readOnly = kReadOnly.count(entry->name) != 0 || id >= static_cast<int32_t>(platformStart);
        EXPECT_EQ(entry->canSet, !readOnly) << entry->name;
    }
}

TEST_F(BuiltinVariablesTest, ReadOnlyInstanceVariablesRefuseWritesThroughTheVariableLayer) {
    CInstance* instance = NewInstance(100001, 4);
    RValue value;
    RValue_FromReal(value, 9);
    for (const char* name : {"object_index", "bbox_left", "image_number", "phy_mass"}) {
        Errors().clear();
        // Goes through Variable_SetOnObject instead of the Set helper because this path also
        // reports the refusal. The expected message ends in a newline, unlike most error texts
        // compared in this file.
        EXPECT_FALSE(Variable_SetOnObject(instance, Id(name), ARRAY_INDEX_NONE, &value)) << name;
        ASSERT_EQ(Errors().size(), 1u) << name;
        EXPECT_EQ(Errors()[0], std::string("unable to set built in variable ") + name + "\n");
    }
    // The instance was made with object index 4, so the refused 9 has not reached the field.
    EXPECT_EQ(instance->objectIndex, 4);
}

// ---------------------------------------------------------------- arguments

TEST_F(BuiltinVariablesTest, ArgumentsReadTheCurrentArgumentsAndWriteOnlyWithinTheCount) {
    RValue args[2];
    RValue_FromReal(args[0], 5);
    RValue_FromText(args[1], "two");
    // The array is used in place: the checks below find written values directly in args, so it
    // must stay alive for as long as it is current.
    Arguments_SetCurrent(args, 2);

    EXPECT_EQ(Real("argument0"), 5);
    EXPECT_EQ(Real("argument_count"), 2);
    // A numbered argument past the count reads as undefined, whereas the same position through
    // "argument" with index 2 raises an error and leaves the value unset.
    EXPECT_EQ(RValue_Kind(Get("argument2")), VALUE_UNDEFINED);
    RValue second = Get("argument", nullptr, 1);
    EXPECT_STREQ(second.str->text, "two");
    RValue_Release(second);

    // Out-of-range reads through "argument" raise, the missing index included.
    for (int32_t index : {ARRAY_INDEX_NONE, -1, 2}) {
        Errors().clear();
        // Starts as true so that a helper that failed to report would be noticed. The three
        // indices cover no index at all, one below the range and one equal to the count of 2.
        bool ok = true;
        RValue out = Get("argument", nullptr, index, &ok);
        EXPECT_FALSE(ok) << index;
        EXPECT_EQ(RValue_Kind(out), VALUE_UNSET) << index;
        ASSERT_EQ(Errors().size(), 1u) << index;
        EXPECT_EQ(Errors()[0], "illegal access of argument, argument is not provided to script");
    }

    // Writes inside the count store; writes at or past it are refused and change nothing.
    EXPECT_TRUE(Set("argument1", 8));
    EXPECT_EQ(args[1].real, 8);
    EXPECT_TRUE(Set("argument", 9, nullptr, 0));
    EXPECT_EQ(args[0].real, 9);
    Errors().clear();
    // These three writes fail because positions 2, 15 and 5 are not below the count of 2, and each
    // raises one error. Index 5 is taken as it stands because it is below 16; the index 40 further
    // down falls back to argument 0 instead.
    EXPECT_FALSE(Set("argument2", 1));
    EXPECT_FALSE(Set("argument15", 1));
    EXPECT_FALSE(Set("argument", 1, nullptr, 5));
    EXPECT_EQ(Errors().size(), 3u);
    EXPECT_TRUE(Set("argument", 1, nullptr, 40));  // an index of 16 or more means argument 0
    EXPECT_EQ(args[0].real, 1);
    RValue_Release(args[1]);
}

TEST_F(BuiltinVariablesTest, ArgumentElementsAreReadAndWrittenByIndex) {
    RValue args[1];
    RValue element;
    RValue_FromReal(element, 4);
    RValue_InitUndefined(args[0]);
    // Storing at index 1 of an undefined value turns it into an array, so argument0 holds an array
    // before it becomes current.
    RValue_SetIndexed(args[0], element, nullptr, 1);
    Arguments_SetCurrent(args, 1);

    // For a numbered argument the index selects an element inside its value, while for "argument"
    // it selects which argument is meant.
    EXPECT_EQ(Real("argument0", nullptr, 1), 4);
    EXPECT_TRUE(Set("argument0", 6, nullptr, 0));
    EXPECT_EQ(Real("argument0", nullptr, 0), 6);
    // The pointer is taken out first because args[0] may no longer hold it once released.
    // Releasing drops the reference, and FreeNow then frees the array object itself.
    QPObjectBase* array = args[0].array;
    RValue_Release(args[0]);
    QPObjectBase::FreeNow(array, false);
}

// The interpreter's operand stack holds arguments at any 4-byte boundary; the sanitizer faults an
// access through a misaligned RValue.
TEST_F(BuiltinVariablesTest, ArgumentsAtAMisalignedAddressAreReadAndWritten) {
    // The buffer starts on a 16-byte boundary, so 4 bytes further in lies an address that is
    // certainly not a multiple of 8. The extra 4 bytes in its size make up for that offset.
    alignas(16) uint8_t area[4 + 2 * sizeof(RValue)];
    uint8_t* at = area + 4;
    auto load = [&](int i) {
        RValue v;
        // Copies the bytes into an aligned local instead of dereferencing the address, because the
        // test itself must not make the misaligned access it looks for.
        std::memcpy(static_cast<void*>(&v), at + i * sizeof(RValue), sizeof v);
        return v;
    };
    RValue values[2];
    RValue_FromReal(values[0], 5);
    RValue_FromText(values[1], "two");
    // The values are built in an aligned array and moved in as bytes, since writing an RValue
    // directly at this address would be misaligned too.
    std::memcpy(at, static_cast<const void*>(values), sizeof values);
    Arguments_SetCurrent(reinterpret_cast<RValue*>(at), 2);

    EXPECT_EQ(Real("argument0"), 5);
    RValue second = Get("argument", nullptr, 1);
    EXPECT_STREQ(second.str->text, "two");
    RValue_Release(second);
    EXPECT_TRUE(Set("argument1", 8));
    EXPECT_EQ(load(1).real, 8);
    // argument0 held the number 5 until now. Writing its element 2 replaces the number with an
    // array, so the code must write a whole new value back to the misaligned place.
    EXPECT_TRUE(Set("argument0", 6, nullptr, 2));  // makes argument0 an array
    EXPECT_EQ(Real("argument0", nullptr, 2), 6);
    EXPECT_EQ(RValue_Kind(load(0)), VALUE_ARRAY);

    // Detached before the array is freed, so that the current arguments do not refer to a freed
    // object.
    Arguments_SetCurrent(nullptr, 0);
    RValue first = load(0);
    QPObjectBase* array = first.array;
    RValue_Release(first);
    QPObjectBase::FreeNow(array, false);
}

// ---------------------------------------------------------------- constants and room

TEST_F(BuiltinVariablesTest, ConstantsAnswerTheirFixedValues) {
    EXPECT_EQ(RValue_Kind(Get("undefined")), VALUE_UNDEFINED);
    // Tested with isnan because NaN compares unequal to itself, so an equality check would fail on
    // the right answer.
    EXPECT_TRUE(std::isnan(Real("NaN")));
    EXPECT_EQ(Real("infinity"), std::numeric_limits<double>::infinity());
    RValue null = Get("pointer_null");
    RValue invalid = Get("pointer_invalid");
    EXPECT_EQ(RValue_Kind(null), VALUE_PTR);
    EXPECT_EQ(null.ptr, nullptr);
    EXPECT_EQ(RValue_Kind(invalid), VALUE_PTR);
    // The two pointer constants differ in their address alone: null is 0 and invalid has all bits
    // set, which reads as -1.
    EXPECT_EQ(reinterpret_cast<intptr_t>(invalid.ptr), -1);
    EXPECT_EQ(Real("debug_mode"), 1);
    // The write is accepted and reports success, but the value is dropped and the variable goes on
    // reading 0.
    EXPECT_TRUE(Set("transition_steps", 12));
    EXPECT_EQ(Real("transition_steps"), 0);
    EXPECT_EQ(Real("webgl_enabled"), 1);
    EXPECT_EQ(Real("async_load"), -1);
    EXPECT_EQ(Real("event_data"), -1);
}

TEST_F(BuiltinVariablesTest, RoomWritesRequestARoundedRoomChange) {
    EXPECT_EQ(Real("room"), 3);
    EXPECT_EQ(Real("room_first"), 0);
    EXPECT_EQ(Real("room_last"), 4);
    // The change itself is room_goto's, over the room table: rooms 0 to 4.
    Room_Init();
    // Five rooms keep the real room table in line with the range 0 to 4 that FakeRoom answers,
    // since the write checks this table while the reads above came from the fake.
    for (int i = 0; i < 5; ++i) Room_Add();
    // Seeded with a value other than 0, so the check below shows that requesting a room change
    // clears the pending transition.
    BuiltinVars_Globals().transitionKind = 5;
    EXPECT_TRUE(Set("room", 2.5));  // ties to even
    EXPECT_EQ(Run_RoomRequest(), 2);
    EXPECT_EQ(BuiltinVars_Globals().transitionKind, 0);

    // Room 9 is not in the table. The error is raised and the request becomes -400, replacing the
    // 2 left by the successful write.
    Set("room", 9);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Unexisting room number: 9");
    EXPECT_EQ(Run_RoomRequest(), -400);

    // An error that unwinds (a script catching it) has already made the request the game's end.
    Run_RoomRequest() = 1;
    // Stands for a handler that leaves by exception. Code after the error call does not run, so
    // the request can be -400 afterwards only if it was set before the error was raised. The
    // request was put back to 1 so that the change can be seen.
    Error_SetHandler([](const char*) { throw 1; });
    EXPECT_THROW(Set("room", 7), int);
    // The throwing handler has to go before the next write, or a later error would escape from the
    // test.
    Error_SetHandler(RecordError);
    EXPECT_EQ(Run_RoomRequest(), -400);

    // While the game ends the request is refused with a line on the debug console (discarded unless
    // it is switched on), not on the error console.
    Errors().clear();
    Run_RoomRequest() = -100;
    EXPECT_TRUE(Set("room", 1));
    EXPECT_EQ(Run_RoomRequest(), -100);
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(ConsoleText().empty());
    Console_EnableDebugConsole(true);
    // The same write is made twice, with the debug console off and then on. The single line found
    // below therefore comes from this second one.
    EXPECT_TRUE(Set("room", 1));
    Console_EnableDebugConsole(false);
    EXPECT_EQ(ConsoleText(), std::vector<std::string>{"Unable to change room when exiting the game\n"});
    Room_Free();
}

TEST_F(BuiltinVariablesTest, TransitionKindStaysZeroAndSaysSo) {
    // The write succeeds as far as the caller can tell. The notice goes to the console and not to
    // the error handler, so scripts that set the variable keep running.
    EXPECT_TRUE(Set("transition_kind", 3));
    EXPECT_EQ(Real("transition_kind"), 0);
    ASSERT_EQ(ConsoleText().size(), 1u);
    EXPECT_EQ(ConsoleText()[0],
              "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
              "SV_TransitionKind() .\n");
}

TEST_F(BuiltinVariablesTest, RoomSpeedRefusesRoundedZeroAndStoresTruncated) {
    m_room.roomFields[RoomField::Speed] = 30;
    // 0.4 rounds to 0 and is refused before the room is touched, so the stored 30 stays. 0.6
    // rounds to 1 and is let through, but its truncated value 0 is what gets stored.
    EXPECT_FALSE(Set("room_speed", 0.4));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Trying to set the room speed to a value <= 0.");
    EXPECT_EQ(m_room.roomFields[RoomField::Speed], 30);
    EXPECT_TRUE(Set("room_speed", 0.6));  // rounding passes the test, truncation stores
    EXPECT_EQ(m_room.roomFields[RoomField::Speed], 0);
    EXPECT_TRUE(Set("room_speed", 59.9));
    EXPECT_EQ(Real("room_speed"), 59);

    // In game-speed mode the game speed answers and changes instead.
    Console_Settings().gameFormat2 = true;
    EXPECT_TRUE(Set("room_speed", 45));
    EXPECT_EQ(Real("room_speed"), 45);
    // The 59 from the previous write is still there, so the 45 went to the game speed and left the
    // room's field alone.
    EXPECT_EQ(m_room.roomFields[RoomField::Speed], 59);
}

TEST_F(BuiltinVariablesTest, RoomFieldsConvertAsTheyAreStored) {
    struct Case {
        const char* name;
        RoomField field;
        double written;
        double stored;
    };
    // Sizes round to the nearest whole number with ties to even: 10.5 gives 10 and 11.5 gives 12.
    // Colours round as well, so 255.7 gives 256. Switches are kept as 0 or 1: 0.5 and -1 give 0,
    // while 1.5 and 3 give 1.
    const Case cases[] = {
        {"room_width", RoomField::Width, 10.5, 10},
        {"room_height", RoomField::Height, 11.5, 12},
        {"room_persistent", RoomField::Persistent, 0.5, 0},
        {"room_persistent", RoomField::Persistent, 1.5, 1},
        {"background_colour", RoomField::Colour, 255.7, 256},
        {"background_showcolor", RoomField::ShowColour, -1, 0},
        {"view_enabled", RoomField::ViewsEnabled, 3, 1},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Set(c.name, c.written)) << c.name;
        // Checked in the room's map and again through the variable, so both the conversion on
        // writing and the reading path are covered.
        EXPECT_EQ(m_room.roomFields[c.field], c.stored) << c.name << " " << c.written;
        EXPECT_EQ(Real(c.name), c.stored) << c.name;
    }
    EXPECT_EQ(Text("room_caption"), "Level");
    EXPECT_TRUE(SetValue("room_caption", TextValue("Boss")));
    EXPECT_EQ(m_room.caption, "Boss");
    EXPECT_TRUE(Set("room_caption", 1));  // not a string: cleared
    EXPECT_EQ(m_room.caption, "");

    // Without a room the readers answer -1 ("" for the caption, 0 for the camera) and writers do nothing.
    m_room.current = false;
    // Emptied so that the last check can show that no write got through. The reads in between fail
    // before the fake indexes its map, so they add no entries.
    m_room.roomFields.clear();
    EXPECT_EQ(Real("room"), -1);
    EXPECT_EQ(Real("room_width"), -1);
    EXPECT_EQ(Real("room_speed"), -1);
    EXPECT_EQ(Real("view_current"), -1);
    EXPECT_EQ(Real("view_camera"), 0);
    EXPECT_EQ(Real("background_width"), -1);
    EXPECT_EQ(Text("room_caption"), "");
    // Without a room a write still reports success, so a script setting room fields at that moment
    // does not get an error.
    EXPECT_TRUE(Set("room_width", 5));
    EXPECT_TRUE(Set("room_speed", 5));
    EXPECT_TRUE(m_room.roomFields.empty());
}

TEST_F(BuiltinVariablesTest, BackgroundAndViewIndicesSelectTheirSlotOrZero) {
    EXPECT_TRUE(Set("view_xview", 12.25));
    EXPECT_EQ((m_room.views[{0, ViewField::XView}]), 12.25);
    // Views run from 0 to 7, so index 9 falls back to view 0 and 13 replaces the 12.25 written
    // without an index. Index 7 is the last one with a slot of its own, and the negative index
    // read below also lands on view 0.
    EXPECT_TRUE(Set("view_xview", 13, nullptr, 9));
    EXPECT_EQ((m_room.views[{0, ViewField::XView}]), 13);
    EXPECT_TRUE(Set("view_xview", 14, nullptr, 7));
    EXPECT_EQ((m_room.views[{7, ViewField::XView}]), 14);
    EXPECT_EQ(Real("view_xview", nullptr, -3), 13);
    // Port sizes are whole numbers, so 2.5 becomes 2, while the view position above kept its
    // fraction of 12.25.
    EXPECT_TRUE(Set("view_wport", 2.5, nullptr, 1));
    EXPECT_EQ((m_room.views[{1, ViewField::WPort}]), 2);
    EXPECT_TRUE(Set("view_visible", 0.9, nullptr, 1));
    EXPECT_EQ((m_room.views[{1, ViewField::Visible}]), 1);
    EXPECT_EQ(Real("view_current"), 2);

    // Backgrounds follow the same rule: 8 is one past the last slot and falls back to slot 0.
    EXPECT_TRUE(Set("background_x", 3.5, nullptr, 8));
    EXPECT_EQ((m_room.backgrounds[{0, BackgroundField::X}]), 3.5);
    EXPECT_TRUE(Set("background_index", 6.5, nullptr, 2));
    EXPECT_EQ((m_room.backgrounds[{2, BackgroundField::Index}]), 6);
    EXPECT_TRUE(Set("background_htiled", 0.5, nullptr, 2));
    EXPECT_EQ((m_room.backgrounds[{2, BackgroundField::HTiled}]), 0);
    // The width is not a stored field. It is looked up from the image number in the slot, so an
    // unknown image gives 0, while having no room at all gives -1.
    EXPECT_EQ(Real("background_width", nullptr, 2), 0);  // 6 is not a background
    // Written straight into the fake, which changes the image without going through the index
    // setter. The next two reads then find 64 and 32.
    m_room.backgrounds[{2, BackgroundField::Index}] = 7;
    EXPECT_EQ(Real("background_width", nullptr, 2), 64);
    EXPECT_EQ(Real("background_height", nullptr, 2), 32);
}

TEST_F(BuiltinVariablesTest, InstanceCountAndIdsComeFromTheRoomList) {
    m_targets.instances = {NewInstance(100010), NewInstance(100011)};
    EXPECT_EQ(Real("instance_count"), 2);
    EXPECT_EQ(Real("instance_id", nullptr, 1), 100011);
    // Unlike views and backgrounds, a bad or absent index does not fall back to entry 0: the
    // answer is -4, the same as when there is no room.
    for (int32_t index : {-1, 2, ARRAY_INDEX_NONE})
        EXPECT_EQ(Real("instance_id", nullptr, index), -4) << index;
    m_targets.hasRoom = false;
    // -1 sets the absence of a room apart from a room with 0 instances.
    EXPECT_EQ(Real("instance_count"), -1);
    EXPECT_EQ(Real("instance_id", nullptr, 0), -4);
}

// ---------------------------------------------------------------- score, captions, errors

TEST_F(BuiltinVariablesTest, ScoreVariablesRoundAndFlag) {
    // These defaults come from the reset in SetUp, so they must be read before the table below
    // writes to them.
    EXPECT_EQ(Real("score"), 0);
    EXPECT_EQ(Real("lives"), -1);
    EXPECT_EQ(Real("health"), 100);
    EXPECT_EQ(Real("show_score"), 1);
    EXPECT_EQ(Real("cursor_sprite"), -1);
    struct Case {
        const char* name;
        double written;
        double read;
    };
    // The rows run in order and share state. Ties go to even, so 2.5 gives 2, 3.5 gives 4 and -1.5
    // gives -2, while health keeps its fraction. The last row depends on the one before it: button
    // 7 is ignored, so the earlier 1 is still read.
    const Case cases[] = {
        {"score", 2.5, 2},         {"score", 3.5, 4},      {"score", -1.5, -2},   {"show_lives", 0.5, 0},
        {"show_lives", 1.5, 1},    {"show_lives", -2, 0},  {"show_health", 1, 1}, {"health", 12.75, 12.75},
        {"cursor_sprite", 4.5, 4}, {"mouse_button", 1, 1},
        {"mouse_button", 7, 1},  // a button outside 1..5 is ignored
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Set(c.name, c.written)) << c.name;
        EXPECT_EQ(Real(c.name), c.read) << c.name << " " << c.written;
    }
    // Writing show_lives and show_health above has not set this flag. Writing show_score does,
    // even when the new value is 0.
    EXPECT_FALSE(BuiltinVars_Globals().showScoreSetByGame);
    EXPECT_TRUE(Set("show_score", 0));
    EXPECT_TRUE(BuiltinVars_Globals().showScoreSetByGame);
}

TEST_F(BuiltinVariablesTest, LivesAndHealthFireTheirEventsOnlyWhenTheyRunOut) {
    EXPECT_TRUE(Set("lives", 1));
    EXPECT_TRUE(Set("lives", 0));
    EXPECT_TRUE(Set("lives", -1));
    EXPECT_TRUE(Set("lives", 0.4));  // rounds to 0 from -1: not running out
    // Lives start at -1, so the writes take them through 1, 0, -1 and 0. The step from 1 to 0 is
    // the one that goes from above zero to zero or below, hence a single event.
    EXPECT_EQ(EventsSent(), (std::vector<std::pair<int32_t, int32_t>>{{7, 6}}));
    EventsSent().clear();
    EXPECT_TRUE(Set("health", 0.5));
    EXPECT_TRUE(Set("health", 0));
    EXPECT_TRUE(Set("health", -3));
    // Health starts at 100. It is not rounded, so 0.5 is still above zero, the write of 0 fires
    // the event, and -3 comes from a value that had already run out.
    EXPECT_EQ(EventsSent(), (std::vector<std::pair<int32_t, int32_t>>{{7, 9}}));
}

TEST_F(BuiltinVariablesTest, CaptionsAndTheLastErrorKeepStringsAndRefuseOtherKinds) {
    for (const char* name : {"caption_score", "caption_lives", "caption_health", "error_last"}) {
        Errors().clear();
        EXPECT_TRUE(SetValue(name, TextValue("Points: "))) << name;
        EXPECT_EQ(Text(name), "Points: ") << name;
        // A number is refused with an error and the old text stays. This holds for error_last too:
        // raising the error about the refused write does not replace the text it holds.
        EXPECT_FALSE(Set(name, 5)) << name;
        ASSERT_EQ(Errors().size(), 1u) << name;
        EXPECT_EQ(Errors()[0], std::string("unable to set built in variable ") + name +
                                   " to a value of kind number: a string is expected");
        EXPECT_EQ(Text(name), "Points: ") << name;
    }
    // The loop ends with error_last, so the text it stored is still in place and can be seen
    // through the error module's own accessor.
    EXPECT_STREQ(Error_LastText(), "Points: ");
}

TEST_F(BuiltinVariablesTest, ErrorOccurredIsSetFromHalfUp) {
    EXPECT_EQ(Real("error_occurred"), 0);
    // Exactly 0.5 counts as true here, unlike the instance and room switches, where 0.5 gives 0.
    EXPECT_TRUE(Set("error_occurred", 0.5));
    EXPECT_EQ(Real("error_occurred"), 1);
    EXPECT_TRUE(Set("error_occurred", 0.4));
    EXPECT_EQ(Real("error_occurred"), 0);
    // Integer values count by their number, not by their bits read as a real.
    RValue one;
    // As raw bits, the integer 1 would be a real number extremely close to 0 and would fall below
    // one half, so the setter has to convert by kind first.
    RValue_FromInt32(one, 1);
    EXPECT_TRUE(SetValue("error_occurred", one));
    EXPECT_EQ(Real("error_occurred"), 1);
}

TEST_F(BuiltinVariablesTest, FontTexturePageSizeIsAnInt64ConvertedOnWrite) {
    // The fraction is cut off and not rounded: 2048.9 is kept as 2048, and it is read back as an
    // integer kind instead of a real.
    EXPECT_TRUE(Set("font_texture_page_size", 2048.9));
    RValue size = Get("font_texture_page_size");
    EXPECT_EQ(RValue_Kind(size), VALUE_INT64);
    EXPECT_EQ(size.i64, 2048);
    // The write still reports success although the text cannot be converted, because the recording
    // handler returns and the setter carries on after the error.
    EXPECT_TRUE(SetValue("font_texture_page_size", TextValue("abc")));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "unable to convert string \"abc\" to integer");
}

TEST_F(BuiltinVariablesTest, DirectoryTextsEndWithASeparator) {
    struct Case {
        const char* directory;
        const char* text;
    };
    // A separator is added when none is there, either slash counts as one already present, and an
    // empty text stays empty so that it does not turn into the root directory.
    for (Case c : {Case{"/games/demo", "/games/demo/"}, Case{"/games/demo/", "/games/demo/"},
                   Case{"C:\\games\\", "C:\\games\\"}, Case{"", ""}}) {
        RValue out;
        BuiltinVar_DirectoryText(&out, c.directory);
        EXPECT_STREQ(out.str->text, c.text);
        RValue_Release(out);
    }
}

TEST_F(BuiltinVariablesTest, ClockAndEventVariables) {
    // The clock is the machine's own and not a fake, so these checks give ranges instead of exact
    // values.
    EXPECT_GE(Real("current_year"), 2020);
    double month = Real("current_month");
    EXPECT_TRUE(month >= 1 && month <= 12);
    EXPECT_TRUE(Real("current_weekday") >= 0 && Real("current_weekday") <= 6);
    EXPECT_GE(Real("current_time"), 0);
    Error_Context().eventType = 7;
    // event_number reads the subtype, while event_type reads the type. The four values differ so
    // that a mix-up between fields would show.
    Error_Context().eventSubtype = 4;
    Error_Context().objectIndex = 12;
    Error_Context().actionIndex = 1;
    EXPECT_EQ(Real("event_type"), 7);
    EXPECT_EQ(Real("event_number"), 4);
    EXPECT_EQ(Real("event_object"), 12);
    EXPECT_EQ(Real("event_action"), 1);
}

// ---------------------------------------------------------------- instance fields

TEST_F(BuiltinVariablesTest, PositionAndMotionKeepRelatedFieldsInStep) {
    CInstance* self = NewInstance(100020);
    // Cleared first so that finding the flag set afterwards shows that moving the instance marked
    // its bounding box as out of date.
    self->flags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    EXPECT_TRUE(Set("x", 10.5, self));
    EXPECT_TRUE(Set("y", 4, self));
    // The fields are single precision. 10.5 and 4 can be held exactly, so equality is fine here,
    // while the angle checks further down need a tolerance.
    EXPECT_EQ(self->x, 10.5f);
    EXPECT_EQ(self->y, 4.0f);
    EXPECT_NE(self->flags & INSTANCE_FLAG_BBOX_DIRTY, 0u);

    EXPECT_TRUE(Set("hspeed", 3, self));
    EXPECT_EQ(Real("speed", self), 3);
    EXPECT_EQ(Real("direction", self), 0);
    // The vertical axis points down, so a speed of -3 moves up. Together with hspeed 3 this gives
    // direction 45 and speed sqrt(18), about 4.243.
    EXPECT_TRUE(Set("vspeed", -3, self));
    EXPECT_NEAR(Real("direction", self), 45, 1e-4);
    // The angle is brought into the range from 0 up to 360, so -90 becomes 270. The speed of about
    // 4.243 is kept and now points straight down, which is a positive vspeed.
    EXPECT_TRUE(Set("direction", -90, self));
    EXPECT_EQ(Real("direction", self), 270);
    EXPECT_NEAR(Real("hspeed", self), 0, 1e-4);
    EXPECT_NEAR(Real("vspeed", self), std::sqrt(18.0), 1e-4);
    // Changes the length and keeps the direction of 270, so the whole speed of 2 goes into vspeed.
    EXPECT_TRUE(Set("speed", 2, self));
    EXPECT_NEAR(Real("vspeed", self), 2, 1e-4);
    for (const char* name :
         {"xstart", "yprevious", "friction", "gravity", "gravity_direction", "image_speed"}) {
        EXPECT_TRUE(Set(name, 1.25, self)) << name;
        EXPECT_EQ(Real(name, self), 1.25) << name;
    }
}

TEST_F(BuiltinVariablesTest, FlagsFollowTheRoundedSinglePrecisionValue) {
    CInstance* self = NewInstance(100021);
    struct Case {
        const char* name;
        uint32_t flag;
        double written;
        bool set;
    };
    // For solid and visible a rounded value other than 0 sets the flag: 0.4, 0.5 and -0.4 round to
    // 0, while -1 sets it. timeline_running treats -1 as off, so negative numbers do not mean the
    // same for each flag.
    const Case cases[] = {
        {"solid", INSTANCE_FLAG_SOLID, 0.4, false},
        {"solid", INSTANCE_FLAG_SOLID, -1, true},
        {"solid", INSTANCE_FLAG_SOLID, 0.5, false},
        {"visible", INSTANCE_FLAG_VISIBLE, 0.6, true},
        {"visible", INSTANCE_FLAG_VISIBLE, -0.4, false},
        {"persistent", INSTANCE_FLAG_PERSISTENT, 2, true},
        {"timeline_running", INSTANCE_FLAG_TIMELINE_RUNNING, -1, false},
        {"timeline_loop", INSTANCE_FLAG_TIMELINE_LOOP, 1.5, true},
        {"drawn_by_sequence", INSTANCE_FLAG_DRAWN_BY_SEQUENCE, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Set(c.name, c.written, self)) << c.name;
        // Looks at the flag bit itself, then reads the variable, which answers 1 or 0 whatever
        // number was written.
        EXPECT_EQ((self->flags & c.flag) != 0, c.set) << c.name << " " << c.written;
        EXPECT_EQ(Real(c.name, self), c.set ? 1 : 0) << c.name;
    }
    // Clearing solid takes the instance out of the collision tree.
    self->flags |= INSTANCE_FLAG_SOLID | INSTANCE_FLAG_IN_COLLISION_TREE;
    EXPECT_TRUE(Set("solid", 0, self));
    // The flag for being in the tree was set by hand together with solid, so the 0 here comes from
    // the write that cleared solid.
    EXPECT_EQ(Real("in_collision_tree", self), 0);
}

TEST_F(BuiltinVariablesTest, DepthChangesAreListedOnce) {
    CInstance* a = NewInstance(100022);
    CInstance* b = NewInstance(100023);
    // New instances have depth 0, so this write changes nothing and is not listed.
    EXPECT_TRUE(Set("depth", 0, a));  // unchanged
    EXPECT_EQ(Layer_DepthChangeCount(), 0);
    EXPECT_TRUE(Set("depth", 5, a));
    EXPECT_TRUE(Set("depth", -5, a));
    EXPECT_TRUE(Set("depth", 1, b));
    // Instance a changed twice but has one entry, and the order is that of the first change: a,
    // then b.
    ASSERT_EQ(Layer_DepthChangeCount(), 2);
    EXPECT_EQ(Layer_DepthChanges()[0], a);
    EXPECT_EQ(Layer_DepthChanges()[1], b);
    EXPECT_EQ(Real("depth", a), -5);
    // An instance that goes away leaves the list.
    m_instances.erase(m_instances.begin());
    QPObjectBase::FreeNow(a, false);
    ASSERT_EQ(Layer_DepthChangeCount(), 1);
    EXPECT_EQ(Layer_DepthChanges()[0], b);
}

TEST_F(BuiltinVariablesTest, ImageVariables) {
    CInstance* self = NewInstance(100024);
    // Writing a frame number picks that frame and stops the animation. Writing -1 sets the speed
    // to 1 again. The variable then reads the frame while stopped and -1 while running.
    EXPECT_TRUE(Set("image_single", 3, self));
    EXPECT_EQ(self->imageIndex, 3.0f);
    EXPECT_EQ(self->imageSpeed, 0.0f);
    EXPECT_EQ(Real("image_single", self), 3);
    EXPECT_TRUE(Set("image_single", -1, self));
    EXPECT_EQ(self->imageSpeed, 1.0f);
    EXPECT_EQ(Real("image_single", self), -1);

    // The flag stands for an instance drawn with no changes to its sprite. Alpha 1, blend 0xFFFFFF
    // and scale 1 together allow it.
    EXPECT_TRUE(Set("image_alpha", 1, self));
    EXPECT_NE(self->flags & INSTANCE_FLAG_PLAIN_DRAW, 0u);
    EXPECT_TRUE(Set("image_alpha", 0.5, self));
    EXPECT_EQ(self->flags & INSTANCE_FLAG_PLAIN_DRAW, 0u);
    // Restored to 1 so that the blend colour alone is what clears the flag in the next step. Its
    // return with 0xFFFFFF then shows that a setter judges the other fields too and not just its
    // own value.
    EXPECT_TRUE(Set("image_alpha", 1, self));
    EXPECT_TRUE(Set("image_blend", 255, self));
    EXPECT_EQ(self->imageBlend, 255u);
    EXPECT_EQ(self->flags & INSTANCE_FLAG_PLAIN_DRAW, 0u);
    EXPECT_TRUE(Set("image_blend", 0xFFFFFF, self));
    EXPECT_NE(self->flags & INSTANCE_FLAG_PLAIN_DRAW, 0u);
    EXPECT_TRUE(Set("image_xscale", 2, self));
    EXPECT_EQ(self->flags & INSTANCE_FLAG_PLAIN_DRAW, 0u);

    EXPECT_TRUE(Set("mask_index", 2.5, self));
    EXPECT_EQ(self->maskIndex, 2);
    // Sprite numbers are cut off and not rounded, so 6.9 selects sprite 6.
    EXPECT_TRUE(Set("sprite_index", 6.9, self));
    EXPECT_EQ(self->spriteIndex, 6);
    // Size and frame count come from the sprite itself, so a number that names no sprite gives 0
    // instead of an error.
    EXPECT_EQ(Real("sprite_width", self), 0);  // 6 is not a sprite
    EXPECT_EQ(Real("image_number", self), 0);
}

TEST_F(BuiltinVariablesTest, AlarmsTakeTheirIndexOrZeroAndTruncate) {
    CInstance* self = NewInstance(100025);
    EXPECT_TRUE(Set("alarm", 5.9, self, 3));
    EXPECT_EQ(self->alarms[3], 5);
    // Alarms have indices 0 to 11, so 12 falls back to alarm 0. Truncation goes toward zero, which
    // makes -2.9 into -2 and not -3. A read without an index also uses alarm 0.
    EXPECT_TRUE(Set("alarm", -2.9, self, 12));
    EXPECT_EQ(self->alarms[0], -2);
    EXPECT_EQ(Real("alarm", self), -2);
    EXPECT_EQ(Real("alarm", self, 3), 5);
}

TEST_F(BuiltinVariablesTest, PathAndTimelineRecordIsMadeOnFirstWrite) {
    CInstance* self = NewInstance(100026);
    // The path and timeline fields live in a separate record that a new instance does not have.
    // Until it exists, reads give fixed answers and do not create it.
    EXPECT_EQ(Real("path_index", self), -1);
    EXPECT_EQ(Real("path_position", self), 0);
    EXPECT_EQ(Real("timeline_index", self), -1);
    EXPECT_EQ(Real("timeline_speed", self), -1);
    EXPECT_EQ(Real("timeline_position", self), -1);
    EXPECT_TRUE(Set("timeline_running", 1, self));
    EXPECT_FALSE(self->HasPathTimeline());  // the flags need no record

    // The first write to a path field creates the record with its own defaults, so timeline_speed,
    // which answered -1 before, now reads 1 although it was not written.
    EXPECT_TRUE(Set("path_speed", 2, self));
    EXPECT_TRUE(self->HasPathTimeline());
    EXPECT_EQ(Real("timeline_speed", self), 1);
    EXPECT_EQ(Real("path_speed", self), 2);
    // Path positions are held within 0 to 1: 1.5 becomes 1, and the -1 written to the previous
    // position becomes 0.
    EXPECT_TRUE(Set("path_position", 1.5, self));
    EXPECT_EQ(Real("path_position", self), 1);
    EXPECT_TRUE(Set("path_positionprevious", -1, self));
    EXPECT_EQ(Real("path_positionprevious", self), 0);
    EXPECT_TRUE(Set("path_endaction", 2.5, self));
    EXPECT_EQ(Real("path_endaction", self), 2);
    // Rounds with ties to even: 3.5 gives 4, and the 2.5 written to path_endaction gave 2.
    EXPECT_TRUE(Set("timeline_index", 3.5, self));
    EXPECT_EQ(Real("timeline_index", self), 4);
}

TEST_F(BuiltinVariablesTest, IdIsAReferenceForInstancesAndMinusOneForStructs) {
    CInstance* self = NewInstance(100027);
    RValue id = Get("id", self);
    EXPECT_EQ(RValue_Kind(id), VALUE_REF);
    // The instance number is in the low 32 bits of the reference; the upper half is masked off
    // before comparing.
    EXPECT_EQ(static_cast<int32_t>(id.bits & 0xFFFFFFFFu), 100027);
    QPObjectBase* object = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    m_structs.push_back(object);
    object->classText = "Object";
    // The object is not a CInstance, so the cast is valid only as long as the getter checks the
    // object's kind before it touches an instance field. For id the answer is the number -1; for x
    // below the read fails.
    EXPECT_EQ(Real("id", reinterpret_cast<CInstance*>(object)), -1);
    // Other instance fields are refused for an object that is not an instance.
    bool ok = true;
    Get("x", reinterpret_cast<CInstance*>(object), ARRAY_INDEX_NONE, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(BuiltinVariablesTest, LayerIsAnsweredOnlyForUsableLayersAndMovesTheInstance) {
    CInstance* self = NewInstance(100028);
    EXPECT_EQ(Real("layer", self), -1);
    m_room.layers = {40};
    // The number is cut to 40, which is the layer the fake now reports as usable.
    EXPECT_TRUE(Set("layer", 40.7, self));
    EXPECT_EQ(self->layer, 40);
    EXPECT_EQ(Real("layer", self), 40);
    // The instance leaves layer 40 first, and since 41 is not usable no add follows. Reading the
    // variable then gives -1.
    EXPECT_TRUE(Set("layer", 41, self));  // not a layer of the room: left off any layer
    EXPECT_EQ(Real("layer", self), -1);
    // The first entry shows that removal is requested even from an instance that was on no layer.
    // The last one names 40 and not 41, so the removal ran before the new number was stored.
    EXPECT_EQ(m_room.log, (std::vector<std::string>{"remove -1", "add 40", "remove 40"}));
}

// ---------------------------------------------------------------- physics

TEST_F(BuiltinVariablesTest, PhysicsVariablesScaleByTheWorldAndTheFrameRate) {
    CInstance* self = NewInstance(100029);
    // Only the addresses of these two integers are used. They are not real physics objects, and
    // the fake does not look behind the pointers.
    int worldStandIn = 0;
    int bodyStandIn = 0;
    m_room.world = reinterpret_cast<CPhysicsWorld*>(&worldStandIn);
    m_room.roomFields[RoomField::Speed] = 60;
    EXPECT_EQ(RValue_Kind(Get("phy_rotation", self)), VALUE_UNDEFINED);  // no body
    self->physicsObject = reinterpret_cast<CPhysicsObject*>(&bodyStandIn);

    m_physics.values[PhysicsBodyValue::LinearVelocityY] = 3;
    // A speed in pixels per frame becomes a velocity through the scale and the frame rate: 2 * 0.1
    // * 60 = 12. The body takes both components at once, so y is read first and passed back as 3.
    EXPECT_TRUE(Set("phy_speed_x", 2, self));
    // A velocity per second needs the scale alone: 5 * 0.1 = 0.5. The x part is 0 and not 12,
    // since the fake logs a velocity without storing it.
    EXPECT_TRUE(Set("phy_linear_velocity_y", 5, self));
    EXPECT_TRUE(Set("phy_position_x", 20, self));
    EXPECT_TRUE(Set("phy_rotation", 90, self));
    EXPECT_EQ(m_physics.log,
              (std::vector<std::string>{"velocity 12 3", "velocity 0 0.5", "position 2 0", "rotation 90"}));

    m_physics.values[PhysicsBodyValue::LinearVelocityX] = 12;
    m_physics.values[PhysicsBodyValue::LinearVelocityY] = 0;
    // Half of the single-precision pi must come back as 90 within 1e-9. Dividing by a
    // double-precision pi would give about 90.0000025 and fail, so the getter has to convert with
    // the same single-precision constant.
    m_physics.values[PhysicsBodyValue::Angle] = 3.1415927f / 2;
    // The way back divides: 12 / 0.1 = 120 per second, and 120 / 60 = 2 per frame. With y at 0 the
    // overall speed is also 2.
    EXPECT_NEAR(Real("phy_speed_x", self), 2, 1e-9);
    EXPECT_NEAR(Real("phy_linear_velocity_x", self), 120, 1e-9);
    EXPECT_NEAR(Real("phy_speed", self), 2, 1e-9);
    EXPECT_NEAR(Real("phy_rotation", self), 90, 1e-9);
    // The fake answers 0 for a value never stored, and phy_sleeping turns that into 1.
    EXPECT_EQ(Real("phy_sleeping", self), 1);
    EXPECT_TRUE(Set("phy_bullet", 0.6, self));
    EXPECT_EQ(Real("phy_bullet", self), 1);
    EXPECT_TRUE(Set("phy_active", 0.5, self));
    EXPECT_EQ(Real("phy_active", self), 0);

    EXPECT_EQ(Real("phy_collision_points", self), 2);
    EXPECT_EQ(Real("phy_collision_y", self, 1), 21);
    // Index 2 equals the number of points, so the lookup fails and leaves the value unset. A
    // negative index, tested below, raises an error that names the variable.
    EXPECT_EQ(RValue_Kind(Get("phy_collision_x", self, 2)), VALUE_UNSET);  // no such point
    EXPECT_EQ(RValue_Kind(Get("phy_col_normal_x", self, 0)), VALUE_UNSET);
    for (const char* name : {"phy_collision_x", "phy_col_normal_y"}) {
        Errors().clear();
        bool ok = true;
        Get(name, self, -1, &ok);
        EXPECT_FALSE(ok);
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0], std::string("Invalid index passed to ") + name + " -1");
    }
    // The local integer is about to go out of scope, so the instance must not keep its address.
    self->physicsObject = nullptr;
}

TEST_F(BuiltinVariablesTest, PhysicsWritesNeedABodyAndForWorldRowsAWorld) {
    CInstance* self = NewInstance(100030, 8);
    // Without a body even a variable that needs no world is refused. The message shows
    // "<undefined>" because object 8 has no name to give.
    EXPECT_FALSE(Set("phy_rotation", 1, self));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(
        Errors()[0],
        "Can not set the physics property for object \"<undefined>\", as physics have not been enabled for "
        "this object.");

    int bodyStandIn = 0;
    self->physicsObject = reinterpret_cast<CPhysicsObject*>(&bodyStandIn);
    Errors().clear();
    // Now there is a body, but the fake's world is still null. Position needs the world's scale,
    // so the write fails with a different message, while the read below quietly gives undefined.
    EXPECT_FALSE(Set("phy_position_x", 1, self));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Can not set any physics properties as physics has not been in this room.");
    EXPECT_EQ(RValue_Kind(Get("phy_position_x", self)), VALUE_UNDEFINED);

    Errors().clear();
    m_room.current = false;
    // The world is null here as well, yet no error is raised, so the check for a room comes before
    // the check for a world.
    EXPECT_TRUE(Set("phy_speed_y", 1, self));  // no room: nothing happens
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(m_physics.log.empty());
    self->physicsObject = nullptr;
}

}  // namespace

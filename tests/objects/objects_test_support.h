// A fixture with objects defined in code and a current room whose instances the tests make, with a
// run hook that records every handler that runs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/object_model.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_error.h"
#include "objects/collision_geometry.h"
#include "objects/collision_tree.h"
#include "objects/event_code_services.h"
#include "objects/event_dispatch.h"
#include "objects/instance_id_map.h"
#include "objects/instance_lifecycle.h"
#include "objects/instance_services.h"
#include "objects/objects_entry.h"
#include "objects/object_def.h"
#include "objects/update_lists.h"
#include "rooms/room.h"
#include "sprites/sprite.h"

struct HandlerRun {
    int32_t code;
    CInstance* self;
    CInstance* other;
    CurrentEventRecord current;
};

class ObjectsFixture : public testing::Test {
protected:
    void SetUp() override {
        Object_Init();
        CurrentEvent() = {};
        s_runs.clear();
        s_onRun = nullptr;
        m_previousHook = Event_SetRunHook(&Record);
        room = new CRoom();
        Room_SetCurrent(room);
        // The instances made here are rooted in no container: the frame's collector step stays off.
        m_collectorWasEnabled = GC_IsEnabled();
        GC_Enable(false);
    }
    void TearDown() override {
        Event_SetRunHook(m_previousHook);
        GC_Enable(m_collectorWasEnabled);
        s_onRun = nullptr;
        // Take every instance out, then free them all (no collector runs here).
        std::vector<CInstance*> all = m_made;
        room->RemoveAllActive();
        room->RemoveAllDeactivated();
        Room_SetCurrent(nullptr);
        delete room;
        EXPECT_EQ(InstanceIdMap().Count(), 0) << "an instance was left in the id table";
        for (CInstance* instance : all) QPObjectBase::FreeNow(instance, false);
        QPObjectBase::FreeNow(Instance_Prototype(), false);
        Instance_ResetPrototype();
        ObjectModel_Reset();
        ObjectPool_FreeAll();
        InstancePassCounter_Reset();
        Object_FreeAll();
        ActivationChangeList().clear();
        ObjectChangeList().clear();
        LayerMoveList().clear();
        Run_RoomRequest() = -1;
        Error_State().pending = false;
        Room_DeadCount() = 0;
        Room_RemovalPendingCount() = 0;
    }

    // Defines objects 0 .. count - 1 in code (the loader's own path is covered by the load tests).
    void Define(int32_t count) {
        for (int32_t i = 0; i < count; ++i) Object_Add();
    }
    CObjectDef* Def(int32_t index) { return Object_Lookup(index); }
    void SetParent(int32_t child, int32_t parent) { Def(child)->parentIndex = parent; }
    // Links parents, inherits and expands, as the load does.
    void Link() { Object_LinkAll(); }

    CInstance* Make(int32_t object, float x = 0, float y = 0) {
        CInstance* instance = room->AddInstance(x, y, object);
        m_made.push_back(instance);
        return instance;
    }

    static bool Record(CEvent* event, CInstance* self, CInstance* other) {
        s_runs.push_back({event->codeIndex, self, other, CurrentEvent()});
        if (s_onRun != nullptr) s_onRun(event, self, other);
        return true;
    }
    std::vector<int32_t> Codes() const {
        std::vector<int32_t> codes;
        for (const HandlerRun& run : s_runs) codes.push_back(run.code);
        return codes;
    }

    CRoom* room = nullptr;
    std::vector<CInstance*> m_made;
    static inline std::vector<HandlerRun> s_runs;
    static inline void (*s_onRun)(CEvent*, CInstance*, CInstance*) = nullptr;

private:
    EventRunHook m_previousHook = nullptr;
    bool m_collectorWasEnabled = true;
};

// The fixture for tests that also build the per-object event lists (freed again after each test).
class ObjectListsFixture : public ObjectsFixture {
protected:
    void TearDown() override {
        ObjectLists_Free();
        ObjectsFixture::TearDown();
    }
    // Objects defined with handlers, then the lists built as game start does.
    void Build() {
        Link();
        ObjectLists_Build();
    }
};

// The fixture of the instance state, collision and lifecycle tests: the built-in variables are
// registered (fields are set the way scripts set them), sprites can be made in code, and the
// collision tree and the layer pools are dropped after each test.
class InstanceFixture : public ObjectListsFixture {
protected:
    void SetUp() override {
        ObjectListsFixture::SetUp();
        Sprite_Init();
        BuiltinVars_Init();
        Game_RegisterFunctions();
        m_previousErrors = Error_SetHandler(&RecordError);
        s_errors.clear();
        Collision_SetWholePixel(false);
    }
    void TearDown() override {
        Error_SetHandler(m_previousErrors);
        CollisionTree_Free();
        ObjectListsFixture::TearDown();
        BuiltinVar_FreeAll();
        Builtin_FreeAll();
        Sprite_Init();
        Collision_SetWholePixel(false);
        InstanceLists_MarkDirty();
    }

    // A box-mask sprite of w x h with the mask box (left, top, right, bottom) and the origin.
    int32_t BoxSprite(int32_t w, int32_t h, SpriteBox mask, int32_t xo = 0, int32_t yo = 0,
                      int32_t kind = kCollisionBox, int32_t frames = 1) {
        auto* s = new CSprite;
        s->width = w;
        s->height = h;
        s->frameCount = frames;
        s->bbox = mask;
        s->xOrigin = xo;
        s->yOrigin = yo;
        s->precise = kind == kCollisionPrecise;
        s->rotatedRectangle = kind == kCollisionRotatedBox;
        return Sprite_Add(s, ("spr" + std::to_string(Sprite_Count())).c_str());
    }

    static bool Set(CInstance* self, const char* name, double value) {
        RValue v;
        RValue_FromReal(v, value);
        return BuiltinVar_Set(self, BuiltinVar_FindByName(name), ARRAY_INDEX_NONE, &v);
    }
    static double Get(CInstance* self, const char* name) {
        RValue v;
        BuiltinVar_Get(self, BuiltinVar_FindByName(name), ARRAY_INDEX_NONE, &v);
        return RValue_GetReal(v);
    }
    static void RecordError(const char* message) { s_errors.push_back(message); }

    // Calls a registered built-in as compiled code does; numbers are reals, texts strings.
    static RValue Call(const char* name, CInstance* self, std::vector<RValue> args) {
        int32_t id = -1;
        EXPECT_TRUE(Builtin_FindId(name, &id)) << name;
        BuiltinFn function = nullptr;
        Builtin_GetInfo(id, nullptr, &function, nullptr);
        RValue result;
        RValue_FromReal(result, 0);
        if (function != nullptr) function(result, self, self, int(args.size()), args.data());
        for (RValue& arg : args) RValue_ReleaseIfCounted(arg);
        return result;
    }
    static RValue Num(double value) {
        RValue v;
        RValue_FromReal(v, value);
        return v;
    }
    // The instance id an instance reference holds (or the real number for other results).
    static int32_t RefId(const RValue& v) {
        return RValue_Kind(v) == VALUE_REF ? int32_t(uint32_t(v.bits)) : int32_t(v.real);
    }

    static inline std::vector<std::string> s_errors;

private:
    ScriptErrorHandler m_previousErrors = nullptr;
};

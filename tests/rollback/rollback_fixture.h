// A room of managed instances made in code, with helpers to give them variables, save and load the
// rollback state, and capture the debug console and raised errors.
#pragma once

#include <string>
#include <vector>

#include "core/base/console.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "objects/objects_test_support.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_state.h"

// Gives a test a linked room built in code, with empty input tables, frame 0 and a captured debug
// console. Tests make instances through Managed, change their variables through the slot helpers,
// and take a Saved from Save that Load can put back into the same room. Console capture and the
// input module are global state, so SetUp and TearDown both reset them. A load can add instances
// that Make never saw, so TearDown adopts what the room holds before the base class frees it.
class RollbackStateFixture : public InstanceFixture {
protected:
    void SetUp() override {
        InstanceFixture::SetUp();
        Define(3);
        Link();
        ObjectLists_Build();
        // The accessor returns a reference to a global, so a number assigned by one test would
        // otherwise carry over into the next.
        Rollback_CurrentFrame() = 0;
        RollbackInput_ClearTables();
        RollbackInput_ClearDefinition();
        s_console.clear();
        Console_EnableDebugConsole(true);
        Console_SetCapture([](const char* text) { s_console += text; });
    }
    void TearDown() override {
        Console_SetCapture(nullptr);
        Console_EnableDebugConsole(false);
        RollbackInput_ClearTables();
        RollbackInput_ClearDefinition();
        // Instances a load made again join the ones the fixture frees.
        for (CInstance* at = room->active.first; at != nullptr; at = at->nextActive) Adopt(at);
        // Deactivated instances sit in a list of their own, linked through the same nextActive
        // field, so walking the active list alone would miss them.
        for (CInstance* at = room->deactivated.first; at != nullptr; at = at->nextActive) Adopt(at);
        InstanceFixture::TearDown();
    }

    // Instances from Make are normally in the room's lists as well, so the search keeps a pointer
    // from entering m_made, and being freed, twice.
    void Adopt(CInstance* instance) {
        if (std::find(m_made.begin(), m_made.end(), instance) == m_made.end()) m_made.push_back(instance);
    }
    CInstance* Managed(int32_t object, float x = 0, float y = 0) {
        CInstance* instance = Make(object, x, y);
        instance->flags |= INSTANCE_FLAG_MANAGED;
        return instance;
    }
    static int32_t Var(const char* name) { return Variable_SlotIdForName(name); }
    static RValue* Slot(QPObjectBase* object, const char* name) { return QPObjectBase::SlotById(object, Var(name)); }
    static void SetReal(QPObjectBase* object, const char* name, double value) { RValue_AssignReal(*Slot(object, name), value); }
    // Answers -999 for a missing or non-real variable, which keeps "absent" distinct from a stored
    // 0.
    static double GetReal(QPObjectBase* object, const char* name) {
        RValue* slot = QPObjectBase::FindSlotInChain(object, Var(name));
        return slot != nullptr && RValue_Kind(*slot) == VALUE_REAL ? slot->real : -999;
    }
    // A new struct stored in the named variable (with the write barrier).
    static QPObjectBase* NewStruct(QPObjectBase* holder, const char* name) {
        RValue value;
        RValue_FromNewStruct(value);
        RValue_Assign(*Slot(holder, name), value);
        return value.object;
    }
    // Builds the object value by hand around an existing struct, so several holders can share one.
    // The assignment takes the same path as in NewStruct.
    static void SetObject(QPObjectBase* holder, const char* name, QPObjectBase* object) {
        RValue value;
        value.object = object;
        value.flags = 0;
        value.kind = VALUE_OBJECT;
        RValue_Assign(*Slot(holder, name), value);
    }

    struct Saved {
        std::vector<uint8_t> bytes;
        std::vector<int32_t> list;
    };
    Saved Save() {
        Saved saved;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(Rollback_SaveState(saved.bytes, saved.list));
        return saved;
    }
    bool Load(const Saved& saved) { return Rollback_LoadState(saved.bytes.data(), saved.bytes.size(), saved.list); }

    // Static so that the capture lambda, which captures nothing, can append to it.
    static inline std::string s_console;
};

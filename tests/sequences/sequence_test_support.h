// Sequence tests start from an empty collector heap with the animcurve built-ins registered and end
// with every table released and the heap empty again: whatever a test leaves rooted is a leak.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collections/builtin_call_support.h"
#include "support/game_data_fixture.h"
#include "sequence_records.h"
#include "sequences/anim_curves.h"
#include "sequences/sequence_chunk.h"
#include "sequences/sequence_manager.h"
#include "sequences/sequences_entry.h"
#include "support/gc_test_support.h"
#include "system/system_entry.h"
#include "system/system_hooks.h"

class SequenceTest : public BuiltinFixture {
protected:
    static void SetUpTestSuite() {
        int32_t id = -1;
        if (Builtin_FindId("animcurve_create", &id)) return;
        SystemHooks hooks;
        hooks.gameFormat2 = [] { return true; };
        System_SetHooks(hooks);
        Resource_RegisterFunctions();
    }
    void SetUp() override {
        BuiltinFixture::SetUp();
        Console_EnableDebugConsole(true);
        m_global = GcTest_StartWithGlobal();
    }
    void TearDown() override {
        Sequence_FreeAll();
        SequenceInstance_FreeAll();
        GcTest_CollectAllExpectEmpty();
        GcTest_RestoreDefaults();
        Console_EnableDebugConsole(false);
        BuiltinFixture::TearDown();
    }
    // Keeps an object alive through the global object.
    template <typename T>
    T* Keep(T* object, const char* name) {
        QPObjectBase::SetNamedObject(m_global, name, object, 0);
        return object;
    }
    static RValue Object(QPObjectBase* object) {
        RValue v;
        RValue_FromObject(v, object);
        return v;
    }
    static std::string AllLines() {
        std::string text;
        for (const std::string& line : Lines()) text += line;
        return text;
    }

    QPObjectBase* m_global = nullptr;
};

// A linear, smooth or bezier channel record of (x, value) points.
inline gamedata::CurveChannelRecord ChannelOf(const char* name, int32_t type,
                                              std::vector<std::pair<float, float>> points, int32_t iterations = 16) {
    gamedata::CurveChannelRecord c;
    c.name = name;
    c.type = type;
    c.iterations = iterations;
    for (auto [x, y] : points) c.points.push_back({x, y, 0, 0, 0, 0});
    return c;
}

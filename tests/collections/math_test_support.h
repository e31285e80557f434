// The Math group registered while the table lacks it, with the generator and the epsilon put back
// and every object a test made freed around each test.
#pragma once

#include "builtin_call_support.h"
#include "collections/collections_entry.h"
#include "collections/maths_builtins.h"
#include "core/object_graph_support.h"

class MathFixture : public BuiltinFixture {
protected:
    void SetUp() override {
        BuiltinFixture::SetUp();
        // Once per program, and again after a game run in the same program freed the table.
        int32_t index = -1;
        if (!Builtin_FindId("is_bool", &index)) Math_RegisterFunctions();
        Math_ResetState();
    }
    void TearDown() override {
        m_graph.FreeAll();
        Math_ResetState();
        BuiltinFixture::TearDown();
    }

    // The registry index of a name, looked up.
    static int32_t IndexOf(const char* name) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_FindId(name, &index)) << name;
        return index;
    }
    // Calls and keeps the result's objects for freeing at the end of the test.
    RValue Keep(RValue value) {
        m_graph.Add(value);
        return value;
    }

    ObjectGraph m_graph;
};

// Calling the data-structure built-ins as scripts do, with errors and console lines recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collections/ds_grid.h"
#include "collections/ds_pools.h"
#include "core/argument_coercion.h"
#include "core/builtin_registry.h"
#include "core/console.h"
#include "core/script_error.h"
#include "core/script_string.h"
#include "support/builtin_call.h"

inline RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

// Owns a string value for the duration of a call.
struct Text {
    RValue value;
    explicit Text(const char* text) { RValue_FromText(value, text); }
    ~Text() { RValue_Release(value); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    operator const RValue&() const { return value; }
};

class DsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            DataStructures_RegisterFunctions();
            registered = true;
        }
        DsGrid_SelectAccessors(true);
        DsPrecision_Set(1e-08);
        Errors().clear();
        Lines().clear();
        m_previousHandler = Error_SetHandler(&RecordError);
        Console_SetCapture(&RecordLine);
        DestroyAllGrids();
    }
    void TearDown() override {
        DestroyAllGrids();
        Console_SetCapture(nullptr);
        Error_SetHandler(m_previousHandler);
    }

    static void DestroyAllGrids() {
        DsPool<CDS_Grid>& pool = DsGrid_Pool();
        for (int32_t id = 0; id < pool.slotCount; ++id) DsGrid_Destroy(id);
    }

    // Calls a registered built-in with the given arguments; the result starts undefined.
    RValue Call(const char* name, std::vector<RValue> args) { return CallBuiltinByName(name, args); }
    double CallReal(const char* name, std::vector<RValue> args) {
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(RValue_Kind(r), VALUE_REAL) << name;
        return r.real;
    }
    std::string CallText(const char* name, std::vector<RValue> args) {
        RValue r = Call(name, std::move(args));
        std::string text = RValue_TextOrEmpty(r);
        RValue_Release(r);
        return text;
    }

    static std::vector<std::string>& Errors() {
        static std::vector<std::string> errors;
        return errors;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }

private:
    static void RecordError(const char* text) { Errors().emplace_back(text); }
    static void RecordLine(const char* text) { Lines().emplace_back(text); }
    ScriptErrorHandler m_previousHandler = nullptr;
};

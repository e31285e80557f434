// The system built-ins called as scripts call them: the groups of this folder registered once in
// the test program (as game data of the newer format), raised errors and console lines recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collections/builtin_call_support.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "system/system_entry.h"
#include "system/system_hooks.h"

class SystemBuiltinTest : public BuiltinFixture {
protected:
    static void SetUpTestSuite() {
        int32_t id = -1;
        if (Builtin_FindId("time_source_create", &id)) return;
        SystemHooks hooks;
        hooks.gameFormat2 = [] { return true; };
        System_SetHooks(hooks);
        Resource_RegisterFunctions();
        Misc_RegisterFunctions(false);
        TimeSource_RegisterFunctions();
        Win8Uwp_RegisterFunctions();
    }
    void SetUp() override {
        BuiltinFixture::SetUp();
        Console_EnableDebugConsole(true);
    }
    void TearDown() override {
        Console_EnableDebugConsole(false);
        BuiltinFixture::TearDown();
    }

    // The captured lines joined, for messages printed in pieces.
    static std::string AllLines() {
        std::string text;
        for (const std::string& line : Lines()) text += line;
        return text;
    }
};

/*
 * Checks the script table from loading to freeing. Load turns a list of names and code indexes
 * into a small game-data image in memory, and the tests then query, run or reload the table
 * through the Script_ functions. Those functions take no table argument, so the table is shared by
 * the whole process, and TearDown frees it to keep one test's scripts out of the next.
 */
#include "core/runtime/scripts.h"

#include <gtest/gtest.h>

#include <string>

#include "error_test_support.h"
#include "script_test_module.h"

namespace {

using namespace test_module;

class ScriptTableTest : public testing::Test {
protected:
    void Load(const std::vector<ScriptSpec>& scripts) {
        m_image = BuildScriptImage(scripts);
        std::string error;
        ASSERT_TRUE(Script_Load(GameDataImage(m_image.bytes.data(), m_image.bytes.size()), m_image.chunk, &error))
            << error;
    }
    void TearDown() override { Script_Free(); }
    ScriptImage m_image;
};

TEST_F(ScriptTableTest, LookupsByIndexIdAndName) {
    // Slot 2 has no name, so it counts towards the five but does not exist. Slot 3 carries the
    // constructor mark on top of code index 2, and CodeTableIndex gives back the plain 2.
    Load({{"cvx_Script_jump", 0}, {"run", 1}, {nullptr, 0}, {"cvx_Script_jump", 2 | SCRIPT_CONSTRUCTOR_MARK}, {"jump", 3}});
    EXPECT_EQ(Script_Count(), 5);
    EXPECT_TRUE(Script_Exists(3));
    // An id is 100000 plus the index, so 100003 means slot 3 and 100002 the empty slot 2.
    EXPECT_TRUE(Script_Exists(100003));
    EXPECT_FALSE(Script_Exists(2));
    EXPECT_FALSE(Script_Exists(100002));
    EXPECT_FALSE(Script_Exists(5));
    EXPECT_EQ(Script_ByIndex(2), nullptr);
    EXPECT_TRUE(Script_ByIndex(3)->IsConstructor());
    EXPECT_EQ(Script_ByIndex(3)->CodeTableIndex(), 2);

    // The highest index wins; names compare exactly.
    EXPECT_EQ(Script_FindByName("cvx_Script_jump"), 3);
    EXPECT_EQ(Script_FindByName("Jump"), -1);
    EXPECT_EQ(Script_FindByShortName("jump"), 100004);  // bare name at 4 beats the prefixed one at 3
    EXPECT_EQ(Script_FindByShortName("run"), 100001);
    EXPECT_EQ(Script_FindByShortName("cvx_Script_jump"), 100003);
    EXPECT_EQ(Script_FindByShortName("walk"), -1);

    EXPECT_STREQ(Script_GetShortName(0), "jump");
    EXPECT_STREQ(Script_GetShortName(100001), "run");  // no prefix: unchanged
    EXPECT_STREQ(Script_GetShortName(2), "<undefined>");
    EXPECT_STREQ(Script_GetShortName(-1), "<undefined>");
    EXPECT_EQ(Script_FindByCodeIndex(0), nullptr);
}

TEST_F(ScriptTableTest, RunningAnInvalidScriptLeavesTheResultAlone) {
    Load({{"cvx_Script_a", 0}, {nullptr, 0}});
    RValue result;
    // The 7 is a marker: a refused run that wrote a result would replace it.
    RValue_FromReal(result, 7);
    EXPECT_FALSE(Script_RunByIndex(1, nullptr, nullptr, 0, result, nullptr));
    // 100009 means index 9, past the end of this two-slot table.
    EXPECT_FALSE(Script_RunByIndex(100009, nullptr, nullptr, 0, result, nullptr));
    // Not prepared yet: no compiled function is bound.
    EXPECT_FALSE(Script_RunByIndex(0, nullptr, nullptr, 0, result, nullptr));
    EXPECT_EQ(result.real, 7.0);
}

TEST_F(ScriptTableTest, InitAndFreeEmptyTheTableWithTheirLines) {
    Load({{"cvx_Script_a", 0}, {"cvx_Script_b", 1}});
    // Capturing starts after the load, so the list below holds only what Init and Free print.
    ConsoleLines console;
    Script_Init();
    EXPECT_EQ(Script_Count(), 0);
    Script_Init();  // no table: nothing printed
    Script_Free();
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Script_Init called with Script_Main_number 2\n",
                                                         "Script_Free called with 0 and global 0\n"}));
}

TEST_F(ScriptTableTest, MalformedChunksAreRefusedAndTheTableKept) {
    Load({{"cvx_Script_keep", 0}});
    struct Case {
        const char* what;
        size_t at;  // byte to patch in a fresh two-script image
        uint32_t value;
    } cases[] = {
        {"count beyond the chunk", 16, 1000000},
        {"record offset outside the chunk", 20, 0xFFFFFF00u},
        {"name offset outside the image", 28, 0x7FFFFFF0u},
    };
    for (const Case& c : cases) {
        // A fresh image for each case keeps one patch from carrying over into the next.
        ScriptImage bad = BuildScriptImage({{"cvx_Script_x", 0}, {"cvx_Script_y", 1}});
        PutU32(bad.bytes, c.at, c.value);
        std::string error;
        ConsoleLines console;
        EXPECT_FALSE(Script_Load(GameDataImage(bad.bytes.data(), bad.bytes.size()), bad.chunk, &error)) << c.what;
        EXPECT_NE(error.find("SCPT"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(console.lines().size(), 1u) << c.what;
        // The refused image has two scripts, so a count of 1 shows that the earlier table is still
        // in place.
        EXPECT_EQ(Script_Count(), 1) << c.what;
        EXPECT_EQ(Script_FindByName("cvx_Script_keep"), 0) << c.what;
    }
}

}  // namespace

// Timelines in the builder's source form, written and read back through the engine's loader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "objects/object_def.h"
#include "objects/timeline.h"
#include "source_tree.h"
#include "support/game_data_fixture.h"

using namespace gamedata;

namespace {

// The tests here take timelines from JSON to the engine's loader and back out through its
// accessors, using this helper to lay out a source folder on disk. The round trip checks that
// indices, moment times and code indices survive the build. The second test feeds faulty texts
// directly to SourceTree_ParseTimeline, then shows that an unknown code name passes the parser and
// fails only in SourceTree_Write, where the code table is consulted.
void WriteText(const std::filesystem::path& path, const char* text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(SourceTreeTimelines, TimelinesLoadThroughTheEngine) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "source_tree_timelines";
    // Removes what an earlier run left, so that only the files written below are read.
    std::filesystem::remove_all(root);
    WriteText(root / "game.json",
              R"({ "header": { "name": "n", "project_name": "p", "display_name": "d",
                  "window": { "width": 32, "height": 32 } }, "options": {} })");
    // The position in this list is the code index, so the moment at time 0 should load with code 0
    // and the one at 30 with code 1.
    WriteText(root / "code.json", R"({ "entries": ["cvx_Timeline_tl_intro_0", "cvx_Timeline_tl_intro_30"] })");
    // Moments in any order are written in time order; a moment may have no code.
    WriteText(root / "timelines/tl_intro.json", R"({ "index": 1, "moments": [
        { "time": 30, "code": "cvx_Timeline_tl_intro_30" }, { "time": 0, "code": "cvx_Timeline_tl_intro_0" },
        { "time": 12 } ] })");
    // This timeline gives no index. Since tl_intro claims 1, it takes the free slot 0, and with no
    // moments key it loads with none.
    WriteText(root / "timelines/tl_empty.json", "{}");
    SourceTree tree;
    std::string error;
    ASSERT_TRUE(SourceTree_Read(root.string(), &tree, &error)) << error;
    GameDataBuilder builder;
    ASSERT_TRUE(SourceTree_Write(tree, builder, &error)) << error;
    BuiltGameData file;
    ASSERT_TRUE(file.Build(builder));
    const DataChunk* chunk = file.Find("TMLN");
    ASSERT_NE(chunk, nullptr);

    TimeLine_Init();
    ASSERT_TRUE(TimeLine_Load(file.image, *chunk, &error)) << error;
    EXPECT_EQ(TimeLine_Count(), 2);
    EXPECT_EQ(TimeLine_Find("tl_intro"), 1);
    EXPECT_EQ(TimeLine_Find("tl_empty"), 0);
    EXPECT_EQ(TimeLine_Get(0)->MomentCount(), 0);
    const CTimeLine* intro = TimeLine_Get(1);
    ASSERT_EQ(intro->MomentCount(), 3);
    // The source order was 30, 0, 12. Each code must move with its time: 30 keeps code 1, and 12,
    // which has no code, reads as -1.
    const int32_t times[] = {0, 12, 30};
    const int32_t codes[] = {0, -1, 1};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(intro->GetMomentTime(i), times[i]);
        EXPECT_EQ(reinterpret_cast<const CEvent*>(intro->GetMomentEvent(i))->codeIndex, codes[i]);
    }
    // The timeline table is shared by the whole process, so it is emptied before other tests run.
    TimeLine_Free();
}

TEST(SourceTreeTimelines, MistakesNameTheFileAndKey) {
    // A time must be present, whole and not negative, and may occur once per timeline. The
    // duplicate is reported by its time, 2, and the unknown "script" key by the moment that holds
    // it.
    const struct {
        const char* text;
        const char* expect;
    } cases[] = {
        {R"({ "moments": [ { "time": 1.5 } ] })", "moments[0].time"},
        {R"({ "moments": [ { "time": -1 } ] })", "moments[0].time"},
        {R"({ "moments": [ { "code": "x" } ] })", "moments[0].time"},
        {R"({ "moments": [ { "time": 2, "script": "x" } ] })", "moments[0]"},
        {R"({ "moments": [ { "time": 2 }, { "time": 2 } ] })", "time 2 is given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SourceTree tree;
        std::string error;
        EXPECT_FALSE(SourceTree_ParseTimeline(c.text, "timelines/tl.json", "tl", &tree, &error));
        EXPECT_NE(error.find("timelines/tl.json"), std::string::npos) << error;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
    // A code name the table lacks fails when the chunk is written, naming the timeline and time.
    SourceTree tree;
    std::string error;
    // The parser accepts the name as plain text, since a timeline file alone does not say which
    // code entries exist.
    ASSERT_TRUE(SourceTree_ParseTimeline(R"({ "moments": [ { "time": 4, "code": "cvx_ghost" } ] })",
                                         "timelines/tl.json", "tl", &tree, &error));
    GameDataBuilder builder;
    EXPECT_FALSE(SourceTree_Write(tree, builder, &error));
    // At this stage the message identifies the moment by timeline name and time, not by file and
    // list position.
    EXPECT_NE(error.find("timeline 'tl' moment at time 4: code 'cvx_ghost'"), std::string::npos) << error;
}

}  // namespace

// Timelines: the TMLN chunk as the builder writes it, read back; the table's operations; moments
// added and removed; and the frame step running moments forwards, backwards, looping and held, with
// moments that move the position, make instances or change the timeline they run from.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/neighbour_services.h"
#include "objects/timeline.h"
#include "objects_test_support.h"
#include "support/game_data_fixture.h"
#include "timeline_records.h"

using namespace gamedata;

namespace {

struct Line {
    std::string name;
    std::vector<int32_t> times;  // each moment's code is "m<time>"
    std::optional<uint32_t> index;
};

// Writes the timelines with the builder and returns the built file (the table is not touched).
void Write(const std::vector<Line>& lines, BuiltGameData* file) {
    CodeNameTable code;
    AssetTable<TimelineRecord> table{"timeline"};
    std::string error;
    for (const Line& line : lines) {
        TimelineRecord record;
        for (int32_t t : line.times) {
            code.Add("m" + std::to_string(t));
            record.moments.push_back({t, "m" + std::to_string(t)});
        }
        ASSERT_TRUE(table.Add(line.name, record, line.index, &error)) << error;
    }
    ASSERT_TRUE(table.Resolve(&error)) << error;
    GameDataBuilder builder;
    ASSERT_TRUE(WriteTimelines(builder, table, code, &error)) << error;
    ASSERT_TRUE(file->Build(builder));
}

class TimelineTest : public ObjectsFixture {
public:
    void SetUp() override {
        ObjectsFixture::SetUp();
        Define(1);
        TimeLine_Init();
    }
    void TearDown() override {
        TimeLine_Free();
        ObjectsFixture::TearDown();
    }

    void Load(const std::vector<Line>& lines) {
        Write(lines, &m_file);
        const DataChunk* chunk = m_file.Find("TMLN");
        ASSERT_NE(chunk, nullptr);
        std::string error;
        ASSERT_TRUE(TimeLine_Load(m_file.image, *chunk, &error)) << error;
    }

    // An instance of object 0 running timeline `index` from `position` at `speed`.
    CInstance* Runner(int32_t index, float position, float speed, bool loop = false, float previous = 0) {
        CInstance* instance = Make(0);
        CInstancePathTimeline& state = instance->PathTimelineForWrite();
        state.timelineIndex = index;
        state.timelinePosition = position;
        state.timelinePositionPrevious = previous;
        state.timelineSpeed = speed;
        instance->flags |= INSTANCE_FLAG_TIMELINE_RUNNING | (loop ? uint32_t(INSTANCE_FLAG_TIMELINE_LOOP) : 0u);
        return instance;
    }

    // The times of the moments that ran since the last call, checking that each ran as a timeline
    // moment of the expected timeline.
    std::vector<int32_t> Ran(int32_t timeline = 0) {
        std::vector<int32_t> times;
        for (const HandlerRun& run : s_runs) {
            EXPECT_EQ(run.current.object, timeline);
            EXPECT_EQ(run.current.type, EVENT_TIMELINE);
            times.push_back(run.current.subtype);
        }
        s_runs.clear();
        return times;
    }

    BuiltGameData m_file;
};

TEST_F(TimelineTest, TheChunkLoadsSlotsNamesMomentsAndTheirCode) {
    Load({{"tl_intro", {0, 5, 30}, 0}, {"tl_boss", {7}, 2}, {"", {}, 3}});
    EXPECT_EQ(TimeLine_Count(), 4);
    EXPECT_TRUE(TimeLine_Exists(0));
    EXPECT_FALSE(TimeLine_Exists(1));  // a free index is an empty slot
    EXPECT_FALSE(TimeLine_Exists(4));
    EXPECT_FALSE(TimeLine_Exists(-1));
    EXPECT_STREQ(TimeLine_GetName(2), "tl_boss");
    EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");
    EXPECT_EQ(TimeLine_Find("tl_boss"), 2);
    EXPECT_EQ(TimeLine_Find("TL_BOSS"), -1);
    EXPECT_EQ(TimeLine_Find(""), 3);  // an empty name is a name
    const CTimeLine* intro = TimeLine_Get(0);
    ASSERT_NE(intro, nullptr);
    ASSERT_EQ(intro->MomentCount(), 3);
    EXPECT_EQ(intro->GetMomentTime(2), 30);
    // The moments' events carry the code entries the builder named, in the order it added them.
    for (int32_t i = 0; i < 3; ++i) {
        const uintptr_t slot = intro->GetMomentEvent(i);
        ASSERT_FALSE(CTimeLine::SlotIsScript(slot));
        EXPECT_EQ(reinterpret_cast<const CEvent*>(slot)->codeIndex, i);
    }
    EXPECT_EQ(reinterpret_cast<const CEvent*>(TimeLine_Get(2)->GetMomentEvent(0))->codeIndex, 3);
    EXPECT_EQ(intro->GetMomentEvent(3), 0u);
    EXPECT_EQ(intro->GetMomentTime(-1), 0);

    // The error texts' neighbour service answers with the table's names once the runner installs it.
    NeighbourServices services;
    services.timelineName = &TimeLine_GetName;
    Neighbour_Install(&services);
    EXPECT_STREQ(Neighbour_TimelineName(2), "tl_boss");
    EXPECT_STREQ(Neighbour_TimelineName(1), "<undefined>");
    Neighbour_Install(nullptr);
}

TEST_F(TimelineTest, MalformedChunksAreRefusedWithWhatAndWhere) {
    // The timeline record of a single slot, written by hand: name, count, moments.
    struct Case {
        const char* what;
        std::vector<int32_t> times;
        int32_t count;        // the count written (moments.size() unless a lie)
        uint32_t eventShift;  // added to the first moment's event offset
        const char* expect;
    };
    const Case cases[] = {
        {"out of order", {5, 3}, 2, 0, "tl_bad"},
        {"negative count", {1}, -1, 0, "negative"},
        {"count past the chunk", {1}, 1000, 0, "moment count"},
        {"event outside the chunk", {1}, 1, 0x100000, "event record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameDataBuilder builder;
        ChunkWriter& w = builder.Chunk("TMLN");
        w.U32(1);
        Label record = w.NewLabel();
        w.Ref(record);
        w.Place(record);
        w.String("tl_bad");
        w.I32(c.count);
        const uint32_t firstEvent = w.Position() + 4;
        std::vector<Label> events(c.times.size());
        for (size_t i = 0; i < c.times.size(); ++i) {
            w.I32(c.times[i]);
            events[i] = w.NewLabel();
            w.Ref(events[i]);
        }
        for (Label event : events) {
            w.Place(event);
            WriteEventRecord(w, 0, -1);
        }
        BuiltGameData file;
        ASSERT_TRUE(file.Build(builder));
        const DataChunk* chunk = file.Find("TMLN");
        ASSERT_NE(chunk, nullptr);
        if (c.eventShift != 0) {
            uint8_t* field = file.bytes.data() + chunk->payloadOffset + firstEvent;
            const uint32_t shifted = ReadLE32(field) + c.eventShift;
            std::memcpy(field, &shifted, 4);
        }
        std::string error;
        EXPECT_FALSE(TimeLine_Load(file.image, *chunk, &error));
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
        EXPECT_EQ(TimeLine_Count(), 0);
    }
}

TEST_F(TimelineTest, TheTableAddsAndDeletesByIndex) {
    Load({{"a", {1}, 0}, {"b", {2}, 1}, {"c", {3}, 2}});
    const CTimeLine* former2 = TimeLine_Get(2);
    EXPECT_TRUE(TimeLine_Delete(1));
    EXPECT_EQ(TimeLine_Count(), 3);  // the table keeps its length
    EXPECT_EQ(TimeLine_Get(1), former2);
    EXPECT_STREQ(TimeLine_GetName(1), "c");
    EXPECT_FALSE(TimeLine_Exists(2));
    EXPECT_STREQ(TimeLine_GetName(2), "<undefined>");
    EXPECT_EQ(TimeLine_Find("c"), 1);
    EXPECT_FALSE(TimeLine_Delete(2));
    EXPECT_FALSE(TimeLine_Delete(-1));
    EXPECT_FALSE(TimeLine_Delete(3));

    // Added timelines take the next index past the table, with a name made from it.
    TimeLine_Init();
    Load({{"a", {}, 0}, {"e", {}, 4}});
    EXPECT_EQ(TimeLine_Add(), 5);
    EXPECT_STREQ(TimeLine_GetName(5), "__newtimeline5");
    EXPECT_EQ(TimeLine_Get(5)->MomentCount(), 0);
}

TEST_F(TimelineTest, MomentsAreAddedReplacedAndClearedByTime) {
    Load({{"tl", {10}, 0}});
    CTimeLine* line = TimeLine_Get(0);
    line->AddMomentScript(20, 4);
    line->AddMomentScript(5, 3);
    line->AddMomentScript(10, 9);  // a moment already at 10: nothing
    ASSERT_EQ(line->MomentCount(), 3);
    EXPECT_EQ(line->GetMomentTime(0), 5);
    EXPECT_EQ(line->GetMomentTime(2), 20);
    EXPECT_FALSE(CTimeLine::SlotIsScript(line->GetMomentEvent(1)));  // the loaded event is kept

    // As timeline_moment_add_script does: replace at a time that has a moment.
    line->SetMomentScript(10, 7);  // the loaded event is freed (the leak check sees it)
    int32_t time = 0, script = -1;
    bool isScript = false;
    CEvent* event = nullptr;
    ASSERT_TRUE(Timeline_GetMoment(0, 1, &time, &isScript, &script, &event));
    EXPECT_EQ(time, 10);
    EXPECT_TRUE(isScript);
    EXPECT_EQ(script, 7);
    EXPECT_FALSE(Timeline_GetMoment(0, 3, &time, &isScript, &script, &event));
    EXPECT_FALSE(Timeline_GetMoment(1, 0, &time, &isScript, &script, &event));

    EXPECT_EQ(line->FindMoment(20), 2);
    EXPECT_EQ(line->FindMoment(21), -1);
    EXPECT_EQ(line->FindMomentAtOrAfter(10.5), 2);
    EXPECT_EQ(line->FindMomentAtOrAfter(20.5), 3);
    EXPECT_EQ(line->FindMomentAtOrBefore(4.9), -1);
    EXPECT_EQ(line->FindMomentAtOrBefore(10), 1);

    line->ClearMoment(11);  // no moment at 11: nothing
    EXPECT_EQ(line->MomentCount(), 3);
    line->ClearMoment(10);
    ASSERT_EQ(line->MomentCount(), 2);
    EXPECT_EQ(line->GetMomentTime(1), 20);
    EXPECT_EQ(CTimeLine::SlotScript(line->GetMomentEvent(1)), 4);
    line->Clear();
    EXPECT_EQ(line->MomentCount(), 0);
}

// The step, case by case: the timeline's moments, the instance's start, and the moment times that
// run in each step, then the position left.
TEST_F(TimelineTest, TheStepRunsTheMomentsThePositionPasses) {
    struct Case {
        const char* what;
        std::vector<int32_t> times;
        float position, speed, previous;
        bool loop;
        std::vector<std::vector<int32_t>> steps;
        float positionAfter;
    };
    const Case cases[] = {
        {"speed 1 from 0", {0, 1, 5}, 0, 1, 0, false, {{0}, {1}, {}, {}, {}, {5}, {}}, 7},
        {"speed 2.5 crosses two moments in time order", {3, 4}, 0, 2.5f, 0, false, {{}, {3, 4}, {}}, 7.5f},
        {"backwards from 5; the moment at the new position waits a step", {3, 4, 5}, 5, -1, 0, false,
         {{5}, {4}, {3}, {}}, 1},
        {"looping restarts after the last moment", {0, 10}, 9, 1, 0, true, {{}, {10}, {0}, {}}, 2},
        {"looping backwards wraps to the last moment", {0, 3}, 0, -1, 0, true, {{0}, {3}}, 2},
        {"speed 0 runs what the position was moved over", {1, 2, 3}, 3, 0, 1, false, {{1, 2}, {}}, 3},
        {"speed 0 moved backwards runs nothing", {1, 2}, 0, 0, 3, false, {{}}, 0},
        {"no loop: the position runs on past the end", {0}, 0, 1, 0, false, {{0}, {}, {}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeLine_Init();
        Load({{"tl", c.times, 0}});
        CInstance* instance = Runner(0, c.position, c.speed, c.loop, c.previous);
        for (size_t step = 0; step < c.steps.size(); ++step) {
            TimeLine_Step();
            EXPECT_EQ(Ran(), c.steps[step]) << "step " << step + 1;
        }
        EXPECT_FLOAT_EQ(instance->PathTimeline().timelinePosition, c.positionAfter);
        instance->flags &= ~uint32_t(INSTANCE_FLAG_TIMELINE_RUNNING);
    }
}

TEST_F(TimelineTest, TheStepSkipsWhatCannotRun) {
    Load({{"tl", {0}, 0}, {"empty", {}, 1}});
    CInstance* stopped = Runner(0, 0, 1);
    stopped->flags &= ~uint32_t(INSTANCE_FLAG_TIMELINE_RUNNING);
    Runner(1, 0, 1);   // no moments
    Runner(7, 0, 1);   // no timeline
    Runner(-1, 0, 1);  // none set
    CInstance* dead = Runner(0, 0, 1);
    dead->flags |= INSTANCE_FLAG_DESTROYED;
    TimeLine_Step();
    EXPECT_TRUE(Ran().empty());
    EXPECT_FLOAT_EQ(stopped->PathTimeline().timelinePosition, 0);
}

TEST_F(TimelineTest, AMomentThatSetsThePositionKeepsIt) {
    Load({{"tl", {0, 1}, 0}});
    CInstance* instance = Runner(0, 0, 1);
    s_onRun = [](CEvent*, CInstance* self, CInstance*) { self->PathTimelineForWrite().timelinePosition = 20; };
    TimeLine_Step();
    EXPECT_EQ(Ran(), std::vector<int32_t>{0});
    EXPECT_FLOAT_EQ(instance->PathTimeline().timelinePosition, 20);
    EXPECT_FLOAT_EQ(instance->PathTimeline().timelinePositionPrevious, 0);
}

TEST_F(TimelineTest, AnInstanceMadeByAMomentWaitsForTheNextStep) {
    Load({{"tl", {0}, 0}});
    static TimelineTest* test = nullptr;
    static int made = 0;
    test = this;
    made = 0;
    CInstance* first = Runner(0, 0, 1);
    s_onRun = [](CEvent*, CInstance*, CInstance*) {
        if (made++ == 0) test->Runner(0, 0, 1);
    };
    TimeLine_Step();
    ASSERT_EQ(s_runs.size(), 1u);
    EXPECT_EQ(s_runs[0].self, first);
    s_runs.clear();
    TimeLine_Step();
    ASSERT_EQ(s_runs.size(), 1u);
    EXPECT_NE(s_runs[0].self, first);
}

// A moment that changes the timeline it runs from stops the step's run of moments: the timeline
// deleted (its running event kept alive until the moment returns), cleared, edited, or another
// timeline given to the instance. The position still advances.
TEST_F(TimelineTest, AMomentThatChangesItsTimelineStopsTheRun) {
    struct Case {
        const char* what;
        void (*change)(CInstance* self);
        int32_t indexAfter;
    };
    const Case cases[] = {
        {"deleted", [](CInstance*) { TimeLine_Delete(0); }, 0},
        {"cleared", [](CInstance*) { TimeLine_Get(0)->Clear(); }, 0},
        {"a moment added", [](CInstance*) { TimeLine_Get(0)->AddMomentScript(50, 1); }, 0},
        {"a moment cleared", [](CInstance*) { TimeLine_Get(0)->ClearMoment(2); }, 0},
        {"another timeline", [](CInstance* self) { self->PathTimelineForWrite().timelineIndex = 1; }, 1},
    };
    static const Case* current = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeLine_Init();
        Load({{"tl", {1, 2, 3}, 0}, {"other", {0, 1, 2}, 1}});
        CInstance* instance = Runner(0, 0, 3);
        current = &c;
        s_onRun = [](CEvent* event, CInstance* self, CInstance*) {
            current->change(self);
            EXPECT_GE(event->codeIndex, 0);  // the running event is still there
        };
        TimeLine_Step();
        EXPECT_EQ(Ran(), std::vector<int32_t>{1});
        EXPECT_EQ(instance->PathTimeline().timelineIndex, c.indexAfter);
        EXPECT_FLOAT_EQ(instance->PathTimeline().timelinePosition, 3);
        s_onRun = nullptr;
        instance->flags &= ~uint32_t(INSTANCE_FLAG_TIMELINE_RUNNING);
    }
}

}  // namespace

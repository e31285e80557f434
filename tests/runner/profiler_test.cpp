// The profiler on the fake clock: the call tree, the debugger record, the dump file and its timing,
// and the limits that keep a deep recursion or an absent reader from growing it without end.
#include "runner/profiler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/little_endian.h"
#include "files/load_save.h"
#include "platform/os/os_clock.h"

namespace {

constexpr int32_t kStage = 6;

class ProfilerTest : public testing::Test {
protected:
    void SetUp() override {
        previous_ = Platform_SetClockSource(&clock_);
        Profiler::Free();
    }
    void TearDown() override {
        Profiler::Free();
        Platform_SetClockSource(previous_);
    }
    // One timed call of a stage: push, the clock moves, pop.
    void Call(int32_t index, int64_t micros) {
        Profiler::Push(kStage, index);
        clock_.Advance(micros);
        Profiler::Pop();
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    FakeClock clock_{1000};
    ClockSource* previous_ = nullptr;
};

int32_t S32(const std::vector<uint8_t>& bytes, size_t at) {
    return GetLittleEndian<int32_t>(bytes.data() + at);
}

TEST_F(ProfilerTest, OneStageCalledFromTwoPlacesIsTwoNodesAndOneDumpLine) {
    const std::string path = (std::filesystem::temp_directory_path() / "profile-two-places.txt").string();
    Profiler::Init(path.c_str(), 0);
    Profiler::BeginFrame();
    ASSERT_TRUE(profilingActive);
    Profiler::Push(kStage, 4);  // HandleStep
    Call(1, 10);                // Collision_Instance
    Profiler::Pop();
    Profiler::Push(kStage, 0);  // HandleCollision
    Call(1, 20);
    Profiler::Pop();
    Profiler::EndFrame();

    ASSERT_EQ(Profiler::NodeCount(), 5);
    int twins = 0;
    for (int32_t i = 1; i < Profiler::NodeCount(); ++i) {
        const ProfilerNode& node = Profiler::Node(i);
        if (node.key == (6u << 28 | 1u)) {
            ++twins;
            EXPECT_EQ(node.calls, 1u);
        }
    }
    EXPECT_EQ(twins, 2);

    Profiler::Dump();
    const std::string text = ReadFile(path);
    char line[256];
    std::snprintf(line, sizeof(line), "%-50s %-12s %-12s %s\n", "[Collision_Instance]", "0.030", "0.015", "2.000");
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find("[Collision_Instance]"), text.rfind("[Collision_Instance]")) << text;
    // Sorted by total time: the summed 30 µs, then the parents of 20 and 10 µs.
    EXPECT_LT(text.find("[Collision_Instance]"), text.find("[HandleCollision]")) << text;
    EXPECT_LT(text.find("[HandleCollision]"), text.find("[HandleStep]")) << text;
    std::snprintf(line, sizeof(line), "%-50s %-12s %-12s %s\n", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    EXPECT_NE(text.find(line), std::string::npos);
}

TEST_F(ProfilerTest, DebuggerRecord) {
    Profiler::Init(nullptr, 0);
    Profiler::SetEnabled(true);
    // Inside a frame, and before any frame, the record is the single 0.
    for (bool inFrame : {false, true}) {
        if (inFrame) Profiler::BeginFrame();
        std::vector<uint8_t> out;
        Profiler::WriteToDebugger(out);
        ASSERT_EQ(out.size(), 4u);
        EXPECT_EQ(S32(out, 0), 0);
    }
    clock_.Advance(500);
    Profiler::EndFrame();

    // The root alone: node count 1 and no entries, then the capture (frame time, step, count).
    std::vector<uint8_t> out;
    Profiler::WriteToDebugger(out);
    ASSERT_EQ(out.size(), 4u + 12u + 4u + 4u + 12u);
    EXPECT_EQ(S32(out, 0), 1);
    EXPECT_EQ(GetLittleEndian<float>(out.data() + 4), 0.5f);
    EXPECT_EQ(S32(out, 16), 1);
    EXPECT_EQ(S32(out, 20), 1);
    EXPECT_EQ(S32(out, 24), 500);
    EXPECT_EQ(S32(out, 32), 1);
    // The reply reset the counts.
    std::vector<uint8_t> again;
    Profiler::WriteToDebugger(again);
    EXPECT_EQ(again.size(), 4u);
}

TEST_F(ProfilerTest, DebuggerRecordListsNodesWithTheirLinks) {
    Profiler::Init(nullptr, 0);
    Profiler::SetEnabled(true);
    Profiler::BeginFrame();
    Profiler::BeginStep();
    Call(8, 7);  // HandleAlarm inside DoAStep
    Profiler::EndStep();
    Profiler::EndFrame();
    std::vector<uint8_t> out;
    Profiler::WriteToDebugger(out);
    ASSERT_EQ(S32(out, 16), 3);
    // Node 1: DoAStep (600,021), one call, first child 2, no sibling.
    EXPECT_EQ(S32(out, 20 + 20), 600021);
    EXPECT_EQ(S32(out, 20 + 24), 1);
    EXPECT_EQ(S32(out, 20 + 28), 7);
    EXPECT_EQ(S32(out, 20 + 32), 2);
    EXPECT_EQ(S32(out, 20 + 36), -1);
    EXPECT_EQ(S32(out, 20 + 40), 600008);
}

TEST_F(ProfilerTest, DumpModeWithABareNameWritesInTheSaveAreaEveryIntervalWithRunningTotals) {
    Profiler::Init("profile-every-5.txt", 5);
    const std::string path = Win32_GetSaveDirectory() + "profile-every-5.txt";
    EXPECT_EQ(Profiler::DumpPath(), path);
    std::filesystem::remove(path);
    std::vector<std::string> counts;
    for (int frame = 0; frame < 13; ++frame) {
        Profiler::BeginFrame();
        Call(12, 1000);
        clock_.Advance(999000);  // one second a frame
        Profiler::EndFrame();
        if (std::filesystem::exists(path)) {
            counts.push_back(ReadFile(path).substr(0, ReadFile(path).find("Frame total")));
            std::filesystem::remove(path);
        }
    }
    // The first frame marks the start; more than 5 s later (frames 7 and 13) a dump, each with the
    // totals since the start.
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_NE(counts[0].find("Frame Count:                   7\n"), std::string::npos) << counts[0];
    EXPECT_NE(counts[1].find("Frame Count:                   13\n"), std::string::npos) << counts[1];
}

TEST_F(ProfilerTest, PausedFramesAreNotMeasured) {
    Profiler::Init(nullptr, 0);
    Profiler::SetEnabled(true);
    Profiler::SetPaused(true);
    Profiler::BeginFrame();
    EXPECT_FALSE(profilingActive);
    Profiler::EndFrame();
    EXPECT_EQ(Profiler::Frames(), 0);
    Profiler::SetPaused(false);
    Profiler::BeginFrame();
    EXPECT_TRUE(profilingActive);
    Profiler::EndFrame();
    EXPECT_EQ(Profiler::Frames(), 1);
}

TEST_F(ProfilerTest, LimitsKeepTheTreeAndTheCaptureBounded) {
    Profiler::Init(nullptr, 0);
    Profiler::SetEnabled(true);
    Profiler::BeginFrame();
    // A pop with nothing open does nothing.
    Profiler::Pop();
    // A recursion deeper than the marker limit: the tree stops at the limit, the time of the deeper
    // calls stays with the deepest node that exists, and the pops stay paired.
    const int32_t depth = Profiler::kMaxDepth + 100;
    for (int32_t i = 0; i < depth; ++i) Profiler::Push(1, 3);
    clock_.Advance(50);
    for (int32_t i = 0; i < depth; ++i) Profiler::Pop();
    EXPECT_EQ(Profiler::NodeCount(), Profiler::kMaxDepth + 1);
    EXPECT_EQ(Profiler::Node(1).total, 50u);
    EXPECT_EQ(Profiler::Node(Profiler::kMaxDepth).total, 50u);
    Profiler::EndFrame();
    // Without a status reader the capture stops growing at its limit (each frame adds three entries
    // per node).
    const int32_t perFrame = 3 + 3 * Profiler::NodeCount();
    for (int32_t frame = 0; frame < Profiler::kMaxSamples / perFrame + 10; ++frame) {
        Profiler::BeginFrame();
        Profiler::EndFrame();
        ASSERT_LE(Profiler::SampleCount(), Profiler::kMaxSamples);
    }
    EXPECT_GT(Profiler::SampleCount(), Profiler::kMaxSamples - perFrame);
}

TEST_F(ProfilerTest, LongDumpIntervalsAndLongFramesDoNotWrap) {
    const std::string path = (std::filesystem::temp_directory_path() / "profile-long.txt").string();
    std::filesystem::remove(path);
    Profiler::Init(path.c_str(), 3000);  // 3,000 s: past 32-bit microseconds
    Profiler::BeginFrame();
    Profiler::EndFrame();
    Profiler::BeginFrame();
    Call(12, int64_t(2500) * 1000000);  // a 41-minute marker
    Profiler::EndFrame();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(Profiler::Node(1).total, uint64_t(2500) * 1000000);
    clock_.Advance(int64_t(501) * 1000000);
    Profiler::BeginFrame();
    Profiler::EndFrame();
    EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace

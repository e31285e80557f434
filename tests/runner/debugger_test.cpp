// The remote debugger's own limits, with a server on an ephemeral loopback port and no game: the
// output queue, the console capture and the keep-alive thread.
#include <gtest/gtest.h>

#include <string>

#include "runner/command_line.h"
#include "runner/debugger.h"
#include "runner/game_data.h"

namespace {

// Each case pushes one step past a limit and reads the shared Debug_State() directly, so a message
// that was dropped shows up as a size that stopped growing. The fixture asks for port 0 and opens
// the server before the case, then shuts it and puts the port back to -1. The last case goes
// without the fixture because it needs the server to be absent.
class DebuggerLimitsTest : public testing::Test {
protected:
    void SetUp() override {
        Runner_Settings().debuggerPort = 0;
        Debug_InitRemoteInterface();
        ASSERT_TRUE(Debug_ServerExists());
    }
    void TearDown() override {
        Debug_ShutdownRemoteInterface();
        Runner_Settings().debuggerPort = -1;
    }
};

TEST_F(DebuggerLimitsTest, QueueKeeps4096MessagesAndFlagsTheRest) {
    // The numbers run from 0 to 4096, one message too many. The text at the back must stay
    // "message 4095", so a full queue refuses the newest message and does not push out the oldest.
    for (int i = 0; i < 4097; ++i) Debug_QueueOutput(1, ("message " + std::to_string(i)).c_str());
    EXPECT_EQ(Debug_State().queue.size(), 4096u);
    EXPECT_TRUE(Debug_State().queueOverflow);
    EXPECT_EQ(Debug_State().queue.back().text, "message 4095");
    // A text is cut to 511 bytes.
    Debug_State().queue.clear();
    Debug_QueueOutput(2, std::string(600, 'x').c_str());
    ASSERT_EQ(Debug_State().queue.size(), 1u);
    EXPECT_EQ(Debug_State().queue[0].text.size(), 511u);
    EXPECT_EQ(Debug_State().queue[0].kind, 2);
}

TEST_F(DebuggerLimitsTest, CaptureDropsTheLineThatWouldReach32767Bytes) {
    Debug_State().capture.clear();
    Debug_CaptureConsoleText(std::string(32760, 'a').c_str());
    Debug_CaptureConsoleText("1234567");  // 32,767 bytes: dropped whole
    EXPECT_EQ(Debug_State().capture.size(), 32760u);
    Debug_CaptureConsoleText("123456");  // 32,766 bytes: kept
    EXPECT_EQ(Debug_State().capture.size(), 32766u);
}

TEST_F(DebuggerLimitsTest, SecondKeepAliveStartOnlyPausesTheProfiler) {
    Debug_StartKeepAliveThread();
    ASSERT_TRUE(Debug_KeepAliveRunning());
    Debug_StartKeepAliveThread();
    EXPECT_TRUE(Debug_KeepAliveRunning());
    Debug_StopKeepAliveThread();
    EXPECT_FALSE(Debug_KeepAliveRunning());
    Debug_StopKeepAliveThread();  // nothing left to stop
}

TEST_F(DebuggerLimitsTest, FrameSamplesStopAt128UntilTheStatusEmptiesThem) {
    // The flag is global and outlives the test, so its value is kept here and put back at the end.
    const bool format2 = GameData_State().gameFormat2;
    GameData_State().gameFormat2 = true;
    for (int i = 0; i < 129; ++i) Debug_NetworkTick();
    EXPECT_EQ(Debug_State().samples.size(), 128u);
    GameData_State().gameFormat2 = false;
    Debug_NetworkTick();
    // A count of 1, not 129, shows that the stored samples were let go.
    EXPECT_EQ(Debug_State().sampleCount, 1);
    GameData_State().gameFormat2 = format2;
}

TEST(DebuggerIdleTest, WithoutAServerTheTickTouchesNothing) {
    // Zeroed first, so that a tick that wrote a service time would show.
    Debug_State().lastService = 0;
    Debug_NetworkTick();
    EXPECT_EQ(Debug_State().lastService, 0);
    EXPECT_FALSE(Debug_IsConnected());
    Debug_QueueOutput(1, "nobody listens");
    EXPECT_TRUE(Debug_State().queue.empty());
}

}  // namespace

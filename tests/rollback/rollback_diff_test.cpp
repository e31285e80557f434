// The state summary and the diff of two saved states on the debug console.
#include "rollback/rollback_diff.h"
#include "rollback_fixture.h"

namespace {

// Saves the same small world before and after a change, prints the difference of the two byte
// buffers and compares the console text. The diff reports the first differing byte and then walks
// both states, naming each differing member by its path. The summary test prints one state
// instead, first whole and then cut short. All output goes through s_console, which must be
// cleared before a print whose text is checked alone.
class RollbackDiff : public RollbackStateFixture {
protected:
    std::string Diff(const Saved& a, const Saved& b) {
        s_console.clear();
        Rollback_PrintStateDiff(a.bytes.data(), a.bytes.size(), b.bytes.data(), b.bytes.size());
        return s_console;
    }
};

TEST_F(RollbackDiff, EqualStatesPrintOnlyTheFrame) {
    CInstance* a = Managed(0, 1, 2);
    SetReal(a, "hp", 3);
    const Saved saved = Save();
    // With no difference the reported position is the length of the buffer, one past its last
    // byte.
    EXPECT_EQ(Diff(saved, saved), "============= Diff =============\nDiff at byte position " +
                                      std::to_string(saved.bytes.size()) + "\n=========== End Diff ===========\n");
}

TEST_F(RollbackDiff, OneMovedInstancePrintsOneLineWithTheOriginalFirst) {
    CInstance* a = Managed(0, 1, 2);
    // This second instance stays as it is and must not appear in the output.
    Managed(1, 5, 5);
    const Saved before = Save();
    a->x = 4;  // the box stays: only x differs
    const Saved after = Save();
    const std::string name = Object_GetName(0);
    // The position is 16 + 60 + 3 = 79: as floats 1 is 3F800000 and 4 is 40800000, and with the
    // low byte stored first the top byte is the fourth.
    const std::string out = Diff(before, after);
    // x lies 60 bytes into the first record, after the 16 bytes of frame, room and count; the floats
    // 1 and 4 first differ in their top byte.
    EXPECT_EQ(out, "============= Diff =============\nDiff at byte position 79\n"
                   "Instance 0 (" + name + ") diff in i_x: 1.000000 4.000000\n"
                   "=========== End Diff ===========\n");
}

TEST_F(RollbackDiff, ASharedStructIsComparedOnceAndKindsAndCountsAreNamed) {
    CInstance* a = Managed(0);
    QPObjectBase* s = NewStruct(a, "first");
    // Both members refer to one struct, so the single change to n below is reachable by two paths.
    // It is reported under the path met first.
    SetObject(a, "second", s);
    SetReal(s, "n", 1);
    SetReal(a, "hp", 1);
    const Saved before = Save();
    SetReal(s, "n", 2);
    // Turns hp from a number into text. The diff then prints the two kinds, 0 and 1, in place of
    // the values.
    RValue_AssignText(*Slot(a, "hp"), "full");
    const Saved after = Save();
    const std::string out = Diff(before, after);
    const std::string name = Object_GetName(0);
    EXPECT_NE(out.find("Instance 0 (" + name + ") diff in varMap.first.varMap.n: 1.000000 2.000000\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("varMap.second.varMap.n"), std::string::npos) << "the second visit is silent: " << out;
    EXPECT_NE(out.find("diff in kind of rvalues of varMap.hp: 0 1\n"), std::string::npos) << out;

    Managed(1);
    const Saved more = Save();
    EXPECT_NE(Diff(after, more).find("Diff in number of instances: 1 != 2\n"), std::string::npos);
}

TEST_F(RollbackDiff, TheSummaryListsInstancesInputsAndTheRandomState) {
    Managed(1, 3, 4);
    RollbackInput_MakeDefault();
    RollbackInput_AllocateTables(1);
    // One player's input under the default definition takes two bytes, so setting the first to
    // 0x21 prints as "21 00".
    RollbackInput_LastFrameInputs()[0] = 0x21;
    Rollback_CurrentFrame() = 12;
    const Saved saved = Save();
    s_console.clear();
    Rollback_PrintStateSummary(saved.bytes.data(), saved.bytes.size());
    const std::string name = Object_GetName(1);
    // rfind with position 0 can match only at the very start, which makes this a test of the
    // prefix.
    EXPECT_EQ(s_console.rfind("** state summary **\ncurrent frame: 12, current room: ", 0), 0u) << s_console;
    EXPECT_NE(s_console.find("size: " + std::to_string(saved.bytes.size()) + " bytes\n\nnumber of instances: 1\n- " +
                             name + ", x: 3.000000, y: 4.000000\n\n\ninput data:\n21 00 \nrandom state:\nseed: "),
              std::string::npos)
        << s_console;
    EXPECT_NE(s_console.find("\nstate: "), std::string::npos);

    // A state whose instances cannot be read prints its first lines only.
    std::vector<uint8_t> cut(saved.bytes.begin(), saved.bytes.begin() + 20);
    // The 20 bytes hold the 16 of frame, room and count and just 4 of the first record, so the
    // count can be read but the instance cannot.
    s_console.clear();
    Rollback_PrintStateSummary(cut.data(), cut.size());
    EXPECT_EQ(s_console.find("number of instances"), std::string::npos) << s_console;
    EXPECT_NE(s_console.find("size: 20 bytes"), std::string::npos);
}

}  // namespace

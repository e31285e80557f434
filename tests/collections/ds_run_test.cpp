// Data structures in a running game: a builder-made data file whose global script calls the
// container built-ins through the function records bound at load, and leaves containers behind for
// the shutdown to free.
#include <string>
#include <vector>

#include "collections/ds_pools.h"
#include "core/runtime/script_string.h"
#include "global_script_game.h"

namespace {

CodeNameRecord g_mapCreate{"ds_map_create", -7};
CodeNameRecord g_mapAddList{"ds_map_add_list", -7};
CodeNameRecord g_mapFind{"ds_map_find_value", -7};
CodeNameRecord g_mapWrite{"ds_map_write", -7};
CodeNameRecord g_listCreate{"ds_list_create", -7};
CodeNameRecord g_listAdd{"ds_list_add", -7};
CodeNameRecord g_listSort{"ds_list_sort", -7};
CodeNameRecord g_listWrite{"ds_list_write", -7};
CodeNameRecord g_queueCreate{"ds_queue_create", -7};
CodeNameRecord g_enqueue{"ds_queue_enqueue", -7};
CodeNameRecord* g_functions[] = {&g_mapCreate, &g_mapAddList, &g_mapFind,   &g_mapWrite, &g_listCreate,
                                 &g_listAdd,   &g_listSort,   &g_listWrite, &g_queueCreate, &g_enqueue,
                                 nullptr};

struct Seen {
    double foundList = -1;
    std::string listText;
    std::string mapText;
};
Seen g_seen;

RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

std::string TakeText(RValue value) {
    std::string text = RValue_TextOrEmpty(value);
    RValue_Release(value);
    return text;
}

RValue& GlobalInit(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) {
    RValue map = CallBound(self, g_mapCreate, {});
    RValue list = CallBound(self, g_listCreate, {});
    CallBound(self, g_listAdd, {list, Real(3), Real(1), Real(2)});
    CallBound(self, g_listSort, {list, Real(1)});
    RValue key;
    RValue_FromText(key, "scores");
    CallBound(self, g_mapAddList, {map, key, list});
    g_seen.foundList = CallBound(self, g_mapFind, {map, key}).real;
    RValue_Release(key);
    g_seen.listText = TakeText(CallBound(self, g_listWrite, {list}));
    g_seen.mapText = TakeText(CallBound(self, g_mapWrite, {map}));
    RValue queue = CallBound(self, g_queueCreate, {});
    CallBound(self, g_enqueue, {queue, Real(1)});
    return result;
}

TEST(DataStructuresRun, GameCodeUsesContainersAndShutdownFreesThem) {
    DataStructures_FreeAll();
    g_seen = Seen{};
    const RunnerTestResult run = RunGlobalScriptGame("ds-run", GlobalInit, g_functions);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    EXPECT_EQ(g_seen.foundList, 0);
    // Version 303, three reals 1, 2, 3.
    EXPECT_EQ(g_seen.listText, "2F01000003000000" "00000000000000000000F03F" "000000000000000000000040"
                               "000000000000000000000840");
    // Version 403, one pair: the key "scores" and the list id written as a plain real.
    EXPECT_EQ(g_seen.mapText, "9301000001000000" "010000000600000073636F726573" "000000000000000000000000");
    // The shutdown destroyed what the game left; the slot counts stay.
    int32_t maxIndex = 0;
    int32_t slots = 0;
    EXPECT_EQ(DsMap_CountUsed(&maxIndex, &slots), 0);
    EXPECT_GE(slots, 1);
    EXPECT_EQ(DsList_CountUsed(nullptr, nullptr), 0);
    EXPECT_EQ(DsQueue_CountUsed(nullptr, nullptr), 0);
}

}  // namespace

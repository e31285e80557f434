// The rooms' part of a saved game: a present flag per index of the run-time room table, each
// stored room's state after its flag, and the table and current room read back.
#include <cstring>
#include <memory>

#include "objects/game_save_rooms.h"
#include "objects/room_transitions.h"
#include "objects_test_support.h"

namespace {

int32_t S32At(const ByteValueBuffer& b, size_t offset) {
    int32_t v = 0;
    std::memcpy(&v, b.Data() + offset, 4);
    return v;
}

using GameSaveRooms = ObjectsFixture;

TEST_F(GameSaveRooms, TableWithRoomsZeroAndTwoWritesFlagsOneZeroOneAndReadsBack) {
    auto& table = Room_RunningTable();
    table.clear();
    table.resize(3);
    table[0] = std::make_unique<CRoom>();
    table[0]->caption = "first";
    table[2] = std::make_unique<CRoom>();
    table[2]->caption = "third hall";
    ByteValueBuffer first, third;
    table[0]->SaveToBuffer(first);
    table[2]->SaveToBuffer(third);

    ByteValueBuffer saved;
    Game_SaveRooms(saved);
    ASSERT_EQ(saved.Size(), 12 + 4 + first.Size() + 4 + 4 + third.Size());
    EXPECT_EQ(S32At(saved, 0), 3);
    EXPECT_EQ(S32At(saved, 4), Room_LastInstanceId() + 1);
    EXPECT_EQ(S32At(saved, 8), Room_LastTileId() + 1);
    EXPECT_EQ(S32At(saved, 12), 1);
    EXPECT_EQ(std::memcmp(saved.Data() + 16, first.Data(), first.Size()), 0);
    EXPECT_EQ(S32At(saved, 16 + first.Size()), 0);
    EXPECT_EQ(S32At(saved, 20 + first.Size()), 1);

    const int32_t lastId = Room_LastInstanceId();
    Room_SetLastInstanceId(lastId + 50);
    table[0]->caption = "changed";
    table[1] = std::make_unique<CRoom>();
    saved.Seek(0);
    ASSERT_TRUE(Game_LoadRooms(saved, 2));
    ASSERT_EQ(table.size(), 3u);
    ASSERT_NE(table[0], nullptr);
    EXPECT_EQ(table[0]->caption, "first");
    EXPECT_EQ(table[1], nullptr) << "a room the save did not hold is gone";
    EXPECT_EQ(Room_Current(), table[2].get());
    EXPECT_EQ(Room_CurrentIndex(), 2);
    EXPECT_EQ(Room_LastInstanceId(), lastId);

    // A count the bytes left cannot hold changes nothing.
    ByteValueBuffer damaged;
    for (int32_t v : {1000, 100001, 10000001, 1}) ValueBuffer_PutS32(damaged, v);
    damaged.Seek(0);
    EXPECT_FALSE(Game_LoadRooms(damaged, 0));
    EXPECT_EQ(Room_Current(), table[2].get());
    EXPECT_EQ(table.size(), 3u);
    Room_FreeRunning();
    Room_SetCurrent(room);
}

}  // namespace

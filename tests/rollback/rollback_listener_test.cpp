// The session listener's state callbacks over a real room: the sync ring saves and loads through
// it, and it logs, compresses and hands over instance lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rollback/rollback_backend.h"
#include "rollback/rollback_fixture.h"
#include "rollback/rollback_listener.h"

namespace {

using RollbackListener = RollbackStateFixture;

// Saves at frame 0, changes the room and the frame number, steps the ring and restores frame 0.
// The ring reaches the room only through the listener's callbacks, so the position, the game's
// frame number and the ring's own count must all come back together.
TEST_F(RollbackListener, TheRingSavesAndLoadsTheRoomThroughTheListener) {
    Rollback::CVSessionListener& listener = Rollback_GetListener();
    CInstance* a = Managed(0, 1, 2);
    CInstance* b = Managed(1, 3, 4);
    {
        Sync sync(listener);
        sync.Configure(SyncConfig{&listener, 8, 0, 0});
        sync.SaveFrame();
        const SavedStateSlot& slot = sync.LastSavedFrame();
        ASSERT_NE(slot.state, nullptr);
        // The list starts with the number of instances, followed by their ids.
        EXPECT_EQ(Rollback_InstanceListWords(slot.instanceList, slot.instanceListSize),
                  (std::vector<int32_t>{2, a->id, b->id}));
        EXPECT_EQ(slot.checksum, Rollback_StateChecksum(slot.state, static_cast<size_t>(slot.stateSize)));

        a->x = 50;
        Rollback_CurrentFrame() = 1;
        sync.StepFrame();
        sync.RestoreFrame(0);
        EXPECT_EQ(a->x, 1);
        EXPECT_EQ(Rollback_GetCurrentFrame(), 0);
        EXPECT_EQ(sync.FrameCount(), 0);
    }
}

TEST_F(RollbackListener, LogStatePrintsTheSummaryAndThirtyTwoBytesALine) {
    Rollback::CVSessionListener& listener = Rollback_GetListener();
    Saved saved = Save();
    ASSERT_GE(saved.bytes.size(), 40u);
    // Drops anything the save printed, so the text starts with this call's output.
    s_console.clear();
    // 40 bytes make one full row of 32 and one of 8. Each byte prints as two digits and a space,
    // which gives row lengths of 96 and 24 characters.
    EXPECT_FALSE(listener.LogState("state-original.log", saved.bytes.data(), 40));
    ASSERT_EQ(s_console.rfind("--------------------------\n", 0), 0u) << s_console;
    const size_t hex = s_console.find("\n00 00 00 00 ");  // the u64 frame 0 opens the bytes
    ASSERT_NE(hex, std::string::npos) << s_console;
    const size_t firstEnd = s_console.find('\n', hex + 1);
    const size_t secondEnd = s_console.find('\n', firstEnd + 1);
    EXPECT_EQ(firstEnd - hex - 1, 32u * 3);
    EXPECT_EQ(secondEnd - firstEnd - 1, 8u * 3);
    EXPECT_EQ(s_console.substr(secondEnd), "\n--------------------------\n");
}

TEST_F(RollbackListener, CompressionRoundTripsAndInstanceListsAreChecked) {
    Rollback::CVSessionListener& listener = Rollback_GetListener();
    // 300 equal bytes compress well, so the packed size is sure to be smaller.
    const std::vector<uint8_t> bytes(300, 7);
    uint8_t* packed = nullptr;
    int32_t packedSize = 0;
    ASSERT_TRUE(listener.CompressState(bytes.data(), 300, &packed, &packedSize));
    EXPECT_LT(packedSize, 300);
    uint8_t* unpacked = nullptr;
    int32_t unpackedSize = 0;
    ASSERT_TRUE(listener.DecompressState(packed, packedSize, &unpacked, &unpackedSize));
    EXPECT_EQ(std::vector<uint8_t>(unpacked, unpacked + unpackedSize), bytes);
    // Both buffers were allocated by the listener and belong to the caller, who returns them
    // through FreeBuffer.
    listener.FreeBuffer(packed);
    listener.FreeBuffer(unpacked);
    // packed still points to the freed buffer here. The refused call must set it to null, so that
    // a caller cannot free it again.
    EXPECT_FALSE(listener.CompressState(bytes.data(), 0, &packed, &packedSize));
    EXPECT_EQ(packed, nullptr);

    const int32_t list[3] = {2, 100001, 100002};
    const auto* listBytes = reinterpret_cast<const uint8_t*>(list);
    EXPECT_EQ(Rollback_InstanceListWords(listBytes, 12), (std::vector<int32_t>{2, 100001, 100002}));
    // A list cut short gives an empty result rather than the ids that did fit. The 3-byte case
    // below cannot even hold the count.
    EXPECT_TRUE(Rollback_InstanceListWords(listBytes, 8).empty());  // count says 2, room for 1
    EXPECT_TRUE(Rollback_InstanceListWords(listBytes, 3).empty());
}

}  // namespace

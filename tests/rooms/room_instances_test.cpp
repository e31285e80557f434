/*
 * Checks how a room keeps its instances: joining and leaving the active and deactivated lists, the
 * id table and the per-object lists, and how a room is purged, cleared, saved and loaded. Each
 * test builds instances through the fixture, sets flags or counters by hand, calls the room
 * operation that acts on them, then walks the lists. Flagging an instance does not move or remove
 * it; a later flush or purge does, so the order of those calls matters. The id table, change
 * lists, dead count and frame values are reached through free functions rather than the room, so
 * some tests put them back themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/gc.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "objects/objects_test_support.h"
#include "physics/physics_services.h"
#include "rooms/room.h"

namespace {

// Shared by the tests that capture errors and not emptied between them, so each clears it before
// installing CaptureError.
std::vector<std::string> g_raised;
void CaptureError(const char* text) { g_raised.emplace_back(text); }

class RoomInstancesTest : public ObjectsFixture {
protected:
    // The base fixture must be set up first. Object 1 becomes a child of object 0, which is what
    // lets the tests tell an object's own instances from those of its descendants; object 2 stays
    // outside that family.
    void SetUp() override {
        ObjectsFixture::SetUp();
        Room_Init();  // no header read: new ids follow the default last instance id
        Define(3);
        SetParent(1, 0);
        Link();
    }
    // Returns the instances in link order and checks the stored count against the number walked,
    // so each use also catches a count that has drifted. Both room lists are chained through the
    // same nextActive field, so an instance can be in only one of them at a time.
    std::vector<CInstance*> List(const RoomInstanceList& list) {
        std::vector<CInstance*> out;
        for (CInstance* at = list.first; at != nullptr; at = at->nextActive) out.push_back(at);
        EXPECT_EQ(int32_t(out.size()), list.count);
        return out;
    }
    // Queues the instance only while it is not yet in the deactivated list, and sets the flag
    // either way. The two flags differ on purpose: DEACTIVATED is the wanted state,
    // IN_DEACTIVATED_LIST is where the instance is linked now. Nothing moves until the lists are
    // updated.
    static void Deactivate(CInstance* instance) {
        if ((instance->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) == 0) ActivationChangeList().push_back(instance);
        instance->flags |= INSTANCE_FLAG_DEACTIVATED;
    }
    // Mirror of Deactivate: an instance that was deactivated but never flushed is still linked as
    // active, so only its flag is cleared and no new entry is queued.
    static void Activate(CInstance* instance) {
        if ((instance->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) != 0) ActivationChangeList().push_back(instance);
        instance->flags &= ~INSTANCE_FLAG_DEACTIVATED;
    }
    // The flag and the dead count go up together; the purge is expected to bring the count back to
    // zero.
    static void Destroy(CInstance* instance) {
        instance->flags |= INSTANCE_FLAG_DESTROYED;
        ++Room_DeadCount();
    }
    // Frees the instances a load made in a room of the test's own.
    static void FreeLoaded(CRoom& loaded) {
        // Pointers are gathered from both lists first, because unlinking and freeing would break
        // the nextActive chain being walked.
        std::vector<CInstance*> all;
        for (RoomInstanceList* list : {&loaded.active, &loaded.deactivated}) {
            for (CInstance* at = list->first; at != nullptr; at = at->nextActive) all.push_back(at);
        }
        for (CInstance* instance : all) {
            // Each instance leaves the room's list and the collector's roots before its memory
            // goes, so neither is left holding a freed pointer.
            loaded.UnlinkInstance(instance);
            GC_RemoveRoot(instance);
            QPObjectBase::FreeNow(instance, false);
        }
    }
};

TEST_F(RoomInstancesTest, NewInstancesJoinTheRoomTheIdTableAndTheirObjectsLists) {
    CInstance* a = Make(1, 5, 6);
    CInstance* b = Make(0);
    EXPECT_EQ(a->id, 100001);
    EXPECT_EQ(b->id, 100002);
    EXPECT_EQ(List(room->active), (std::vector<CInstance*>{a, b}));
    EXPECT_EQ(Instance_FindById(100001), a);
    EXPECT_EQ(a->object, Def(1));
    EXPECT_EQ(Def(1)->ownInstances.count, 1);
    EXPECT_EQ(Def(0)->ownInstances.count, 1);
    EXPECT_EQ(Def(0)->instancesWithDescendants.count, 2);  // its own and its child's

    // The removed instance is still read below, so this call must leave its memory in place; only
    // its links, id entry and object pointer go.
    room->RemoveInstance(a, true);
    EXPECT_EQ(List(room->active), (std::vector<CInstance*>{b}));
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    EXPECT_EQ(a->object, nullptr);
    EXPECT_EQ(Def(0)->instancesWithDescendants.count, 1);
}

TEST_F(RoomInstancesTest, DeactivationMovesBetweenListsOnlyWhenTheListsAreUpdated) {
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    CInstance* c = Make(0);
    Deactivate(b);
    // Until the flush the instance stays in the active list, flagged and not alive.
    EXPECT_EQ(List(room->active), (std::vector<CInstance*>{a, b, c}));
    EXPECT_FALSE(b->IsAlive());
    UpdateActiveLists();
    EXPECT_EQ(List(room->active), (std::vector<CInstance*>{a, c}));
    EXPECT_EQ(List(room->deactivated), (std::vector<CInstance*>{b}));
    EXPECT_NE(b->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST, 0u);
    // A deactivated instance also leaves its object's list: three were made, two remain until b is
    // activated again.
    EXPECT_EQ(Def(0)->ownInstances.count, 2);
    EXPECT_TRUE(ActivationChangeList().empty());

    Activate(b);
    UpdateActiveLists();
    EXPECT_EQ(List(room->active), (std::vector<CInstance*>{a, c, b}));  // back at the end
    EXPECT_TRUE(List(room->deactivated).empty());
    EXPECT_EQ(b->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST, 0u);
    EXPECT_EQ(Def(0)->ownInstances.count, 3);

    // Deactivated and activated again within one step: the final flag decides.
    Deactivate(a);
    // Queued once by Deactivate, a now has its DEACTIVATED flag clear, so the flush finds nothing
    // to move and a keeps its place at the front.
    Activate(a);
    Deactivate(c);
    Activate(c);
    // This queues c a second time, since the Activate in between added nothing. The flush has to
    // cope with the duplicate and link c into the deactivated list just once.
    Deactivate(c);
    UpdateActiveLists();
    EXPECT_EQ(List(room->active), (std::vector<CInstance*>{a, b}));
    EXPECT_EQ(List(room->deactivated), (std::vector<CInstance*>{c}));

    // Removing the deactivated instance takes it out of the deactivated list.
    room->RemoveInstance(c, true);
    EXPECT_TRUE(List(room->deactivated).empty());
    EXPECT_EQ(List(room->active), (std::vector<CInstance*>{a, b}));
}

TEST_F(RoomInstancesTest, PurgeRemovesDestroyedInstancesFromBothLists) {
    CInstance* a = Make(0);
    CInstance* b = Make(1);
    CInstance* c = Make(0);
    CInstance* d = Make(0);
    Deactivate(d);
    // Flushed now so that d is already in the deactivated list when it is destroyed; the purge
    // then has one instance to remove from each list.
    UpdateActiveLists();
    Destroy(b);
    Destroy(d);
    // Destroyed instances wait in the lists until the purge.
    EXPECT_EQ(room->active.count, 3);
    room->RemoveDeadInstances(false);
    EXPECT_EQ(List(room->active), (std::vector<CInstance*>{a, c}));
    EXPECT_TRUE(List(room->deactivated).empty());
    EXPECT_EQ(Instance_FindById(b->id), nullptr);
    EXPECT_EQ(Instance_FindById(d->id), nullptr);
    EXPECT_EQ(Def(1)->ownInstances.count, 0);
    // The two left are a and c; b had counted here through its parent and d through its own
    // object.
    EXPECT_EQ(Def(0)->instancesWithDescendants.count, 2);
    EXPECT_EQ(Room_DeadCount(), 0);
}

TEST_F(RoomInstancesTest, RollbackRemovalRunsCleanUpAndPurgesOnceTheFrameIsFinal) {
    Def(0)->AddEvent(EVENT_CLEANUP, 0, 12);
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    a->flags |= INSTANCE_FLAG_REMOVAL_PENDING;
    a->rollbackDestroyFrame = 5;
    b->flags |= INSTANCE_FLAG_REMOVAL_PENDING;
    b->rollbackDestroyFrame = 9;
    // Set by hand to match the two flagged instances, as the flags were written directly.
    Room_RemovalPendingCount() = 2;
    // The limit is exclusive: with final frame 6, a's frame 5 is below it and is removed, while
    // b's frame 9 has to wait.
    Rollback_FinalFrame() = 6;
    room->RemoveDeadInstances(false);
    EXPECT_EQ(Codes(), (std::vector<int32_t>{12}));
    EXPECT_EQ(s_runs[0].self, a);
    EXPECT_EQ(List(room->active), (std::vector<CInstance*>{b}));
    EXPECT_EQ(Room_RemovalPendingCount(), 1);
    // Including the next frame reaches b's frame 9 once the current frame is 9 (limit 10).
    Rollback_CurrentFrame() = 8;
    // With current frame 8 the limit is 9, and 9 is not below 9, so b stays.
    room->RemoveDeadInstances(true);
    EXPECT_EQ(List(room->active), (std::vector<CInstance*>{b}));
    Rollback_CurrentFrame() = 9;
    room->RemoveDeadInstances(true);
    EXPECT_TRUE(List(room->active).empty());
    // The frame values do not belong to the room, so they are not left at 6 and 9 for later tests.
    Rollback_FinalFrame() = INT64_MAX;
    Rollback_CurrentFrame() = 0;
}

TEST_F(RoomInstancesTest, DestroyedInstancesAreDroppedFromThePendingLists) {
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    LayerMoveList().push_back(a);
    ObjectChangeList().push_back(a);
    // Not flushed, so a is now waiting in all three pending lists while still linked as active.
    Deactivate(a);
    Instance_RemoveFromLists(a);
    EXPECT_TRUE(LayerMoveList().empty());
    EXPECT_TRUE(ObjectChangeList().empty());
    EXPECT_TRUE(ActivationChangeList().empty());
    EXPECT_EQ(List(room->active), (std::vector<CInstance*>{b}));  // unlinked with the activation change
    // Being the first made, a is the first entry; dropping it keeps a freed pointer out of the
    // fixture's list. The id entry is deleted before the free because a->id is read from the
    // instance.
    m_made.erase(m_made.begin());
    InstanceIdMap().Delete(a->id);
    QPObjectBase::FreeNow(a, false);
}

TEST_F(RoomInstancesTest, ManagedInstanceUnderTheGuardIsReported) {
    Def(2)->flags |= OBJECT_FLAG_MANAGED;
    g_raised.clear();
    ScriptErrorHandler previous = Error_SetHandler(&CaptureError);
    // Both instances below are created with the guard raised, but only the one whose object is
    // flagged as managed is reported. The report does not stop the creation: the managed instance
    // still exists with depth -40.
    ManagedGuard_Count() = 1;
    CInstance* managed = room->CreateInstanceAtDepth(0, 0, -40, 2);
    m_made.push_back(managed);
    CInstance* plain = room->CreateInstanceAtDepth(0, 0, 10, 0);
    m_made.push_back(plain);
    // Guard and handler are restored before the ASSERT, which would leave the test early on
    // failure.
    ManagedGuard_Count() = 0;
    Error_SetHandler(previous);
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0],
              "Unable to create managed object during draw or destroy event and before the rollback start event. "
              "No error");
    EXPECT_FLOAT_EQ(managed->depth, -40.0f);
    // A null layer yields no instance.
    EXPECT_EQ(room->CreateInstanceOnLayer(0, 0, nullptr, 0), nullptr);

    room->RemoveManagedInstances();
    EXPECT_EQ(List(room->active), (std::vector<CInstance*>{plain}));
}

TEST_F(RoomInstancesTest, ScrollClearAndIdLists) {
    room->backgrounds[2].hspeed = 1.5f;
    room->backgrounds[2].vspeed = -2.0f;
    // Each call adds the speed once, so two calls give 2 * 1.5 = 3 and 2 * -2 = -4.
    room->ScrollBackgrounds();
    room->ScrollBackgrounds();
    EXPECT_FLOAT_EQ(room->backgrounds[2].x, 3.0f);
    EXPECT_FLOAT_EQ(room->backgrounds[2].y, -4.0f);

    room->AddEffectLayerId(4);
    room->AddEffectLayerId(7);
    room->AddEffectLayerId(4);
    room->AddEffectLayerId(9);
    // No 4 is left although it was added twice, and the last id, 9, has moved into the freed first
    // slot: removal does not keep the order.
    room->RemoveEffectLayerId(4);
    EXPECT_EQ(room->effectLayerIds, (std::vector<int32_t>{9, 7}));
    room->AddSequenceElementId(1);
    room->AddSequenceElementId(1);
    // Unlike the effect layer ids, a repeated sequence id is kept twice, and one removal takes out
    // a single entry.
    room->RemoveSequenceElementId(1);
    EXPECT_EQ(room->sequenceElementIds, (std::vector<int32_t>{1}));

    // Clearing sends Clean Up to every instance that is neither destroyed, deactivated nor persistent.
    Def(0)->AddEvent(EVENT_CLEANUP, 0, 12);
    CInstance* a = Make(0);
    CInstance* gone = Make(0);
    Destroy(gone);
    room->Clear();
    ASSERT_EQ(s_runs.size(), 1u);
    EXPECT_EQ(s_runs[0].self, a);
    EXPECT_NE(a->flags & INSTANCE_FLAG_DESTROYING, 0u);
    EXPECT_EQ(room->active.count, 0);
    EXPECT_EQ(room->width, 640);
    EXPECT_EQ(Room_Current(), room);
    // Destroy raised this count by hand, so it is put back to zero here.
    Room_DeadCount() = 0;
}

// A saved room with 3 active and 2 deactivated instances reads back field for field into another
// room: settings, backgrounds, views, tiles with their ids, each instance's state and variables,
// and which list each instance was in.
TEST_F(RoomInstancesTest, SavedRoomReadsBackWithItsInstancesInTheirLists) {
    room->caption = "Hall";
    room->width = 1024;
    room->speed = 45;
    room->persistent = true;
    room->colour = 0x102030;
    room->creationCodeName = "cvx_Room_rm_hall_Create";
    room->backgrounds[2].visible = true;
    room->backgrounds[2].index = 7;
    room->backgrounds[2].hspeed = 1.5f;
    room->viewsEnabled = true;
    room->views[1].enabled = true;
    room->views[1].viewX = 12.75f;  // saved truncated
    room->views[1].portWidth = 800;
    room->views[1].angle = 30.0f;
    RoomTile tile;
    tile.id = 10000042;
    tile.x = 16;
    tile.background = 3;
    room->tiles.push_back(tile);
    CInstance* made[5];
    // Gives objects 0, 1, 2, 0, 1 at x 0, 10, 20, 30, 40. With made[1] and made[3] deactivated
    // below, the active list holds made[0], made[2], made[4], which is why the second active
    // instance is later expected at x 20.
    for (int i = 0; i < 5; ++i) made[i] = Make(i % 3, float(10 * i), 5.0f);
    made[0]->alarms[4] = 9;
    made[0]->SetPathPosition(0.25f);
    made[0]->PathTimelineForWrite().pathOriginX = 3.0f;
    RValue* score = QPObjectBase::SlotById(made[0], 100001);
    RValue_FromReal(*score, 12.5);
    RValue* name = QPObjectBase::SlotById(made[0], 100002);
    RValue_FromText(*name, "ada");
    Deactivate(made[1]);
    Deactivate(made[3]);
    room->ApplyDeactivation();
    // The lists were moved by ApplyDeactivation rather than UpdateActiveLists, so the two queued
    // entries are dropped by hand.
    ActivationChangeList().clear();

    ByteValueBuffer saved;
    room->SaveToBuffer(saved);

    CRoom copy;
    // Saving leaves the position at the end of the record, so it is rewound first. Nothing may
    // remain after loading, which shows that the reader consumes exactly what the writer produced.
    saved.Seek(0);
    ASSERT_TRUE(copy.LoadFromBuffer(saved, false));
    EXPECT_EQ(saved.Remaining(), 0);
    EXPECT_EQ(copy.caption, "Hall");
    EXPECT_EQ(copy.width, 1024);
    EXPECT_EQ(copy.speed, 45);
    EXPECT_TRUE(copy.persistent);
    EXPECT_EQ(copy.colour, 0x102030u);
    EXPECT_EQ(copy.creationCodeName, "cvx_Room_rm_hall_Create");
    EXPECT_TRUE(copy.backgrounds[2].visible);
    EXPECT_EQ(copy.backgrounds[2].index, 7);
    EXPECT_EQ(copy.backgrounds[2].hspeed, 1.5f);
    EXPECT_TRUE(copy.views[1].enabled);
    EXPECT_EQ(copy.views[1].viewX, 12.0f);
    EXPECT_EQ(copy.views[1].portWidth, 800);
    EXPECT_EQ(copy.views[1].angle, 30.0f);
    ASSERT_EQ(copy.tiles.size(), 1u);
    EXPECT_EQ(copy.tiles[0].id, 10000042);
    EXPECT_EQ(copy.tiles[0].background, 3);
    // The single tile sits at index 0.
    EXPECT_EQ(copy.lastTileSlot, 0);

    const std::vector<CInstance*> active = List(copy.active);
    const std::vector<CInstance*> deactivated = List(copy.deactivated);
    ASSERT_EQ(active.size(), 3u);
    ASSERT_EQ(deactivated.size(), 2u);
    EXPECT_EQ(active[0]->id, made[0]->id);
    EXPECT_EQ(active[1]->id, made[2]->id);
    EXPECT_EQ(deactivated[0]->id, made[1]->id);
    EXPECT_NE(deactivated[0]->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST, 0u);
    EXPECT_EQ(active[0]->objectIndex, 0);
    EXPECT_EQ(active[1]->x, 20.0f);
    EXPECT_EQ(active[0]->alarms[4], 9);
    EXPECT_EQ(active[0]->PathTimeline().pathPosition, 0.25f);
    EXPECT_EQ(active[0]->PathTimeline().pathOriginX, 3.0f);
    RValue* loadedScore = QPObjectBase::FindSlotById(active[0], 100001);
    RValue* loadedName = QPObjectBase::FindSlotById(active[0], 100002);
    ASSERT_NE(loadedScore, nullptr);
    ASSERT_NE(loadedName, nullptr);
    EXPECT_EQ(loadedScore->real, 12.5);
    EXPECT_STREQ(RValue_TextOrEmpty(*loadedName), "ada");
    // Not added to the world: the id table still finds the originals.
    EXPECT_EQ(Instance_FindById(made[0]->id), made[0]);

    // Every cut of the record is refused, without reading past it.
    for (size_t size = 0; size < saved.Size(); size += 7) {
        ByteValueBuffer cut(saved.Data(), size);
        CRoom partial;
        EXPECT_FALSE(partial.LoadFromBuffer(cut, false)) << size;
        FreeLoaded(partial);
    }
    // The loaded instances were never put in the fixture's list, so the test frees them itself.
    FreeLoaded(copy);
}

TEST_F(RoomInstancesTest, RoomWithPhysicsIsNotSavedAndResetTurnsPhysicsOff) {
    g_raised.clear();
    const ScriptErrorHandler previous = Error_SetHandler(CaptureError);
    room->physicsWorld = PhysicsWorld_Create(0.1f, 30);
    room->physicsEnabled = true;
    ByteValueBuffer saved;
    room->SaveToBuffer(saved);
    // Restored straight after the save, so the later checks run without the capturing handler even
    // if one fails.
    Error_SetHandler(previous);
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_NE(g_raised[0].find("ERROR: game_save unavailable for rooms using physics"), std::string::npos);
    // The refusal comes before anything is written, so the buffer holds no partial record.
    EXPECT_EQ(saved.Size(), 0u);
    room->Reset();
    EXPECT_EQ(room->physicsWorld, nullptr);
    EXPECT_FALSE(room->physicsEnabled);
}

}  // namespace

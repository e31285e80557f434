// Rollback state: the stream of a room's managed instances, the value format with shared and self
// references, loading back into the room, malformed streams, the persistent-reference warning and
// the checksum.
#include <cstring>

#include "collections/random.h"
#include "core/runtime/instance_id_map.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_ref.h"
#include "rollback_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The little-endian bytes of 32-bit words and single bytes, for expected streams.
struct Expect {
    Bytes bytes;
    // Shifts each byte out low end first, so the result does not depend on the host's byte order:
    // 0x0102 becomes 02 01 00 00. Returning *this lets a stream be spelled out field by field in
    // one expression.
    Expect& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Expect& S32(int32_t v) { return U32(uint32_t(v)); }
    Expect& U8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
};

// The caller owns the serializer, which remembers the objects it has written, while the writer is
// new on each call. Two calls with one serializer therefore show how a repeated object is encoded,
// each without the bytes of the call before. The bytes come back even when the write fails; only
// ok tells the two apart.
Bytes Written(RollbackSerializer& serializer, CInstance* writing, const RValue& value, bool* ok = nullptr) {
    RollbackWriter out;
    const bool written = serializer.WriteValue(out, writing, value);
    if (ok != nullptr) *ok = written;
    return out.Data();
}

RValue ObjectValue(QPObjectBase* object) {
    RValue v;
    v.object = object;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    return v;
}

class RollbackState : public RollbackStateFixture {};

TEST_F(RollbackState, AnEmptyRoomSavesFrameRoomNoInstancesTheInputsAndTheRandomState) {
    Make(0);  // not managed: not part of the state
    Rollback_CurrentFrame() = 9;
    RollbackInput_MakeDefault();
    RollbackInput_AllocateTables(2);
    RollbackInput_LastFrameInputs()[3] = 0xAB;
    Random_Seed(77);
    const Saved saved = Save();
    // The list starts with the number of saved instances and their ids follow, so an empty room
    // gives a single 0.
    EXPECT_EQ(saved.list, (std::vector<int32_t>{0}));
    // In stream order: frame number, room index, instance count, one input byte block of 4 and the
    // random state, 92 bytes in all.
    ASSERT_EQ(saved.bytes.size(), 8u + 4 + 4 + 4 + 72);
    uint64_t frame;
    // The fields are copied out rather than read through a cast pointer, as a byte buffer promises
    // no alignment for wider types.
    std::memcpy(&frame, saved.bytes.data(), 8);
    EXPECT_EQ(frame, 9u);
    int32_t words[2];
    std::memcpy(words, saved.bytes.data() + 8, 8);
    EXPECT_EQ(words[0], Room_CurrentIndex());
    EXPECT_EQ(words[1], 0);
    // The inputs start at 8 + 4 + 4 = 16, so the byte set at index 3 is the last one before the
    // random state at 20.
    EXPECT_EQ(saved.bytes[16 + 3], 0xAB);
    RandomState random;
    std::memcpy(&random, saved.bytes.data() + 20, 72);
    EXPECT_EQ(random.seed, 77u);
}

TEST_F(RollbackState, ASharedStructIsWrittenOnceAndReadBackShared) {
    CInstance* a = Managed(0);
    RValue shared;
    RValue_FromNewStruct(shared);
    RollbackSerializer serializer;
    EXPECT_EQ(Written(serializer, a, shared), Expect().U32(VALUE_OBJECT).S32(0).S32(0).U8(0).S32(0).S32(0).bytes)
        << "first: no-object 0, kind 0 struct, header 0 with id 0, no variables";
    // This must be the same serializer as above: a new one would not know the struct and would
    // write its body again, 21 bytes instead of 17.
    EXPECT_EQ(Written(serializer, a, shared), Expect().U32(VALUE_OBJECT).S32(0).S32(0).U8(1).S32(0).bytes)
        << "again: header 1, id 0, no body";

    // Through a save and a load of the room.
    QPObjectBase* s = NewStruct(a, "left");
    SetObject(a, "right", s);
    SetReal(s, "n", 5);
    const Saved saved = Save();
    // Both the struct's content and the kind of one variable change after the save, so the load
    // has to put back the value 5 and also the link between left and right.
    SetReal(s, "n", 6);
    SetReal(a, "left", 1);
    ASSERT_TRUE(Load(saved));
    RValue* left = Slot(a, "left");
    RValue* right = Slot(a, "right");
    ASSERT_EQ(RValue_Kind(*left), VALUE_OBJECT);
    EXPECT_EQ(left->object, right->object) << "one struct in both variables";
    EXPECT_NE(left->object, s) << "a load makes the structs anew";
    EXPECT_EQ(GetReal(left->object, "n"), 5);
    EXPECT_STREQ(left->object->classText, "___struct___");
}

TEST_F(RollbackState, ReferencesToTheInstanceItselfAndToOthers) {
    CInstance* a = Managed(1);
    CInstance* b = Managed(0);
    CInstance* outsider = Make(0);  // not managed
    QPObjectBase* s = NewStruct(a, "s");
    SetObject(s, "owner", a);
    RollbackSerializer plain;
    // The last word is 1 because a was made from object 1; the -1 stands in for an id, so the
    // instance's real id is not in these bytes.
    EXPECT_EQ(Written(plain, a, ObjectValue(a)), Expect().U32(VALUE_OBJECT).S32(0).S32(1).S32(-1).S32(1).bytes)
        << "the instance being written: kind 1, id -1, its object";
    RValue refB, refOutsider;
    RValue_FromRef(refB, b->id);
    RValue_FromRef(refOutsider, outsider->id);
    // Positions count from 0 in this list: b is second, so a reference to it is written as 1. The
    // outsider has no position here.
    std::vector<int32_t> ids{a->id, b->id};
    RollbackSerializer mapped(&ids);
    EXPECT_EQ(Written(mapped, a, refB), Expect().U32(VALUE_REF).S32(1).bytes) << "a saved instance by its position";
    // Undefined is the kind word alone, with no payload after it.
    EXPECT_EQ(Written(mapped, a, refOutsider), Expect().S32(VALUE_UNDEFINED).bytes) << "an unsaved one as undefined";
    EXPECT_EQ(Written(plain, a, refOutsider), Expect().U32(VALUE_REF).S32(outsider->id).bytes) << "no mapping: the id";

    RValue_Assign(*Slot(a, "friend"), refB);
    RValue_Assign(*Slot(a, "stranger"), refOutsider);
    const Saved saved = Save();
    SetReal(s, "owner", 0);
    ASSERT_TRUE(Load(saved));
    RValue* owner = QPObjectBase::FindSlotInChain(Slot(a, "s")->object, Var("owner"));
    ASSERT_EQ(RValue_Kind(*owner), VALUE_OBJECT);
    // The pointer itself must match: the reference resolves to the live instance being loaded, not
    // to a copy of it.
    EXPECT_EQ(owner->object, a);
    EXPECT_EQ(RValue_Kind(*Slot(a, "friend")), VALUE_REF);
    // The stream holds b's position, and the load turns it back into an id, which sits in the low
    // 32 bits of the value.
    EXPECT_EQ(int32_t(uint32_t(Slot(a, "friend")->bits)), b->id);
    // The outsider is still alive at this point; its reference is lost because the save had
    // already written it as undefined.
    EXPECT_EQ(RValue_Kind(*Slot(a, "stranger")), VALUE_UNDEFINED);
}

TEST_F(RollbackState, KindsTheFormatLacksRaiseAndArraysAndMethodsRoundTrip) {
    CInstance* a = Managed(0);
    RValue vec;
    vec.bits = 0;
    vec.flags = 0;
    vec.kind = VALUE_VEC3;
    RollbackSerializer serializer;
    bool ok = true;
    Written(serializer, a, vec, &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_EQ(s_errors[0], "Can't serialize RValue with kind=4 (vec3).");

    // An array holding itself, a 64-bit integer, text, bool and a method bound to the instance.
    RValue list;
    list.array = Array_New();
    list.flags = 0;
    list.kind = VALUE_ARRAY;
    list.array->SetLength(4);
    // With the array as its own first element, the reader has to know the array under its id
    // before it reads the elements, or this inner reference would have nothing to resolve to.
    RValue_Assign(*list.array->ElementAt(0), list);
    // The value needs more than 32 bits; cut down to 32 it would come back as 0.
    RValue_FromInt64(*list.array->ElementAt(1), int64_t(1) << 40);
    RValue_FromText(*list.array->ElementAt(2), "word");
    RValue_FromBool(*list.array->ElementAt(3), 1);
    RValue_Assign(*Slot(a, "list"), list);
    // Drops only the local hold; the variable in a keeps the array alive for the save.
    RValue_Release(list);
    RValue method;
    RValue_FromNewMethod(method);
    auto* ref = static_cast<CScriptRef*>(method.object);
    ref->boundSelf = ObjectValue(a);
    RValue_Assign(*Slot(a, "m"), method);
    SetReal(a, "after", 8);
    const Saved saved = Save();
    SetReal(a, "list", 0);
    SetReal(a, "after", 0);
    ASSERT_TRUE(Load(saved)) << (s_errors.empty() ? "" : s_errors.back());
    RValue* back = Slot(a, "list");
    ASSERT_EQ(RValue_Kind(*back), VALUE_ARRAY);
    ASSERT_EQ(back->array->Length(), 4);
    EXPECT_EQ(back->array->ElementAt(0)->array, back->array) << "the cycle is kept";
    EXPECT_EQ(back->array->ElementAt(1)->i64, int64_t(1) << 40);
    EXPECT_STREQ(RValue_TextOrEmpty(*back->array->ElementAt(2)), "word");
    EXPECT_EQ(RValue_Kind(*back->array->ElementAt(3)), VALUE_BOOL);
    // A method of no script comes back as what the method built-in makes of it (no method here);
    // its bound self is read all the same, so what follows it stays in step.
    EXPECT_EQ(RValue_Kind(*Slot(a, "m")), VALUE_OBJECT);
    EXPECT_EQ(GetReal(a, "after"), 8);
}

TEST_F(RollbackState, ALoadGivesBackEveryFieldOfTheSavedRoom) {
    CInstance* a = Managed(0, 10, 20);
    CInstance* b = Managed(1, 30, 40);
    a->SetAlarm(0, 5);
    SetReal(a, "hp", 3);
    QPObjectBase* s = NewStruct(a, "bag");
    // The struct is shared across two instances, so the ids of written objects have to span the
    // whole save and not start over with each instance.
    SetObject(b, "bag", s);
    SetReal(s, "coins", 2);
    // b has a path record in the save and a has none. The changes below give a one, so the load
    // must restore a record in one instance and remove it in the other.
    b->PathTimelineForWrite().pathSpeed = 2;
    const Saved saved = Save();
    ASSERT_EQ(saved.list, (std::vector<int32_t>{2, a->id, b->id}));

    a->SetPosition(99, 98);
    a->SetAlarm(0, 1);
    SetReal(a, "hp", 7);
    SetReal(a, "later", 1);  // made after the save
    SetReal(s, "coins", 9);
    a->PathTimelineForWrite().pathSpeed = 4;  // a path record made after the save
    b->imageAlpha = 0.5f;
    b->flags &= ~INSTANCE_FLAG_VISIBLE;
    b->SetObjectIndex(2, true);  // changed into another (managed) object since the save
    // Set by hand so that b still counts as managed under its new object when the load runs.
    b->flags |= INSTANCE_FLAG_MANAGED;
    ASSERT_TRUE(Load(saved));
    EXPECT_EQ(b->object, Def(1));
    EXPECT_EQ(a->x, 10);
    EXPECT_EQ(a->y, 20);
    EXPECT_EQ(a->GetAlarm(0), 5);
    EXPECT_EQ(GetReal(a, "hp"), 3);
    // A variable may be gone in two ways: no slot at all, or a slot left behind as unset. The null
    // check comes first and guards the dereference.
    EXPECT_EQ(QPObjectBase::FindSlotInChain(a, Var("later")) == nullptr ||
                  RValue_Kind(*QPObjectBase::FindSlotInChain(a, Var("later"))) == VALUE_UNSET,
              true)
        << "a variable made after the save is gone";
    EXPECT_FALSE(a->HasPathTimeline()) << "so is a path started after it";
    EXPECT_EQ(Slot(a, "bag")->object, Slot(b, "bag")->object) << "the two instances share one struct again";
    EXPECT_EQ(GetReal(Slot(b, "bag")->object, "coins"), 2);
    // Comparing a second save byte for byte also covers fields not checked by name above. This
    // works although the structs are new, because the stream identifies them by small ids counted
    // from 0 and not by address.
    const Saved again = Save();
    EXPECT_EQ(again.bytes, saved.bytes) << "every field of every record is the saved one";
    EXPECT_EQ(again.list, saved.list);
}

TEST_F(RollbackState, AnInstanceFreedSinceTheSaveComesBackWithItsIdAndObject) {
    CInstance* a = Managed(0, 1, 2);
    CInstance* b = Managed(2, 5, 6);
    RValue refB;
    RValue_FromRef(refB, b->id);
    RValue_Assign(*Slot(a, "friend"), refB);
    SetReal(b, "hp", 4);
    // Copied now because b is freed below, after which its fields can no longer be read.
    const int32_t bId = b->id;
    const Saved saved = Save();

    // b goes for good; c is made after the save.
    Call("instance_destroy", b, {});
    room->RemoveDeadInstances(false);
    // b leaves the fixture's list before it is freed, so no dangling pointer stays in it.
    m_made.erase(std::find(m_made.begin(), m_made.end(), b));
    QPObjectBase::FreeNow(b, false);
    // Makes sure the id really resolves to nothing, so that finding it after the load proves the
    // instance was made anew.
    ASSERT_EQ(Instance_FindById(bId), nullptr);
    CInstance* c = Managed(1);
    ASSERT_TRUE(Load(saved));
    EXPECT_NE(c->flags & INSTANCE_FLAG_DESTROYED, 0u) << "not in the state: destroyed";
    CInstance* back = Instance_FindById(bId);
    ASSERT_NE(back, nullptr) << "made again with its saved id";
    EXPECT_EQ(back->objectIndex, 2);
    EXPECT_EQ(back->object, Def(2));
    EXPECT_EQ(back->x, 5);
    EXPECT_EQ(GetReal(back, "hp"), 4);
    EXPECT_EQ(int32_t(uint32_t(Slot(a, "friend")->bits)), bId);
    // The load only flags c as destroyed; it has to be swept from the room before the second save
    // is compared with the first.
    room->RemoveDeadInstances(false);
    EXPECT_EQ(Save().bytes, saved.bytes);
}

TEST_F(RollbackState, MalformedStreamsRaiseErrorsAndNeverReadPastTheirBytes) {
    CInstance* a = Managed(0);
    QPObjectBase* s = NewStruct(a, "s");
    // Two variables holding one struct put both a full body and a back reference into the stream,
    // so the cuts below can fall in either.
    SetObject(a, "t", s);
    RValue_AssignText(*Slot(s, "name"), "abc");
    const Saved saved = Save();
    // Every cut of the stream fails cleanly, with a script error.
    for (size_t cut = 0; cut + 72 < saved.bytes.size(); cut += 3) {
        // Steps of three make the cuts 0, 3, 6, 9 fall at each offset within a four-byte word. The
        // loop stops short of the final 72 bytes, the random state.
        s_errors.clear();
        EXPECT_FALSE(Rollback_LoadState(saved.bytes.data(), cut, saved.list)) << cut;
        EXPECT_FALSE(s_errors.empty()) << cut;
    }
    // A count larger than the bytes left is refused before anything is made.
    RValue value;
    // A new array with id 0 that claims 0x7FFFFFFF elements, though the stream ends right after
    // the count.
    Bytes huge = Expect().U32(VALUE_ARRAY).U8(0).S32(0).S32(0x7FFFFFFF).bytes;
    RollbackReader in(huge.data(), huge.size());
    RollbackDeserializer reader;
    s_errors.clear();
    EXPECT_FALSE(reader.ReadValue(in, a, a, value));
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_NE(s_errors[0].find("Malformed rollback state"), std::string::npos) << s_errors[0];
    // Arrays nested past the limit.
    Expect deep;
    // The bounds give kRollbackMaxDepth + 2 levels, each an array of one element whose element is
    // the next array.
    for (int i = 0; i <= kRollbackMaxDepth + 1; ++i) deep.U32(VALUE_ARRAY).U8(3).S32(1);
    RollbackReader deepIn(deep.bytes.data(), deep.bytes.size());
    s_errors.clear();
    EXPECT_FALSE(RollbackDeserializer().ReadValue(deepIn, a, a, value));
    EXPECT_FALSE(s_errors.empty());
    RValue_Release(value);
    // A reference header naming an instance where an array belongs, and an unknown reference id.
    for (const Bytes& bad : {Expect().U32(VALUE_ARRAY).U8(2).bytes, Expect().U32(VALUE_ARRAY).U8(1).S32(4).bytes,
                             Expect().U32(VALUE_OBJECT).S32(0).S32(0).U8(7).bytes, Expect().U32(VALUE_VEC3).bytes}) {
        // Each case gets a new deserializer that has read no object yet, so the reference to id 4
        // has nothing to match.
        RollbackReader badIn(bad.data(), bad.size());
        s_errors.clear();
        RValue slot;
        EXPECT_FALSE(RollbackDeserializer().ReadValue(badIn, a, a, slot));
        EXPECT_EQ(s_errors.size(), 1u);
        RValue_Release(slot);
    }
    // The errors are cleared on each pass, so this is the message of the last case, the bare vec3
    // kind.
    EXPECT_EQ(s_errors.back(), "Invalid RValue in deserialisation.");
    // An instance position outside the mapping.
    Bytes ref = Expect().U32(VALUE_REF).S32(3).bytes;
    RollbackReader refIn(ref.data(), ref.size());
    s_errors.clear();
    // The mapping holds one id, so 0 is the only valid position and 3 is refused; the message
    // shows that range as [0, 0].
    RollbackDeserializer({a->id}).ReadValue(refIn, a, a, value);
    EXPECT_EQ(s_errors, (std::vector<std::string>{
                            "Instance mapping is enabled but we tried to deserialise an out of range index. 3 is not in "
                            "[0, 0]."}));
}

TEST_F(RollbackState, PersistentInstancesAreWarnedAboutReferencesTheStateCannotHold) {
    CInstance* a = Managed(0);
    CInstance* outsider = Make(1);
    a->flags |= INSTANCE_FLAG_PERSISTENT;
    QPObjectBase* s = NewStruct(a, "inner");
    RValue ref;
    RValue_FromRef(ref, outsider->id);
    // The reference sits in a struct inside the instance, so the check has to descend into structs
    // to find it.
    RValue_Assign(*Slot(s, "target"), ref);
    // The struct also holds itself: a walk that did not remember where it had been would not end.
    SetObject(s, "loop", s);
    Rollback_CheckPersistentReferences();
    EXPECT_NE(s_console.find("Warning! Object referenced in variable 'target' does not exist in the current room."),
              std::string::npos)
        << s_console;
    s_console.clear();
    a->flags &= ~INSTANCE_FLAG_PERSISTENT;
    Rollback_CheckPersistentReferences();
    EXPECT_EQ(s_console, "") << "only persistent instances are walked";
}

TEST(RollbackChecksum, FletcherOverSignedWords) {
    const uint8_t one[] = {0x01, 0x00};
    const uint8_t abc[] = {'a', 'b', 'c'};
    // With no input the result is just the two 16-bit sums at their starting value, 0xFFFF each.
    EXPECT_EQ(Rollback_StateChecksum(nullptr, 0), 0xFFFFFFFFu);
    // The bytes form the word 1. The low sum goes from 0xFFFF to 0x10000 and folds to 1; the high
    // sum adds 0x10000 to 0xFFFF, giving 0x1FFFF, which also folds to 1.
    EXPECT_EQ(Rollback_StateChecksum(one, 2), 0x00010001u);
    // An odd last byte counts as a word of its own. The words are 0x6261 and 0x0063: the low sum
    // is 0x62C4, and the high sum is 0x6261 + 0x62C4 = 0xC525.
    EXPECT_EQ(Rollback_StateChecksum(abc, 3), 0xC52562C4u);
    // Blocks of 360 words fold their sums; a change anywhere changes the sum.
    std::vector<uint8_t> big(5000, 0xFF);
    // 5000 bytes are 2500 words: six full blocks of 360 and a last one of 340.
    const uint32_t before = Rollback_StateChecksum(big.data(), big.size());
    // Byte 4000 is the low half of word 2000, in the sixth block, and turns that word from 0xFFFF
    // into 0xFF00.
    big[4000] = 0;
    EXPECT_NE(Rollback_StateChecksum(big.data(), big.size()), before);
}

}  // namespace

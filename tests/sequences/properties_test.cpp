// The script views of sequence objects: properties read and written through their accessors, with
// the clamps, refusals and exact texts of sequences, tracks, keys, sequence instances and nodes.
#include <cmath>

#include "core/runtime/script_array.h"
#include "sequence_test_support.h"
#include "sequences/sequence_playback.h"

namespace {

// Reads and writes script properties the way a script does and compares the outcome with the C++
// fields, the log lines and the error texts. A property is found by name as an accessor object, on
// the object itself or on its prototype, and Get and Set go through that accessor with an optional
// array index. The other readers are built on Get and turn its value into plain numbers or
// pointers before they release it. Values that a test makes or gets itself have to be released by
// that test when they hold text, arrays or objects.
class SequenceProperties : public SequenceTest {
protected:
    static QPObjectBase* AccessorOf(QPObjectBase* object, const char* name) {
        RValue* slot = QPObjectBase::FindSlotByName(object, name);
        // Own slots win, and the prototype is only asked when the object has none of that name.
        if (slot == nullptr && object->prototype != nullptr) slot = QPObjectBase::FindSlotByName(object->prototype, name);
        EXPECT_NE(slot, nullptr) << name;
        return slot != nullptr && RValue_Kind(*slot) == VALUE_OBJECT ? slot->object : nullptr;
    }
    static RValue Get(QPObjectBase* object, const char* name, int32_t index = ARRAY_INDEX_NONE) {
        RValue result;
        // Starts as undefined, so a read that raises an error still leaves a value that can be
        // released.
        RValue_InitUndefined(result);
        Accessor_Get(AccessorOf(object, name), object, index, result);
        return result;
    }
    static double Real(QPObjectBase* object, const char* name, int32_t index = ARRAY_INDEX_NONE) {
        RValue v = Get(object, name, index);
        // Both number kinds are accepted, since properties may give either. -999 stands for
        // anything else and is expected by no test.
        const double real = RValue_Kind(v) == VALUE_REAL ? v.real : RValue_Kind(v) == VALUE_INT32 ? v.i32 : -999;
        RValue_Release(v);
        return real;
    }
    static std::vector<double> Reals(QPObjectBase* object, const char* name) {
        RValue v = Get(object, name);
        std::vector<double> out;
        // A value that isn't an array gives an empty list, so a test that expects entries fails on
        // the size.
        if (RValue_Kind(v) == VALUE_ARRAY)
            for (int32_t i = 0; i < v.array->Length(); ++i) out.push_back(v.array->ElementAt(i)->real);
        RValue_Release(v);
        return out;
    }
    static std::vector<QPObjectBase*> Objects(QPObjectBase* object, const char* name) {
        RValue v = Get(object, name);
        std::vector<QPObjectBase*> out;
        if (RValue_Kind(v) == VALUE_ARRAY)
            for (int32_t i = 0; i < v.array->Length(); ++i) out.push_back(v.array->ElementAt(i)->object);
        RValue_Release(v);
        return out;
    }
    static void Set(QPObjectBase* object, const char* name, const RValue& value, int32_t index = ARRAY_INDEX_NONE) {
        Accessor_Set(AccessorOf(object, name), object, value, index);
    }
    static void SetReal(QPObjectBase* object, const char* name, double value) {
        RValue v;
        RValue_FromReal(v, value);
        Set(object, name, v);
    }
    static RValue ArrayOf(std::vector<RValue> items) {
        RValue a;
        RValue_InitUndefined(a);
        RefDynamicArrayOfRValue* array = Array_New();
        array->SetLength(int32_t(items.size()));
        for (size_t i = 0; i < items.size(); ++i) *array->ElementAt(int32_t(i)) = items[i];
        // The value was undefined until here, so the kind has to be set along with the pointer, or
        // the accessor wouldn't see an array.
        a.array = array;
        a.flags = 0;
        a.kind = VALUE_ARRAY;
        return a;
    }
    static RValue Num(double v) {
        RValue r;
        RValue_FromReal(r, v);
        return r;
    }
    // The message of the script error a call raises ("" when none).
    template <typename F>
    static std::string ErrorOf(F&& call) {
        // Old errors go first, so the text returned belongs to this call. If the call raises
        // several, the last one counts.
        Errors().clear();
        call();
        return Errors().empty() ? "" : Errors().back();
    }
};

TEST_F(SequenceProperties, SequenceFieldsClampRefuseAndReverseTheirTracks) {
    CSequence* s = SequenceManager::CreateSequence();
    s->length = 60;
    // Out-of-range modes are refused with a log line and the old mode 0 stays, whereas length and
    // volume below are clamped to 0.
    SetReal(s, "loopmode", 3);
    EXPECT_EQ(s->loopmode, 0);
    EXPECT_NE(AllLines().find("Trying to set loopmode property of sequence to out-of-bounds value 3.000000\n"),
              std::string::npos);
    SetReal(s, "loopmode", 2);
    EXPECT_EQ(Real(s, "loopmode"), 2);
    SetReal(s, "playbackSpeedType", 2);
    EXPECT_EQ(s->playbackSpeedType, 0);
    SetReal(s, "length", -5);
    EXPECT_EQ(Real(s, "length"), 0);
    SetReal(s, "volume", -1);
    EXPECT_EQ(s->volume, 0.0f);
    EXPECT_EQ(ErrorOf([&] { Get(s, "volume", 0); }), "trying to index a property which is not an array");

    CSequenceBaseTrack* a = SequenceTrack_Create(TRACK_GRAPHIC);
    CSequenceBaseTrack* b = SequenceTrack_Create(TRACK_GROUP);
    CSequenceBaseTrack* c = SequenceTrack_Create(TRACK_AUDIO);
    // The repeat of a is skipped: the list stays free of cycles.
    RValue list = ArrayOf({Object(a), Object(b), Object(c), Object(a)});
    // Each entry is put at the front in turn, so a, b, c reads back as c, b, a.
    Set(s, "tracks", list);
    RValue_Release(list);
    EXPECT_EQ(Objects(s, "tracks"), (std::vector<QPObjectBase*>{c, b, a}));
    RValue first = Get(s, "tracks", 0);
    EXPECT_EQ(first.object, c);
    RValue_Release(first);
    EXPECT_EQ(ErrorOf([&] { Get(s, "tracks", 3); }), "trying to access index 3 from an array with 3 elements");
    RValue bad = ArrayOf({Object(a), Num(1)});
    EXPECT_EQ(ErrorOf([&] { Set(s, "tracks", bad); }), "Entry 1 in array passed to tracks property is not a track");
    RValue_Release(bad);
    // Entry 0 was a proper track, but the bad entry 1 refuses the whole array, so the list is as
    // it was before the call.
    EXPECT_EQ(Objects(s, "tracks").size(), 3u);

    // A track moved into another list leaves the first one.
    RValue moved = ArrayOf({Object(b)});
    // Assigned to a track, the list becomes its children. A track has only one link to its next,
    // so b must leave the sequence before it can join a.
    Set(a, "tracks", moved);
    RValue_Release(moved);
    EXPECT_EQ(Objects(s, "tracks"), (std::vector<QPObjectBase*>{c, a}));
    EXPECT_EQ(Objects(a, "tracks"), (std::vector<QPObjectBase*>{b}));
}

TEST_F(SequenceProperties, TrackTagsLinksAndInterpolation) {
    auto* real = static_cast<CSequenceRealTrack*>(Keep(SequenceTrack_Create(TRACK_REAL), "r"));
    EXPECT_EQ(Real(real, "type"), 3);
    RValue f;
    RValue_FromBool(f, 0);
    Set(real, "visible", f);
    // Hidden twice on purpose: the second write must not stack, as a single write of 1 has to make
    // the track visible again.
    Set(real, "visible", f);
    EXPECT_EQ(Real(real, "visible"), 0);
    SetReal(real, "visible", 1);
    EXPECT_EQ(Real(real, "visible"), 1);
    EXPECT_TRUE(real->IsVisible());
    EXPECT_EQ(Real(real, "linked"), 0);
    EXPECT_EQ(Real(real, "linkedTrack"), -1);
    SetReal(real, "interpolation", 2);
    EXPECT_EQ(real->interpolation, 0);
    EXPECT_NE(AllLines().find("Trying to set interpolation property of track to out-of-bounds value 2.000000\n"),
              std::string::npos);
    RValue name;
    RValue_FromText(name, "rotation");
    // Naming the track after a known parameter also sets its subtype.
    Set(real, "name", name);
    RValue_Release(name);
    EXPECT_EQ(Real(real, "subType"), SEQUENCE_PARAMETER_ROTATION);

    auto* clip = static_cast<CSequenceClipMaskTrack*>(Keep(SequenceTrack_Create(TRACK_CLIPMASK), "c"));
    CSequenceBaseTrack* subject = SequenceTrack_Create(TRACK_CLIPMASK_SUBJECT);
    RValue wrong = Object(subject);
    // The two links want different track types: a subject track is refused as the mask, which
    // keeps reading -1, but accepted as the subject.
    EXPECT_EQ(ErrorOf([&] { Set(clip, "mask", wrong); }), "Attempting to set mask track to an invalid value");
    Set(clip, "subject", wrong);
    EXPECT_EQ(clip->subjectTrack, subject);
    EXPECT_EQ(Real(clip, "mask"), -1);
}

TEST_F(SequenceProperties, KeyDataColoursCurvesAndAlignment) {
    auto* colour = Keep(new CColorTrackKey(), "colour");
    colour->colour = 0x4000'80FFu;  // bytes from low: FF 80 00 40
    // The list starts with the top byte, 0x40 or 64, and then goes up from the low byte: 0xFF,
    // 0x80 and 0x00.
    const std::vector<double> read = Reals(colour, "color");
    ASSERT_EQ(read.size(), 4u);
    EXPECT_DOUBLE_EQ(read[0], 64.0 / 255.0);
    EXPECT_DOUBLE_EQ(read[1], 1.0);
    EXPECT_DOUBLE_EQ(read[2], 128.0 / 255.0);
    EXPECT_DOUBLE_EQ(read[3], 0.0);
    EXPECT_EQ(ErrorOf([&] { Get(colour, "colour", 4); }), "trying to access index 4 from an array with 4 elements");
    // Parts above 1 wrap and don't clamp: 1.5 * 255 is 382.5, cut to 382, and its low 8 bits are
    // 126.
    RValue wrap = ArrayOf({Num(1.5), Num(1), Num(0), Num(0)});
    Set(colour, "colour", wrap);
    RValue_Release(wrap);
    EXPECT_EQ(colour->colour, (126u << 24) | 0xFFu);
    RValue three = ArrayOf({Num(1), Num(1), Num(0)});
    EXPECT_EQ(ErrorOf([&] { Set(colour, "color", three); }), "Invalid array passed to color property");
    RValue_Release(three);

    auto* real = Keep(new CRealTrackKey(), "real");
    // No curve has this index, so the write is refused and the property still reads -1 for none.
    EXPECT_EQ(ErrorOf([&] { SetReal(real, "curve", 5); }), "Invalid curve passed to curve property of keyframe channel");
    EXPECT_EQ(Real(real, "curve"), -1);

    auto* text = Keep(new CTextTrackKey(), "text");
    SetReal(text, "alignmentH", 1);
    SetReal(text, "alignmentV", 2);
    // Horizontal alignment sits in the low byte and vertical in the next, so 1 and 2 give 0x201
    // and neither write disturbs the other.
    EXPECT_EQ(text->alignment, 0x201);
    EXPECT_EQ(Real(text, "alignmentH"), 1);

    auto* key = Keep(new Keyframe<CRealTrackKey>(), "key");
    // Inserted out of order, since the property must list the channels by number and not by
    // insertion.
    for (int32_t c : {3, 0, 1}) {
        auto* d = new CRealTrackKey();
        d->channel = c;
        key->channels->Insert(c, d);
    }
    std::vector<double> channels;
    for (QPObjectBase* d : Objects(key, "channels")) channels.push_back(static_cast<CTrackKeyBase*>(d)->channel);
    EXPECT_EQ(channels, (std::vector<double>{0, 1, 3}));
    RValue notChannel = ArrayOf({Object(KeyframeChannels_FirstData(key)), Num(2)});
    EXPECT_EQ(ErrorOf([&] { Set(key, "channels", notChannel); }),
              "Entry 1 in array passed to channels property is not an keyframe channel");
    RValue_Release(notChannel);
}

TEST_F(SequenceProperties, InstancesAndNodes) {
    CSequence* s = SequenceManager::CreateSequence();
    s->length = 60;
    CSequenceInstance* instance = SequenceManager::CreateInstance();
    instance->sequenceIndex = s->index;
    SetReal(instance, "headPosition", -5);
    EXPECT_EQ(instance->headPosition, 0.0f);
    SetReal(instance, "headPosition", 1000);
    EXPECT_EQ(Real(instance, "headPosition"), 60);
    // The previous position follows a write, so the jump isn't taken for a stretch that was
    // played.
    EXPECT_EQ(instance->previousHeadPosition, 60.0f);
    // Only the sign of a direction is kept: 0 counts as forwards, and -0.5 becomes -1.
    SetReal(instance, "headDirection", 0);
    EXPECT_EQ(instance->headDirection, 1.0f);
    SetReal(instance, "headDirection", -0.5);
    EXPECT_EQ(instance->headDirection, -1.0f);
    SetReal(instance, "sequence", 7);
    EXPECT_NE(AllLines().find("sequence property - specified sequence does not exist\n"), std::string::npos);
    EXPECT_EQ(Real(instance, "elementID"), -1);
    EXPECT_EQ(Real(instance, "event_data"), -1);

    auto* node = Keep(TrackEvalNode_Create(), "node");
    EXPECT_EQ(Real(node, "instanceID"), -4);
    EXPECT_EQ(Real(node, "spriteIndex"), -1);
    EXPECT_EQ(Real(node, "parent"), -1);
    EXPECT_TRUE(Objects(node, "activeTracks").empty());
    SetReal(node, "posx", 10);
    // Writing a position rebuilds the matrix at once, without waiting for an evaluation.
    EXPECT_EQ(node->matrix[12], 10.0f);
    // As one number the bytes read from the top down: 0x7F gives entry 0 and the low 0xFF gives
    // entry 3. In a colour key the low byte is entry 1 instead, so the two conversions can't be
    // shared. Written under one spelling and read under the other, both names reach the same
    // field.
    SetReal(node, "coloradd", double(0x7F0000FF));
    const std::vector<double> add = Reals(node, "colouradd");
    ASSERT_EQ(add.size(), 4u);
    EXPECT_NEAR(add[0], 127.0 / 255.0, 1e-6);
    EXPECT_EQ(add[1], 0);
    EXPECT_EQ(add[3], 1);
    EXPECT_EQ(ErrorOf([&] { Set(node, "colormultiply", Num(1), 4); }),
              "Trying to access index 4 from an array with 4 elements");
    Set(node, "matrix", Num(5), 3);
    EXPECT_EQ(node->matrix[3], 5.0f);
    // 0xC100 is bits 8, 14 and 15, and the writes above must leave all three set.
    EXPECT_EQ(node->evaluatedMask & 0xC100u, 0xC100u);
    // One entry short of the 16 of a 4 by 4 matrix.
    RValue fifteen = ArrayOf(std::vector<RValue>(15, Num(0)));
    EXPECT_EQ(ErrorOf([&] { Set(node, "matrix", fifteen); }), "Invalid array passed to matrix property");
    RValue_Release(fifteen);
    SetReal(node, "characterSpacing", 4);
    EXPECT_EQ(node->characterSpacing, 0.0f);
}

}  // namespace

/*
 * Stores animation curves and evaluates their channels. A curve holds channels, a channel holds
 * points, and the channel turns its points into a list of samples that Evaluate searches and
 * interpolates. Samples are built lazily: an edit takes a stamp from a shared change counter or
 * empties the list, and the next evaluation notices and rebuilds. Curves can also sit in g_curves,
 * where the slot number is the curve's id and a collector root keeps the curve alive. Chunk
 * loading fills that table, and the property handlers and F_ built-ins are the script's way in.
 */
#include "sequences/anim_curves.h"
#include "sequences/chunk_fields.h"
#include "sequences/sequence_property_support.h"

#include <algorithm>
#include <cmath>

#include "core/runtime/argument_coercion.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"

namespace {

// The position in slots is the curve's id, so entries are not shifted when a curve leaves; its
// slot becomes null and may be given to a later curve. count is the number of filled slots, and
// capacity must stay equal to slots.size(), because the loops and bounds checks use it.
struct CurveTable {
    std::vector<CAnimCurve*> slots;
    int32_t count = 0;
    int32_t capacity = 0;

    // Capacity runs 0, 1, 2, 4, 8. Curves keep their positions, so ids survive growth, and the
    // added slots start out null, which marks them free.
    void Grow() {
        capacity = capacity == 0 ? 1 : capacity * 2;
        slots.resize(size_t(capacity), nullptr);
    }
    // Finds the lowest empty slot by a linear scan, so ids are reused from the bottom; -1 means
    // the table is full.
    int32_t FirstFree() const {
        for (int32_t i = 0; i < capacity; ++i)
            if (slots[size_t(i)] == nullptr) return i;
        return -1;
    }
} g_curves;

// One prototype per class, passed by address to InitNativeClass from the constructors.
// AnimCurve_ResetPrototypes takes their roots away and puts them back to null.
QPObjectBase* g_curvePrototype = nullptr;
QPObjectBase* g_channelPrototype = nullptr;
QPObjectBase* g_pointPrototype = nullptr;

// The smooth builder's scratch list, shared and never shrunk.
std::vector<CAnimCurveChannel::Sample> g_scratch;

// Applied when samples are built, not when the property is set, so a script that sets 0 reads back
// 0 while the builders use 1.
int32_t ClampIterations(int32_t iterations) {
    return std::clamp(iterations, 1, kAnimCurveMaxIterations);
}

// ---- property plumbing

int64_t GetterIndex(RValue** args) { return SequenceProperty_GetterIndex(args); }
int64_t SetterIndex(RValue** args) { return SequenceProperty_SetterIndex(args); }
// Properties holding a single value pass their index through here and give up when the answer is
// true.
bool RefuseIndex(int64_t index) { return SequenceProperty_RefuseIndex(index); }

// The kind tag is checked before the cast, so a null self or an object of another class gives null
// and the property handlers leave result alone.
template <typename T>
T* As(QPObjectBase* self, int32_t kind) {
    return self != nullptr && self->objectKind == kind ? static_cast<T*>(self) : nullptr;
}

// A missing name reads as an empty string, so a script cannot tell it from a name that was set to
// one.
void NameResult(RValue& result, const std::optional<std::string>& name) {
    RValue_FromText(result, name ? name->c_str() : "");
}

bool SetNameFrom(RValue** args, std::optional<std::string>* name) {
    // args is an array of pointers here, so args[0] serves as an argument list with one element.
    const char* text = Arg_GetString(args[0], 0);
    if (text == nullptr) return false;
    *name = text;
    return true;
}

// Reads a list property as an array, or one element with an index.
template <typename T>
RValue& ListGetter(RValue& result, const std::vector<T*>& list, int64_t index) {
    // Set first, so an index out of range leaves undefined in result after the error is raised.
    RValue_InitUndefined(result);
    if (index == ARRAY_INDEX_NONE) {
        // The script gets a newly built array; changing its elements does not alter the list until
        // the array is assigned back. The cast reads T pointers as base pointers without
        // adjustment, so the base must sit at the start of T.
        RValue_ArrayOfObjects(result, reinterpret_cast<QPObjectBase* const*>(list.data()), int32_t(list.size()));
        return result;
    }
    // With three elements, indices 0 to 2 pass and 3 raises the error.
    if (index < 0 || index >= int64_t(list.size())) {
        Error_Raise("Trying to access entry %d in an array with %d elements", int(index), int(list.size()));
        return result;
    }
    if (list[size_t(index)] != nullptr) {
        RValue_FromObject(result, list[size_t(index)]);
    } else {
        RValue_InitUndefined(result);
    }
    return result;
}

// Replaces a list property from an array of objects of one kind; false when nothing was replaced.
template <typename T>
bool ListSetter(RValue** args, std::vector<T*>* list, QPObjectBase* holder, int32_t kind, const char* property,
                const char* invalidArray, const char* wrongEntry) {
    if (SetterIndex(args) != ARRAY_INDEX_NONE) {
        Error_Raise("Can't currently set an individual element of the %s property", property);
        return false;
    }
    const RValue& value = *args[0];
    // A value that is not an array is ignored without an error, and the false result keeps the
    // caller from stamping a change.
    if (RValue_Kind(value) != VALUE_ARRAY || value.array == nullptr) return false;
    RefDynamicArrayOfRValue* array = value.array;
    const int32_t n = array->Length();
    if (n > 0 && array->elements == nullptr) {
        Error_Raise("%s", invalidArray);
        return false;
    }
    // All entries are checked before the list is touched, so a wrong one at position 2 leaves the
    // old list whole instead of half replaced.
    for (int32_t i = 0; i < n; ++i) {
        const RValue& e = *array->ElementAt(i);
        if (RValue_Kind(e) != VALUE_OBJECT || e.object == nullptr || e.object->objectKind != kind) {
            Error_Raise(wrongEntry, int(i));
            return false;
        }
    }
    list->clear();
    for (int32_t i = 0; i < n; ++i) {
        auto* object = static_cast<T*>(array->ElementAt(i)->object);
        list->push_back(object);
        // The collector has to hear of each new reference from holder to object, so the barrier
        // accompanies the stored pointer.
        GC_WriteBarrier(holder, object);
    }
    return true;
}

// The curve's stamp brought up to date, then moved to the counter.
void CurveChanged(CAnimCurve* curve) {
    curve->ChangedSince(curve->changeStamp);
    // Taking a stamp also moves the counter on, which is how NeedsRebuild can tell that something
    // has changed since its last look.
    curve->changeStamp = SequenceChangeCounter_Take();
}
void ChannelChanged(CAnimCurveChannel* channel) { channel->changeStamp = SequenceChangeCounter_Take(); }

RValue& CurveNameGet(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    auto* curve = As<CAnimCurve>(self, OBJECT_KIND_ANIMCURVE);
    if (RefuseIndex(GetterIndex(args)) || curve == nullptr) return result;
    NameResult(result, curve->name);
    return result;
}
RValue& CurveNameSet(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    auto* curve = As<CAnimCurve>(self, OBJECT_KIND_ANIMCURVE);
    if (RefuseIndex(SetterIndex(args)) || curve == nullptr) return result;
    if (SetNameFrom(args, &curve->name)) CurveChanged(curve);
    return result;
}
RValue& CurveChannelsGet(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    auto* curve = As<CAnimCurve>(self, OBJECT_KIND_ANIMCURVE);
    if (curve == nullptr) return result;
    return ListGetter(result, curve->channels, GetterIndex(args));
}
RValue& CurveChannelsSet(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    auto* curve = As<CAnimCurve>(self, OBJECT_KIND_ANIMCURVE);
    if (curve == nullptr) return result;
    if (ListSetter(args, &curve->channels, curve, OBJECT_KIND_ANIMCURVE_CHANNEL, "channels",
                   "Invalid array passed to channels property",
                   "Entry %d in array passed to channels property is not an animation curve channel"))
        CurveChanged(curve);
    return result;
}

RValue& ChannelNameGet(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    auto* channel = As<CAnimCurveChannel>(self, OBJECT_KIND_ANIMCURVE_CHANNEL);
    if (RefuseIndex(GetterIndex(args)) || channel == nullptr) return result;
    NameResult(result, channel->name);
    return result;
}
RValue& ChannelNameSet(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    auto* channel = As<CAnimCurveChannel>(self, OBJECT_KIND_ANIMCURVE_CHANNEL);
    if (RefuseIndex(SetterIndex(args)) || channel == nullptr) return result;
    if (!SetNameFrom(args, &channel->name)) return result;
    // Must run before the channel is stamped. If a point carries stamp 7 and the channel 5,
    // renaming might move the channel to 8; the point would then no longer look newer, and its
    // change would be missed by later evaluations.
    if (channel->NeedsRebuild()) channel->RebuildSamples();
    ChannelChanged(channel);
    return result;
}
RValue& ChannelTypeGet(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    auto* channel = As<CAnimCurveChannel>(self, OBJECT_KIND_ANIMCURVE_CHANNEL);
    if (RefuseIndex(GetterIndex(args)) || channel == nullptr) return result;
    RValue_FromReal(result, channel->type);
    return result;
}
RValue& ChannelTypeSet(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    auto* channel = As<CAnimCurveChannel>(self, OBJECT_KIND_ANIMCURVE_CHANNEL);
    if (RefuseIndex(SetterIndex(args)) || channel == nullptr) return result;
    // Stored without a check; a value that is neither the smooth nor the bezier type makes
    // RebuildSamples use the points themselves as samples.
    channel->type = RValue_GetInt32(*args[0]);
    // An empty list forces a rebuild whatever the stamps say. That is needed because the new stamp
    // would otherwise make the old samples look current.
    channel->samples.clear();
    ChannelChanged(channel);
    return result;
}
RValue& ChannelIterationsGet(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    auto* channel = As<CAnimCurveChannel>(self, OBJECT_KIND_ANIMCURVE_CHANNEL);
    if (RefuseIndex(GetterIndex(args)) || channel == nullptr) return result;
    RValue_FromReal(result, channel->iterations);
    return result;
}
RValue& ChannelIterationsSet(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    auto* channel = As<CAnimCurveChannel>(self, OBJECT_KIND_ANIMCURVE_CHANNEL);
    if (RefuseIndex(SetterIndex(args)) || channel == nullptr) return result;
    channel->iterations = RValue_GetInt32(*args[0]);
    // The old samples were made with the former subdivision, so they are dropped here and built
    // again at the next evaluation.
    channel->samples.clear();
    ChannelChanged(channel);
    return result;
}
RValue& ChannelPointsGet(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    auto* channel = As<CAnimCurveChannel>(self, OBJECT_KIND_ANIMCURVE_CHANNEL);
    if (channel == nullptr) return result;
    return ListGetter(result, channel->points, GetterIndex(args));
}
RValue& ChannelPointsSet(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    auto* channel = As<CAnimCurveChannel>(self, OBJECT_KIND_ANIMCURVE_CHANNEL);
    if (channel == nullptr) return result;
    if (ListSetter(args, &channel->points, channel, OBJECT_KIND_CURVE_POINT, "points",
                   "Invalid array passed to events property", "Entry %d in array passed to points property is not a point")) {
        // Done after a successful replacement only; a refused array leaves both the points and
        // their samples in use.
        channel->samples.clear();
        ChannelChanged(channel);
    }
    return result;
}

// The member pointer selects posx or value, so both properties share one getter and one setter.
RValue& PointGet(QPObjectBase* self, RValue& result, RValue** args, float CCurvePoint::*field) {
    auto* point = As<CCurvePoint>(self, OBJECT_KIND_CURVE_POINT);
    if (RefuseIndex(GetterIndex(args)) || point == nullptr) return result;
    RValue_FromReal(result, point->*field);
    return result;
}
RValue& PointSet(QPObjectBase* self, RValue& result, RValue** args, float CCurvePoint::*field) {
    auto* point = As<CCurvePoint>(self, OBJECT_KIND_CURVE_POINT);
    if (RefuseIndex(SetterIndex(args)) || point == nullptr) return result;
    // Script numbers are doubles but the field is a float, so a value such as 0.1 reads back
    // slightly changed.
    point->*field = static_cast<float>(RValue_GetReal(*args[0]));
    // Just the point is stamped, as it holds no link to its channels here. A channel finds the
    // newer stamp by walking its points in NeedsRebuild.
    point->MarkChanged();
    return result;
}
RValue& PointPosxGet(QPObjectBase* s, QPObjectBase*, RValue& r, int, RValue** a) { return PointGet(s, r, a, &CCurvePoint::posx); }
RValue& PointPosxSet(QPObjectBase* s, QPObjectBase*, RValue& r, int, RValue** a) { return PointSet(s, r, a, &CCurvePoint::posx); }
RValue& PointValueGet(QPObjectBase* s, QPObjectBase*, RValue& r, int, RValue** a) { return PointGet(s, r, a, &CCurvePoint::value); }
RValue& PointValueSet(QPObjectBase* s, QPObjectBase*, RValue& r, int, RValue** a) { return PointSet(s, r, a, &CCurvePoint::value); }

// The constructors pass the lengths of these three tables as plain numbers (2, 4 and 2), so adding
// a property means changing the number there as well.
const QPObjectBase::NativeProperty kCurveProperties[] = {
    {"name", CurveNameGet, CurveNameSet},
    {"channels", CurveChannelsGet, CurveChannelsSet},
};
const QPObjectBase::NativeProperty kChannelProperties[] = {
    {"name", ChannelNameGet, ChannelNameSet},
    {"type", ChannelTypeGet, ChannelTypeSet},
    {"iterations", ChannelIterationsGet, ChannelIterationsSet},
    {"points", ChannelPointsGet, ChannelPointsSet},
};
// The bezier handles are not script properties in this table; ReadChannels fills them from the
// data.
const QPObjectBase::NativeProperty kPointProperties[] = {
    {"posx", PointPosxGet, PointPosxSet},
    {"value", PointValueGet, PointValueSet},
};

// Lists may hold null entries, which the collector must not be given.
void PushIf(QPObjectBase* object) {
    if (object != nullptr) GC_PushGray(object, false);
}

// Leaves the table: the slot is emptied, the count drops and the root goes.
void LeaveTable(CAnimCurve* curve) {
    // The curve must not be null, since null would match the first empty slot and lower the count.
    // A curve that is not in the table matches nothing, so DestroyCurve followed later by Free
    // removes the root and lowers the count just once.
    for (CAnimCurve*& slot : g_curves.slots) {
        if (slot != curve) continue;
        slot = nullptr;
        --g_curves.count;
        GC_RemoveRoot(curve);
        return;
    }
}

}  // namespace

void RValue_ArrayOfObjects(RValue& result, QPObjectBase* const* objects, int32_t count) {
    // Whatever result held is released before it is overwritten, so result must already be a valid
    // value.
    RValue_Release(result);
    RefDynamicArrayOfRValue* array = Array_New();
    array->SetLength(count);
    for (int32_t i = 0; i < count; ++i) {
        if (objects[i] != nullptr) {
            RValue_FromObject(*array->ElementAt(i), objects[i]);
        } else {
            // A null keeps its place as undefined: A, null, B gives an array of length 3 with B
            // still at index 2.
            RValue_InitUndefined(*array->ElementAt(i));
        }
    }
    result.array = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
}

// ---------------------------------------------------------------- points, channels, curves

CCurvePoint::CCurvePoint() : CSequenceBaseClass(OBJECT_KIND_CURVE_POINT) {
    InitNativeClass(this, &g_pointPrototype, "CurvePoint", "CurvePointPrototype", kPointProperties, 2);
}

CAnimCurveChannel::CAnimCurveChannel() : CSequenceBaseClass(OBJECT_KIND_ANIMCURVE_CHANNEL) {
    InitNativeClass(this, &g_channelPrototype, "AnimationCurveChannel", "AnimationCurveChannelPrototype",
                    kChannelProperties, 4);
}

// When the base class answers false, the points are not visited. Otherwise they are queued for the
// collector instead of being marked from here, so a long list causes no nested calls.
bool CAnimCurveChannel::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    for (CCurvePoint* point : points) PushIf(point);
    return true;
}

// Brings the channel's stamp up to that of its newest point. It does so through RebuildSamples, so
// the samples and the stamp move together and a later check does not find one without the other.
void CAnimCurveChannel::RecomputeStamp() {
    bool changed = false;
    for (CCurvePoint* point : points)
        if (point != nullptr && point->ChangedSince(changeStamp)) changed = true;
    if (changed) RebuildSamples();
}

// Room doubles as 1, 2, 4, 8. Clearing the samples keeps the vector's storage and sampleCapacity,
// so a rebuild of the same length allocates nothing.
void CAnimCurveChannel::AddSample(float x, float y) {
    if (int32_t(samples.size()) == sampleCapacity) {
        sampleCapacity = sampleCapacity == 0 ? 1 : sampleCapacity * 2;
        samples.reserve(size_t(sampleCapacity));
    }
    samples.push_back({x, y});
}

// Answers whether the samples are out of date and remembers that the question was asked. A true
// answer caused by a changed point is given once per counter value, so the caller has to rebuild
// straight away, as both callers do.
bool CAnimCurveChannel::NeedsRebuild() {
    // Smooth and bezier channels with fewer than two points stay empty after a build, so they come
    // through here again at the next evaluation.
    if (samples.empty()) return true;
    const int32_t counter = SequenceChangeCounter();
    // If the counter has not moved since the last walk, no stamp was handed out in between, and
    // the walk over the points is skipped.
    if (stampGeneration >= counter) return false;
    bool changed = false;
    for (CCurvePoint* point : points)
        if (point != nullptr && point->ChangedSince(changeStamp)) changed = true;
    stampGeneration = counter;
    return changed;
}

// Replaces the samples according to type. The types without a builder copy the points, which makes
// Evaluate draw straight lines between them.
void CAnimCurveChannel::RebuildSamples() {
    samples.clear();
    if (type == ANIMCURVE_SMOOTH) {
        BuildCatmullRom();
    } else if (type == ANIMCURVE_BEZIER) {
        BuildBezier();
    } else {
        for (CCurvePoint* point : points)
            if (point != nullptr) AddSample(point->posx, point->value);
    }
    // The channel's stamp rises to the newest point's and does not fall: a channel at 5 with
    // points at 7 and 6 ends at 7.
    for (CCurvePoint* point : points)
        if (point != nullptr) changeStamp = std::max(changeStamp, point->changeStamp);
}

// Joins neighbouring points with cubic curves and samples them at even steps of t. With 3 points
// and a clamped iteration count of 4, steps is 8, giving 2 * 8 + 1 = 17 samples.
void CAnimCurveChannel::BuildBezier() {
    const size_t p = points.size();
    if (p < 2) {
        DebugConsole().Output("Cannot evaluate bezier animation curve, a minimum of 2 points is required\n");
        return;
    }
    const int32_t steps = 2 * ClampIterations(iterations);
    const float step = 1.0f / float(steps);
    for (size_t k = 0; k + 1 < p; ++k) {
        const CCurvePoint* a = points[k];
        const CCurvePoint* b = points[k + 1];
        // A missing point removes the segments on either side of it; the others are still sampled.
        if (a == nullptr || b == nullptr) continue;
        const float p0x = a->posx, p0y = a->value, p3x = b->posx, p3y = b->value;
        // Handles are offsets from their own point: posx 0.2 with an outHandleX of 0.1 puts the
        // control point at 0.3.
        const float c1x = p0x + a->outHandleX, c1y = p0y + a->outHandleY;
        const float c2x = p3x + b->inHandleX, c2y = p3y + b->inHandleY;
        // Stops short of t = 1, because that position is the first sample of the next segment;
        // including it would store each inner point twice.
        for (int32_t j = 0; j < steps; ++j) {
            const float t = float(j) * step, u = 1.0f - t;
            // The four weights add up to 1; at t = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
            const float w0 = u * u * u, w1 = 3.0f * u * u * t, w2 = 3.0f * u * t * t, w3 = t * t * t;
            AddSample(w0 * p0x + w1 * c1x + w2 * c2x + w3 * p3x, w0 * p0y + w1 * c1y + w2 * c2y + w3 * p3y);
        }
    }
    AddSample(points[p - 1] != nullptr ? points[p - 1]->posx : 0.0f, points[p - 1] != nullptr ? points[p - 1]->value : 0.0f);
}

// Runs a Catmull-Rom spline through the points, with knots spaced by the square root of the
// distance between neighbours. Values are scaled down first and scaled back as samples are stored,
// and x is held in order for the search in Evaluate.
void CAnimCurveChannel::BuildCatmullRom() {
    const size_t p = points.size();
    if (p < 2) {
        DebugConsole().Output("Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required\n");
        return;
    }
    // The segments read four neighbours without null checks, so one missing point cancels the
    // build and leaves no samples.
    for (CCurvePoint* point : points)
        if (point == nullptr) return;
    float lo = 3.40282347e+38f, hi = 1.17549435e-38f;
    for (CCurvePoint* point : points) {
        lo = std::min(lo, point->value);
        hi = std::max(hi, point->value);
    }
    // Large values would otherwise outweigh x in the distances. Values from 100 to 300 give a
    // range of 200, so 150 becomes 0.25 and is turned back into 150 when stored. Spans below 1 are
    // not stretched.
    const float range = hi - lo > 1.0f ? hi - lo : 1.0f;
    const float inverse = 1.0f / range;
    // The list may be longer than this channel needs and hold leftovers from another one, so the
    // code below uses p for its bounds, not the list's size.
    if (g_scratch.size() < p + 2) g_scratch.resize(p + 2);
    std::vector<Sample>& s = g_scratch;
    for (size_t k = 0; k < p; ++k) s[k + 1] = {points[k]->posx, (points[k]->value - lo) * inverse};
    // Points sit at 1 to p, and the two ends are repeated at 0 and p + 1, so the first and last
    // segments also have four points to work with.
    s[0] = s[1];
    s[p + 1] = s[p];
    const int32_t iters = ClampIterations(iterations);
    // Two square roots of the squared distance give the root of the distance: points 0.25 apart
    // yield 0.5. Coinciding points, such as the repeated ends, get about 0.1 instead of 0, which
    // keeps the knots distinct and the divisions below defined.
    auto gap = [](const Sample& a, const Sample& b) {
        const float dx = b.x - a.x, dy = b.y - a.y;
        float d = dx * dx + dy * dy;
        if (d == 0.0f) d = 0.0001f;
        return std::sqrt(std::sqrt(double(d)));
    };
    // a·A + b·B with the weights in double precision, rounded to float32.
    auto blend = [](double wa, const Sample& a, double wb, const Sample& b) {
        return Sample{float(wa * a.x + wb * b.x), float(wa * a.y + wb * b.y)};
    };
    for (size_t seg = 0; seg + 1 < p; ++seg) {
        const Sample &P0 = s[seg], &P1 = s[seg + 1], &P2 = s[seg + 2], &P3 = s[seg + 3];
        const double t0 = 0.0;
        const double t1 = t0 + gap(P0, P1);
        const double t2 = t1 + gap(P1, P2);
        const double t3 = t2 + gap(P2, P3);
        float prev = P1.x;
        for (int32_t j = 0; j < iters; ++j) {
            // t runs from t1 up to, but not including, t2. At j = 0 the blends reduce to P1, so
            // each segment begins exactly on its first point.
            const double t = t1 + double(j) * (t2 - t1) / double(iters);
            // Repeated linear blending: three blends of neighbouring points, two blends of those,
            // then one between t1 and t2 that gives the curve's position.
            const Sample A1 = blend((t1 - t) / (t1 - t0), P0, (t - t0) / (t1 - t0), P1);
            const Sample A2 = blend((t2 - t) / (t2 - t1), P1, (t - t1) / (t2 - t1), P2);
            const Sample A3 = blend((t3 - t) / (t3 - t2), P2, (t - t2) / (t3 - t2), P3);
            const Sample B1 = blend((t2 - t) / (t2 - t0), A1, (t - t0) / (t2 - t0), A2);
            const Sample B2 = blend((t3 - t) / (t3 - t1), A2, (t - t1) / (t3 - t1), A3);
            const Sample C = blend((t2 - t) / (t2 - t1), B1, (t - t1) / (t2 - t1), B2);
            float x = C.x;
            // The spline can swing backwards or overshoot in x. Holding x between the previous
            // sample and P2 keeps the samples ascending for points in ascending order: after 0.4,
            // a computed 0.38 is stored as 0.4. The limit at P2 is applied last and so wins.
            if (!(x > prev)) x = prev;
            if (!(P2.x > x)) x = P2.x;
            prev = x;
            AddSample(x, C.y * range + lo);
        }
    }
    // The loops leave out the end of the last segment, so the final point is added as it stands,
    // without rounding from the scaling.
    AddSample(points[p - 1]->posx, points[p - 1]->value);
}

float CAnimCurveChannel::Evaluate(float x) {
    // After a rebuild the stamp stays the newest of the channel's and its points' stamps: taking the
    // counter's current value would hide the next point change, which takes that same value.
    if (NeedsRebuild()) RebuildSamples();
    if (x < 0.0f) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    const int32_t n = int32_t(samples.size());
    // Under two samples there is no pair to interpolate: the one y, or 0.
    if (n < 2) return n == 1 ? samples[0].y : 0.0f;
    // Binary search for the neighbouring pair around x. With samples at 0, 0.25, 0.5, 0.75 and 1
    // and x = 0.6, mid goes 2, 3, 2 and stops, giving the pair 2 and 3. The search ends at n - 2
    // at the latest, so mid + 1 is a valid index.
    int32_t lo = 0, hi = n - 1, mid = hi >> 1;
    while (mid != lo) {
        if (samples[size_t(mid)].x <= x) {
            lo = mid;
        } else {
            hi = mid;
        }
        mid = (lo + hi) >> 1;
    }
    const Sample& a = samples[size_t(mid)];
    const Sample& b = samples[size_t(mid) + 1];
    // Samples with the same x would divide by zero below, so the first one's y is taken.
    if (a.x == b.x) return a.y;
    // If x lies before the first sample or after the last, this carries on along the line of the
    // nearest pair.
    return a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y);
}

CAnimCurve::CAnimCurve() : CSequenceBaseClass(OBJECT_KIND_ANIMCURVE) {
    InitNativeClass(this, &g_curvePrototype, "AnimationCurve", "AnimationCurvePrototype", kCurveProperties, 2);
}

bool CAnimCurve::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    for (CAnimCurveChannel* channel : channels) PushIf(channel);
    return true;
}

void CAnimCurve::RecomputeStamp() {
    // Read once before the loop, so the channels are all compared with the stamp the curve started
    // with, even if it moves meanwhile.
    const int32_t since = changeStamp;
    for (CAnimCurveChannel* channel : channels) SequenceStamp_TakeChild(this, channel, since);
}

// The table holds plain pointers, so the curve has to leave it before the base class frees the
// object.
void CAnimCurve::Free(bool keepSmallMap) {
    LeaveTable(this);
    CSequenceBaseClass::Free(keepSmallMap);
}

// Leaves the table here too, so its id stops resolving; if Free comes later, it finds nothing left
// to remove.
void CAnimCurve::DropWeakRefs() {
    LeaveTable(this);
    CSequenceBaseClass::DropWeakRefs();
}

// ---------------------------------------------------------------- the curve table

namespace AnimCurveManager {

// Makes a curve and registers it under the lowest free id. The root means it lives on without any
// script reference until DestroyCurve, Free or Clear removes it.
CAnimCurve* CreateCurve() {
    auto* curve = new CAnimCurve();
    // Equal counts mean there is no hole to reuse. A full table of 2 grows to 4 and the new curve
    // gets id 2.
    if (g_curves.count == g_curves.capacity) g_curves.Grow();
    const int32_t slot = g_curves.FirstFree();
    if (slot < 0) {
        delete curve;
        return nullptr;
    }
    g_curves.slots[size_t(slot)] = curve;
    curve->index = slot;
    ++g_curves.count;
    GC_AddRoot(curve);
    return curve;
}

// Takes away the id and the root but does not delete the object. A script still holding the curve
// can go on using it, and the collector decides when it goes.
void DestroyCurve(CAnimCurve* curve) {
    if (curve != nullptr) LeaveTable(curve);
}

// Out-of-range ids and emptied slots both give null, so callers need one test.
CAnimCurve* GetCurve(int32_t index) {
    return index >= 0 && index < g_curves.capacity ? g_curves.slots[size_t(index)] : nullptr;
}

// Compares addresses without reading the curve itself, so it tells whether this very object is
// registered.
bool ContainsCurve(const CAnimCurve* curve) {
    return curve != nullptr && std::find(g_curves.slots.begin(), g_curves.slots.end(), curve) != g_curves.slots.end();
}

bool Exists(int32_t index) { return GetCurve(index) != nullptr; }

// An exact, case-sensitive match; if several curves share the name, the lowest id wins, and
// unnamed curves are passed over.
int32_t FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (const CAnimCurve* curve : g_curves.slots)
        if (curve != nullptr && curve->name && *curve->name == name) return curve->index;
    return -1;
}

// The pointer refers to the curve's own string, so it holds only until the curve is renamed or
// freed.
const char* GetName(int32_t index) {
    const CAnimCurve* curve = GetCurve(index);
    return curve != nullptr && curve->name ? curve->name->c_str() : nullptr;
}

int32_t Count() { return g_curves.count; }
int32_t Capacity() { return g_curves.capacity; }

// Removes the roots and leaves the objects to the collector. Ids start again at 0, so ids kept
// from before no longer name the same curves.
void Clear() {
    for (CAnimCurve* curve : g_curves.slots)
        if (curve != nullptr) GC_RemoveRoot(curve);
    g_curves.slots.clear();
    g_curves.slots.shrink_to_fit();
    g_curves.count = g_curves.capacity = 0;
}

}  // namespace AnimCurveManager

// ---------------------------------------------------------------- loading

namespace {

// Reads the channel records of a curve into it.
void ReadChannels(DataChunkReader& r, CAnimCurve* curve, int32_t count) {
    // Stops at the first failed read. The channels and points read so far stay attached, and the
    // caller has to check the reader for the error.
    for (int32_t c = 0; c < count && r.Ok(); ++c) {
        auto* channel = new CAnimCurveChannel();
        // Attached before its fields are read, so a failure leaves the channel in the curve
        // instead of loose.
        curve->channels.push_back(channel);
        channel->name = ChunkField_OptionalString(r, "curve channel name");
        channel->type = r.I32("curve channel type");
        channel->iterations = r.I32("curve channel iterations");
        // 24 bytes is the size of a point in the data: the six 4-byte floats read below.
        const int32_t points = ChunkField_Count(r, 24, "curve point count");
        channel->MarkChanged();
        for (int32_t i = 0; i < points && r.Ok(); ++i) {
            auto* point = new CCurvePoint();
            point->posx = r.F32("curve point");
            point->value = r.F32("curve point");
            point->inHandleX = r.F32("curve point");
            point->inHandleY = r.F32("curve point");
            point->outHandleX = r.F32("curve point");
            point->outHandleY = r.F32("curve point");
            point->MarkChanged();
            channel->points.push_back(point);
            GC_WriteBarrier(channel, point);
        }
        GC_WriteBarrier(curve, channel);
    }
}

}  // namespace

// Reads the curve records into the table so that a record's position is its id. It returns false
// with error filled when the reader fails, though curves loaded before the failure remain in the
// table.
bool AnimCurve_LoadChunk(const GameDataImage& image, const DataChunk& chunk, std::string* error) {
    DataChunkReader r(image, chunk);
    r.Skip(4, "curve chunk version");
    const int32_t n = ChunkField_Count(r, 4, "curve count");
    std::vector<uint32_t> offsets(size_t(n > 0 ? n : 0));
    for (uint32_t& offset : offsets) offset = r.U32("curve offset");
    // Checked before the table is changed, so a bad offset list leaves the registered curves as
    // they were.
    if (!r.Ok()) {
        *error = r.Error();
        return false;
    }
    // Record r takes slot r: curves already in the table (those owned by tracks read earlier) move
    // to the slots above the records, so an index always names a slot.
    std::vector<CAnimCurve*> earlier;
    for (CAnimCurve*& slot : g_curves.slots) {
        if (slot != nullptr) earlier.push_back(slot);
        // The curves set aside keep their collector roots, which is why they are put back later
        // without another GC_AddRoot.
        slot = nullptr;
    }
    // Starts again from zero because the slots were just emptied; the records and then the earlier
    // curves are counted as they go in.
    g_curves.count = 0;
    while (g_curves.capacity < n) g_curves.Grow();
    for (int32_t i = 0; i < n; ++i) {
        auto* curve = new CAnimCurve();
        g_curves.slots[size_t(i)] = curve;
        ++g_curves.count;
        GC_AddRoot(curve);
        curve->index = i;
        curve->fromDataFile = 1;
        // The empty curve still takes its slot, so the records after it keep their numbers.
        if (offsets[size_t(i)] == 0) continue;  // an empty curve
        if (!r.Seek(offsets[size_t(i)], "curve record")) break;
        curve->name = ChunkField_OptionalString(r, "curve name");
        r.Skip(4, "curve record");
        const int32_t channels = ChunkField_Count(r, 16, "curve channel count");
        curve->MarkChanged();
        ReadChannels(r, curve, channels);
    }
    // Runs before the final error check, so the earlier curves return to the table even when a
    // record failed. After 3 records, two earlier curves get ids 3 and 4, and ids noted before the
    // load no longer fit them.
    for (CAnimCurve* curve : earlier) {
        if (g_curves.count == g_curves.capacity) g_curves.Grow();
        const int32_t slot = g_curves.FirstFree();
        g_curves.slots[size_t(slot)] = curve;
        curve->index = slot;
        ++g_curves.count;
    }
    if (!r.Ok()) {
        *error = r.Error();
        return false;
    }
    return true;
}

// Reads a curve stored inside another record. With intoTable it gets an id and a root; without it
// the caller must keep the curve reachable for the collector. Read errors are not reported here,
// so the caller has to ask the reader.
CAnimCurve* AnimCurve_LoadEmbedded(DataChunkReader& r, bool intoTable) {
    r.Skip(4, "embedded curve");
    const int32_t channels = ChunkField_Count(r, 16, "embedded curve channel count");
    CAnimCurve* curve = intoTable ? AnimCurveManager::CreateCurve() : new CAnimCurve();
    curve->MarkChanged();
    ReadChannels(r, curve, channels);
    return curve;
}

// ---------------------------------------------------------------- built-ins

namespace {

// The curve an argument names: a curve object (any curve, in the table or not), or an id.
CAnimCurve* CurveArgument(const RValue& arg, bool* wrongObject) {
    // The flag separates an object of the wrong kind from an id that names no curve; both return
    // null. Callers that treat the two alike pass null.
    if (wrongObject != nullptr) *wrongObject = false;
    if (RValue_Kind(arg) == VALUE_OBJECT) {
        if (arg.object != nullptr && arg.object->objectKind == OBJECT_KIND_ANIMCURVE)
            return static_cast<CAnimCurve*>(arg.object);
        if (wrongObject != nullptr) *wrongObject = true;
        return nullptr;
    }
    return AnimCurveManager::GetCurve(RValue_GetInt32(arg));
}

}  // namespace

void F_AnimcurveCreate(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Set before anything can fail, so an error leaves -1 as the result.
    RValue_FromReal(result, -1.0);
    CAnimCurve* curve = AnimCurveManager::CreateCurve();
    if (curve == nullptr) {
        Error_Raise("animcurve_create() - could not create new curve");
        return;
    }
    // The script receives the curve object, not its id. Dropping it does not free the curve,
    // because the table's root remains until animcurve_destroy.
    RValue_FromObject(result, curve);
}

void F_AnimcurveDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_FromReal(result, -1.0);
    if (argc != 1) {
        Error_Raise("animcurve_destroy() - requires a curve ID or object");
        return;
    }
    CAnimCurve* curve = CurveArgument(args[0], nullptr);
    if (curve == nullptr) {
        Error_Raise("animcurve_destroy() - specified curve not valid");
        return;
    }
    // Curves read by AnimCurve_LoadChunk carry this mark and cannot be destroyed by script.
    // Embedded curves do not get it from their loader.
    if (curve->fromDataFile) {
        Error_Raise("animcurve_destroy() - can't delete a curve created in the IDE");
        return;
    }
    AnimCurveManager::DestroyCurve(curve);
}

void F_AnimcurveExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_FromReal(result, -1.0);
    if (argc != 1) {
        Error_Raise("animcurve_exists() - requires an animcurve ID or struct");
        return;
    }
    if (RValue_Kind(args[0]) == VALUE_OBJECT) {
        const QPObjectBase* object = args[0].object;
        const bool curve = object != nullptr && object->objectKind == OBJECT_KIND_ANIMCURVE;
        // The object must also be in the table, so a destroyed curve that a script still holds
        // answers 0.
        RValue_FromReal(result, curve && AnimCurveManager::ContainsCurve(static_cast<const CAnimCurve*>(object)) ? 1.0 : 0.0);
        return;
    }
    RValue_FromReal(result, AnimCurveManager::Exists(RValue_GetInt32(args[0])) ? 1.0 : 0.0);
}

void F_AnimcurveGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_FromReal(result, -1.0);
    if (argc != 1) {
        Error_Raise("animcurve_get() - requires a curve ID");
        return;
    }
    // A curve object is accepted as well as an id and is handed back as it is, even if it is not
    // in the table.
    CAnimCurve* curve = CurveArgument(args[0], nullptr);
    if (curve == nullptr) {
        Error_Raise("animcurve_get() - specified curve not valid");
        return;
    }
    RValue_FromObject(result, curve);
}

void F_AnimcurveGetChannel(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_FromReal(result, -1.0);
    if (argc != 2) {
        Error_Raise("animcurve_get_channel() - wrong number of arguments");
        return;
    }
    bool wrongObject = false;
    CAnimCurve* curve = CurveArgument(args[0], &wrongObject);
    if (wrongObject) {
        Error_Raise("animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
        return;
    }
    // An id without a curve ends quietly with -1, unlike a wrong object, which raises an error.
    if (curve == nullptr) return;
    if (RValue_Kind(args[1]) == VALUE_STRING) {
        const char* name = RValue_TextOrEmpty(args[1]);
        for (CAnimCurveChannel* channel : curve->channels) {
            if (channel != nullptr && channel->name && *channel->name == name) {
                RValue_FromObject(result, channel);
                return;
            }
        }
        // An unknown name leaves -1 without an error, while an index out of range raises one.
        return;
    }
    const int32_t i = RValue_GetInt32(args[1]);
    if (i < 0 || i >= int32_t(curve->channels.size())) {
        Error_Raise("animcurve_get_channel() - specified channel index out of range");
        return;
    }
    if (curve->channels[size_t(i)] == nullptr) {
        Error_Raise("animcurve_get_channel() - specified channel is invalid");
        return;
    }
    RValue_FromObject(result, curve->channels[size_t(i)]);
}

void F_AnimcurveGetChannelIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_FromReal(result, -1.0);
    if (argc != 2) {
        Error_Raise("animcurve_get_channel_index() - wrong number of arguments");
        return;
    }
    CAnimCurve* curve = CurveArgument(args[0], nullptr);
    if (curve == nullptr) {
        Error_Raise("animcurve_get() - specified curve not valid");
        return;
    }
    if (RValue_Kind(args[1]) != VALUE_STRING) {
        Error_Raise("animcurve_get_channel() - second parameter must be channel name");
        return;
    }
    const char* name = RValue_TextOrEmpty(args[1]);
    // The first channel with the name wins. The position counts null entries too, so it can be
    // passed to animcurve_get_channel; no match leaves -1.
    for (size_t i = 0; i < curve->channels.size(); ++i) {
        const CAnimCurveChannel* channel = curve->channels[i];
        if (channel != nullptr && channel->name && *channel->name == name) {
            RValue_FromReal(result, double(i));
            return;
        }
    }
}

void F_AnimcurveChannelEvaluate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_FromReal(result, 0.0);
    if (argc != 2) {
        Error_Raise("animcurvechannel_evaluate() - wrong number of arguments");
        return;
    }
    if (RValue_Kind(args[0]) != VALUE_OBJECT || args[0].object == nullptr ||
        args[0].object->objectKind != OBJECT_KIND_ANIMCURVE_CHANNEL) {
        Error_Raise("animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
        return;
    }
    const float x = Arg_GetFloat(args, 1);
    // Evaluating may rebuild the samples first, so the first call after an edit costs more than
    // those that follow.
    RValue_FromReal(result, static_cast<CAnimCurveChannel*>(args[0].object)->Evaluate(x));
}

void F_AnimcurveChannelNew(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The new channel belongs to no curve and has no root here; assigning it through a curve's
    // channels property makes the curve refer to it.
    RValue_FromObject(result, new CAnimCurveChannel());
}

void F_AnimcurvePointNew(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_FromObject(result, new CCurvePoint());
}

// Removes the roots before forgetting the pointers, since the addresses are needed to remove them.
// Null is the state the holders start in, so constructors called later meet the same state as at
// start-up.
void AnimCurve_ResetPrototypes() {
    for (QPObjectBase** holder : {&g_curvePrototype, &g_channelPrototype, &g_pointPrototype}) {
        if (*holder != nullptr) GC_RemoveRoot(*holder);
        *holder = nullptr;
    }
}

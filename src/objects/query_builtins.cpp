// The instance and collision query built-ins and the geometry built-ins of the Game group: argument
// reading and results; the searches are instance_queries.cpp's, the shape tests geometry.cpp's.
#include <algorithm>
#include <utility>
#include <vector>

#include "collections/ds_list.h"
#include "collections/ds_pools.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "objects/game_natives.h"
#include "objects/geometry.h"
#include "objects/instance_iterator.h"
#include "objects/instance_queries.h"

namespace {

// Stands for no instance in both directions: it is the result of a search without a hit, and
// F_PlaceMeeting recognises it as a target.
constexpr int32_t kNoInstance = -4;

void RefOrNone(RValue& result, const CInstance* instance) {
    // The result's type depends on the outcome: a hit gives a reference holding the instance's id,
    // a miss gives a plain real.
    if (instance != nullptr) {
        RValue_FromRef(result, instance->id);
    } else {
        RValue_FromReal(result, kNoInstance);
    }
}

// -1 becomes self's id and -2 other's id (when there is one).
int32_t ResolveSelfOther(int32_t target, CInstance* self, CInstance* other) {
    // Needed where the query that follows is not given both self and other and so could not
    // resolve the markers itself. Without a matching instance the marker passes through unchanged.
    if (target == TARGET_SELF && self != nullptr) return self->id;
    if (target == TARGET_OTHER && other != nullptr) return other->id;
    return target;
}

// The list forms: the script's list is looked up first (a missing one reports and sets no result),
// the query fills a scratch list, and the hits are appended in the order found or, when ordered,
// by their squared distance from the reference point.
template <typename Query>
void FillList(RValue& result, const RValue* args, int listArg, float qx, float qy, Query&& query) {
    CDS_List* list = DsList_Get(Arg_GetInt32(args, listArg));
    // The ordered flag is expected right after the list in each list form: F_CollisionPointList
    // has its list at 5 and so its flag at 6.
    const bool ordered = Arg_GetBool(args, listArg + 1);
    if (list == nullptr) return;
    FoundInstances found;
    // Hits go to a scratch list first, so they can be sorted without touching what the script's
    // list already holds.
    query(&found);
    if (ordered) {
        std::vector<std::pair<float, CInstance*>> byDistance;
        byDistance.reserve(found.size());
        for (CInstance* instance : found) {
            // Squared distances sort in the same order as true ones and save the square root:
            // offsets (3, 4) and (6, 0) give 25 and 36, as 5 comes before 6. The distance is
            // measured to the instance's x and y, not to the nearest edge of its shape.
            const float dx = instance->x - qx, dy = instance->y - qy;
            byDistance.emplace_back(dx * dx + dy * dy, instance);
        }
        // Only the distances are compared, so the pointers never influence the order. std::sort is
        // not stable: instances at equal distance may come out in either order.
        std::sort(byDistance.begin(), byDistance.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        // Both lists have the same length, so the sorted instances can be written back index for
        // index and the loop below serves both cases.
        for (size_t i = 0; i < found.size(); ++i) found[i] = byDistance[i].second;
    }
    // The hits are added after the list's existing entries; nothing is cleared first.
    for (CInstance* instance : found) {
        RValue ref;
        RValue_FromRef(ref, instance->id);
        list->Add(ref);
    }
    // This is the number of hits of this call, not the length of the list: a list of 2 entries
    // that gains 3 gives 3.
    RValue_FromReal(result, double(found.size()));
}

}  // namespace

void F_CollisionPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    // The null list selects the single-hit use of the query, whose return value is the answer. The
    // list forms pass a list instead and ignore the return value.
    RefOrNone(result, Collision_PointQuery(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetInt32(args, 2),
                                           Arg_GetBool(args, 3), Arg_GetBool(args, 4), nullptr));
}

void F_CollisionPointList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const int32_t target = Arg_GetInt32(args, 2);
    const bool precise = Arg_GetBool(args, 3), notMe = Arg_GetBool(args, 4);
    // The lambda captures the locals by reference, which holds because FillList calls it before
    // returning and does not keep it.
    FillList(result, args, 5, x, y,
             [&](FoundInstances* list) { Collision_PointQuery(self, x, y, target, precise, notMe, list); });
}

void F_CollisionCircle(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), r = Arg_GetFloat(args, 2);
    // A circle is queried as the ellipse that fills its bounding square: centre (100, 50) with
    // radius 10 becomes (90, 40) to (110, 60).
    RefOrNone(result, Collision_EllipseQuery(self, x - r, y - r, x + r, y + r, Arg_GetInt32(args, 3),
                                             Arg_GetBool(args, 4), Arg_GetBool(args, 5), nullptr));
}

void F_CollisionCircleList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), r = Arg_GetFloat(args, 2);
    const int32_t target = Arg_GetInt32(args, 3);
    const bool precise = Arg_GetBool(args, 4), notMe = Arg_GetBool(args, 5);
    // Ordering is by distance from the circle's centre, so the centre is passed separately from
    // the square.
    FillList(result, args, 6, x, y, [&](FoundInstances* list) {
        Collision_EllipseQuery(self, x - r, y - r, x + r, y + r, target, precise, notMe, list);
    });
}

namespace {

// The four-coordinate collision built-ins share their argument layout.
struct ShapeArgs {
    // The fields are filled by position in ReadShape, so their order must stay that of the script
    // arguments.
    float x1, y1, x2, y2;
    int32_t target;
    bool precise, notMe;
};
ShapeArgs ReadShape(const RValue* args) {
    // A braced list is evaluated from left to right, so the arguments are converted in order from
    // 0 to 6; in an ordinary call that order would be left open.
    return {Arg_GetFloatInline(args, 0), Arg_GetFloatInline(args, 1), Arg_GetFloatInline(args, 2),
            Arg_GetFloatInline(args, 3), Arg_GetInt32Inline(args, 4), Arg_GetBoolInline(args, 5),
            Arg_GetBoolInline(args, 6)};
}

using ShapeQuery = CInstance* (*)(CInstance*, float, float, float, float, int32_t, bool, bool, FoundInstances*);

void Shape(RValue& result, CInstance* self, RValue* args, ShapeQuery query) {
    const ShapeArgs a = ReadShape(args);
    // The query is passed as a function pointer, so a new shape can reuse this reader as long as
    // its query has the ShapeQuery signature.
    RefOrNone(result, query(self, a.x1, a.y1, a.x2, a.y2, a.target, a.precise, a.notMe, nullptr));
}

void ShapeList(RValue& result, CInstance* self, RValue* args, ShapeQuery query, float qx, float qy) {
    const ShapeArgs a = ReadShape(args);
    // The shape takes arguments 0 to 6, which puts the list at 7 and its ordered flag at 8.
    FillList(result, args, 7, qx, qy, [&](FoundInstances* list) {
        query(self, a.x1, a.y1, a.x2, a.y2, a.target, a.precise, a.notMe, list);
    });
}

// Takes argument indexes, not values: 0 and 2 are the two x coordinates, 1 and 3 the two y
// coordinates. With x1 = 10 and x2 = 30 the result is 20, whichever corner is given first.
float Centre(const RValue* args, int a, int b) { return (Arg_GetFloat(args, a) + Arg_GetFloat(args, b)) / 2.0f; }

}  // namespace

void F_CollisionEllipse(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    Shape(result, self, args, &Collision_EllipseQuery);
}
void F_CollisionEllipseList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    // Ordered hits are measured from the middle of the ellipse's bounding box.
    ShapeList(result, self, args, &Collision_EllipseQuery, Centre(args, 0, 2), Centre(args, 1, 3));
}
void F_CollisionRectangle(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    Shape(result, self, args, &Collision_RectangleQuery);
}
void F_CollisionRectangleList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    ShapeList(result, self, args, &Collision_RectangleQuery, Centre(args, 0, 2), Centre(args, 1, 3));
}
void F_CollisionLine(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    Shape(result, self, args, &Collision_LineQuery);
}
void F_CollisionLineList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    // A line orders its hits from its first end point, not from its middle, so swapping the ends
    // can change the order of the list.
    ShapeList(result, self, args, &Collision_LineQuery, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1));
}

void F_InstancePlace(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    RefOrNone(result, Instance_PlaceQuery(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetInt32(args, 2),
                                          nullptr));
}

void F_InstancePlaceList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const int32_t target = Arg_GetInt32(args, 2);
    // Distances are measured from the tested position, which may differ from where self stands
    // now.
    FillList(result, args, 3, x, y, [&](FoundInstances* list) { Instance_PlaceQuery(self, x, y, target, list); });
}

void F_InstancePosition(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Self is not passed on, so this query works without a calling instance and cannot treat the
    // caller specially.
    RefOrNone(result, Instance_PositionQuery(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetInt32(args, 2),
                                             nullptr));
}

void F_InstancePositionList(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const int32_t target = Arg_GetInt32(args, 2);
    FillList(result, args, 3, x, y, [&](FoundInstances* list) { Instance_PositionQuery(x, y, target, list); });
}

void F_InstanceNearest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RefOrNone(result, Instance_Nearest(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetInt32(args, 2)));
}

void F_InstanceFurthest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RefOrNone(result, Instance_Furthest(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetInt32(args, 2)));
}

void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const int32_t target = Arg_GetInt32(args, 0);
    int32_t count;
    // The two markers are answered here because Instance_Count receives only the target and could
    // not tell who self and other are. Each gives 1 for a living instance and 0 for a missing or
    // dead one.
    if (target == TARGET_OTHER) {
        count = other != nullptr && other->IsAlive() ? 1 : 0;
    } else if (target == TARGET_SELF) {
        count = self != nullptr && self->IsAlive() ? 1 : 0;
    } else {
        count = Instance_Count(target);
    }
    RValue_FromReal(result, count);
}

namespace {

// The alive instances of a target in iteration order; the n-th (from 0), or null.
CInstance* NthAlive(CInstance* self, CInstance* other, int32_t target, int32_t n) {
    InstanceIterator it;
    it.Begin(target, self, other, false);
    int32_t count = 0;
    // Each call walks from the beginning, so a script that asks for n = 0, 1, 2 and so on repeats
    // the walk each time.
    for (; it.Current() != nullptr; it.Next()) {
        QPObjectBase* current = it.Current();
        // The kind must be tested before the cast, which does no check of its own.
        if (current->objectKind != OBJECT_KIND_INSTANCE) continue;
        auto* instance = static_cast<CInstance*>(current);
        if (!instance->IsAlive()) continue;
        // The count rises only for living instances, so dead ones take no index: with A alive, B
        // dead and C alive, n = 1 gives C. An n at or past the number alive runs off the end and
        // gives null.
        if (count == n) return instance;
        ++count;
    }
    return nullptr;
}

}  // namespace

void F_InstanceFind(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const int32_t target = Arg_GetInt32Inline(args, 0), n = Arg_GetInt32Inline(args, 1);
    // A negative n can never equal the count, so this skips a full walk that would end in null
    // anyway.
    RefOrNone(result, n < 0 ? nullptr : NthAlive(self, other, target, n));
}

void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    // The kind is looked at before any conversion, so an undefined value or an array answers 0 and
    // never reaches the integer reader.
    const int kind = RValue_Kind(args[0]);
    if (kind == VALUE_UNDEFINED || kind == VALUE_ARRAY) {
        RValue_FromReal(result, 0);
        return;
    }
    // Asking for number 0 stops at the first living instance, so existence needs no full count.
    RValue_FromReal(result, NthAlive(self, other, Arg_GetInt32(args, 0), 0) != nullptr ? 1 : 0);
}

void F_PlaceFree(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    RValue_FromReal(result, Place_Free(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1)) ? 1 : 0);
}

void F_PlaceEmpty(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // The target is optional, so argc must be checked before args[2] is read; without it all
    // instances count.
    const int32_t target = argc > 2 ? Arg_GetInt32(args, 2) : TARGET_ALL;
    RValue_FromReal(result, Place_Empty(self, x, y, target) ? 1 : 0);
}

void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const float x = Arg_GetFloatInline(args, 0), y = Arg_GetFloatInline(args, 1);
    // Place_Meeting is given self but not other, so the markers are turned into ids beforehand.
    const int32_t target = ResolveSelfOther(Arg_GetInt32Inline(args, 2), self, other);
    // The no-instance value is ruled out before the query runs. A script can therefore pass on the
    // result of a failed search, -4, and get 0.
    RValue_FromReal(result, target != kNoInstance && Place_Meeting(self, target, x, y) ? 1 : 0);
}

void F_PlaceSnapped(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float hsnap = Arg_GetFloat(args, 0), vsnap = Arg_GetFloat(args, 1);
    // Without a self the answer is 1, and the short circuit keeps the null pointer away from the
    // query.
    RValue_FromReal(result, self == nullptr || Instance_PlaceSnapped(self, hsnap, vsnap) ? 1 : 0);
}

void F_PositionEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The answer is inverted: the query reports whether something is there, the script asks
    // whether the spot is empty.
    RValue_FromReal(result, Position_HasInstance(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), TARGET_ALL) ? 0 : 1);
}

void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // The result is a boolean value here, where F_PlaceMeeting gives a real. The query receives
    // neither self nor other, so the target must be resolved first.
    RValue_FromBool(result, Position_Meeting(x, y, ResolveSelfOther(Arg_GetInt32(args, 2), self, other)) ? 1 : 0);
}

void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    // The target is handed on unresolved together with self and other, which leaves the markers to
    // the query.
    RValue_FromReal(result, Instance_DistanceToObject(self, other, Arg_GetInt32(args, 0)));
}

void F_DistanceToPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    RValue_FromReal(result, Instance_DistanceToPoint(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1)));
}

// ---- geometry

void F_PointInCircle(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    // The geometry natives work on their arguments alone and need no instance; they hand the
    // values on in script order, so that order is the contract with the shape tests.
    RValue_FromReal(result, Point_InCircle(Arg_GetFloat(a, 0), Arg_GetFloat(a, 1), Arg_GetFloat(a, 2),
                                           Arg_GetFloat(a, 3), Arg_GetFloat(a, 4)));
}

void F_PointInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    RValue_FromReal(result, Point_InRectangle(Arg_GetFloatInline(a, 0), Arg_GetFloatInline(a, 1),
                                              Arg_GetFloatInline(a, 2), Arg_GetFloatInline(a, 3),
                                              Arg_GetFloatInline(a, 4), Arg_GetFloatInline(a, 5)));
}

void F_PointInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    RValue_FromReal(result, Point_InTriangle(Arg_GetFloat(a, 0), Arg_GetFloat(a, 1), Arg_GetFloat(a, 2),
                                             Arg_GetFloat(a, 3), Arg_GetFloat(a, 4), Arg_GetFloat(a, 5),
                                             Arg_GetFloat(a, 6), Arg_GetFloat(a, 7)));
}

void F_RectangleInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    // The shape test's number is returned as it is, not reduced to 0 or 1, so a test may tell more
    // than two cases apart.
    RValue_FromReal(result, Rectangle_InRectangle(Arg_GetFloat(a, 0), Arg_GetFloat(a, 1), Arg_GetFloat(a, 2),
                                                  Arg_GetFloat(a, 3), Arg_GetFloat(a, 4), Arg_GetFloat(a, 5),
                                                  Arg_GetFloat(a, 6), Arg_GetFloat(a, 7)));
}

void F_RectangleInCircle(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    // Seven values: four for the rectangle, then three for the circle.
    RValue_FromReal(result, Rectangle_InCircle(Arg_GetFloat(a, 0), Arg_GetFloat(a, 1), Arg_GetFloat(a, 2),
                                               Arg_GetFloat(a, 3), Arg_GetFloat(a, 4), Arg_GetFloat(a, 5),
                                               Arg_GetFloat(a, 6)));
}

void F_RectangleInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    // Ten values: four for the rectangle, then an x and y pair for each of the three corners.
    RValue_FromReal(result, Rectangle_InTriangle(Arg_GetFloat(a, 0), Arg_GetFloat(a, 1), Arg_GetFloat(a, 2),
                                                 Arg_GetFloat(a, 3), Arg_GetFloat(a, 4), Arg_GetFloat(a, 5),
                                                 Arg_GetFloat(a, 6), Arg_GetFloat(a, 7), Arg_GetFloat(a, 8),
                                                 Arg_GetFloat(a, 9)));
}

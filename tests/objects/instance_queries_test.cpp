// Instance and collision queries and the geometry built-ins: random scenes checked against a
// brute-force walk whichever search (tree or direct) a query picks, self and other targets, the
// lazy filling of the tree, and the edge cases of the query built-ins as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "collections/ds_list.h"
#include "collections/ds_pools.h"
#include "objects/instance_queries.h"
#include "objects/object_variables.h"
#include "objects_test_support.h"

namespace {

// Answers the questions of the query built-ins a second time by walking m_made and testing one
// instance after another, without the collision tree. A search that skips or invents an instance
// then shows up as a difference between two sets of ids.
class Queries : public InstanceFixture {
protected:
    // Objects 0..3; 3 inherits from 1, object 2 is solid. Each object has a box sprite.
    void SetUp() override {
        InstanceFixture::SetUp();
        Define(4);
        SetParent(3, 1);
        Def(2)->flags |= OBJECT_FLAG_SOLID;
        // The boxes differ on purpose in how they sit on the position: sprites 1 and 3 have their
        // origin near the middle, and the box of sprite 2 is inset from its 32 x 8 image. A query
        // that took the position for the corner of the box would disagree with the brute force.
        sprites[0] = BoxSprite(16, 16, {0, 0, 15, 15});
        sprites[1] = BoxSprite(8, 24, {0, 0, 7, 23}, 4, 12);
        sprites[2] = BoxSprite(32, 8, {2, 1, 29, 6});
        sprites[3] = BoxSprite(5, 5, {0, 0, 4, 4}, 2, 2);
        for (int32_t i = 0; i < 4; ++i) Def(i)->spriteIndex = sprites[i];
        Link();
    }
    void TearDown() override {
        // The lists are reached by id in a shared pool and do not go away with the fixture, so
        // each id handed out by NewList is destroyed here.
        for (int32_t id : lists) DsList_DestroyAt(id);
        InstanceFixture::TearDown();
    }
    // Calls with a distinct other instance.
    static RValue CallAs(const char* name, CInstance* self, CInstance* other, std::vector<RValue> args) {
        int32_t id = -1;
        EXPECT_TRUE(Builtin_FindId(name, &id)) << name;
        BuiltinFn function = nullptr;
        Builtin_GetInfo(id, nullptr, &function, nullptr);
        RValue result;
        // Preset to real 0, so a built-in that sets no result reads as 0.
        RValue_FromReal(result, 0);
        function(result, self, other, int(args.size()), args.data());
        return result;
    }
    // A random scene of count instances in 400 x 400, some turned or scaled, some destroyed or
    // deactivated.
    void Scene(uint32_t seed, int count) {
        // The engine gives the same numbers for a seed everywhere, but the float distributions and
        // the order in which call arguments are evaluated may differ between toolchains.
        // Expectations must therefore hold for whatever scene comes out and not name particular
        // instances.
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> place(0, 400), unit(0, 1);
        for (int k = 0; k < count; ++k) {
            // x lands on half pixels and y on whole ones: 13.3 doubles to 26.6, rounds to 27 and
            // becomes 13.5. The halves give the whole-pixel mode something to round.
            CInstance* i = Make(int32_t(random() % 4), std::round(place(random) * 2) / 2, std::floor(place(random)));
            if (unit(random) < 0.2f) Set(i, "image_xscale", 1 + 2 * unit(random));
            if (unit(random) < 0.15f) Set(i, "image_angle", 90);
            // One draw decides between the fates: below 0.05 the instance is destroyed, from there
            // to 0.1 it is deactivated, and otherwise it stays alive. Two separate draws would let
            // both happen to one instance.
            const float fate = unit(random);
            if (fate < 0.05f) {
                Call("instance_destroy", i, {});
            } else if (fate < 0.1f) {
                i->Deactivate();
            }
        }
    }
    // Reads a target number by range: -3 takes in all alive instances, 100000 and above is an
    // instance id, and the rest are object indices that include descendants. An instance of object
    // 3 thus matches both 3 and 1. Self (-1) and other (-2) are not handled here.
    static bool Matches(CInstance* i, int32_t target) {
        if (!i->IsAlive()) return false;
        if (target == -3) return true;
        if (target >= 100000) return i->id == target;
        return i->objectIndex == target || i->object->InheritsFrom(target);
    }
    // The alive instances of the target that pass the test, by brute force.
    template <typename Test>
    std::set<int32_t> Brute(int32_t target, Test test) {
        std::set<int32_t> ids;
        for (CInstance* i : m_made) {
            if (Matches(i, target) && test(i)) ids.insert(i->id);
        }
        return ids;
    }
    // Moves self to the tested place for the walk and back afterwards, because the collision test
    // works from the instance's own position. Self is left out, as it would overlap itself. The
    // target is matched as in Matches, so -1 and -2 cannot be passed.
    std::set<int32_t> BrutePlace(CInstance* self, float x, float y, int32_t target) {
        const float sx = self->x, sy = self->y;
        self->SetPosition(x, y);
        std::set<int32_t> ids = Brute(target, [&](CInstance* i) { return i != self && Collision_Instance(i, self, true); });
        self->SetPosition(sx, sy);
        return ids;
    }
    // Returns a set, so the order of the list and any duplicates in it are lost; a test of the
    // order has to read the list itself.
    std::set<int32_t> ListIds(int32_t list) {
        std::set<int32_t> ids;
        CDS_List* l = DsList_Get(list);
        for (int32_t k = 0; k < l->count; ++k) ids.insert(RefId(*l->GetItem(k)));
        return ids;
    }
    // Whichever of the two comes first in the room's active list.
    CInstance* FirstOf(CInstance* p, CInstance* q) {
        // Gives null when neither is in the list. The callers below dereference the answer, so
        // both instances must still be active in the room.
        for (CInstance* i = room->active.first; i != nullptr; i = i->nextActive) {
            if (i == p || i == q) return i;
        }
        return nullptr;
    }
    // Whichever of the two comes first in object 0's instance list.
    CInstance* FirstInObject(CInstance* p, CInstance* q) {
        // This list can run in another order than the room's, so a tie in a query by object is
        // settled here and a tie over all instances by FirstOf.
        for (InstanceListNode* n = Def(0)->instancesWithDescendants.first; n != nullptr; n = n->next) {
            if (n->instance == p || n->instance == q) return n->instance;
        }
        return nullptr;
    }
    int32_t NewList() {
        lists.push_back(DsList_Create());
        return lists.back();
    }
    int32_t sprites[4] = {};
    std::vector<int32_t> lists;
};

// A first-hit answer must be one of the brute-force set, or -4 for an empty set.
void ExpectFirstHit(int32_t found, const std::set<int32_t>& expected, const std::string& what) {
    // Tree and direct search may meet the candidates in different orders, so with several hits
    // membership is all that can be asked for.
    if (expected.empty()) {
        EXPECT_EQ(found, -4) << what;
    } else {
        EXPECT_TRUE(expected.count(found) == 1) << what << " found " << found;
    }
}

TEST_F(Queries, RandomScenesAgreeWithBruteForceWhicheverSearchIsUsed) {
    for (bool wholePixel : {false, true}) {
        Collision_SetWholePixel(wholePixel);
        Scene(wholePixel ? 7 : 3, 240);
        CInstance* self = Make(0, 200, 200);
        // A lone instance of a new object: fewer instances than tree levels, so searched directly.
        std::mt19937 random(11);
        std::uniform_real_distribution<float> place(-20, 420);
        std::vector<int32_t> targets = {-3, 0, 1, 2, 3};
        // Adds three instance ids to the targets. A picked instance may be destroyed or
        // deactivated; its brute-force set is then empty and the queries have to answer -4.
        for (int k = 0; k < 3; ++k) targets.push_back(m_made[size_t(random() % m_made.size())]->id);
        int treeSearches = 0, directSearches = 0;
        for (int round = 0; round < 60; ++round) {
            const float x1 = place(random), y1 = place(random);
            // place(random) / 4 - 50 lies between -55 and 55, so the second corner often falls
            // left of or above the first. Rectangles and lines are thereby also tried with their
            // corners reversed.
            const float x2 = x1 + place(random) / 4 - 50, y2 = y1 + place(random) / 4 - 50;
            for (int32_t target : targets) for (bool directOnly : {false, true}) {
                // Each question is asked twice, once with the search left free and once forced to
                // be direct, and both answers are held against the same brute force. The setting
                // has to come before Prepare, which picks the search.
                CollisionQuery_SetDirectOnly(directOnly);
                const std::string what = "round " + std::to_string(round) + " target " + std::to_string(target) +
                                         (wholePixel ? " whole pixels" : "") + (directOnly ? " direct" : "");
                // Called here only to learn which search is picked for this target; the counts
                // show at the end that both kinds really took place.
                const QuerySearch search = CollisionQuery_Prepare(target, nullptr);
                (search == QuerySearch::kTree ? treeSearches : directSearches)++;
                const float sx = self->x, sy = self->y;
                ExpectFirstHit(RefId(Call("place_meeting", self, {Num(x1), Num(y1), Num(target)})) == 1
                                   ? *BrutePlace(self, x1, y1, target).begin()
                                   : -4,
                               BrutePlace(self, x1, y1, target), what + " place_meeting");
                ExpectFirstHit(RefId(Call("instance_place", self, {Num(x1), Num(y1), Num(target)})),
                               BrutePlace(self, x1, y1, target), what + " instance_place");
                // sx and sy were read before the place queries, so a query that tries a place by
                // moving self and does not put it back is caught here.
                EXPECT_EQ(self->x, sx) << what;
                EXPECT_EQ(self->y, sy) << what;
                // The last two arguments are prec 0 and notme 1; the brute force mirrors them with
                // the false flag and with i != self.
                ExpectFirstHit(
                    RefId(Call("collision_rectangle", self, {Num(x1), Num(y1), Num(x2), Num(y2), Num(target), Num(0), Num(1)})),
                    Brute(target, [&](CInstance* i) { return i != self && i->CollisionRectangle(x1, y1, x2, y2, false); }),
                    what + " collision_rectangle");
                ExpectFirstHit(
                    RefId(Call("collision_line", self, {Num(x1), Num(y1), Num(x2), Num(y2), Num(target), Num(0), Num(1)})),
                    Brute(target, [&](CInstance* i) { return i != self && i->CollisionLine(x1, y1, x2, y2, false); }),
                    what + " collision_line");
                // position_meeting has no notme argument and counts the caller as well, so unlike
                // its neighbours this brute force does not leave self out.
                const bool meeting = RValue_GetBool(Call("position_meeting", self, {Num(x1), Num(y1), Num(target)}));
                EXPECT_EQ(meeting, !Brute(target, [&](CInstance* i) { return i->CollisionPoint(x1, y1, true); }).empty())
                    << what << " position_meeting";
                // The list forms find the whole set.
                const int32_t list = NewList();
                // The final 0 asks for an unordered list, which fits the comparison as sets.
                Call("collision_line_list", self,
                     {Num(x1), Num(y1), Num(x2), Num(y2), Num(target), Num(0), Num(1), Num(list), Num(0)});
                EXPECT_EQ(ListIds(list), Brute(target, [&](CInstance* i) {
                              return i != self && i->CollisionLine(x1, y1, x2, y2, false);
                          })) << what << " collision_line_list";
                const int32_t places = NewList();
                Call("instance_place_list", self, {Num(x1), Num(y1), Num(target), Num(places), Num(0)});
                EXPECT_EQ(ListIds(places), BrutePlace(self, x1, y1, target)) << what << " instance_place_list";
            }
        }
        CollisionQuery_SetDirectOnly(false);
        // Without these two checks the test could pass with one kind of search never tried, for
        // example if the scene became too small for the tree.
        EXPECT_GT(treeSearches, 0);
        EXPECT_GT(directSearches, 0);
        EXPECT_GT(CollisionTree_Get()->Height(), 2);
        EXPECT_TRUE(CollisionTree_Get()->Validate());
        // The next scene starts afresh.
        std::vector<CInstance*> all = m_made;
        // Destroyed instances fail IsAlive, so Matches keeps them out of the brute-force sets of
        // the second scene.
        for (CInstance* i : all) Call("instance_destroy", i, {});
    }
}

// place_meeting against an object of few instances among a crowd filed in the tree: the yes or no
// of a brute-force walk and of instance_place, for the object and for its parent; and an instance
// turned into the object this step, which the object's own list takes in only at the step's end.
TEST_F(Queries, PlaceMeetingAgainstAFewInstancesAmongACrowd) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> place(0, 300);
    for (int k = 0; k < 150; ++k) Make(0, std::floor(place(random)), std::floor(place(random)));
    // Target 1 takes in these 6 and, by inheritance, the 10 of object 3 made next: 16 instances
    // against a crowd of about 150.
    for (int k = 0; k < 6; ++k) Make(1, std::floor(place(random)), std::floor(place(random)));
    for (int k = 0; k < 10; ++k) Make(3, std::floor(place(random)), std::floor(place(random)));
    CInstance* self = Make(0, 150, 150);
    // The crowd goes into the tree first, so the searches below pass through it.
    EXPECT_EQ(CollisionQuery_Prepare(0, nullptr), QuerySearch::kTree);
    int hits = 0;
    for (int round = 0; round < 300; ++round) {
        const float x = place(random), y = place(random);
        for (int32_t target : {1, 3}) {
            const bool meeting = RefId(Call("place_meeting", self, {Num(x), Num(y), Num(target)})) == 1;
            const std::set<int32_t> expected = BrutePlace(self, x, y, target);
            EXPECT_EQ(meeting, !expected.empty()) << "round " << round << " target " << target;
            EXPECT_EQ(meeting, RefId(Call("instance_place", self, {Num(x), Num(y), Num(target)})) != -4);
            hits += meeting ? 1 : 0;
        }
    }
    // There are 600 questions, 300 rounds with two targets each. Asking for more than 20 hits
    // keeps the test from passing on "no" answers alone.
    EXPECT_GT(hits, 20);
    EXPECT_TRUE(CollisionTree_Get()->Validate());
    // Far from everything else, one of the crowd becomes an instance of object 3.
    CInstance* turned = Make(0, 600, 600);
    // The rest of the scene was placed between 0 and 300, so before the change nothing of object 3
    // is near (600, 600). This "no" shows that the later "yes" is due to the change.
    EXPECT_FALSE(RValue_GetBool(Call("place_meeting", self, {Num(600), Num(600), Num(3)})));
    Call("instance_change", turned, {Num(3), Num(0)});
    EXPECT_EQ(BrutePlace(self, 600, 600, 3), (std::set<int32_t>{turned->id}));
    EXPECT_TRUE(RValue_GetBool(Call("place_meeting", self, {Num(600), Num(600), Num(3)})));
    // The parent's query must find the turned instance too, since object 3 inherits from 1.
    EXPECT_TRUE(RValue_GetBool(Call("place_meeting", self, {Num(600), Num(600), Num(1)})));
}

TEST_F(Queries, SelfAndOtherFindNothingInCollisionQueriesButResolveInPlaceAndPositionMeeting) {
    CInstance* self = Make(0, 100, 100);
    CInstance* other = Make(1, 300, 300);
    CInstance* mover = Make(0, 0, 0);
    // mover at (100, 100) overlaps self; at (300, 300) it overlaps other.
    for (const char* name : {"collision_rectangle", "collision_line", "collision_ellipse"}) {
        EXPECT_EQ(RefId(CallAs(name, mover, other, {Num(0), Num(0), Num(400), Num(400), Num(-1), Num(0), Num(0)})), -4)
            << name;
        EXPECT_EQ(RefId(CallAs(name, mover, other, {Num(0), Num(0), Num(400), Num(400), Num(-2), Num(0), Num(0)})), -4)
            << name;
    }
    EXPECT_EQ(RefId(CallAs("collision_point", self, other, {Num(105), Num(105), Num(-1), Num(0), Num(0)})), -4);
    EXPECT_EQ(RefId(CallAs("collision_circle", self, other, {Num(105), Num(105), Num(4), Num(-2), Num(0), Num(0)})), -4);
    EXPECT_EQ(RefId(CallAs("place_meeting", mover, other, {Num(300), Num(300), Num(-2)})), 1);
    // An instance of object 0 does lie at (100, 100), but with target -2 only the other instance
    // counts, and that one is at (300, 300).
    EXPECT_EQ(RefId(CallAs("place_meeting", mover, other, {Num(100), Num(100), Num(-2)})), 0);
    EXPECT_EQ(RefId(CallAs("place_meeting", mover, self, {Num(100), Num(100), Num(-1)})), 0) << "self is mover";
    // The place is the one that met other above; target -4 means no instance, so even there the
    // answer is 0.
    EXPECT_EQ(RefId(CallAs("place_meeting", mover, other, {Num(300), Num(300), Num(-4)})), 0);
    // The point (105, 105) lies in the caller's own box, which begins at (100, 100). With target
    // -1 position_meeting tests the caller itself, where place_meeting with -1 found nothing.
    EXPECT_TRUE(RValue_GetBool(CallAs("position_meeting", self, other, {Num(105), Num(105), Num(-1)})));
    EXPECT_TRUE(RValue_GetBool(CallAs("position_meeting", self, other, {Num(300), Num(300), Num(-2)})));
    EXPECT_FALSE(RValue_GetBool(CallAs("position_meeting", self, other, {Num(300), Num(300), Num(-1)})));
}

TEST_F(Queries, TheTreeFillsLazilyPerObjectAndSmallObjectsAreTestedDirectly) {
    for (int k = 0; k < 60; ++k) Make(0, float(k * 5), 0);
    Make(1, 500, 500);
    // Making instances does not mark their object for the tree; the first query that needs the
    // tree does, in the next line.
    EXPECT_EQ(Def(0)->flags & OBJECT_FLAG_KEEP_IN_TREE, 0u);
    EXPECT_EQ(CollisionQuery_Prepare(0, nullptr), QuerySearch::kTree);
    EXPECT_NE(Def(0)->flags & OBJECT_FLAG_KEEP_IN_TREE, 0u);
    EXPECT_GT(CollisionTree_Get()->Height(), 2);
    // One instance, fewer than the tree's levels: direct, and its object stays out of the tree.
    EXPECT_EQ(CollisionQuery_Prepare(1, nullptr), QuerySearch::kDirect);
    EXPECT_EQ(Def(1)->flags & OBJECT_FLAG_KEEP_IN_TREE, 0u);
    // A single instance needs no tree and is tested directly, even though its object is already
    // kept in it.
    EXPECT_EQ(CollisionQuery_Prepare(100000 + 3, nullptr), QuerySearch::kDirect);
    EXPECT_EQ(CollisionQuery_Prepare(2, nullptr), QuerySearch::kNothing) << "no instances";
    EXPECT_EQ(CollisionQuery_Prepare(77, nullptr), QuerySearch::kNothing) << "no such object";
    EXPECT_EQ(CollisionQuery_Prepare(-1, nullptr), QuerySearch::kNothing);
    // All instances: every object goes in.
    EXPECT_EQ(CollisionQuery_Prepare(-3, nullptr), QuerySearch::kTree);
    // Object 1 was too small for the tree when asked for by itself, but a query over all instances
    // needs it there, so its flag is now set.
    EXPECT_NE(Def(1)->flags & OBJECT_FLAG_KEEP_IN_TREE, 0u);
    EXPECT_TRUE(CollisionTree_HoldsAllInstances());
    // The state is global and would outlast this scene, so it is taken back by hand for the tests
    // that follow.
    CollisionTree_SetHoldsAllInstances(false);
}

TEST_F(Queries, EdgeCasesOfTheQueryBuiltins) {
    CInstance* a = Make(0, 10, 10);
    CInstance* b = Make(1, 50, 100);
    CInstance* c = Make(0, 90, 10);
    CInstance* dead = Make(0, 30, 10);
    Call("instance_destroy", dead, {});
    ASSERT_EQ(room->active.count, 4) << "a destroyed instance stays in the room's lists this step";
    struct Case {
        const char* name;
        // Filled by a call made while the table is being built, so all the queries have run, in
        // table order, before the first expectation is checked. Rows must not change the scene, or
        // later rows would see it.
        RValue result;
        // -2 is no real answer here but marks the row where either a or c is accepted.
        int32_t expected;
    };
    RValue undefinedArg;
    RValue_InitUndefined(undefinedArg);
    // Some rows worked out: from (50, 100), a and c both lie 40 across and 90 up, hence the
    // furthest tie. From (0, 10), a is 10 away, c 90 and b about 103, so b is furthest. For
    // place_snapped, b at (50, 100) fits steps of 25 and 5; 100 is no multiple of 16, and a step
    // of 0 leaves that axis unchecked.
    const Case cases[] = {
        {"collision_point notme by itself", Call("collision_point", a, {Num(12), Num(12), Num(a->id), Num(0), Num(1)}), -4},
        {"collision_point by another", Call("collision_point", b, {Num(12), Num(12), Num(a->id), Num(0), Num(1)}), a->id},
        {"instance_nearest with an id", Call("instance_nearest", a, {Num(0), Num(0), Num(b->id)}), -4},
        // a and c lie 40 from (50, 10); the first met in the room's list wins, both ways.
        {"instance_nearest tie", Call("instance_nearest", b, {Num(50), Num(10), Num(-3)}), FirstOf(a, c)->id},
        {"instance_furthest tie", Call("instance_furthest", b, {Num(50), Num(100), Num(0)}), FirstInObject(a, c)->id},
        {"instance_furthest", Call("instance_furthest", b, {Num(0), Num(10), Num(-3)}), b->id},
        {"instance_find past the end", Call("instance_find", a, {Num(0), Num(2)}), -4},
        {"instance_find last", Call("instance_find", a, {Num(0), Num(1)}), -2},
        {"instance_exists(undefined)", Call("instance_exists", a, {undefinedArg}), 0},
        {"instance_exists(dead)", Call("instance_exists", a, {Num(dead->id)}), 0},
        {"instance_number(self)", Call("instance_number", a, {Num(-1)}), 1},
        {"instance_number(object)", Call("instance_number", a, {Num(0)}), 2},
        {"instance_number(all)", Call("instance_number", a, {Num(-3)}), 3},
        {"position of the destroyed", Call("instance_position", a, {Num(31), Num(12), Num(-3)}), -4},
        {"place_snapped(0, 0)", Call("place_snapped", b, {Num(0), Num(0)}), 1},
        {"place_snapped off grid", Call("place_snapped", b, {Num(0), Num(16)}), 0},
        {"place_snapped on grid", Call("place_snapped", b, {Num(25), Num(5)}), 1},
        {"position_empty over a", Call("position_empty", b, {Num(12), Num(12)}), 0},
        {"place_free without solids", Call("place_free", b, {Num(10), Num(10)}), 1},
        {"place_empty over a", Call("place_empty", b, {Num(10), Num(10)}), 0},
        {"place_empty of object 1 over a", Call("place_empty", b, {Num(10), Num(10), Num(1)}), 1},
    };
    for (const Case& k : cases) {
        // Index 1 is the last of object 0's two alive instances, and the list's order decides
        // whether that is a or c. The test only asks that it is one of them and not the destroyed
        // one.
        if (k.expected == -2) {
            const int32_t found = RefId(k.result);
            EXPECT_TRUE(found == a->id || found == c->id) << k.name;
            continue;
        }
        // RefId reads plain numbers as well as references, so one comparison serves rows that give
        // an id, a count or a yes or no.
        EXPECT_EQ(RefId(k.result), k.expected) << k.name;
    }
    // Distances: box to box and box to point.
    EXPECT_NEAR(RValue_GetReal(Call("distance_to_object", a, {Num(1)})), std::sqrt(20.0 * 20 + 62 * 62), 1e-4);
    // From the corner (26, 26) the point is 3 across and 4 down, which gives 5.
    EXPECT_DOUBLE_EQ(RValue_GetReal(Call("distance_to_point", a, {Num(29), Num(30)})), 5.0);
    Call("instance_destroy", b, {});
    Call("instance_destroy", c, {});
    // With b and c destroyed only the caller is left, and it is not measured against itself.
    // 1000000 is the answer when there is no candidate.
    EXPECT_DOUBLE_EQ(RValue_GetReal(Call("distance_to_object", a, {Num(-3)})), 1000000.0);
}

TEST_F(Queries, OrderedListsPutTheNearestFirstAndMissingListsSetNoResult) {
    // Self is of object 2, so the query for object 0 below cannot count it whatever notme says.
    CInstance* self = Make(2, 0, 0);
    Make(0, 100, 100);
    Make(0, 40, 40);
    Make(0, 70, 70);
    const int32_t list = NewList();
    const RValue count = Call("collision_rectangle_list",
                              self, {Num(30), Num(30), Num(130), Num(130), Num(0), Num(0), Num(1), Num(list), Num(1)});
    EXPECT_EQ(RValue_GetReal(count), 3);
    CDS_List* l = DsList_Get(list);
    // Ordered from the rectangle's centre (80, 80): 70 first, then 100, then 40.
    std::vector<float> xs;
    for (int32_t k = 0; k < l->count; ++k) xs.push_back(Instance_FindById(RefId(*l->GetItem(k)))->x);
    // The positions lie 10, 20 and 40 from the centre on each axis. The instances were made in the
    // order 100, 40, 70, and the expected order is neither that nor its reverse, so an unsorted
    // list in either direction fails.
    EXPECT_EQ(xs, (std::vector<float>{70, 100, 40}));
    // Cleared so that the count of 1 below belongs to this one call.
    s_errors.clear();
    const RValue missing = Call("collision_point_list", self, {Num(0), Num(0), Num(0), Num(0), Num(0), Num(9999), Num(0)});
    EXPECT_EQ(RValue_GetReal(missing), 0) << "no result set";
    // A result of 0 could also mean that nothing was hit; the reported error is what tells a
    // missing list from an empty answer.
    EXPECT_EQ(s_errors.size(), 1u);
}

TEST_F(Queries, GeometryBuiltinsAtTheirEdges) {
    struct Case {
        const char* name;
        std::vector<double> args;
        // 0 stands for outside and 1 for inside. The rectangle_in_ functions also give 2 for a
        // partial overlap, and that includes a rectangle that encloses the whole shape, such as -5
        // to 15 around 0 to 10.
        double expected;
    };
    // Edges count as inside for circles and rectangles: 3 * 3 + 4 * 4 is exactly 5 * 5 and gives
    // 1, while a y of 4.01 gives 0. point_in_rectangle takes its corners as given, so a left of 10
    // with a right of 0 holds no point, but rectangle_in_rectangle accepts both rectangles with
    // reversed corners.
    const Case cases[] = {
        {"point_in_circle", {3, 4, 0, 0, 5}, 1},
        {"point_in_circle", {3, 4.01, 0, 0, 5}, 0},
        {"point_in_rectangle", {5, 5, 0, 0, 10, 10}, 1},
        {"point_in_rectangle", {10, 10, 0, 0, 10, 10}, 1},
        {"point_in_rectangle", {5, 5, 10, 0, 0, 10}, 0},
        // Triangle (0,0) (10,0) (0,10): the two edges from the first corner are inside, except at the
        // far corners; the third edge is outside.
        {"point_in_triangle", {5, 0, 0, 0, 10, 0, 0, 10}, 1},
        {"point_in_triangle", {0, 5, 0, 0, 10, 0, 0, 10}, 1},
        {"point_in_triangle", {10, 0, 0, 0, 10, 0, 0, 10}, 0},
        {"point_in_triangle", {0, 10, 0, 0, 10, 0, 0, 10}, 0},
        {"point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}, 0},
        {"point_in_triangle", {2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"point_in_triangle", {1, 1, 0, 0, 5, 5, 10, 10}, 0},  // degenerate
        {"rectangle_in_rectangle", {2, 2, 4, 4, 0, 0, 10, 10}, 1},
        {"rectangle_in_rectangle", {4, 4, 2, 2, 10, 10, 0, 0}, 1},
        {"rectangle_in_rectangle", {10, 2, 14, 4, 0, 0, 10, 10}, 2},
        {"rectangle_in_rectangle", {11, 2, 14, 4, 0, 0, 10, 10}, 0},
        {"rectangle_in_rectangle", {-5, -5, 15, 15, 0, 0, 10, 10}, 2},
        {"rectangle_in_circle", {-1, -1, 1, 1, 0, 0, 5}, 1},
        {"rectangle_in_circle", {-10, -10, 10, 10, 0, 0, 5}, 2},
        {"rectangle_in_circle", {6, 6, 8, 8, 0, 0, 5}, 0},
        {"rectangle_in_circle", {4, -1, 8, 1, 0, 0, 5}, 2},
        {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"rectangle_in_triangle", {4, 4, 8, 8, 0, 0, 10, 0, 0, 10}, 2},
        {"rectangle_in_triangle", {-4, -4, 20, 20, 0, 0, 10, 0, 0, 10}, 2},
        {"rectangle_in_triangle", {20, 20, 30, 30, 0, 0, 10, 0, 0, 10}, 0},
        // Touching the edge from (10, 0) to (0, 10) from outside only.
        {"rectangle_in_triangle", {5, 5, 9, 9, 0, 0, 10, 0, 0, 10}, 0},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double v : c.args) args.push_back(Num(v));
        // Called with a null self: these functions work from their arguments alone and must not
        // need an instance.
        EXPECT_EQ(RValue_GetReal(Call(c.name, nullptr, args)), c.expected) << c.name << " " << c.args[0] << "," << c.args[1];
    }
}

}  // namespace

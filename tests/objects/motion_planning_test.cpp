// Motion planning: the grid's breadth-first search and cell operations, and the linear and
// potential-field planners stepping past solid walls, called as scripts call them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "collections/ds_grid.h"
#include "collections/ds_pools.h"
#include "objects/motion_grid.h"
#include "objects/motion_planners.h"
#include "objects/path.h"
#include "objects_test_support.h"

namespace {

using Points = std::vector<std::pair<float, float>>;

class MotionPlanning : public InstanceFixture {
protected:
    // Object 0 moves, object 1 is a solid wall; both 16 x 16 boxes.
    void SetUp() override {
        InstanceFixture::SetUp();
        Path_Init();
        Define(2);
        const int32_t square = BoxSprite(16, 16, {0, 0, 15, 15});
        for (int32_t i = 0; i < 2; ++i) Def(i)->spriteIndex = square;
        Def(1)->flags |= OBJECT_FLAG_SOLID;
        Link();
        path = Path_Add();
    }
    void TearDown() override {
        MPGrid_FreeAll();
        Path_FreeAll();
        MPPotential_Settings(30, 10, 3, true);
        MPPotential_SetPathPointLimit(kPotentialPathDefaultPointLimit);
        InstanceFixture::TearDown();
    }
    CInstance* Wall(float x, float y, double yscale = 1) {
        CInstance* wall = Make(1, x, y);
        Set(wall, "image_yscale", yscale);
        return wall;
    }
    Points PathPoints() const {
        Points out;
        const CPath* p = Path_Get(path);
        for (int32_t i = 0; i < p->GetPointCount(); ++i) out.emplace_back(p->GetPoint(i).x, p->GetPoint(i).y);
        return out;
    }
    static double Real(const RValue& v) { return v.real; }
    // Every cell of a grid is 0 or -1 (no search distance left behind).
    static bool OnlyFreeAndBlocked(int32_t grid, int32_t h, int32_t v) {
        for (int32_t i = 0; i < h; ++i) {
            for (int32_t j = 0; j < v; ++j) {
                const int32_t cell = MPGrid_GetCell(grid, i, j);
                if (cell != 0 && cell != -1) return false;
            }
        }
        return true;
    }

    int32_t path = -1;
};

TEST_F(MotionPlanning, GridSearchFindsCellCentresAndFailsCleanly) {
    const int32_t grid = int32_t(Real(Call("mp_grid_create", nullptr, {Num(0), Num(0), Num(3), Num(3), Num(10), Num(10)})));
    ASSERT_EQ(grid, 0);
    auto search = [&](double xs, double ys, double xg, double yg, bool diagonal) {
        return Real(Call("mp_grid_path", nullptr,
                         {Num(grid), Num(path), Num(xs), Num(ys), Num(xg), Num(yg), Num(diagonal ? 1 : 0)}));
    };
    EXPECT_EQ(search(2, 3, 27, 28, false), 1.0);
    EXPECT_EQ(PathPoints(), (Points{{2, 3}, {5, 15}, {5, 25}, {15, 25}, {27, 28}}));
    EXPECT_FALSE(Path_Get(path)->IsClosed());
    EXPECT_EQ(search(2, 3, 27, 28, true), 1.0);
    EXPECT_EQ(PathPoints(), (Points{{2, 3}, {15, 15}, {27, 28}}));
    EXPECT_TRUE(OnlyFreeAndBlocked(grid, 3, 3));

    // The right and bottom edges lie outside the grid.
    EXPECT_EQ(search(2, 3, 30, 5, false), 0.0);
    EXPECT_EQ(search(2, 3, 5, 30, false), 0.0);
    EXPECT_EQ(search(2, 3, 29, 29, false), 1.0);

    // Two blocks touching at a corner: no diagonal between them, and no way round.
    Call("mp_grid_add_cell", nullptr, {Num(grid), Num(1), Num(0)});
    Call("mp_grid_add_cell", nullptr, {Num(grid), Num(0), Num(1)});
    EXPECT_EQ(search(2, 3, 15, 15, true), 0.0);
    EXPECT_TRUE(OnlyFreeAndBlocked(grid, 3, 3)) << "a failed search leaves no distance behind";
    EXPECT_EQ(search(2, 3, 15, 5, false), 0.0) << "a blocked goal";
    EXPECT_EQ(Real(Call("mp_grid_get_cell", nullptr, {Num(grid), Num(1), Num(0)})), -1.0);
    EXPECT_EQ(Real(Call("mp_grid_get_cell", nullptr, {Num(grid), Num(3), Num(0)})), -1.0) << "outside";

    Call("mp_grid_path", nullptr, {Num(grid), Num(99), Num(2), Num(3), Num(15), Num(15), Num(1)});
    EXPECT_EQ(s_errors, std::vector<std::string>{"Trying to assign to a non-existing path."});
}

TEST_F(MotionPlanning, GridsRefuseBadSizesAndReuseSlots) {
    // Sizes the searches divide by, and more cells than the limit, make no grid.
    const int32_t bad[][4] = {{0, 3, 10, 10}, {3, -1, 10, 10}, {3, 3, 0, 10}, {3, 3, 10, -4}, {1 << 13, 1 << 12, 1, 1}};
    for (const auto& b : bad) EXPECT_EQ(MPGrid_Create(0, 0, b[0], b[1], b[2], b[3]), -1);
    EXPECT_EQ(MPGrid_Create(0, 0, 4, 4, 8, 8), 0);
    EXPECT_EQ(MPGrid_Create(0, 0, 4, 4, 8, 8), 1);
    MPGrid_Destroy(0);
    int32_t last = 0, length = 0;
    EXPECT_EQ(MPGrid_Count(&last, &length), 1);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(MPGrid_Create(0, 0, 2, 2, 8, 8), 0) << "the lowest empty slot";

    // Rectangles clamp to the grid, in either corner order; instances block the cells they cover.
    MPGrid_AddRectangle(1, 20, 20, -50, -3);
    const int32_t expected[4][4] = {{-1, -1, -1, 0}, {-1, -1, -1, 0}, {-1, -1, -1, 0}, {0, 0, 0, 0}};
    for (int32_t h = 0; h < 4; ++h) {
        for (int32_t v = 0; v < 4; ++v) EXPECT_EQ(MPGrid_GetCell(1, h, v), expected[h][v]) << h << "," << v;
    }
    MPGrid_ClearAll(1);
    Wall(9, 9);  // covers 9 .. 25: cells 1 to 3 of 8-pixel cells
    Call("mp_grid_add_instances", nullptr, {Num(1), Num(1), Num(0)});
    EXPECT_EQ(MPGrid_GetCell(1, 0, 0), 0);
    EXPECT_EQ(MPGrid_GetCell(1, 1, 1), -1);
    EXPECT_EQ(MPGrid_GetCell(1, 3, 3), -1);
    EXPECT_EQ(MPGrid_GetCell(1, 3, 0), 0);

    // The copy into a ds_grid: same size only.
    const int32_t small = DsGrid_New(2, 3), same = DsGrid_New(4, 4);
    MPGrid_ToDsGrid(1, small);
    MPGrid_ToDsGrid(1, 77);
    EXPECT_EQ(s_errors, (std::vector<std::string>{"Error, grid sizes do not match (mp_grid_to_ds_grid) ",
                                                  "Invalid source or destination grid"}));
    MPGrid_ToDsGrid(1, same);
    CDS_Grid* copy = DsGrid_Pool().Get(same);
    EXPECT_EQ(copy->Cell(2, 1).real, -1.0);
    EXPECT_EQ(copy->Cell(0, 0).real, 0.0);
    DataStructures_FreeAll();
}

TEST_F(MotionPlanning, LinearStepsAndPaths) {
    CInstance* self = Make(0, 0, 0);
    Wall(30, 0);
    // The goal is within a step but blocked: the final step answers true and stays.
    EXPECT_EQ(Real(Call("mp_linear_step", self, {Num(20), Num(0), Num(30), Num(0)})), 1.0);
    EXPECT_EQ(self->x, 0.0f);
    EXPECT_EQ(Real(Call("mp_linear_step", self, {Num(0), Num(-100), Num(10), Num(0)})), 0.0);
    EXPECT_EQ(self->y, -10.0f);
    EXPECT_EQ(self->direction, 90.0f);
    self->SetPosition(0, 0);

    // A walk that reaches its goal, and one that stops in front of the wall; the instance stays.
    EXPECT_EQ(Real(Call("mp_linear_path", self, {Num(path), Num(-35), Num(0), Num(10), Num(0)})), 1.0);
    EXPECT_EQ(PathPoints(), (Points{{0, 0}, {-10, 0}, {-20, 0}, {-30, 0}, {-35, 0}}));
    EXPECT_EQ(Real(Call("mp_linear_path_object", self, {Num(path), Num(100), Num(0), Num(5), Num(1)})), 0.0);
    EXPECT_EQ(PathPoints(), (Points{{0, 0}, {5, 0}, {10, 0}}));
    EXPECT_EQ(self->x, 0.0f);
    EXPECT_EQ(self->y, 0.0f);
    EXPECT_EQ(self->direction, 90.0f) << "the walk puts the direction back";
}

TEST_F(MotionPlanning, PotentialStepsTurnByBoundedAngles) {
    // A wall across the way: each step turns at most maxrot from the current direction.
    CInstance* self = Make(0, 0, 0);
    Wall(40, -40, 6);
    bool passed = false;
    for (int i = 0; i < 80 && !passed; ++i) {
        const float before = self->direction;
        passed = Real(Call("mp_potential_step", self, {Num(200), Num(0), Num(4), Num(0)})) != 0.0;
        float turn = std::fabs(self->direction - before);
        if (turn > 180.0f) turn = 360.0f - turn;
        EXPECT_LE(turn, 30.0f + 1e-3f) << "step " << i;
    }
    EXPECT_GT(self->x, 56.0f) << "past the wall";

    // Boxed in: with onspot the instance turns by maxrot, without it nothing changes.
    CInstance* boxed = Make(0, 100, 100);
    for (float dx : {-16.0f, 0.0f, 16.0f}) {
        for (float dy : {-16.0f, 0.0f, 16.0f}) {
            if (dx != 0.0f || dy != 0.0f) Wall(100 + dx, 100 + dy);
        }
    }
    EXPECT_EQ(Real(Call("mp_potential_step", boxed, {Num(300), Num(100), Num(4), Num(0)})), 0.0);
    EXPECT_EQ(boxed->direction, 30.0f);
    Call("mp_potential_settings", nullptr, {Num(30), Num(10), Num(3), Num(0)});
    boxed->SetDirection(0);
    Call("mp_potential_step", boxed, {Num(300), Num(100), Num(4), Num(0)});
    EXPECT_EQ(boxed->direction, 0.0f);
    EXPECT_EQ(boxed->x, 100.0f);

    // A walk that turns on the spot stalls: false after 100 steps without length.
    Call("mp_potential_settings", nullptr, {Num(30), Num(10), Num(3), Num(1)});
    EXPECT_EQ(Real(Call("mp_potential_path", boxed, {Num(path), Num(300), Num(100), Num(4), Num(10), Num(0)})), 0.0);
    EXPECT_EQ(Path_Get(path)->GetPointCount(), 1 + 101);
    EXPECT_EQ(boxed->direction, 0.0f) << "put back";
}

TEST_F(MotionPlanning, PotentialPathsWithinTheirLimits) {
    CInstance* self = Make(0, 0, 100);
    // A free line: exactly the straight distance, within factor 1.
    EXPECT_EQ(Real(Call("mp_potential_path", self, {Num(path), Num(200), Num(100), Num(10), Num(1), Num(0)})), 1.0);
    EXPECT_EQ(Path_Get(path)->GetPointCount(), 21);
    EXPECT_EQ(Path_Get(path)->GetLength(), 200.0f);
    // A detour is longer than factor 1 allows; a generous factor finds it.
    Wall(100, 60, 5);
    EXPECT_EQ(Real(Call("mp_potential_path", self, {Num(path), Num(200), Num(100), Num(4), Num(1), Num(0)})), 0.0);
    EXPECT_GT(Path_Get(path)->GetLength(), 200.0f);
    EXPECT_EQ(Real(Call("mp_potential_path", self, {Num(path), Num(200), Num(100), Num(4), Num(3), Num(0)})), 1.0);
    // However large the factor, the point limit ends a walk.
    MPPotential_SetPathPointLimit(10);
    EXPECT_EQ(Real(Call("mp_potential_path", self, {Num(path), Num(200), Num(100), Num(4), Num(1e9), Num(0)})), 0.0);
    EXPECT_EQ(Path_Get(path)->GetPointCount(), 10);
    // Bad parameters leave the path alone.
    EXPECT_EQ(Real(Call("mp_potential_path", self, {Num(path), Num(200), Num(100), Num(4), Num(0.5), Num(0)})), 0.0);
    EXPECT_EQ(Path_Get(path)->GetPointCount(), 10);
    EXPECT_EQ(self->x, 0.0f);
    EXPECT_EQ(self->y, 100.0f);
}

}  // namespace

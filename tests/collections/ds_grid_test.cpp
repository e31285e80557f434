/*
 * Calls the ds_grid built-ins by name, as a script would, and checks their results, console lines
 * and raised errors. Grids are known by the id that ds_grid_create answers; DsGrid_Find turns an
 * id into the grid where a test needs the cells themselves. With checked accessors, a single cell
 * outside the grid prints a line and a missing id raises an error, while regions and disks are
 * clipped silently. The choice of accessors is a shared setting that holds for later calls until
 * it is changed.
 */
#include <cmath>

#include "core/runtime/script_array.h"
#include "ds_test_support.h"

using DsGridBuiltins = DsFixture;

namespace {
// Fills a grid with distinct numbers: cell (x, y) = 1 + x + 10 * y.
void Number(CDS_Grid* grid) {
    // The numbers are distinct only up to a width of 10: in a wider grid, cell (10, 0) would hold
    // 11 like cell (0, 1).
    for (int32_t y = 0; y < grid->height; ++y)
        for (int32_t x = 0; x < grid->width; ++x) RValue_AssignReal(grid->Cell(x, y), 1 + x + 10 * y);
}
}  // namespace

TEST_F(DsGridBuiltins, NewGridsHoldZerosAndKeepTheirSizeAsGiven) {
    double g = CallReal("ds_grid_create", {Real(3), Real(2)});
    EXPECT_EQ(CallReal("ds_grid_get", {Real(g), Real(2), Real(1)}), 0);
    double empty = CallReal("ds_grid_create", {Real(0), Real(5)});
    double negative = CallReal("ds_grid_create", {Real(-2), Real(3)});
    EXPECT_EQ(CallReal("ds_grid_width", {Real(empty)}), 0);
    // The size is reported as it was given, even when negative, and no cells are allocated for it.
    // Code that walks the cells must therefore cope with a null pointer beside a non-zero height.
    EXPECT_EQ(CallReal("ds_grid_width", {Real(negative)}), -2);
    EXPECT_EQ(CallReal("ds_grid_height", {Real(negative)}), 3);
    EXPECT_EQ(DsGrid_Find(static_cast<int32_t>(negative))->cells, nullptr);
}

TEST_F(DsGridBuiltins, SingleCellsOutsideTheGridPrintTheLineAndChangeNothing) {
    // The expected lines name Grid 0 and Grid 1, so these two must be the first grids made, in
    // this order.
    double g = CallReal("ds_grid_create", {Real(3), Real(2)});
    double empty = CallReal("ds_grid_create", {Real(0), Real(5)});
    struct Case {
        const char* name;
        double id, x, y;
        const char* line;
    } cases[] = {
        {"ds_grid_get", g, 3, 0, "Grid 0, index out of bounds writing [3,0] - size is [3,2]\n"},
        {"ds_grid_set", g, -1, 1, "Grid 0, index out of bounds writing [-1,1] - size is [3,2]\n"},
        {"ds_grid_set_pre", g, 0, 2, "Grid 0, index out of bounds writing [0,2] - size is [3,2]\n"},
        {"ds_grid_set_post", g, 0, 2, "Grid 0, index out of bounds writing [0,2] - size is [3,2]\n"},
        {"ds_grid_add", g, 5, 5, "Grid 0, index out of bounds writing [5,5] - size is [3,2]\n"},
        {"ds_grid_multiply", g, 0, -1, "Grid 0, index out of bounds writing [0,-1] - size is [3,2]\n"},
        {"ds_grid_get", empty, 0, 0, "Grid 1, index out of bounds writing [0,0] - size is [0,5]\n"},
    };
    for (const Case& c : cases) {
        Lines().clear();
        std::vector<RValue> args = {Real(c.id), Real(c.x), Real(c.y)};
        // ds_grid_get takes only the id and the position; the other built-ins in the table also
        // need a value.
        if (std::string(c.name) != "ds_grid_get") args.push_back(Real(7));
        RValue r = Call(c.name, args);
        EXPECT_EQ(RValue_Kind(r), VALUE_UNDEFINED) << c.name;
        ASSERT_EQ(Lines().size(), 1u) << c.name;
        EXPECT_EQ(Lines()[0], c.line);
    }
    // The sum over the whole 3 x 2 grid is still 0, which shows that none of the refused writes of
    // 7 landed in another cell.
    EXPECT_EQ(CallReal("ds_grid_get_sum", {Real(g), Real(0), Real(0), Real(2), Real(1)}), 0);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(DsGridBuiltins, AMissingIdRaisesTheErrorInEveryKindOfBuiltin) {
    double g = CallReal("ds_grid_create", {Real(2), Real(2)});
    // This id was valid once. It is destroyed before use, so the cases cover a freed id besides
    // the ids -1 and 50 that were not handed out here.
    double gone = CallReal("ds_grid_create", {Real(2), Real(2)});
    Call("ds_grid_destroy", {Real(gone)});
    // One or more built-ins stand for each way of looking up a grid: single cells, regions, disks,
    // sorting and text. In ds_grid_copy and ds_grid_set_grid_region the target exists and only the
    // source is missing.
    struct Case {
        const char* name;
        std::vector<RValue> args;
    } cases[] = {
        {"ds_grid_destroy", {Real(gone)}},
        {"ds_grid_destroy", {Real(-1)}},
        {"ds_grid_width", {Real(50)}},
        {"ds_grid_get", {Real(gone), Real(0), Real(0)}},
        {"ds_grid_set", {Real(gone), Real(0), Real(0), Real(1)}},
        {"ds_grid_copy", {Real(g), Real(gone)}},
        {"ds_grid_set_grid_region", {Real(g), Real(gone), Real(0), Real(0), Real(1), Real(1), Real(0), Real(0)}},
        {"ds_grid_get_disk_sum", {Real(gone), Real(1), Real(1), Real(1)}},
        {"ds_grid_value_exists", {Real(gone), Real(0), Real(0), Real(1), Real(1), Real(0)}},
        {"ds_grid_sort", {Real(gone), Real(0), Real(1)}},
        {"ds_grid_write", {Real(gone)}},
    };
    for (Case& c : cases) {
        Errors().clear();
        Call(c.name, c.args);
        // The error handler returns, so the built-in carries on after its report; it must still
        // raise the error once only.
        ASSERT_EQ(Errors().size(), 1u) << c.name;
        EXPECT_EQ(Errors()[0], "Data structure with index does not exist.") << c.name;
    }
}

TEST_F(DsGridBuiltins, RegionsClipInEitherCornerOrder) {
    // The corners are put in order and then clipped to 0..3. From (5, 5) to (-3, -3) that is the
    // whole grid, 16 cells. Column 2 from row -1 to 9 keeps its four rows. A region wholly outside
    // must set nothing, and must not be pulled in to the nearest edge.
    struct Case {
        double x1, y1, x2, y2;
        double expectedSum;  // of the cells set to 1 on a 4 x 4 grid
    } cases[] = {
        {5, 5, -3, -3, 16}, {0, 0, 0, 0, 1}, {3, 0, 0, 3, 16}, {1, 1, 2, 2, 4},
        {2, -1, 2, 9, 4},   {4, 0, 9, 3, 0}, {-5, -5, -1, -1, 0},
    };
    double g = CallReal("ds_grid_create", {Real(4), Real(4)});
    for (const Case& c : cases) {
        // Every cell goes back to 0, so the sum below is the number of cells this case has set to
        // 1.
        Call("ds_grid_clear", {Real(g), Real(0)});
        Call("ds_grid_set_region", {Real(g), Real(c.x1), Real(c.y1), Real(c.x2), Real(c.y2), Real(1)});
        EXPECT_EQ(CallReal("ds_grid_get_sum", {Real(g), Real(0), Real(0), Real(3), Real(3)}), c.expectedSum)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
    EXPECT_TRUE(Lines().empty());
}

TEST_F(DsGridBuiltins, DisksIncludeTheirBoundary) {
    double g = CallReal("ds_grid_create", {Real(3), Real(3)});
    Number(DsGrid_Find(static_cast<int32_t>(g)));  // 1 2 3 / 11 12 13 / 21 22 23
    // With radius 1 around (1, 1) the four neighbours lie exactly on the boundary and count: 2 +
    // 11 + 12 + 13 + 22 = 60, a mean of 12. Radius 1.5 around (0, 0) takes in (1, 1), about 1.414
    // away, but not (2, 0). From (-1, -1) even the nearest cell is too far: sum and mean are 0,
    // and NAN here marks a maximum and minimum that must be undefined.
    struct Case {
        double xm, ym, r;
        double sum, mean, max, min;
    } cases[] = {
        {1, 1, 1, 2 + 11 + 12 + 13 + 22, 12, 22, 2},
        {1, 1, 0, 12, 12, 12, 12},
        {0, 0, 1.5, 1 + 2 + 11 + 12, 6.5, 12, 1},
        {-1, -1, 1, 0, 0, NAN, NAN},
    };
    for (const Case& c : cases) {
        std::vector<RValue> a = {Real(g), Real(c.xm), Real(c.ym), Real(c.r)};
        EXPECT_EQ(CallReal("ds_grid_get_disk_sum", a), c.sum) << c.xm << "," << c.ym << " r " << c.r;
        EXPECT_EQ(CallReal("ds_grid_get_disk_mean", a), c.mean);
        RValue max = Call("ds_grid_get_disk_max", a);
        RValue min = Call("ds_grid_get_disk_min", a);
        // NaN is not equal to itself, so the marker has to be found with isnan.
        if (std::isnan(c.max)) {
            EXPECT_EQ(RValue_Kind(max), VALUE_UNDEFINED);
            EXPECT_EQ(RValue_Kind(min), VALUE_UNDEFINED);
        } else {
            EXPECT_EQ(max.real, c.max);
            EXPECT_EQ(min.real, c.min);
        }
    }
    // The corner (0, 0) is about 1.414 from the centre and keeps its 1, while (1, 0) goes from 2
    // to 102. The searches below rely on this: 113 is the former 13 at (2, 1), and the value 1
    // exists only outside the disk.
    Call("ds_grid_add_disk", {Real(g), Real(1), Real(1), Real(1), Real(100)});
    EXPECT_EQ(CallReal("ds_grid_get", {Real(g), Real(0), Real(0)}), 1);
    EXPECT_EQ(CallReal("ds_grid_get", {Real(g), Real(1), Real(0)}), 102);
    EXPECT_EQ(CallReal("ds_grid_value_disk_x", {Real(g), Real(1), Real(1), Real(1), Real(113)}), 2);
    EXPECT_EQ(CallReal("ds_grid_value_disk_y", {Real(g), Real(1), Real(1), Real(1), Real(113)}), 1);
    EXPECT_EQ(CallReal("ds_grid_value_disk_exists", {Real(g), Real(1), Real(1), Real(1), Real(1)}), 0);
}

TEST_F(DsGridBuiltins, CellOperationsFollowTheKindsOfBothValues) {
    // The cases refer to these strings, so both must live until the loop has ended.
    Text ab("ab"), cd("cd");
    // Adding joins two strings and sums two reals; with mixed kinds the operand replaces the cell,
    // so ab plus 3 is 3 and 1 plus cd is cd. Multiplying changes the cell only when both are
    // reals; otherwise it stays as it was.
    struct Case {
        const char* op;
        RValue before;
        RValue operand;
        const char* text;  // expected text, or null for a real
        double real;
    } cases[] = {
        {"ds_grid_add", ab, cd, "abcd", 0},       {"ds_grid_add", ab, Real(3), nullptr, 3},
        {"ds_grid_add", Real(1.5), Real(2), nullptr, 3.5}, {"ds_grid_add", Real(1), cd, "cd", 0},
        {"ds_grid_multiply", ab, Real(2), "ab", 0},  {"ds_grid_multiply", Real(3), Real(2), nullptr, 6},
        {"ds_grid_multiply", Real(3), cd, nullptr, 3},
    };
    double g = CallReal("ds_grid_create", {Real(1), Real(1)});
    for (const Case& c : cases) {
        Call("ds_grid_set", {Real(g), Real(0), Real(0), c.before});
        Call(c.op, {Real(g), Real(0), Real(0), c.operand});
        RValue cell = Call("ds_grid_get", {Real(g), Real(0), Real(0)});
        if (c.text != nullptr) {
            EXPECT_STREQ(RValue_TextOrEmpty(cell), c.text) << c.op;
        } else {
            EXPECT_EQ(RValue_Kind(cell), VALUE_REAL) << c.op;
            EXPECT_EQ(cell.real, c.real) << c.op;
        }
        // The cell came back as a value of the caller's own and may be a string, so it is released
        // on each pass.
        RValue_Release(cell);
    }
}

TEST_F(DsGridBuiltins, AddJoinsStringsIntoAtMost1023Bytes) {
    std::string long1(800, 'a'), long2(800, 'b');
    Text a(long1.c_str()), b(long2.c_str());
    double g = CallReal("ds_grid_create", {Real(1), Real(1)});
    Call("ds_grid_set", {Real(g), Real(0), Real(0), a});
    Call("ds_grid_add", {Real(g), Real(0), Real(0), b});
    // All 800 bytes of the first string fit, which leaves 1023 - 800 = 223 for the second; the
    // rest is cut without an error.
    EXPECT_EQ(CallText("ds_grid_get", {Real(g), Real(0), Real(0)}), long1 + std::string(223, 'b'));
}

TEST_F(DsGridBuiltins, SetPreAndSetPostAnswerTheNewAndTheOldCell) {
    double g = CallReal("ds_grid_create", {Real(2), Real(2)});
    EXPECT_EQ(CallReal("ds_grid_set_pre", {Real(g), Real(1), Real(1), Real(5)}), 5);
    // Both calls answer 5 for different reasons: set_pre answers the value it has just written,
    // set_post the one it replaces with 6.
    EXPECT_EQ(CallReal("ds_grid_set_post", {Real(g), Real(1), Real(1), Real(6)}), 5);
    EXPECT_EQ(CallReal("ds_grid_get", {Real(g), Real(1), Real(1)}), 6);
}

TEST_F(DsGridBuiltins, SearchesScanColumnsFirst) {
    double g = CallReal("ds_grid_create", {Real(4), Real(3)});
    // The two nines tell the scan orders apart. Going down column 0, then column 1, meets (1, 2)
    // first; going along row 0 would meet (3, 0) first.
    Call("ds_grid_set", {Real(g), Real(3), Real(0), Real(9)});
    Call("ds_grid_set", {Real(g), Real(1), Real(2), Real(9)});
    std::vector<RValue> region = {Real(g), Real(0), Real(0), Real(3), Real(2), Real(9)};
    EXPECT_EQ(CallReal("ds_grid_value_x", region), 1);
    EXPECT_EQ(CallReal("ds_grid_value_y", region), 2);
    EXPECT_EQ(CallReal("ds_grid_value_exists", region), 1);
    region[5] = Real(8);
    // The position searches answer -1 for a value that is not there, which cannot be mistaken for
    // a column.
    EXPECT_EQ(CallReal("ds_grid_value_x", region), -1);
    EXPECT_EQ(CallReal("ds_grid_value_exists", region), 0);
}

TEST_F(DsGridBuiltins, MeanMaxMinAndSumOverRegions) {
    double g = CallReal("ds_grid_create", {Real(2), Real(2)});
    Text s("x"), digits("12");
    Call("ds_grid_set", {Real(g), Real(0), Real(0), s});
    Call("ds_grid_set", {Real(g), Real(1), Real(0), s});
    // Both cells hold text, so there is nothing to average; the mean is 0 and not a division by
    // zero. The maximum of a region without cells is undefined instead.
    EXPECT_EQ(CallReal("ds_grid_get_mean", {Real(g), Real(0), Real(0), Real(1), Real(0)}), 0);
    EXPECT_EQ(RValue_Kind(Call("ds_grid_get_max", {Real(g), Real(5), Real(5), Real(9), Real(9)})), VALUE_UNDEFINED);
    Call("ds_grid_set", {Real(g), Real(0), Real(1), Real(4)});
    // Strings are left out of the count as well as the sum: (4 + 0) / 2 = 2, where dividing by all
    // four cells would give 1.
    EXPECT_EQ(CallReal("ds_grid_get_mean", {Real(g), Real(0), Real(0), Real(1), Real(1)}), 2);

    // A string that starts with digits counts as its number; any other string is a type error.
    Call("ds_grid_set", {Real(g), Real(0), Real(0), digits});
    // Column 0 holds the text 12 and the real 4, hence 16. The sum below also takes in the x at
    // (1, 0), which has no number to offer.
    EXPECT_EQ(CallReal("ds_grid_get_sum", {Real(g), Real(0), Real(0), Real(0), Real(1)}), 16);
    Errors().clear();
    CallReal("ds_grid_get_sum", {Real(g), Real(0), Real(0), Real(1), Real(1)});
    ASSERT_FALSE(Errors().empty());
    EXPECT_EQ(Errors()[0], "ds_grid_get_sum argument 1 incorrect type (string) expecting a Number (QPGR)");
}

TEST_F(DsGridBuiltins, MixedStringsAndNumbersWarnOnlyWhileChecksAreOn) {
    double g = CallReal("ds_grid_create", {Real(2), Real(1)});
    Text s("z");
    Call("ds_grid_set", {Real(g), Real(1), Real(0), s});
    std::vector<RValue> region = {Real(g), Real(0), Real(0), Real(1), Real(0)};
    // Radius 1 around (0, 0) just reaches the string at (1, 0), so the disk sees the same mix as
    // the region.
    std::vector<RValue> disk = {Real(g), Real(0), Real(0), Real(1)};
    struct Case {
        const char* name;
        bool disk;
        const char* line;
    } cases[] = {
        {"ds_grid_get_max", false, "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n"},
        {"ds_grid_get_min", false, "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n"},
        {"ds_grid_get_disk_max", true, "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n"},
        {"ds_grid_get_disk_min", true,
         "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n"},
    };
    for (const Case& c : cases) {
        Lines().clear();
        RValue r = Call(c.name, c.disk ? disk : region);
        // Which of the two values wins is left open; the warning must only not keep the built-in
        // from answering.
        EXPECT_NE(RValue_Kind(r), VALUE_UNDEFINED) << c.name;
        RValue_Release(r);
        ASSERT_EQ(Lines().size(), 1u) << c.name;
        EXPECT_EQ(Lines()[0], c.line);
    }
    // The same region as before, now without checks: the answer is still computed, but the line is
    // not printed.
    DsGrid_SelectAccessors(false);
    Lines().clear();
    RValue r = Call("ds_grid_get_max", region);
    RValue_Release(r);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(DsGridBuiltins, UncheckedAccessorsSkipTheLineAndStayInsideTheGrid) {
    double g = CallReal("ds_grid_create", {Real(2), Real(2)});
    DsGrid_SelectAccessors(false);
    Call("ds_grid_set", {Real(g), Real(1), Real(1), Real(4)});
    EXPECT_EQ(CallReal("ds_grid_get", {Real(g), Real(1), Real(1)}), 4);
    // Column 2 is one past the edge. The write is dropped silently, and the reads below answer
    // undefined for a bad column and for an id that does not exist.
    Call("ds_grid_set", {Real(g), Real(2), Real(0), Real(4)});
    EXPECT_EQ(RValue_Kind(Call("ds_grid_get", {Real(g), Real(-1), Real(0)})), VALUE_UNDEFINED);
    EXPECT_EQ(RValue_Kind(Call("ds_grid_get", {Real(77), Real(0), Real(0)})), VALUE_UNDEFINED);
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(Errors().empty());
    DsGrid_SelectAccessors(true);
    // The same kind of access prints its line again, so the silence above came from the setting
    // and not from the position.
    Call("ds_grid_get", {Real(g), Real(2), Real(0)});
    EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(DsGridBuiltins, GridRegionsPlaceNonNegativeSourceCellsAtThePosition) {
    Text a("a"), b("b"), c("c");
    // Joins the three cells into one text, so that a whole row can be compared at once; every cell
    // must hold a string at that time.
    auto row = [&](double g) {
        std::string s;
        for (int x = 0; x < 3; ++x) s += CallText("ds_grid_get", {Real(g), Real(x), Real(0)});
        return s;
    };
    // Source columns below 0 are skipped without using up a place: from -2 to 0, the a of column 0
    // lands at position 1. Target columns below 0 do use one up: at -1 the a falls outside, b goes
    // to 0 and c to 1. In the first case a copy cell by cell from the left would give aaa instead
    // of aab.
    struct Case {
        double x1, x2, xpos;
        const char* expected;
    } cases[] = {
        {0, 1, 1, "aab"}, {1, 2, 0, "bcc"}, {-2, 0, 1, "aac"}, {0, 2, 0, "abc"}, {0, 2, -1, "bcc"},
    };
    double g = CallReal("ds_grid_create", {Real(3), Real(1)});
    for (const Case& k : cases) {
        // The grid is both source and target, so each case needs its row a, b, c written afresh.
        Call("ds_grid_set", {Real(g), Real(0), Real(0), a});
        Call("ds_grid_set", {Real(g), Real(1), Real(0), b});
        Call("ds_grid_set", {Real(g), Real(2), Real(0), c});
        Call("ds_grid_set_grid_region",
             {Real(g), Real(g), Real(k.x1), Real(0), Real(k.x2), Real(0), Real(k.xpos), Real(0)});
        EXPECT_EQ(row(g), k.expected) << k.x1 << ".." << k.x2 << " at " << k.xpos;
    }
    double other = CallReal("ds_grid_create", {Real(2), Real(2)});
    Number(DsGrid_Find(static_cast<int32_t>(other)));
    // The last case left b, c, c in the row. Row 1 of the other grid holds 11 and 12, which go to
    // columns 1 and 2; column 0 lies outside the target and keeps its b.
    Call("ds_grid_add_grid_region", {Real(g), Real(other), Real(0), Real(1), Real(1), Real(1), Real(1), Real(0)});
    // Add: a string cell takes the number as it stands.
    EXPECT_EQ(CallText("ds_grid_get", {Real(g), Real(0), Real(0)}), "b");
    EXPECT_EQ(CallReal("ds_grid_get", {Real(g), Real(1), Real(0)}), 11);
    EXPECT_EQ(CallReal("ds_grid_get", {Real(g), Real(2), Real(0)}), 12);
}

TEST_F(DsGridBuiltins, AGridRegionOntoItselfWorksFromTheCellsAsTheyWere) {
    Text ab("ab");
    // Columns 0 and 1 placed at 1 show the rule best: each target is 5 + 5 = 10. Adding in place
    // from the left would reach column 2 with column 1 already at 10 and give 15. A cell added
    // onto itself must also double, as a number or as text, so its old value has to survive until
    // the result is stored.
    struct Case {
        const char* builtin;
        RValue value;
        double x2, xpos;  // the region is row 0, columns 0 to x2, placed at xpos
        const char* expected;  // the row as text after the call
    } cases[] = {
        {"ds_grid_add_grid_region", Real(5), 0, 0, "10|5|5"},
        {"ds_grid_multiply_grid_region", Real(5), 0, 0, "25|5|5"},
        {"ds_grid_add_grid_region", ab, 0, 0, "abab|ab|ab"},
        {"ds_grid_add_grid_region", Real(5), 2, 0, "10|10|10"},
        {"ds_grid_add_grid_region", Real(5), 1, 1, "5|10|10"},
        {"ds_grid_set_grid_region", Real(5), 2, 0, "5|5|5"},
    };
    double g = CallReal("ds_grid_create", {Real(3), Real(1)});
    for (const Case& k : cases) {
        for (int x = 0; x < 3; ++x) Call("ds_grid_set", {Real(g), Real(x), Real(0), k.value});
        Call(k.builtin, {Real(g), Real(g), Real(0), Real(0), Real(k.x2), Real(0), Real(k.xpos), Real(0)});
        std::string row;
        for (int x = 0; x < 3; ++x) {
            RValue cell = Call("ds_grid_get", {Real(g), Real(x), Real(0)});
            char number[32];
            // Anything that is not a real is printed as -1. For a string this text is not used;
            // for any other kind it makes the comparison fail.
            std::snprintf(number, sizeof number, "%g", RValue_Kind(cell) == VALUE_REAL ? cell.real : -1);
            row += (x > 0 ? "|" : "") + (RValue_Kind(cell) == VALUE_STRING ? std::string(cell.str->text) : number);
            RValue_Release(cell);
        }
        EXPECT_EQ(row, k.expected) << k.builtin << " 0.." << k.x2 << " at " << k.xpos;
    }
}

TEST_F(DsGridBuiltins, SortMovesWholeRows) {
    double g = CallReal("ds_grid_create", {Real(2), Real(3)});
    const double keys[] = {3, 1, 2};
    for (int y = 0; y < 3; ++y) {
        Call("ds_grid_set", {Real(g), Real(0), Real(y), Real(keys[y])});
        // The second column is ten times the key, so it shows whether the rest of a row travelled
        // with the key.
        Call("ds_grid_set", {Real(g), Real(1), Real(y), Real(keys[y] * 10)});
    }
    auto column = [&](int x) {
        std::vector<double> v;
        for (int y = 0; y < 3; ++y) v.push_back(CallReal("ds_grid_get", {Real(g), Real(x), Real(y)}));
        return v;
    };
    Call("ds_grid_sort", {Real(g), Real(0), Real(1)});
    EXPECT_EQ(column(0), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(column(1), (std::vector<double>{10, 20, 30}));
    // The last argument is the direction: 1 sorts upwards, 0 downwards.
    Call("ds_grid_sort", {Real(g), Real(0), Real(0)});
    EXPECT_EQ(column(0), (std::vector<double>{3, 2, 1}));
    // Column 2 does not exist in a grid two wide, so the order from the previous sort must remain.
    Call("ds_grid_sort", {Real(g), Real(2), Real(1)});
    EXPECT_EQ(column(0), (std::vector<double>{3, 2, 1}));
}

// NaN cells answer "after" both ways round: the rows still come back whole, each once.
TEST_F(DsGridBuiltins, SortWithNaNCellsKeepsEveryRow) {
    // Sixty rows with a NaN in every fourth give the sort many comparisons without a consistent
    // answer. Column 1 keeps each row's original number as its tag.
    constexpr int kRows = 60;
    double g = CallReal("ds_grid_create", {Real(2), Real(kRows)});
    for (int y = 0; y < kRows; ++y) {
        Call("ds_grid_set", {Real(g), Real(0), Real(y), Real(y % 4 == 0 ? NAN : (y * 37) % 11)});
        Call("ds_grid_set", {Real(g), Real(1), Real(y), Real(y)});
    }
    Call("ds_grid_sort", {Real(g), Real(0), Real(1)});
    std::vector<bool> seen(kRows, false);
    for (int y = 0; y < kRows; ++y) {
        int tag = static_cast<int>(CallReal("ds_grid_get", {Real(g), Real(1), Real(y)}));
        // A tag outside the range or met twice means a row was overwritten or repeated. With 60
        // distinct tags in 60 rows, none can be missing. The order itself is not checked, since
        // NaN keys define none.
        ASSERT_TRUE(tag >= 0 && tag < kRows && !seen[tag]) << tag;
        seen[tag] = true;
        double key = CallReal("ds_grid_get", {Real(g), Real(0), Real(y)});
        // The key is worked out again from the tag, which proves that both cells of a row moved
        // together.
        EXPECT_TRUE(tag % 4 == 0 ? std::isnan(key) : key == (tag * 37) % 11) << tag;
    }
}

TEST_F(DsGridBuiltins, ResizeKeepsTheOverlapAndCopyTakesSizeAndCells) {
    double g = CallReal("ds_grid_create", {Real(3), Real(3)});
    Number(DsGrid_Find(static_cast<int32_t>(g)));
    Call("ds_grid_resize", {Real(g), Real(2), Real(4)});
    // Cell (1, 2) held 1 + 1 + 20 = 22 and must still be at that position although the width went
    // from 3 to 2. Row 3 is new and starts at 0.
    EXPECT_EQ(CallReal("ds_grid_get", {Real(g), Real(1), Real(2)}), 22);
    EXPECT_EQ(CallReal("ds_grid_get", {Real(g), Real(0), Real(3)}), 0);
    // The target starts smaller than the source, so the copy has to take over the size before the
    // cells.
    double copy = CallReal("ds_grid_create", {Real(1), Real(1)});
    Call("ds_grid_copy", {Real(copy), Real(g)});
    EXPECT_EQ(CallReal("ds_grid_width", {Real(copy)}), 2);
    EXPECT_EQ(CallReal("ds_grid_height", {Real(copy)}), 4);
    EXPECT_EQ(CallReal("ds_grid_get", {Real(copy), Real(1), Real(1)}), 12);
}

TEST_F(DsGridBuiltins, TextWritesColumnsOfRecordsAndReadsBack) {
    double g = CallReal("ds_grid_create", {Real(2), Real(1)});
    Text ab("ab");
    Call("ds_grid_set", {Real(g), Real(0), Real(0), Real(1)});
    Call("ds_grid_set", {Real(g), Real(1), Real(0), ab});
    std::string text = CallText("ds_grid_write", {Real(g)});
    EXPECT_EQ(text,
              "5B020000" "02000000" "01000000"             // 603, width 2, height 1
              "00000000" "000000000000F03F"              // the real 1
              "01000000" "02000000" "6162");             // the string ab
    // Made larger than the text's 2 x 1, so the sizes below show that reading replaces the old
    // size.
    double other = CallReal("ds_grid_create", {Real(5), Real(5)});
    Text written(text.c_str());
    Call("ds_grid_read", {Real(other), written});
    EXPECT_EQ(CallReal("ds_grid_width", {Real(other)}), 2);
    EXPECT_EQ(CallReal("ds_grid_height", {Real(other)}), 1);
    EXPECT_EQ(CallReal("ds_grid_get", {Real(other), Real(0), Real(0)}), 1);
    EXPECT_EQ(CallText("ds_grid_get", {Real(other), Real(1), Real(0)}), "ab");

    // Another version changes nothing and raises nothing.
    Text old("F7010000" "01000000" "01000000" "00000000" "0000000000000000");
    Call("ds_grid_read", {Real(other), old});
    EXPECT_EQ(CallReal("ds_grid_width", {Real(other)}), 2);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(DsGridBuiltins, DamagedTextsNeverReadOutsideTheBytes) {
    double g = CallReal("ds_grid_create", {Real(1), Real(1)});
    // Numbers are stored low byte first, so FFFFFF7F is 2147483647. Used as width and height,
    // their product does not fit into 32 bits, and no cells follow to back it up. The next two
    // texts claim that length for data inside a record, and the last two simply end too soon.
    const char* texts[] = {
        "5B020000" "FFFFFF7F" "FFFFFF7F",                      // huge size, no records
        "5B020000" "01000000" "01000000" "02000000" "FFFFFF7F",  // an array longer than the text
        "5B020000" "01000000" "01000000" "01000000" "FFFFFF7F",  // a string longer than the text
        "5A020000" "01000000" "01000000" "02000000" "01000000",  // 602 array cut short
        "5B0200",                                                // cut inside the version
    };
    for (const char* t : texts) {
        Text text(t);
        Call("ds_grid_read", {Real(g), text});
        // Writing the grid visits whatever the damaged text has left in its cells, so a broken
        // value would show here and not only in a later test.
        RValue r = Call("ds_grid_write", {Real(g)});
        RValue_Release(r);
    }
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(CallReal("ds_grid_width", {Real(g)}), 1);  // the huge size was ignored

    // A text that ends early reads zeros for the missing records.
    Text shortText("5B020000" "02000000" "01000000" "00000000" "0000000000001440");
    // The text announces two cells but holds one record, the real 5. The size is still taken over,
    // and the second cell reads as 0.
    Call("ds_grid_read", {Real(g), shortText});
    EXPECT_EQ(CallReal("ds_grid_width", {Real(g)}), 2);
    EXPECT_EQ(CallReal("ds_grid_get", {Real(g), Real(0), Real(0)}), 5);
    EXPECT_EQ(CallReal("ds_grid_get", {Real(g), Real(1), Real(0)}), 0);
}

TEST_F(DsGridBuiltins, OlderVersionsAndTheLegacyFlagChooseTheRecordFormat) {
    double g = CallReal("ds_grid_create", {Real(1), Real(1)});
    const std::string one = "000000000000F03F", two = "0000000000000040";
    // The same bytes serve all three versions. Version 602 must turn them into an array of two
    // that begins with a real, while 603 and 601 must give an array of one whose element is itself
    // an array.
    const std::string array = "02000000" "01000000" "02000000" "00000000" + one + "00000000" + two;
    struct Case {
        std::string version;
        int32_t outer;  // expected length of the array read
        bool rows;      // the first element is itself an array
    } cases[] = {{"5B020000", 1, true}, {"5A020000", 2, false}, {"59020000", 1, true}};
    for (const Case& c : cases) {
        Text text((c.version + "01000000" "01000000" + array).c_str());
        Call("ds_grid_read", {Real(g), text});
        // Looked up after the read, so the test holds no pointer to the grid from before its
        // contents were replaced.
        CDS_Grid* grid = DsGrid_Find(static_cast<int32_t>(g));
        // The kind, and then the length, are asserted before the array is used, as reading it from
        // another kind of value would be undefined behaviour.
        ASSERT_EQ(RValue_Kind(grid->Cell(0, 0)), VALUE_ARRAY) << c.version;
        RefDynamicArrayOfRValue* a = grid->Cell(0, 0).array;
        ASSERT_EQ(a->Length(), c.outer) << c.version;
        EXPECT_EQ(RValue_Kind(*a->ElementAt(0)), c.rows ? VALUE_ARRAY : VALUE_REAL) << c.version;
    }
    // With the legacy flag every record is kind, real and text.
    double legacy = CallReal("ds_grid_create", {Real(2), Real(1)});
    // Each record carries both fields whatever its kind: the string's record still has eight bytes
    // of real to step over before its text, and the real's record has a three-byte text that is
    // read and not used.
    Text text(("5B020000" "02000000" "01000000"
               "01000000" "0000000000000000" "02000000" "6869"  // kind string: the text
               "00000000" + two + "03000000" "78797A")           // kind real: the real
                  .c_str());
    // The third argument turns the legacy format on, although the version in the text is 603.
    Call("ds_grid_read", {Real(legacy), text, Real(1)});
    EXPECT_EQ(CallText("ds_grid_get", {Real(legacy), Real(0), Real(0)}), "hi");
    EXPECT_EQ(CallReal("ds_grid_get", {Real(legacy), Real(1), Real(0)}), 2);
}

/*
 * Checks the id pools behind the data structures, mostly through grids, and then the loading of
 * CSV files into grids. The pool tests call the script builtins by name and compare the ids they
 * return with the shared grid pool's slot count, capacity and pointers. The first test expects ids
 * from 0, so it needs a pool with no live grid at its start. The CSV tests write real files below
 * a save directory, load them by bare name and read the cells back through the builtins or the
 * grid itself.
 */
#include "ds_test_support.h"

#include "collections/async_load.h"
#include "files/csv_grid.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_array.h"

using DsPools = DsFixture;

TEST_F(DsPools, IdsAreReusedLowestFirstAndTheSlotCountNeverShrinks) {
    EXPECT_EQ(CallReal("ds_grid_create", {Real(1), Real(1)}), 0);
    EXPECT_EQ(CallReal("ds_grid_create", {Real(1), Real(1)}), 1);
    EXPECT_EQ(CallReal("ds_grid_create", {Real(1), Real(1)}), 2);
    Call("ds_grid_destroy", {Real(0)});
    EXPECT_EQ(CallReal("ds_grid_create", {Real(1), Real(1)}), 0);
    // Id 0 has just been filled again and 1 and 2 are still live, so the next id is 3.
    EXPECT_EQ(CallReal("ds_grid_create", {Real(1), Real(1)}), 3);

    DestroyAllGrids();
    // The 7 is a seed that must be overwritten: with no grid left the highest index is -1, while
    // the slot count still covers ids 0 to 3.
    int32_t maxIndex = 7, slotCount = 0;
    EXPECT_EQ(DsGrid_CountUsed(&maxIndex, &slotCount), 0);
    EXPECT_EQ(maxIndex, -1);
    EXPECT_GE(slotCount, 4);
    EXPECT_GE(DsGrid_Pool().capacity, 16);
}

TEST_F(DsPools, PoolGrowsSixteenSlotsAtATime) {
    DsPool<CDS_Grid> pool;
    for (int i = 0; i < 17; ++i) {
        int32_t id = pool.Reserve();
        EXPECT_EQ(id, i);
        // The marker is only compared with null and never dereferenced, so no grid has to be built
        // to occupy a slot.
        pool.slots[id] = reinterpret_cast<CDS_Grid*>(&pool);  // any non-null marker
    }
    EXPECT_EQ(pool.capacity, 32);
    // The seventeenth id, 16, needed a second block of sixteen; the slots added by growth must
    // start out null to count as free.
    EXPECT_EQ(pool.slots[17], nullptr);
    // The lowest free id first, whatever order the slots were emptied in.
    pool.Free(9);
    pool.Free(5);
    EXPECT_EQ(pool.Reserve(), 5);
    EXPECT_EQ(pool.Reserve(), 5) << "a reserved slot stays free until it is filled";
    pool.slots[5] = reinterpret_cast<CDS_Grid*>(&pool);
    EXPECT_EQ(pool.Reserve(), 9);
    pool.slots[9] = reinterpret_cast<CDS_Grid*>(&pool);
    // With 5 and 9 filled again, ids 0 to 16 are all taken, so the search moves on to 17.
    EXPECT_EQ(pool.Reserve(), 17);
    QP_FREE(pool.slots);
}

TEST_F(DsPools, ExistsAnswersPerKindAndNeverRaises) {
    double id = CallReal("ds_grid_create", {Real(2), Real(2)});
    struct Case {
        double id;
        double kind;
        double expected;
    } cases[] = {
        {id, DS_KIND_GRID, 1}, {id, DS_KIND_MAP, 0}, {id, DS_KIND_LIST, 0}, {id, 7, 0},
        {id, 0, 0},            {-1, DS_KIND_GRID, 0}, {99, DS_KIND_GRID, 0},
    };
    // An unknown kind, a negative id, an id past the slots and a live id asked under another kind
    // all answer 0 without adding to the error list checked below.
    for (const Case& c : cases)
        EXPECT_EQ(CallReal("ds_exists", {Real(c.id), Real(c.kind)}), c.expected) << c.id << " kind " << c.kind;
    Call("ds_grid_destroy", {Real(id)});
    EXPECT_EQ(CallReal("ds_exists", {Real(id), Real(DS_KIND_GRID)}), 0);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(DsPools, PrecisionTakesTheAbsoluteValueAndDecidesEquality) {
    Call("ds_set_precision", {Real(-0.5)});
    EXPECT_EQ(DsPrecision_Get(), 0.5);
    double g = CallReal("ds_grid_create", {Real(3), Real(1)});
    Call("ds_grid_set", {Real(g), Real(2), Real(0), Real(1.4)});
    // The search for 1 passes two cells holding 0, which are 1 away, and stops at x = 2, where 1.4
    // is 0.4 away and within 0.5.
    EXPECT_EQ(CallReal("ds_grid_value_x", {Real(g), Real(0), Real(0), Real(2), Real(0), Real(1)}), 2);
    DsPrecision_Set(1e-08);
    EXPECT_EQ(CallReal("ds_grid_value_x", {Real(g), Real(0), Real(0), Real(2), Real(0), Real(1)}), -1);
}

TEST_F(DsPools, FreeAllDestroysEveryGridAndClearsAsyncLoad) {
    CallReal("ds_grid_create", {Real(2), Real(2)});
    CallReal("ds_grid_create", {Real(2), Real(2)});
    // No map 4 is made here; the number only has to differ from the -1 expected after the free.
    AsyncEvent_SetCurrentMap(4);
    int32_t before = DsGrid_Pool().slotCount;
    DataStructures_FreeAll();
    int32_t maxIndex = 0;
    EXPECT_EQ(DsGrid_CountUsed(&maxIndex, nullptr), 0);
    EXPECT_EQ(DsGrid_Pool().slotCount, before);
    EXPECT_EQ(AsyncEvent_CurrentMap(), -1);
}

TEST_F(DsPools, StoringAnArrayGivesTheGridARootedProxyThatDestroyDetaches) {
    double g = CallReal("ds_grid_create", {Real(2), Real(1)});
    CDS_Grid* grid = DsGrid_Find(static_cast<int32_t>(g));
    Call("ds_grid_set", {Real(g), Real(0), Real(0), Real(3)});
    EXPECT_EQ(grid->proxy, nullptr);
    RValue array;
    array.array = Array_New();
    array.flags = 0;
    array.kind = VALUE_ARRAY;
    Call("ds_grid_set", {Real(g), Real(1), Real(0), array});
    RValue_Release(array);
    ASSERT_NE(grid->proxy, nullptr);
    // Keep the pointer now: the proxy outlives the grid, and grid must not be read after the
    // destroy.
    DS_GCProxy* proxy = grid->proxy;
    EXPECT_EQ(proxy->ownerKind, DS_KIND_GRID);
    EXPECT_EQ(proxy->objectKind, OBJECT_KIND_CONTAINER);
    EXPECT_EQ(proxy->container, grid);
    EXPECT_EQ(RValue_Kind(grid->Cell(1, 0)), VALUE_ARRAY);
    Call("ds_grid_destroy", {Real(g)});
    EXPECT_EQ(proxy->ownerKind, DS_PROXY_DETACHED);
    proxy->Free(false);  // what the collector would do with the unrooted proxy
}

// ---------------------------------------------------------------- CSV files into grids

#include <filesystem>
#include <fstream>

#include "files/load_save.h"

// Gives each test its own save directory, removed with everything in it afterwards.
class CsvLoad : public DsFixture {
protected:
    void SetUp() override {
        DsFixture::SetUp();
        LoadSave_SetGameName("csv-grid-test");
        m_save = Win32_GetSaveDirectory();
        ASSERT_FALSE(m_save.empty());
        std::filesystem::create_directories(m_save);
    }
    void TearDown() override {
        std::filesystem::remove_all(m_save);
        LoadSave_ResetRoots();
        DsFixture::TearDown();
    }
    void Write(const char* name, const std::string& bytes) {
        // A failed ASSERT returns from this helper only, so the calling test still runs on to its
        // load.
        ASSERT_TRUE(LoadSave_WriteSaveFile(name, bytes.data(), bytes.size()));
    }
    std::string m_save;
};

TEST_F(CsvLoad, QuotedFieldWithACommaAfterAnEmptyLine) {
    Write("levels.csv", "name,score\r\n\r\nbob,\"12,5\"\n");
    int32_t id = Csv_LoadToGrid("levels.csv");
    ASSERT_GE(id, 0);
    EXPECT_EQ(CallReal("ds_grid_width", {Real(id)}), 2);
    // The blank line makes no row and the final newline adds none, leaving two rows from mixed
    // CRLF and LF endings.
    EXPECT_EQ(CallReal("ds_grid_height", {Real(id)}), 2);
    EXPECT_EQ(CallText("ds_grid_get", {Real(id), Real(0), Real(0)}), "name");
    EXPECT_EQ(CallText("ds_grid_get", {Real(id), Real(1), Real(0)}), "score");
    EXPECT_EQ(CallText("ds_grid_get", {Real(id), Real(0), Real(1)}), "bob");
    EXPECT_EQ(CallText("ds_grid_get", {Real(id), Real(1), Real(1)}), "12,5");
}

TEST_F(CsvLoad, ShortRowsKeepZerosAndLongRowsAreCut) {
    Write("rows.csv", "a,b,c\nd\ne,f,g,h\n");
    int32_t id = Csv_LoadToGrid("rows.csv");
    ASSERT_GE(id, 0);
    CDS_Grid* grid = DsGrid_Find(id);
    // The width is that of the first row, 3: "d" leaves two cells at real 0 rather than empty
    // text, and "h" is dropped from the last row.
    EXPECT_EQ(grid->width, 3);
    EXPECT_EQ(grid->height, 3);
    EXPECT_EQ(RValue_Kind(grid->Cell(1, 1)), VALUE_REAL);
    EXPECT_EQ(grid->Cell(1, 1).real, 0);
    EXPECT_STREQ(RValue_TextOrEmpty(grid->Cell(2, 2)), "g");
}

TEST_F(CsvLoad, MissingOrEmptyFilesGiveMinusOneAndNoGrid) {
    Write("empty.csv", "");
    // The explicit length of 4 keeps the leading zero byte and the text after it; without it the
    // string would end at once and repeat the empty case.
    Write("zero.csv", std::string("\0a,b", 4));
    for (const char* name : {"empty.csv", "zero.csv", "absent.csv"}) EXPECT_EQ(Csv_LoadToGrid(name), -1) << name;
    EXPECT_EQ(DsGrid_CountUsed(nullptr, nullptr), 0);
}

TEST_F(CsvLoad, TheGameDirectoryIsReadWhenTheSaveAreaLacksTheFile) {
    std::string gameDir = m_save + "game-dir/";
    std::filesystem::create_directories(gameDir);
    std::ofstream(gameDir + "data.win") << "FORM";
    // Each temporary stream closes at the end of its statement, so the bytes are on disk before
    // the load.
    std::ofstream(gameDir + "table.csv") << "x,y\n";
    LoadSave_SetGameFile(gameDir + "data.win");
    int32_t id = Csv_LoadToGrid("table.csv");
    LoadSave_SetGameFile("");
    ASSERT_GE(id, 0);
    EXPECT_EQ(CallText("ds_grid_get", {Real(id), Real(1), Real(0)}), "y");
    // A file of the same name in the save area now hides the one in the game directory.
    Write("table.csv", "saved\n");
    LoadSave_SetGameFile(gameDir + "data.win");
    id = Csv_LoadToGrid("table.csv");
    LoadSave_SetGameFile("");
    EXPECT_EQ(CallText("ds_grid_get", {Real(id), Real(0), Real(0)}), "saved");
}

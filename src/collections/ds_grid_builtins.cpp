// Script built-ins of the data-structure group: precision, ds_exists and the 40 grid built-ins.
#include <cstdint>

#include "collections/ds_grid.h"
#include "collections/ds_pools.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/script_string.h"

namespace {

// The grid at an id, or the missing-container error and null.
CDS_Grid* GridOrRaise(int32_t id) {
    // Callers take null to mean the error has already been raised, so they simply return. The
    // built-ins that hand back a value then leave result as it was.
    CDS_Grid* grid = DsGrid_Find(id);
    if (grid == nullptr) Ds_RaiseMissing();
    return grid;
}

// Reads the grid id and cell of a checked single-cell built-in (id, x, y, in that order) and
// returns the grid when the cell lies inside it; otherwise raises the missing-container or
// out-of-bounds error and returns null.
CDS_Grid* CheckedCellArgs(RValue* args, int32_t& x, int32_t& y) {
    // All three arguments are converted before the grid is looked up, so x and y are filled in
    // even when null is returned.
    int32_t id = Arg_GetInt32(args, 0);
    x = Arg_GetInt32(args, 1);
    y = Arg_GetInt32(args, 2);
    CDS_Grid* grid = GridOrRaise(id);
    if (grid == nullptr) return nullptr;
    // Passing this test is what makes a later Cell(x, y) valid, because Cell does no bounds check.
    // In a 4 x 3 grid, (3, 2) passes and maps to element 3 + 2 * 4 = 11. (4, 0) is refused
    // although element 4 lies in the block, since that element is really cell (0, 1).
    if (!grid->Inside(x, y)) {
        DsGrid_ReportOutOfBounds(id, x, y, *grid);
        return nullptr;
    }
    return grid;
}

// ---------------------------------------------------------------- shared built-ins

void F_DsSetPrecision(RValue&, CInstance*, CInstance*, int, RValue* args) { DsPrecision_Set(Arg_GetReal(args, 0)); }

// Tests whether an id is live in the pool of one kind. A missing id is an ordinary answer of 0
// here, not an error.
void F_DsExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    int32_t kind = Arg_GetInt32(args, 1);
    bool exists = false;
    {
        // The lock covers only the pool lookup and is released at the closing brace, before the
        // result is written. The answer therefore describes that moment, and no container pointer
        // leaves the block.
        DsMutexLock lock;
        // The kind is part of the question, because the same number can be looked up in each of
        // the pools. A kind without a case leaves exists false and so gives 0.
        switch (kind) {
            case DS_KIND_MAP: exists = DsMap_Pool().Get(id) != nullptr; break;
            case DS_KIND_LIST: exists = DsList_Pool().Get(id) != nullptr; break;
            case DS_KIND_STACK: exists = DsStack_Pool().Get(id) != nullptr; break;
            case DS_KIND_QUEUE: exists = DsQueue_Pool().Get(id) != nullptr; break;
            case DS_KIND_GRID: exists = DsGrid_Pool().Get(id) != nullptr; break;
            case DS_KIND_PRIORITY: exists = DsPriority_Pool().Get(id) != nullptr; break;
            default: break;
        }
    }
    RValue_AssignReal(result, exists ? 1.0 : 0.0);
}

// ---------------------------------------------------------------- whole grids

void F_DsGridCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t w = Arg_GetInt32(args, 0);
    int32_t h = Arg_GetInt32(args, 1);
    RValue_AssignReal(result, DsGrid_Create(w, h));
}

// A second destroy of the same id raises the missing-container error, because the first one
// emptied the slot, unless the id has been given to a new grid in between.
void F_DsGridDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!DsGrid_Destroy(Arg_GetInt32(args, 0))) Ds_RaiseMissing();
}

void F_DsGridCopy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    int32_t sourceId = Arg_GetInt32(args, 1);
    CDS_Grid* grid = GridOrRaise(id);
    if (grid == nullptr) return;
    // The destination is resolved first, so when both ids are bad only the destination is
    // reported. Nothing is copied unless both grids exist. Equal ids are not filtered out:
    // CopyFrom then receives the grid itself as its source.
    CDS_Grid* source = GridOrRaise(sourceId);
    if (source == nullptr) return;
    grid->CopyFrom(*source);
}

void F_DsGridResize(RValue&, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    int32_t w = Arg_GetInt32(args, 1);
    int32_t h = Arg_GetInt32(args, 2);
    // The new size goes to Resize as given, with no range check at this level.
    if (CDS_Grid* grid = GridOrRaise(id)) grid->Resize(w, h);
}

void F_DsGridWidth(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Grid* grid = GridOrRaise(Arg_GetInt32(args, 0))) RValue_AssignReal(result, grid->width);
}

void F_DsGridHeight(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Grid* grid = GridOrRaise(Arg_GetInt32(args, 0))) RValue_AssignReal(result, grid->height);
}

void F_DsGridClear(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The fill value is passed on unconverted, so it keeps whatever script type it has.
    if (CDS_Grid* grid = GridOrRaise(Arg_GetInt32(args, 0))) grid->Clear(args[1]);
}

// ---------------------------------------------------------------- single cells

void DsGrid_SetChecked(RValue&, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    int32_t x = Arg_GetInt32(args, 1);
    int32_t y = Arg_GetInt32(args, 2);
    // CheckedCellArgs is not needed here, because ApplyCell does its own bounds check. It takes
    // the id as well so that its out-of-bounds line can name the grid.
    if (CDS_Grid* grid = GridOrRaise(id)) grid->ApplyCell(id, DS_GRID_SET, x, y, args[3]);
}

void DsGrid_GetChecked(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t x = 0;
    int32_t y = 0;
    CDS_Grid* grid = CheckedCellArgs(args, x, y);
    // The error has been raised by now, and result is left untouched.
    if (grid == nullptr) return;
    RValue_Assign(result, grid->Cell(x, y));
}

// Without validation: only a grid that exists and a cell inside it are served; anything else is
// left alone silently (never read or written outside the grid).
void DsGrid_SetUnchecked(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* grid = DsGrid_Find(RValue_GetInt32(args[0]));
    int32_t x = RValue_GetInt32(args[1]);
    int32_t y = RValue_GetInt32(args[2]);
    // Writing goes through Store and not straight into the cell, because Store creates the proxy
    // first when the value needs one. Inside must stay in front of Cell, which would otherwise
    // index outside the block.
    if (grid != nullptr && grid->Inside(x, y)) grid->Store(grid->Cell(x, y), args[3]);
}

void DsGrid_GetUnchecked(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* grid = DsGrid_Find(RValue_GetInt32(args[0]));
    int32_t x = RValue_GetInt32(args[1]);
    int32_t y = RValue_GetInt32(args[2]);
    if (grid != nullptr && grid->Inside(x, y)) RValue_Assign(result, grid->Cell(x, y));
}

// Stores the value and returns the new one. With 5 in the cell and 6 passed in, this gives 6,
// while F_DsGridSetPost gives 5; both leave 6 in the cell.
void F_DsGridSetPre(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t x = 0;
    int32_t y = 0;
    CDS_Grid* grid = CheckedCellArgs(args, x, y);
    if (grid == nullptr) return;
    grid->Store(grid->Cell(x, y), args[3]);
    RValue_Assign(result, args[3]);
}

void F_DsGridSetPost(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t x = 0;
    int32_t y = 0;
    CDS_Grid* grid = CheckedCellArgs(args, x, y);
    if (grid == nullptr) return;
    // The old value has to reach result before Store overwrites the cell. Swapping these two lines
    // would return the new value, as F_DsGridSetPre does.
    RValue_Assign(result, grid->Cell(x, y));
    grid->Store(grid->Cell(x, y), args[3]);
}

// Op is fixed when the built-in is registered, so one body serves both add and multiply. Plain set
// has its own pair of natives because it can be switched between checked and unchecked.
template <int32_t Op>
void F_DsGridCellOp(RValue&, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    int32_t x = Arg_GetInt32(args, 1);
    int32_t y = Arg_GetInt32(args, 2);
    if (CDS_Grid* grid = GridOrRaise(id)) grid->ApplyCell(id, Op, x, y, args[3]);
}

// ---------------------------------------------------------------- regions, disks, grid regions

struct Region {
    // Corners exactly as the script gave them, neither sorted nor clipped at this point.
    int32_t x1, y1, x2, y2;
};
Region RegionArgs(RValue* args) {
    // Braces guarantee left-to-right evaluation, so arguments 1 to 4 are converted in order. An
    // ordinary function call would not promise that, and the first bad argument reported could
    // then vary.
    return Region{Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4)};
}
struct Disk {
    // The centre and radius stay real, so a disk may be centred between cells and have a
    // fractional radius.
    double xm, ym, r;
};
Disk DiskArgs(RValue* args) { return Disk{Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3)}; }

// The operand is args[5], after the id and four corners. It is handed over unconverted.
template <int32_t Op>
void F_DsGridRegionOp(RValue&, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    Region g = RegionArgs(args);
    if (CDS_Grid* grid = GridOrRaise(id)) grid->ApplyRegion(Op, g.x1, g.y1, g.x2, g.y2, args[5]);
}

// A disk takes three numbers where a region takes four, so the operand moves up to args[4].
template <int32_t Op>
void F_DsGridDiskOp(RValue&, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    Disk d = DiskArgs(args);
    if (CDS_Grid* grid = GridOrRaise(id)) grid->ApplyDisk(Op, d.xm, d.ym, d.r, args[4]);
}

// Combines cells of a source grid into this one. The source id in argument 1 shifts the corners to
// arguments 2 to 5, which is why RegionArgs, reading 1 to 4, cannot be used.
template <int32_t Op>
void F_DsGridGridRegionOp(RValue&, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    int32_t sourceId = Arg_GetInt32(args, 1);
    int32_t x1 = Arg_GetInt32(args, 2);
    int32_t y1 = Arg_GetInt32(args, 3);
    int32_t x2 = Arg_GetInt32(args, 4);
    int32_t y2 = Arg_GetInt32(args, 5);
    int32_t xpos = Arg_GetInt32(args, 6);
    int32_t ypos = Arg_GetInt32(args, 7);
    // Both grids are resolved before any cell changes, so a missing source leaves the destination
    // as it was. The two ids may name the same grid.
    CDS_Grid* grid = GridOrRaise(id);
    if (grid == nullptr) return;
    CDS_Grid* source = GridOrRaise(sourceId);
    if (source == nullptr) return;
    grid->ApplyGridRegion(*source, Op, x1, y1, x2, y2, xpos, ypos);
}

void F_DsGridGetSum(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    Region g = RegionArgs(args);
    if (CDS_Grid* grid = GridOrRaise(id)) RValue_AssignReal(result, grid->RegionSum(g.x1, g.y1, g.x2, g.y2));
}
void F_DsGridGetMax(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    Region g = RegionArgs(args);
    // RegionMax writes into result directly instead of returning a double, because the winning
    // cell is copied whole and need not be a real.
    if (CDS_Grid* grid = GridOrRaise(id)) grid->RegionMax(result, g.x1, g.y1, g.x2, g.y2);
}
void F_DsGridGetMin(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    Region g = RegionArgs(args);
    if (CDS_Grid* grid = GridOrRaise(id)) grid->RegionMin(result, g.x1, g.y1, g.x2, g.y2);
}
void F_DsGridGetMean(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    Region g = RegionArgs(args);
    if (CDS_Grid* grid = GridOrRaise(id)) RValue_AssignReal(result, grid->RegionMean(g.x1, g.y1, g.x2, g.y2));
}
void F_DsGridGetDiskSum(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    Disk d = DiskArgs(args);
    // This total can differ from ds_grid_get_sum over the same cells: DiskSum skips cells that are
    // not real, while RegionSum puts each one through Arg_GetReal.
    if (CDS_Grid* grid = GridOrRaise(id)) RValue_AssignReal(result, grid->DiskSum(d.xm, d.ym, d.r));
}
void F_DsGridGetDiskMax(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    Disk d = DiskArgs(args);
    if (CDS_Grid* grid = GridOrRaise(id)) grid->DiskMax(result, d.xm, d.ym, d.r);
}
void F_DsGridGetDiskMin(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    Disk d = DiskArgs(args);
    if (CDS_Grid* grid = GridOrRaise(id)) grid->DiskMin(result, d.xm, d.ym, d.r);
}
void F_DsGridGetDiskMean(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    Disk d = DiskArgs(args);
    if (CDS_Grid* grid = GridOrRaise(id)) RValue_AssignReal(result, grid->DiskMean(d.xm, d.ym, d.r));
}

// The value searches: which answer each gives is the grid routine it names.
using RegionSearch = double (CDS_Grid::*)(int32_t, int32_t, int32_t, int32_t, const RValue&) const;
using DiskSearch = double (CDS_Grid::*)(double, double, double, const RValue&) const;

// Search is a compile-time pointer to a const member of CDS_Grid, so each registered search gets
// its own native from this one body. Another search needs only a method of the same signature and
// a registration line.
template <RegionSearch Search>
void F_DsGridValueRegion(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    Region g = RegionArgs(args);
    CDS_Grid* grid = GridOrRaise(id);
    if (grid == nullptr) return;
    // The parentheses around grid->*Search are required, since a call binds tighter than the ->*
    // operator.
    RValue_AssignReal(result, (grid->*Search)(g.x1, g.y1, g.x2, g.y2, args[5]));
}

// Disk counterpart of F_DsGridValueRegion, with the sought value in args[4].
template <DiskSearch Search>
void F_DsGridValueDisk(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    Disk d = DiskArgs(args);
    CDS_Grid* grid = GridOrRaise(id);
    if (grid == nullptr) return;
    RValue_AssignReal(result, (grid->*Search)(d.xm, d.ym, d.r, args[4]));
}

// ---------------------------------------------------------------- shuffle, text, sort

void F_DsGridShuffle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Grid* grid = GridOrRaise(Arg_GetInt32(args, 0))) grid->Shuffle();
}

void F_DsGridWrite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The string from WriteToText is a temporary that lives until the end of this statement.
    // Keeping its c_str() in a variable for a later statement would leave a dangling pointer.
    if (CDS_Grid* grid = GridOrRaise(Arg_GetInt32(args, 0))) RValue_AssignText(result, grid->WriteToText().c_str());
}

void F_DsGridRead(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    const char* text = Arg_GetString(args, 1);
    // The count is tested first, so args[2] is read only when a third argument was passed.
    bool legacy = argc == 3 && Arg_GetInt32(args, 2) > 0;
    if (CDS_Grid* grid = GridOrRaise(id)) grid->ReadFromText(text, legacy);
}

void F_DsGridSort(RValue&, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    int32_t column = Arg_GetInt32(args, 1);
    bool ascending = Arg_GetBool(args, 2);
    // The comparison of two rows is multiplied by this direction, so -1 turns a result of 1 into
    // -1 and reverses the order.
    if (CDS_Grid* grid = GridOrRaise(id)) grid->SortByColumn(column, ascending ? 1 : -1);
}

// Current accessor mode, checked by default. It is kept so that registration and
// DsGrid_SelectAccessors agree whichever of them runs first.
bool g_errorChecks = true;

}  // namespace

// Kept here so that the accessor natives stay private to this file.
void DsGrid_SelectAccessors(bool checked) {
    // Only ds_grid_set and ds_grid_get change with the mode; the other grid built-ins keep their
    // checks. The flag is stored as well as acted on, so that a later registration picks the same
    // pair.
    g_errorChecks = checked;
    Function_Replace("ds_grid_set", checked ? DsGrid_SetChecked : DsGrid_SetUnchecked);
    Function_Replace("ds_grid_get", checked ? DsGrid_GetChecked : DsGrid_GetUnchecked);
}

// Reports the last mode selected, or true if none has been.
bool DsGrid_ErrorChecksOn() { return g_errorChecks; }

void DsGrid_RegisterFunctions() {
    Builtin_Register("ds_grid_create", F_DsGridCreate, 2, 0);
    Builtin_Register("ds_grid_destroy", F_DsGridDestroy, 1, 0);
    Builtin_Register("ds_grid_copy", F_DsGridCopy, 2, 0);
    Builtin_Register("ds_grid_resize", F_DsGridResize, 3, 0);
    Builtin_Register("ds_grid_width", F_DsGridWidth, 1, 0);
    Builtin_Register("ds_grid_height", F_DsGridHeight, 1, 0);
    Builtin_Register("ds_grid_clear", F_DsGridClear, 2, 0);
    // The flag is consulted here and for ds_grid_get below, so a mode chosen before registration
    // is not lost. Hard-coding the checked natives would undo it.
    Builtin_Register("ds_grid_set", g_errorChecks ? DsGrid_SetChecked : DsGrid_SetUnchecked, 4, 0);
    Builtin_Register("ds_grid_set_pre", F_DsGridSetPre, 4, 0);
    Builtin_Register("ds_grid_set_post", F_DsGridSetPost, 4, 0);
    Builtin_Register("ds_grid_add", F_DsGridCellOp<DS_GRID_ADD>, 4, 0);
    Builtin_Register("ds_grid_multiply", F_DsGridCellOp<DS_GRID_MULTIPLY>, 4, 0);
    // Six arguments: id, four corners and operand. The disk forms take five, with three numbers in
    // place of the corners. The grid-region forms take eight: two ids, four corners and a position
    // pair, with no operand.
    Builtin_Register("ds_grid_set_region", F_DsGridRegionOp<DS_GRID_SET>, 6, 0);
    Builtin_Register("ds_grid_add_region", F_DsGridRegionOp<DS_GRID_ADD>, 6, 0);
    Builtin_Register("ds_grid_multiply_region", F_DsGridRegionOp<DS_GRID_MULTIPLY>, 6, 0);
    Builtin_Register("ds_grid_set_disk", F_DsGridDiskOp<DS_GRID_SET>, 5, 0);
    Builtin_Register("ds_grid_add_disk", F_DsGridDiskOp<DS_GRID_ADD>, 5, 0);
    Builtin_Register("ds_grid_multiply_disk", F_DsGridDiskOp<DS_GRID_MULTIPLY>, 5, 0);
    Builtin_Register("ds_grid_set_grid_region", F_DsGridGridRegionOp<DS_GRID_SET>, 8, 0);
    Builtin_Register("ds_grid_add_grid_region", F_DsGridGridRegionOp<DS_GRID_ADD>, 8, 0);
    Builtin_Register("ds_grid_multiply_grid_region", F_DsGridGridRegionOp<DS_GRID_MULTIPLY>, 8, 0);
    Builtin_Register("ds_grid_get", g_errorChecks ? DsGrid_GetChecked : DsGrid_GetUnchecked, 3, 0);
    Builtin_Register("ds_grid_get_sum", F_DsGridGetSum, 5, 0);
    Builtin_Register("ds_grid_get_max", F_DsGridGetMax, 5, 0);
    Builtin_Register("ds_grid_get_min", F_DsGridGetMin, 5, 0);
    Builtin_Register("ds_grid_get_mean", F_DsGridGetMean, 5, 0);
    Builtin_Register("ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4, 0);
    Builtin_Register("ds_grid_get_disk_max", F_DsGridGetDiskMax, 4, 0);
    Builtin_Register("ds_grid_get_disk_min", F_DsGridGetDiskMin, 4, 0);
    Builtin_Register("ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4, 0);
    // The exists, x and y searches share one argument layout and differ only in the method given
    // as the template argument.
    Builtin_Register("ds_grid_value_exists", F_DsGridValueRegion<&CDS_Grid::RegionValueExists>, 6, 0);
    Builtin_Register("ds_grid_value_x", F_DsGridValueRegion<&CDS_Grid::RegionValueX>, 6, 0);
    Builtin_Register("ds_grid_value_y", F_DsGridValueRegion<&CDS_Grid::RegionValueY>, 6, 0);
    Builtin_Register("ds_grid_value_disk_exists", F_DsGridValueDisk<&CDS_Grid::DiskValueExists>, 5, 0);
    Builtin_Register("ds_grid_value_disk_x", F_DsGridValueDisk<&CDS_Grid::DiskValueX>, 5, 0);
    Builtin_Register("ds_grid_value_disk_y", F_DsGridValueDisk<&CDS_Grid::DiskValueY>, 5, 0);
    Builtin_Register("ds_grid_shuffle", F_DsGridShuffle, 1, 0);
    Builtin_Register("ds_grid_write", F_DsGridWrite, 1, 0);
    Builtin_Register("ds_grid_read", F_DsGridRead, 2, 0);
    Builtin_Register("ds_grid_sort", F_DsGridSort, 3, 0);
}

// Registers the two built-ins that belong to no single container, then each container family
// through its own function. A new family has to be added here for this call to register it.
void DataStructures_RegisterFunctions() {
    Builtin_Register("ds_set_precision", F_DsSetPrecision, 1, 0);
    Builtin_Register("ds_exists", F_DsExists, 2, 0);
    DsStack_RegisterFunctions();
    DsQueue_RegisterFunctions();
    DsList_RegisterFunctions();
    DsMap_RegisterFunctions();
    DsPriority_RegisterFunctions();
    DsGrid_RegisterFunctions();
}

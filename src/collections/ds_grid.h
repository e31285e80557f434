// Grids: two-dimensional tables of script values behind a grid id.
//
// Cell (x, y) is element x + y * width of one block. Regions are inclusive rectangles clipped to the
// grid; disks are the cells within a radius of a centre. Region and disk work visits columns in
// ascending order and rows in ascending order within each column.
#pragma once

#include <cstdint>
#include <string>

#include "collections/ds_pools.h"
#include "core/runtime/rvalue.h"

// Cell operations.
enum DsGridOp : int32_t { DS_GRID_SET = 1, DS_GRID_ADD = 2, DS_GRID_MULTIPLY = 3 };

class CDS_Grid {
public:
    CDS_Grid(int32_t width, int32_t height);
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Releases every cell; then frees the block (width or height not above 0) or makes width x height
    // cells of real 0. The size is kept as given.
    void SetSize(int32_t width, int32_t height);
    // Releases every cell, frees the block and detaches the proxy.
    void Free();
    void Clear(const RValue& value);
    void CopyFrom(const CDS_Grid& source);
    void Resize(int32_t width, int32_t height);

    bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height && cells != nullptr; }
    RValue& Cell(int32_t x, int32_t y) { return cells[x + static_cast<int64_t>(y) * width]; }
    const RValue& Cell(int32_t x, int32_t y) const { return cells[x + static_cast<int64_t>(y) * width]; }

    // Stores a copy of value into the cell, creating the proxy first when the value needs one.
    void Store(RValue& cell, const RValue& value);
    // Applies the operation to one cell; outside the grid only the out-of-bounds line.
    void ApplyCell(int32_t id, int32_t op, int32_t x, int32_t y, const RValue& value);
    void ApplyRegion(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value);
    void ApplyDisk(int32_t op, double xm, double ym, double r, const RValue& value);
    void ApplyGridRegion(CDS_Grid& source, int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t xpos, int32_t ypos);

    // Copies of the greatest / least cell into result (left alone when no cell is visited); name is
    // the built-in named by the mixed-type warning.
    void RegionMax(RValue& result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void RegionMin(RValue& result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void DiskMax(RValue& result, double xm, double ym, double r) const;
    void DiskMin(RValue& result, double xm, double ym, double r) const;
    double RegionMean(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    double DiskMean(double xm, double ym, double r) const;
    // Every cell through Arg_GetReal (named ds_grid_get_sum, argument 1).
    double RegionSum(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    // Real cells only.
    double DiskSum(double xm, double ym, double r) const;
    // The first equal cell in scan order: true with its column and row.
    bool RegionFind(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value, int32_t* x, int32_t* y) const;
    bool DiskFind(double xm, double ym, double r, const RValue& value, int32_t* x, int32_t* y) const;
    // The answers of the value searches: whether an equal cell exists (1 or 0), and its column or
    // row (-1 when there is none).
    double RegionValueExists(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value) const;
    double RegionValueX(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value) const;
    double RegionValueY(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value) const;
    double DiskValueExists(double xm, double ym, double r, const RValue& value) const;
    double DiskValueX(double xm, double ym, double r, const RValue& value) const;
    double DiskValueY(double xm, double ym, double r, const RValue& value) const;

    void Shuffle();
    void SortByColumn(int32_t column, int32_t direction);

    // The grid's upper-case hexadecimal text.
    std::string WriteToText() const;
    // Replaces size and cells from a text of version 601 to 603; any other text changes nothing.
    void ReadFromText(const char* text, bool legacy);

    RValue* cells = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    DS_GCProxy* proxy = nullptr;

private:
    void EnsureProxy();
    void ReleaseCells();
};

// One operation on one cell (no bounds, no proxy work).
void DsGrid_CellOp(int32_t op, RValue& cell, const RValue& value);

// Compares the cells of a column in two rows with the data-structure precision, times direction.
int32_t DsGrid_CompareRows(const CDS_Grid& grid, int32_t column, int32_t rowA, int32_t rowB, int32_t direction);

// The grid at an id, or null (no message).
CDS_Grid* DsGrid_Find(int32_t id);
// Creates a grid of that size in a fresh id and returns the id (ds_grid_create's work).
int32_t DsGrid_Create(int32_t width, int32_t height);
// Deletes the grid at an id and empties its slot; false when there is none.
bool DsGrid_Destroy(int32_t id);

// The out-of-bounds line of single-cell access.
void DsGrid_ReportOutOfBounds(int32_t id, int32_t x, int32_t y, const CDS_Grid& grid);

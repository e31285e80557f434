// Motion-planning grids: tables of free (0) and blocked (-1) cells laid over the room, searched
// breadth-first for a path of cell centres from a start point to a goal point. Grids live in a table
// of slots; a new grid takes the lowest empty slot. During a search the cells hold breadth-first
// distances (the start cell 1) and are reset to 0 afterwards; the search queue is shared by every
// grid and only grows, so repeated searches allocate nothing once it is large enough. Main thread
// only.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CPath;

// The most cells a grid may have; a larger grid is refused at creation.
constexpr int64_t kMotionGridMaxCells = int64_t{1} << 24;

class CGrid {
public:
    CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight);
    virtual ~CGrid() = default;

    // The cell (h, v), or -1 outside the grid.
    int32_t Cell(int32_t h, int32_t v) const;
    // Sets an inside cell (nothing outside).
    void SetCell(int32_t h, int32_t v, int32_t value);
    void ClearAll();
    // Sets every cell a room rectangle covers.
    void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
    // Blocks the cells the instance covers: by its box, or by shape tests of each cell's rectangle
    // when precise (and always for a rotated-box sprite without a mask).
    void AddInstance(CInstance* instance, bool precise);
    // Searches from the start cell to the goal cell; on success the path holds the exact start, the
    // centres of the cells between and the exact goal. False for points outside the grid, a blocked
    // start or goal, or when no way exists.
    bool FindPath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool allowDiagonal);
    // Every cell as a filled rectangle, red when blocked, green when free.
    void Draw() const;

    int32_t left, top;
    int32_t cellWidth, cellHeight;
    int32_t hcells, vcells;
    std::vector<int32_t> cells;  // cell (h, v) at h * vcells + v
    int32_t cellTotal;

private:
    bool CellOf(int32_t x, int32_t y, int32_t* h, int32_t* v) const;
    void BuildPath(CPath* path, int32_t goalH, int32_t goalV, int32_t xstart, int32_t ystart, int32_t xgoal,
                   int32_t ygoal, bool allowDiagonal) const;
};

// A new grid in the lowest empty slot; -1 (no grid) for cell sizes or counts below 1 or more than
// kMotionGridMaxCells cells.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                      int32_t cellHeight);
// The grid in a slot, or null.
CGrid* MPGrid_Get(int32_t index);
void MPGrid_Destroy(int32_t index);
void MPGrid_ClearAll(int32_t index);
void MPGrid_AddCell(int32_t index, int32_t h, int32_t v);
void MPGrid_ClearCell(int32_t index, int32_t h, int32_t v);
// The cell's value; -1 outside the grid or for no grid.
int32_t MPGrid_GetCell(int32_t index, int32_t h, int32_t v);
void MPGrid_AddRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MPGrid_ClearRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MPGrid_AddInstance(int32_t index, CInstance* instance, bool precise);
bool MPGrid_FindPath(int32_t index, CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                     bool allowDiagonal);
void MPGrid_Draw(int32_t index);
// Copies the cells into a ds_grid of the same size; raises "Invalid source or destination grid" or
// the size error and copies nothing.
void MPGrid_ToDsGrid(int32_t index, int32_t dsGrid);
// Destroys every grid and the table (shutdown).
void MPGrid_FreeAll();
// The number of grids, the highest slot index in use (-1 none) and the table's length.
int32_t MPGrid_Count(int32_t* lastIndex, int32_t* tableLength);

/*
 * Keeps a table of motion-planning grids and finds paths across them with a breadth-first flood.
 * Obstacles are written into a grid as blocked cells; a search then numbers the free cells
 * outwards from the start until it takes the goal from the queue, and the path is read by walking
 * those numbers back down. The numbers share storage with the obstacles, so each search must clear
 * them before it returns, and no other use of the grid may come in between. The MPGrid functions
 * wrap this for callers that hold a slot index, and except for the copy into a ds_grid, which
 * raises an error, they quietly do nothing or return a failure value for an index without a grid.
 */
#include "objects/motion_grid.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "collections/ds_grid.h"
#include "collections/ds_pools.h"
#include "core/runtime/instance.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "draw/primitives.h"
#include "objects/collision_geometry.h"
#include "objects/objects_entry.h"
#include "objects/path.h"
#include "sprites/sprite.h"

namespace {

// The sign of a cell carries its state: 0 is free, -1 is blocked, and a positive value is a
// distance that exists only during a search.
constexpr int32_t kFree = 0;
constexpr int32_t kBlocked = -1;
constexpr int32_t kBlockedColour = 0x0000FF;  // red, as the draw colours hold it (BGR)
constexpr int32_t kFreeColour = 0x008000;     // green

// The slot index is the handle callers hold, so destroying a grid leaves a null entry rather than
// shifting the later ones.
std::vector<std::unique_ptr<CGrid>> g_grids;

// The breadth-first queue every search shares: a ring of cell indices whose capacity is a power of
// two, set to 4096 by the first push and doubled whenever a push finds it full.
class SearchQueue {
public:
    // The ring keeps its storage, which is what lets later searches run without allocating.
    void Clear() {
        m_head = m_tail = 0;
        m_count = 0;
    }
    bool Empty() const { return m_count == 0; }
    void Push(int32_t cell) {
        // The ring must have a size before Mask() is used, since an empty one would make size() -
        // 1 wrap around.
        if (m_ring.empty()) m_ring.assign(4096, 0);
        // One slot always stays unused, so a ring of 4096 holds 4095 cells: the next push finds
        // tail 4095 and head 0, sees (4095 + 1) & 4095 == 0 and grows first.
        if (((m_tail + 1) & Mask()) == m_head) Grow();
        m_ring[m_tail] = cell;
        m_tail = (m_tail + 1) & Mask();
        ++m_count;
    }
    // The queue must not be empty: nothing is checked here, and the count would wrap below zero.
    // FindPath tests Empty() before each call.
    int32_t Pop() {
        const int32_t cell = m_ring[m_head];
        m_head = (m_head + 1) & Mask();
        --m_count;
        return cell;
    }

private:
    size_t Mask() const { return m_ring.size() - 1; }
    // Copies the entries in queue order to the front of the new ring. Enlarging the old one in
    // place would not do, because entries that had wrapped round to its start would end up out of
    // order under the new mask.
    void Grow() {
        std::vector<int32_t> bigger(m_ring.size() * 2);
        for (size_t i = 0; i < m_count; ++i) bigger[i] = m_ring[(m_head + i) & Mask()];
        m_ring.swap(bigger);
        m_head = 0;
        m_tail = m_count;
    }

    std::vector<int32_t> m_ring;
    size_t m_head = 0, m_tail = 0, m_count = 0;
};
SearchQueue g_queue;

// A room coordinate's cell along one axis, rounded towards zero as integer division does.
int64_t CellIndex(double coordinate, int32_t origin, int32_t size) {
    // With origin 0 and size 16, 40 gives cell 2 and -5 gives cell 0, not -1.
    const double cell = std::trunc((coordinate - origin) / size);
    // Clamping first keeps the conversion defined for coordinates too large for a 64-bit integer;
    // callers then cut the result to the grid.
    return static_cast<int64_t>(std::clamp(cell, -1.0e12, 1.0e12));
}

}  // namespace

// ------------------------------------------------------------------ CGrid

CGrid::CGrid(int32_t left_, int32_t top_, int32_t hcells_, int32_t vcells_, int32_t cellWidth_, int32_t cellHeight_)
    : left(left_),
      top(top_),
      cellWidth(cellWidth_),
      cellHeight(cellHeight_),
      hcells(hcells_),
      vcells(vcells_),
      cells(static_cast<size_t>(hcells_) * static_cast<size_t>(vcells_), kFree),
      cellTotal(hcells_ * vcells_) {}

// Columns are stored one after another: with 10 vertical cells, (2, 3) is at 2 * 10 + 3 = 23.
// Reading outside as blocked lets BuildPath probe neighbours past the edge without a test of its
// own.
int32_t CGrid::Cell(int32_t h, int32_t v) const {
    if (h < 0 || v < 0 || h >= hcells || v >= vcells) return kBlocked;
    return cells[static_cast<size_t>(h) * vcells + v];
}

void CGrid::SetCell(int32_t h, int32_t v, int32_t value) {
    if (h < 0 || v < 0 || h >= hcells || v >= vcells) return;
    cells[static_cast<size_t>(h) * vcells + v] = value;
}

void CGrid::ClearAll() { std::fill(cells.begin(), cells.end(), kFree); }

// Corners may come in any order and both ends are included: with left 0 and cells 32 wide, x from
// 70 to 10 covers columns 0 to 2. The differences are taken in 64 bits so that distant coordinates
// cannot overflow. A rectangle beyond the last column gets a first column above the last one, and
// the loop does not run.
void CGrid::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
    const int64_t h1 = std::max<int64_t>(0, (int64_t{std::min(x1, x2)} - left) / cellWidth);
    const int64_t h2 = std::min<int64_t>(hcells - 1, (int64_t{std::max(x1, x2)} - left) / cellWidth);
    const int64_t v1 = std::max<int64_t>(0, (int64_t{std::min(y1, y2)} - top) / cellHeight);
    const int64_t v2 = std::min<int64_t>(vcells - 1, (int64_t{std::max(y1, y2)} - top) / cellHeight);
    for (int64_t h = h1; h <= h2; ++h) {
        for (int64_t v = v1; v <= v2; ++v) cells[static_cast<size_t>(h * vcells + v)] = value;
    }
}

void CGrid::AddInstance(CInstance* instance, bool precise) {
    // Outside whole-pixel mode the box shrinks slightly on each side, so an edge lying exactly on
    // a cell border does not claim the next cell: with cells 32 wide, a right edge of 64 gives
    // column 1 instead of 2.
    const double e = Collision_WholePixel() ? 0.0 : 0.0001;
    // A dirty flag means the stored box is out of date, and the cells would be taken from the
    // wrong place without this.
    if ((instance->flags & INSTANCE_FLAG_BBOX_DIRTY) != 0) Compute_BoundingBox(instance, true);
    const float* box = instance->bbox;
    const int64_t h1 = std::max<int64_t>(0, CellIndex(box[0] + e, left, cellWidth));
    const int64_t h2 = std::min<int64_t>(CellIndex(box[2] - e, left, cellWidth), hcells - 1);
    const int64_t v1 = std::max<int64_t>(0, CellIndex(box[1] + e, top, cellHeight));
    const int64_t v2 = std::min<int64_t>(CellIndex(box[3] - e, top, cellHeight), vcells - 1);
    // A rotated-box sprite without a mask is never covered by its box alone.
    const CSprite* sprite = Instance_MaskSprite(instance);
    const bool rotatedBox = instance->maskIndex < 0 && sprite != nullptr &&
                            Sprite_CollisionKind(sprite) == kCollisionRotatedBox;
    const bool testShape = precise || rotatedBox;
    for (int64_t h = h1; h <= h2; ++h) {
        for (int64_t v = v1; v <= v2; ++v) {
            int32_t& cell = cells[static_cast<size_t>(h * vcells + v)];
            if (!testShape) {
                cell = kBlocked;
                continue;
            }
            // The shape test is skipped where its answer could change nothing.
            if (cell == kBlocked) continue;
            const float x1 = float(h * cellWidth + left), y1 = float(v * cellHeight + top);
            // The tested rectangle stops one short of the next cell: with left 0 and width 32,
            // column 0 is tested as 0 to 31.
            const float x2 = float((h + 1) * cellWidth + left - 1), y2 = float((v + 1) * cellHeight + top - 1);
            if (instance->CollisionRectangle(x1, y1, x2, y2, true)) cell = kBlocked;
        }
    }
}

// Bounds are checked before dividing, because -5 / 32 would otherwise round to cell 0 and pass as
// inside. The far edge is excluded: ten cells of 32 accept offsets 0 to 319. On false, the outputs
// are left as they were.
bool CGrid::CellOf(int32_t x, int32_t y, int32_t* h, int32_t* v) const {
    const int64_t dx = int64_t{x} - left, dy = int64_t{y} - top;
    if (dx < 0 || dy < 0 || dx >= int64_t{cellWidth} * hcells || dy >= int64_t{cellHeight} * vcells) return false;
    *h = static_cast<int32_t>(dx / cellWidth);
    *v = static_cast<int32_t>(dy / cellHeight);
    return true;
}

// Expects a grid holding only free and blocked cells, and leaves it that way. The path is changed
// only on success. When start and goal share a cell, the first pop ends the search and the path is
// just the two exact points.
bool CGrid::FindPath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool allowDiagonal) {
    int32_t sh = 0, sv = 0, gh = 0, gv = 0;
    if (path == nullptr || !CellOf(xstart, ystart, &sh, &sv) || !CellOf(xgoal, ygoal, &gh, &gv)) return false;
    const size_t start = static_cast<size_t>(sh) * vcells + sv;
    const size_t goal = static_cast<size_t>(gh) * vcells + gv;
    if (cells[start] == kBlocked || cells[goal] == kBlocked) return false;

    g_queue.Clear();
    // Distances begin at 1 because 0 already means free and not yet reached.
    cells[start] = 1;
    g_queue.Push(static_cast<int32_t>(start));
    bool found = false;
    const int32_t stride = vcells;
    while (!g_queue.Empty()) {
        const int32_t at = g_queue.Pop();
        if (static_cast<size_t>(at) == goal) {
            found = true;
            break;
        }
        const int32_t h = at / stride, v = at % stride;
        const int32_t next = cells[static_cast<size_t>(at)] + 1;
        // Each free neighbour takes the next distance; the flags remember which sides were free
        // before this expansion, so that diagonals never cut a corner.
        auto visit = [&](int32_t nh, int32_t nv) {
            int32_t& cell = cells[static_cast<size_t>(nh) * stride + nv];
            if (cell != kFree) return false;
            // Numbering the cell before it is queued keeps any cell from entering the queue twice.
            // A neighbour numbered earlier returns false just as a blocked one does.
            cell = next;
            g_queue.Push(nh * stride + nv);
            return true;
        };
        // The edge tests have to come first, since visit indexes the cells directly without
        // checking bounds.
        const bool leftFree = h > 0 && visit(h - 1, v);
        const bool rightFree = h + 1 < hcells && visit(h + 1, v);
        const bool upFree = v > 0 && visit(h, v - 1);
        const bool downFree = v + 1 < vcells && visit(h, v + 1);
        if (allowDiagonal) {
            if (leftFree && downFree) visit(h - 1, v + 1);
            if (leftFree && upFree) visit(h - 1, v - 1);
            if (rightFree && downFree) visit(h + 1, v + 1);
            if (rightFree && upFree) visit(h + 1, v - 1);
        }
    }
    // This has to run before the reset below, because it reads the distances.
    if (found) BuildPath(path, gh, gv, xstart, ystart, xgoal, ygoal, allowDiagonal);
    for (int32_t& cell : cells) {
        // Only positive values are cleared, so the obstacles at -1 survive the search.
        if (cell > 0) cell = kFree;
    }
    return found;
}

// Walks from the goal to any neighbour numbered one lower until it reaches 1. For three cells in a
// row numbered 1, 2, 3 it starts at 3, adds the centre of cell 2, adds nothing for cell 1 and ends
// with the exact start, giving three points.
void CGrid::BuildPath(CPath* path, int32_t goalH, int32_t goalV, int32_t xstart, int32_t ystart, int32_t xgoal,
                      int32_t ygoal, bool allowDiagonal) const {
    // Collected from the goal back to the start, then stored in walking order.
    std::vector<PathPoint> points{{float(xgoal), float(ygoal), 100.0f}};
    // The four straight steps stand first, so they win over a diagonal of equal distance, and
    // trying only the first four entries rules diagonals out.
    static constexpr int32_t kSteps[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    const int tried = allowDiagonal ? 8 : 4;
    int32_t h = goalH, v = goalV;
    int32_t value = Cell(h, v);
    while (value > 1) {
        bool stepped = false;
        for (int i = 0; i < tried && !stepped; ++i) {
            const int32_t nh = h + kSteps[i][0], nv = v + kSteps[i][1];
            if (Cell(nh, nv) != value - 1) continue;
            h = nh;
            v = nv;
            stepped = true;
        }
        if (!stepped) break;  // cannot happen for distances the search wrote
        --value;
        // The start cell adds no centre, as the exact start point stands for it.
        if (value > 1) {
            points.push_back({float(int64_t{h} * cellWidth + left + cellWidth / 2),
                              float(int64_t{v} * cellHeight + top + cellHeight / 2), 100.0f});
        }
    }
    points.push_back({float(xstart), float(ystart), 100.0f});
    std::reverse(points.begin(), points.end());
    path->Clear();
    path->SetKind(kPathStraight);
    path->SetClosed(false);
    path->SetPoints(std::move(points));
}

void CGrid::Draw() const {
    for (int32_t h = 0; h < hcells; ++h) {
        for (int32_t v = 0; v < vcells; ++v) {
            // Anything but -1 is drawn as free.
            const int32_t colour = Cell(h, v) == kBlocked ? kBlockedColour : kFreeColour;
            const float x1 = float(int64_t{left} + int64_t{cellWidth} * h);
            const float y1 = float(int64_t{top} + int64_t{v} * cellHeight);
            const float x2 = float(int64_t{left} + int64_t{cellWidth} * (h + 1));
            const float y2 = float(int64_t{top} + int64_t{v + 1} * cellHeight);
            GR_Draw_RectangleGeneral(x1, y1, x2, y2, colour, colour, colour, colour, false);
        }
    }
}

// ------------------------------------------------------------------ the table

int32_t MPGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                      int32_t cellHeight) {
    // Sizes the searches divide by, and counts that would not fit in memory, make no grid.
    if (hcells < 1 || vcells < 1 || cellWidth < 1 || cellHeight < 1) return -1;
    // The product is taken in 64 bits, since 65536 by 65536 would overflow 32. The limit of
    // 16777216 cells, met exactly by 4096 by 4096, also keeps every cell index within the queue's
    // 32-bit entries.
    if (int64_t{hcells} * vcells > kMotionGridMaxCells) return -1;
    auto grid = std::make_unique<CGrid>(left, top, hcells, vcells, cellWidth, cellHeight);
    // With grids in slots 0 to 2, destroying 1 makes the next grid take index 1, so an index kept
    // from before then names the new grid.
    for (size_t i = 0; i < g_grids.size(); ++i) {
        if (g_grids[i] == nullptr) {
            g_grids[i] = std::move(grid);
            return static_cast<int32_t>(i);
        }
    }
    g_grids.push_back(std::move(grid));
    return static_cast<int32_t>(g_grids.size() - 1);
}

// The table keeps ownership; the pointer is good until the grid is destroyed or the table freed.
CGrid* MPGrid_Get(int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < g_grids.size() ? g_grids[static_cast<size_t>(index)].get()
                                                                     : nullptr;
}

// Destroying an empty slot or an index out of range has no effect, and the table does not shrink.
void MPGrid_Destroy(int32_t index) {
    if (MPGrid_Get(index) != nullptr) g_grids[static_cast<size_t>(index)].reset();
}

void MPGrid_ClearAll(int32_t index) {
    if (CGrid* grid = MPGrid_Get(index)) grid->ClearAll();
}

void MPGrid_AddCell(int32_t index, int32_t h, int32_t v) {
    if (CGrid* grid = MPGrid_Get(index)) grid->SetCell(h, v, kBlocked);
}

void MPGrid_ClearCell(int32_t index, int32_t h, int32_t v) {
    if (CGrid* grid = MPGrid_Get(index)) grid->SetCell(h, v, kFree);
}

int32_t MPGrid_GetCell(int32_t index, int32_t h, int32_t v) {
    const CGrid* grid = MPGrid_Get(index);
    return grid != nullptr ? grid->Cell(h, v) : -1;
}

void MPGrid_AddRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (CGrid* grid = MPGrid_Get(index)) grid->SetRectangle(x1, y1, x2, y2, kBlocked);
}

void MPGrid_ClearRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (CGrid* grid = MPGrid_Get(index)) grid->SetRectangle(x1, y1, x2, y2, kFree);
}

void MPGrid_AddInstance(int32_t index, CInstance* instance, bool precise) {
    CGrid* grid = MPGrid_Get(index);
    if (grid != nullptr && instance != nullptr) grid->AddInstance(instance, precise);
}

bool MPGrid_FindPath(int32_t index, CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                     bool allowDiagonal) {
    CGrid* grid = MPGrid_Get(index);
    return grid != nullptr && grid->FindPath(path, xstart, ystart, xgoal, ygoal, allowDiagonal);
}

void MPGrid_Draw(int32_t index) {
    if (const CGrid* grid = MPGrid_Get(index)) grid->Draw();
}

void MPGrid_ToDsGrid(int32_t index, int32_t dsGrid) {
    const CGrid* grid = MPGrid_Get(index);
    CDS_Grid* target = DsGrid_Pool().Get(dsGrid);
    if (grid == nullptr || target == nullptr) {
        Error_Raise("Invalid source or destination grid");
        return;
    }
    // Both sizes must match exactly, and this is settled before the first store so that a mismatch
    // leaves the target untouched.
    if (target->width != grid->hcells || target->height != grid->vcells) {
        Error_Raise("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
        return;
    }
    for (int32_t x = 0; x < target->width; ++x) {
        for (int32_t y = 0; y < target->height; ++y) {
            RValue value;
            RValue_FromReal(value, grid->Cell(x, y));
            target->Store(target->Cell(x, y), value);
        }
    }
}

// Swapping with an empty vector also gives back the table's own storage, which clear() would keep.
// Numbering starts again at 0, while the shared search queue keeps its ring.
void MPGrid_FreeAll() { std::vector<std::unique_ptr<CGrid>>().swap(g_grids); }

// For slots holding grid, empty, grid, empty, the count is 2, the last index 2 and the length 4.
// Either output may be null when it is not wanted.
int32_t MPGrid_Count(int32_t* lastIndex, int32_t* tableLength) {
    int32_t count = 0, last = -1;
    for (size_t i = 0; i < g_grids.size(); ++i) {
        if (g_grids[i] == nullptr) continue;
        ++count;
        last = static_cast<int32_t>(i);
    }
    if (lastIndex != nullptr) *lastIndex = last;
    if (tableLength != nullptr) *tableLength = static_cast<int32_t>(g_grids.size());
    return count;
}

void MotionGrid_FreeAll() { MPGrid_FreeAll(); }

int32_t MotionGrid_Counts(int32_t* maxIndex, int32_t* allocated) { return MPGrid_Count(maxIndex, allocated); }

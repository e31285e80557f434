/*
 * Holds a block of script values, stored row by row, and carries out fills, region and disk edits,
 * queries, shuffling, sorting and a hexadecimal text form on it. Region and disk work goes through
 * the walkers ForRegion and ForDisk, which clip to the grid, so their visitors index cells without
 * a check; arithmetic on a cell is left to DsGrid_CellOp. A value that needs a proxy is written
 * with the grid's proxy pushed as current owner, and each push has its pop. A null cells pointer
 * means no cells, even where width and height are set.
 */
#include "collections/ds_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "collections/ds_value_text.h"
#include "collections/random.h"
#include "core/runtime/argument_coercion.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_string.h"
#include "core/runtime/value_operators.h"
#include "core/runtime/value_sort.h"

namespace {

bool IsString(const RValue& v) { return RValue_Kind(v) == VALUE_STRING; }

// Clipped region bounds; false when no cell is left.
bool ClipRegion(const CDS_Grid& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* cx0, int32_t* cy0,
                int32_t* cx1, int32_t* cy1) {
    if (g.cells == nullptr) return false;  // also keeps width - 1 from overflowing
    *cx0 = std::max(0, std::min(x1, x2));
    *cx1 = std::min(g.width - 1, std::max(x1, x2));
    *cy0 = std::max(0, std::min(y1, y2));
    *cy1 = std::min(g.height - 1, std::max(y1, y2));
    // Corners may come in either order and lie outside the grid: with 4 by 3 cells, (5,1) to
    // (2,-1) clips to x 2..3 and y 0..1. A region wholly outside gives an inverted range, such as
    // x 6..3, and is refused here.
    return *cx0 <= *cx1 && *cy0 <= *cy1;
}

// Visits the region's cells in scan order; the visitor answers true to stop.
template <typename Fn>
void ForRegion(const CDS_Grid& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Fn&& visit) {
    int32_t cx0, cy0, cx1, cy1;
    if (!ClipRegion(g, x1, y1, x2, y2, &cx0, &cy0, &cx1, &cy1)) return;
    // x is the outer loop, so (0,1) comes before (1,0). This order decides which match a search
    // reports and which of several equal cells BestCell keeps.
    for (int32_t x = cx0; x <= cx1; ++x)
        for (int32_t y = cy0; y <= cy1; ++y)
            if (visit(x, y)) return;
}

// Visits the cells whose whole-number coordinates lie within r of the centre, the rim included:
// centre (2,2) and r 1 give (1,2), (2,1), (2,2), (2,3) and (3,2). The bounding box is worked out
// and clipped in doubles, so a huge radius is cut to the grid before the casts to 32 bits.
template <typename Fn>
void ForDisk(const CDS_Grid& g, double xm, double ym, double r, Fn&& visit) {
    if (g.cells == nullptr) return;
    double loX = std::max(0.0, std::floor(xm - r));
    double hiX = std::min(static_cast<double>(g.width - 1), std::ceil(xm + r));
    double loY = std::max(0.0, std::floor(ym - r));
    double hiY = std::min(static_cast<double>(g.height - 1), std::ceil(ym + r));
    if (!(loX <= hiX) || !(loY <= hiY)) return;  // also refuses NaN
    double r2 = r * r;
    for (int32_t x = static_cast<int32_t>(loX); x <= static_cast<int32_t>(hiX); ++x)
        for (int32_t y = static_cast<int32_t>(loY); y <= static_cast<int32_t>(hiY); ++y) {
            double dx = x - xm;
            double dy = y - ym;
            // With a NaN centre or radius this comparison is false, so no cell is visited.
            if (dx * dx + dy * dy <= r2 && visit(x, y)) return;
        }
}

// The mean of the real cells a walk visits; 0 when it visits none.
template <typename Walk>
double MeanOfReals(const CDS_Grid& g, Walk&& walk) {
    double sum = 0.0;
    int64_t count = 0;
    walk([&](int32_t x, int32_t y) {
        const RValue& c = g.Cell(x, y);
        // Cells of other kinds enter neither the sum nor the count: 2, "a" and 4 give 6 / 2 = 3.
        if (c.kind == VALUE_REAL) {
            sum += c.real;
            ++count;
        }
        return false;
    });
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

// Max (sign -1: the cell wins when best < cell) or min (sign +1).
template <typename Walk>
void BestCell(const CDS_Grid& g, RValue& result, int32_t sign, const char* builtinName, Walk&& walk) {
    // Points into the grid and copies nothing until the walk is over, so the visitor must not
    // change cells.
    const RValue* best = nullptr;
    bool mixed = false;
    bool checks = DsGrid_ErrorChecksOn();
    double precision = DsPrecision_Get();
    walk([&](int32_t x, int32_t y) {
        const RValue& cell = g.Cell(x, y);
        if (best == nullptr) {
            best = &cell;
            return false;
        }
        // Comparing with the best cell alone finds any mix: up to the first difference, the best
        // cell is a string exactly when all cells before it are.
        if (checks && IsString(*best) != IsString(cell)) mixed = true;
        int32_t c = RValue_Compare(*best, cell, precision, false);
        // With sign -1, best 3 and cell 5 compare below 0, so 5 takes over. An equal cell never
        // does: the first one visited stays.
        if (sign < 0 ? c < 0 : c > 0) best = &cell;
        return false;
    });
    if (mixed)
        ErrorConsole().Output("Warning:: %s called on grid with mix of strings and numerical values\n", builtinName);
    // When no cell was visited the result is left as the caller set it, so the caller must give it
    // a value beforehand.
    if (best != nullptr) RValue_Assign(result, *best);
}

}  // namespace

// ---------------------------------------------------------------- cell operations

void DsGrid_CellOp(int32_t op, RValue& cell, const RValue& value) {
    switch (op) {
        case DS_GRID_SET:
            RValue_Assign(cell, value);
            return;
        // Two strings are joined; if just one side is a string, or either is an object, the new
        // value replaces the cell; otherwise the numbers are added. So 2 and 3 give 5, while 2 and
        // "a" give "a".
        case DS_GRID_ADD: {
            uint32_t ck = RValue_Kind(cell);
            uint32_t vk = RValue_Kind(value);
            if (ck == VALUE_STRING && vk == VALUE_STRING) {
                // Built apart from the cell, because the assignment releases the text being read.
                // The joined text holds at most 1023 bytes; snprintf cuts the rest.
                char joined[1024];
                std::snprintf(joined, sizeof joined, "%s%s", RValue_TextOrEmpty(cell), RValue_TextOrEmpty(value));
                RValue_AssignText(cell, joined);
            } else if (ck == VALUE_STRING || vk == VALUE_STRING || ck == VALUE_OBJECT || vk == VALUE_OBJECT) {
                RValue_Assign(cell, value);
            } else {
                RValue_AssignReal(cell, RValue_GetReal(cell) + RValue_GetReal(value));
            }
            return;
        }
        // A string on either side leaves the cell as it was; there is no replacement as in the add
        // case.
        case DS_GRID_MULTIPLY:
            if (IsString(cell) || IsString(value)) return;
            RValue_AssignReal(cell, RValue_GetReal(cell) * RValue_GetReal(value));
            return;
        default:
            return;
    }
}

// Direction 1 sorts upwards and -1 downwards: cells 3 and 7 compare below 0, and times -1 the row
// with 7 comes first. Only the sign of the result counts.
int32_t DsGrid_CompareRows(const CDS_Grid& grid, int32_t column, int32_t rowA, int32_t rowB, int32_t direction) {
    return RValue_Compare(grid.Cell(column, rowA), grid.Cell(column, rowB), DsPrecision_Get(), false) * direction;
}

// Prints a line and returns; the caller has to skip the write itself.
void DsGrid_ReportOutOfBounds(int32_t id, int32_t x, int32_t y, const CDS_Grid& grid) {
    ErrorConsole().Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", id, x, y, grid.width,
                          grid.height);
}

// ---------------------------------------------------------------- the grid

CDS_Grid::CDS_Grid(int32_t w, int32_t h) { SetSize(w, h); }

CDS_Grid::~CDS_Grid() { Free(); }

// Releases the values but not the block. It counts cells by width and height, so it must run
// before either changes, and the caller must then free or replace the block.
void CDS_Grid::ReleaseCells() {
    if (cells == nullptr) return;
    for (int64_t i = 0, n = static_cast<int64_t>(width) * height; i < n; ++i) RValue_Release(cells[i]);
}

// Drops the whole content and makes each new cell a real 0. It releases the old block first, so
// cells must be null or valid, even during construction. A size of 0 or below is still stored in
// width and height, but leaves cells null.
void CDS_Grid::SetSize(int32_t w, int32_t h) {
    ReleaseCells();
    QP_FREE(cells);
    cells = nullptr;
    width = w;
    height = h;
    if (w <= 0 || h <= 0) return;
    // Widened before multiplying: 65536 by 65536 would overflow 32 bits.
    size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    cells = static_cast<RValue*>(QP_ALLOC(n * sizeof(RValue), false));
    for (size_t i = 0; i < n; ++i) RValue_FromReal(cells[i], 0.0);
}

// Called by the destructor, and harmless when repeated, since both pointers are null afterwards.
// The proxy is detached and forgotten here, not deleted. Width and height keep their values, so
// later code must test cells.
void CDS_Grid::Free() {
    ReleaseCells();
    QP_FREE(cells);
    cells = nullptr;
    if (proxy != nullptr) {
        proxy->Detach();
        proxy = nullptr;
    }
}

// Made at the first need and then kept until Free, even if the values that needed it are
// overwritten.
void CDS_Grid::EnsureProxy() {
    if (proxy == nullptr) proxy = new DS_GCProxy(DS_KIND_GRID, this);
}

void CDS_Grid::Store(RValue& cell, const RValue& value) {
    // Plain values take the short way, so a grid of numbers never gets a proxy here.
    if (!Ds_NeedsProxy(value)) {
        RValue_Assign(cell, value);
        return;
    }
    EnsureProxy();
    CurrentOwnerStack_Push(proxy);
    RValue_Assign(cell, value);
    CurrentOwnerStack_Pop(1);
}

void CDS_Grid::Clear(const RValue& value) {
    if (cells == nullptr) return;
    // The same value goes into each cell, so one test and one push serve the whole fill.
    bool bracket = Ds_NeedsProxy(value);
    if (bracket) {
        EnsureProxy();
        CurrentOwnerStack_Push(proxy);
    }
    for (int64_t i = 0, n = static_cast<int64_t>(width) * height; i < n; ++i) RValue_Assign(cells[i], value);
    if (bracket) CurrentOwnerStack_Pop(1);
}

void CDS_Grid::CopyFrom(const CDS_Grid& source) {
    if (&source == this) {
        SetSize(width, height);  // the copy resets the destination first; a self copy leaves zeros
        return;
    }
    SetSize(source.width, source.height);
    if (cells == nullptr) return;
    // The source's proxy shows that its cells may hold values that need one, so no cell is tested
    // singly. It must exist before the push below.
    if (source.proxy != nullptr) EnsureProxy();
    if (proxy != nullptr) CurrentOwnerStack_Push(proxy);
    for (int64_t i = 0, n = static_cast<int64_t>(width) * height; i < n; ++i) RValue_Assign(cells[i], source.cells[i]);
    if (proxy != nullptr) CurrentOwnerStack_Pop(1);
}

void CDS_Grid::Resize(int32_t w, int32_t h) {
    // Keeps the cells both sizes share, at the same coordinates: 3 by 2 resized to 2 by 4 keeps
    // columns 0..1 of rows 0..1, and rows 2..3 read 0. The old width is saved because it is still
    // needed to index the old block.
    RValue* oldCells = cells;
    int32_t oldWidth = width;
    int32_t oldHeight = height;
    cells = nullptr;  // SetSize must not release the old cells yet
    SetSize(w, h);
    if (oldCells == nullptr) return;
    int32_t keepX = std::min(oldWidth, w);
    int32_t keepY = std::min(oldHeight, h);
    if (proxy != nullptr) CurrentOwnerStack_Push(proxy);
    for (int32_t y = 0; y < keepY; ++y)
        for (int32_t x = 0; x < keepX; ++x)
            RValue_Assign(Cell(x, y), oldCells[x + static_cast<int64_t>(y) * oldWidth]);
    if (proxy != nullptr) CurrentOwnerStack_Pop(1);
    // Released only after the copies are made, so a kept value does not lose its last reference on
    // the way. Cells cut off by a smaller size are let go here too.
    for (int64_t i = 0, n = static_cast<int64_t>(oldWidth) * oldHeight; i < n; ++i) RValue_Release(oldCells[i]);
    QP_FREE(oldCells);
}

// The id serves only the message. A position outside the grid returns before any proxy is made.
void CDS_Grid::ApplyCell(int32_t id, int32_t op, int32_t x, int32_t y, const RValue& value) {
    if (!Inside(x, y)) {
        DsGrid_ReportOutOfBounds(id, x, y, *this);
        return;
    }
    bool bracket = Ds_NeedsProxy(value);
    if (bracket) {
        EnsureProxy();
        CurrentOwnerStack_Push(proxy);
    }
    DsGrid_CellOp(op, Cell(x, y), value);
    if (bracket) CurrentOwnerStack_Pop(1);
}

void CDS_Grid::ApplyRegion(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value) {
    bool bracket = Ds_NeedsProxy(value);
    if (bracket) {
        EnsureProxy();
        CurrentOwnerStack_Push(proxy);
    }
    // Cells outside the grid are left out without a message, unlike in ApplyCell. The visitor
    // answers false each time so that the walk covers the whole region.
    ForRegion(*this, x1, y1, x2, y2, [&](int32_t x, int32_t y) {
        DsGrid_CellOp(op, Cell(x, y), value);
        return false;
    });
    if (bracket) CurrentOwnerStack_Pop(1);
}

void CDS_Grid::ApplyDisk(int32_t op, double xm, double ym, double r, const RValue& value) {
    bool bracket = Ds_NeedsProxy(value);
    if (bracket) {
        EnsureProxy();
        CurrentOwnerStack_Push(proxy);
    }
    // The push above spans the whole walk; leaving this method early would need its own pop.
    ForDisk(*this, xm, ym, r, [&](int32_t x, int32_t y) {
        DsGrid_CellOp(op, Cell(x, y), value);
        return false;
    });
    if (bracket) CurrentOwnerStack_Pop(1);
}

void CDS_Grid::ApplyGridRegion(CDS_Grid& source, int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               int32_t xpos, int32_t ypos) {
    if (proxy == nullptr && source.proxy != nullptr) EnsureProxy();
    if (source.cells == nullptr || cells == nullptr) return;
    // The clipped corner, not the given one, lands on (xpos, ypos): a region from x1 = -2 puts
    // source column 0 at xpos.
    int32_t cx0 = std::max(0, std::min(x1, x2));
    int32_t cy0 = std::max(0, std::min(y1, y2));
    int32_t sx1 = std::min(source.width - 1, std::max(x1, x2));
    int32_t sy1 = std::min(source.height - 1, std::max(y1, y2));
    if (cx0 > sx1 || cy0 > sy1) return;
    // Source and destination may be the same grid, so the walk runs away from the side being
    // overwritten. Moving columns 0..2 to xpos 1 goes 2 to 3, 1 to 2, 0 to 1; from the left,
    // column 1 would be overwritten before it was read.
    bool rightToLeft = xpos > cx0;
    bool bottomToTop = ypos > cy0;
    if (proxy != nullptr) CurrentOwnerStack_Push(proxy);
    for (int32_t i = 0; i <= sx1 - cx0; ++i) {
        int32_t sx = rightToLeft ? sx1 - i : cx0 + i;
        // 64-bit, so a far xpos cannot overflow. With cx0 2 and xpos 5, source column 4 goes to 4
        // - 2 + 5 = 7; columns that land outside are skipped one by one.
        int64_t dx = static_cast<int64_t>(sx) - cx0 + xpos;
        if (dx < 0 || dx >= width) continue;
        for (int32_t j = 0; j <= sy1 - cy0; ++j) {
            int32_t sy = bottomToTop ? sy1 - j : cy0 + j;
            int64_t dy = static_cast<int64_t>(sy) - cy0 + ypos;
            if (dy < 0 || dy >= height) continue;
            RValue& target = Cell(static_cast<int32_t>(dx), static_cast<int32_t>(dy));
            const RValue& from = source.Cell(sx, sy);
            if (&target == &from) {
                // A cell onto itself works from its own value as it was (5 + 5, "ab" + "ab").
                RValue snapshot;
                RValue_InitCopy(snapshot, from);
                DsGrid_CellOp(op, target, snapshot);
                RValue_Release(snapshot);
                continue;
            }
            DsGrid_CellOp(op, target, from);
        }
    }
    if (proxy != nullptr) CurrentOwnerStack_Pop(1);
}

// The lambda binds the region, so BestCell needs no knowledge of the shape being walked; the disk
// versions do the same with ForDisk.
void CDS_Grid::RegionMax(RValue& result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    BestCell(*this, result, -1, "ds_grid_get_max", [&](auto&& fn) { ForRegion(*this, x1, y1, x2, y2, fn); });
}
void CDS_Grid::RegionMin(RValue& result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    BestCell(*this, result, 1, "ds_grid_get_min", [&](auto&& fn) { ForRegion(*this, x1, y1, x2, y2, fn); });
}
void CDS_Grid::DiskMax(RValue& result, double xm, double ym, double r) const {
    BestCell(*this, result, -1, "ds_grid_get_max", [&](auto&& fn) { ForDisk(*this, xm, ym, r, fn); });
}
void CDS_Grid::DiskMin(RValue& result, double xm, double ym, double r) const {
    BestCell(*this, result, 1, "ds_grid_get_disk_min", [&](auto&& fn) { ForDisk(*this, xm, ym, r, fn); });
}

double CDS_Grid::RegionMean(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    return MeanOfReals(*this, [&](auto&& fn) { ForRegion(*this, x1, y1, x2, y2, fn); });
}

double CDS_Grid::DiskMean(double xm, double ym, double r) const {
    return MeanOfReals(*this, [&](auto&& fn) { ForDisk(*this, xm, ym, r, fn); });
}

double CDS_Grid::RegionSum(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    double sum = 0.0;
    // The argument check inside the walk runs under this name; the previous one is put back
    // afterwards for the calling built-in.
    const char* previous = Builtin_SetCurrentName("ds_grid_get_sum");
    ForRegion(*this, x1, y1, x2, y2, [&](int32_t x, int32_t y) {
        // The cell is checked as the first argument of the sum (its message names argument 1).
        RValue cell = Cell(x, y);
        sum += Arg_GetReal(&cell, 0);
        return false;
    });
    Builtin_SetCurrentName(previous);
    return sum;
}

double CDS_Grid::DiskSum(double xm, double ym, double r) const {
    double sum = 0.0;
    ForDisk(*this, xm, ym, r, [&](int32_t x, int32_t y) {
        const RValue& c = Cell(x, y);
        // Other kinds are passed over without the argument check RegionSum makes: 1.5, "a" and 2
        // give 3.5.
        if (RValue_Kind(c) == VALUE_REAL) sum += c.real;
        return false;
    });
    return sum;
}

bool CDS_Grid::RegionFind(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value, int32_t* fx,
                          int32_t* fy) const {
    bool found = false;
    double precision = DsPrecision_Get();
    ForRegion(*this, x1, y1, x2, y2, [&](int32_t x, int32_t y) {
        // Equal means equal within the precision. The first match in scan order wins: with matches
        // at (1,0) and (0,2), the answer is (0,2). The outputs are written only on a match, so
        // callers preset them.
        if (RValue_Compare(Cell(x, y), value, precision, false) != 0) return false;
        *fx = x;
        *fy = y;
        found = true;
        return true;
    });
    return found;
}

bool CDS_Grid::DiskFind(double xm, double ym, double r, const RValue& value, int32_t* fx, int32_t* fy) const {
    bool found = false;
    double precision = DsPrecision_Get();
    ForDisk(*this, xm, ym, r, [&](int32_t x, int32_t y) {
        // Same matching rule as RegionFind, but only for cells inside the disk.
        if (RValue_Compare(Cell(x, y), value, precision, false) != 0) return false;
        *fx = x;
        *fy = y;
        found = true;
        return true;
    });
    return found;
}

void CDS_Grid::Shuffle() {
    if (cells == nullptr) return;
    // Eight tries per cell, 48 for a 3 by 2 grid, counted in 64 bits.
    int64_t iterations = static_cast<int64_t>(width) * height * 8;
    for (int64_t i = 0; i < iterations; ++i) {
        // Four draws in a fixed order, made even when the try is then skipped. Changing their
        // order or number would change the shuffle a given seed produces.
        const auto xa = static_cast<int32_t>(Random_IRandom(width));
        const auto xb = static_cast<int32_t>(Random_IRandom(width));
        const auto ya = static_cast<int32_t>(Random_IRandom(height));
        const auto yb = static_cast<int32_t>(Random_IRandom(height));
        // A draw outside the grid or a cell paired with itself costs a try and moves nothing.
        if (!Inside(xa, ya) || !Inside(xb, yb) || (xa == xb && ya == yb)) continue;
        std::swap(Cell(xa, ya), Cell(xb, yb));
    }
}

void CDS_Grid::SortByColumn(int32_t column, int32_t direction) {
    if (column < 0 || column >= width || cells == nullptr) return;
    // Row numbers are sorted first and the rows moved once afterwards: column values 30, 10, 20
    // sorted upwards give the order 1, 2, 0, so old row 1 becomes row 0.
    std::vector<int32_t> order(static_cast<size_t>(height));
    for (int32_t r = 0; r < height; ++r) order[static_cast<size_t>(r)] = r;
    // Cells equal within the precision, and NaN cells, make no strict order: the shared sort stays in
    // bounds whatever the comparison answers.
    Sort_Positions(order.data(), height,
                   [&](int32_t a, int32_t b) { return DsGrid_CompareRows(*this, column, a, b, direction); });
    // Rows move whole: build the new block by moving cells (bitwise; no reference changes hands).
    size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A second block is needed because rows are still being read from the old one.
    RValue* sorted = static_cast<RValue*>(QP_ALLOC(n * sizeof(RValue), false));
    for (int32_t k = 0; k < height; ++k)
        for (int32_t x = 0; x < width; ++x)
            sorted[x + static_cast<int64_t>(k) * width] = Cell(x, order[static_cast<size_t>(k)]);
    // Only the block is freed. Calling ReleaseCells here would release values the sorted block now
    // holds.
    QP_FREE(cells);
    cells = sorted;
}

// ---------------------------------------------------------------- text

std::string CDS_Grid::WriteToText() const {
    ByteStream stream;
    // The format version, written low byte first, so the text starts with 5B020000 (603 is
    // hexadecimal 25B). Width and height follow, then the records column by column, although
    // memory holds the cells row by row; ReadFromText relies on that order.
    stream.WriteInt32(603);
    stream.WriteInt32(width);
    stream.WriteInt32(height);
    if (cells != nullptr)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t y = 0; y < height; ++y) DsValue_Write(stream, Cell(x, y));
    return stream.ToHex();
}

void CDS_Grid::ReadFromText(const char* text, bool legacy) {
    ByteStream stream = ByteStream::FromHex(text);
    int32_t version = stream.ReadInt32();
    // An empty or unreadable text gives version 0 and returns here, with the grid's old content
    // untouched.
    if (version < 601 || version > 603) return;
    int32_t w = stream.ReadInt32();
    int32_t h = stream.ReadInt32();
    // A damaged size claiming far more cells than the text holds records for is ignored like a bad
    // version (a size of 0 or below gives no cells at all).
    if (w > 0 && h > 0 && !DsText_CountFits(static_cast<int64_t>(w) * h, stream)) return;
    SetSize(w, h);
    if (cells == nullptr) return;
    // The legacy flag outranks the version in the text, which then only has to pass the range
    // check above.
    int format = legacy ? DS_RECORD_LEGACY : version == 601 ? DS_RECORD_ROWS : version == 602 ? DS_RECORD_602 : DS_RECORD_CURRENT;
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y) {
            RValue value;
            RValue_InitUndefined(value);
            DsValue_Read(value, stream, format);
            // Store makes the proxy if a value read needs one. The local value is released
            // afterwards because the cell has its own copy.
            Store(Cell(x, y), value);
            RValue_Release(value);
        }
}

// ---------------------------------------------------------------- ids

CDS_Grid* DsGrid_Find(int32_t id) { return DsGrid_Pool().Get(id); }

int32_t DsGrid_Create(int32_t width, int32_t height) { return DsGrid_New(width, height); }

bool DsGrid_Destroy(int32_t id) {
    DsPool<CDS_Grid>& pool = DsGrid_Pool();
    CDS_Grid* grid = pool.Get(id);
    if (grid == nullptr) return false;
    // Deleted while the id is still taken, then the slot is freed; the destructor releases the
    // cells and detaches the proxy.
    delete grid;
    pool.Free(id);
    return true;
}

double CDS_Grid::RegionValueExists(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value) const {
    int32_t x = -1, y = -1;
    return RegionFind(x1, y1, x2, y2, value, &x, &y) ? 1.0 : 0.0;
}
// X and Y each run their own search. They name the same cell only if the grid, the region and the
// value are unchanged between the two calls.
double CDS_Grid::RegionValueX(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value) const {
    int32_t x = -1, y = -1;
    return RegionFind(x1, y1, x2, y2, value, &x, &y) ? x : -1.0;
}
double CDS_Grid::RegionValueY(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value) const {
    int32_t x = -1, y = -1;
    return RegionFind(x1, y1, x2, y2, value, &x, &y) ? y : -1.0;
}
double CDS_Grid::DiskValueExists(double xm, double ym, double r, const RValue& value) const {
    int32_t x = -1, y = -1;
    return DiskFind(xm, ym, r, value, &x, &y) ? 1.0 : 0.0;
}
// -1 means no match, which no real column can be.
double CDS_Grid::DiskValueX(double xm, double ym, double r, const RValue& value) const {
    int32_t x = -1, y = -1;
    return DiskFind(xm, ym, r, value, &x, &y) ? x : -1.0;
}
double CDS_Grid::DiskValueY(double xm, double ym, double r, const RValue& value) const {
    int32_t x = -1, y = -1;
    return DiskFind(xm, ym, r, value, &x, &y) ? y : -1.0;
}

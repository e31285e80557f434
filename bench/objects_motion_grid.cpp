// The motion-planning grid's breadth-first search.
//
// A 256 x 256 grid of 1-pixel cells with 30% of the cells blocked (a fixed random pattern, the start
// and goal corners kept free) is searched from the top-left corner to the bottom-right one, without
// diagonals, as mp_grid_path does (the search, the path of cell centres and the reset of the cells).
// The peer is Boost Graph's breadth_first_search over the same free cells as an adjacency list with
// the same four neighbours, recording predecessors and stopping nowhere (it visits every reachable
// cell), with the path then walked back from the goal: the work a game would do with a general
// graph library instead.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>
#include <boost/graph/visitors.hpp>

#include <cstdint>
#include <random>
#include <vector>

#include "objects/motion_grid.h"
#include "objects/objects_entry.h"
#include "objects/path.h"

namespace {

constexpr int kSide = 256;

std::vector<bool> BlockedCells() {
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<bool> blocked(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i) blocked[i] = uniform(random) < 0.3;
    blocked[0] = false;
    blocked[kSide * kSide - 1] = false;
    return blocked;
}

// Cell (h, v) at h * kSide + v, as the grid keeps them.
void BM_MpGridPath(benchmark::State& state) {
    const std::vector<bool> blocked = BlockedCells();
    const int32_t grid = MPGrid_Create(0, 0, kSide, kSide, 1, 1);
    for (int h = 0; h < kSide; ++h) {
        for (int v = 0; v < kSide; ++v) {
            if (blocked[h * kSide + v]) MPGrid_AddCell(grid, h, v);
        }
    }
    Path_Init();
    CPath* path = Path_Get(Path_Add());
    bool found = false;
    for (auto _ : state) {
        found = MPGrid_FindPath(grid, path, 0, 0, kSide - 1, kSide - 1, false);
        benchmark::DoNotOptimize(found);
    }
    state.counters["points"] = path->GetPointCount();
    state.counters["found"] = found;
    MPGrid_FreeAll();
    Path_FreeAll();
}
BENCHMARK(BM_MpGridPath)->Unit(benchmark::kMicrosecond);

void BM_BoostBreadthFirstSearch(benchmark::State& state) {
    using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS>;
    const std::vector<bool> blocked = BlockedCells();
    Graph graph(kSide * kSide);
    for (int h = 0; h < kSide; ++h) {
        for (int v = 0; v < kSide; ++v) {
            const int at = h * kSide + v;
            if (blocked[at]) continue;
            if (h + 1 < kSide && !blocked[at + kSide]) boost::add_edge(at, at + kSide, graph);
            if (v + 1 < kSide && !blocked[at + 1]) boost::add_edge(at, at + 1, graph);
        }
    }
    std::vector<Graph::vertex_descriptor> predecessors(kSide * kSide);
    size_t points = 0;
    for (auto _ : state) {
        const Graph::vertex_descriptor start = 0, goal = kSide * kSide - 1;
        predecessors.assign(predecessors.size(), Graph::null_vertex());
        predecessors[start] = start;
        boost::breadth_first_search(
            graph, start,
            boost::visitor(boost::make_bfs_visitor(boost::record_predecessors(predecessors.data(), boost::on_tree_edge()))));
        std::vector<std::pair<int, int>> centres;
        if (predecessors[goal] != Graph::null_vertex()) {
            for (auto at = goal; at != start; at = predecessors[at]) centres.emplace_back(int(at) / kSide, int(at) % kSide);
        }
        points = centres.size();
        benchmark::DoNotOptimize(centres.data());
    }
    state.counters["points"] = double(points);
}
BENCHMARK(BM_BoostBreadthFirstSearch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The collision pass and the collision R-tree.
//
// A scene of N instances of 16 x 16 box masks scattered over a square of about 64 x 64 pixels per
// instance (a quarter of a neighbour each on average); half are of object 0, which has a collision
// event with object 1, the other half of object 1. Every tenth instance moves 2 pixels a frame in
// its own direction and turns back every 128 frames, so the scene stays where it is.
//
// One frame is the movers' position updates plus HandleCollision (the pending tree updates, the
// searches of the candidates, the shape tests and the events of the colliding pairs; events run
// through a hook that only counts them). The peers do the same frame on plain boxes:
//   - all pairs: every pair of the N boxes tested, as a game without a tree would;
//   - candidates against all: the same candidates as the engine (movers and last frame's
//     colliders), each tested against every box;
//   - Boost.Geometry's R-tree with the quadratic split at 6 / 2 entries (the engine tree's shape):
//     remove + insert of every mover, then a query for every candidate.
// The box queries search the engine's R-tree, the Boost tree and a linear scan, all built by
// inserting the same boxes in the same order, with the same 128 x 128 query boxes.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "objects/collision_tree.h"
#include "objects/event_code_services.h"
#include "objects/event_dispatch.h"
#include "objects/instance_world_services.h"
#include "objects/object_def.h"
#include "objects/room_world_services.h"
#include "objects/rtree.h"
#include "rooms/room.h"
#include "sprites/sprite.h"

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

constexpr float kSize = 16.0f;        // the mask's width and height
constexpr float kCell = 64.0f;        // world area per instance: kCell * kCell
constexpr float kSpeed = 2.0f;        // pixels a frame
constexpr int32_t kTurnFrames = 128;  // movers reverse after this many frames
constexpr int32_t kMoverEvery = 10;   // 10 % move

// The scene every case starts from: positions, objects and mover velocities, from a fixed seed.
struct Scene {
    std::vector<float> x, y, vx, vy;
    std::vector<uint8_t> object;
    std::vector<int32_t> movers;
    float side = 0;

    explicit Scene(int32_t count) {
        std::mt19937 random(20240601u + uint32_t(count));
        side = std::sqrt(float(count)) * kCell;
        std::uniform_real_distribution<float> where(0.0f, side - kSize);
        std::uniform_real_distribution<float> turn(0.0f, 6.2831853f);
        for (int32_t i = 0; i < count; ++i) {
            x.push_back(where(random));
            y.push_back(where(random));
            object.push_back(uint8_t(i & 1));
            float dx = 0, dy = 0;
            if (i % kMoverEvery == 0) {
                const float angle = turn(random);
                dx = kSpeed * std::cos(angle);
                dy = kSpeed * std::sin(angle);
                movers.push_back(i);
            }
            vx.push_back(dx);
            vy.push_back(dy);
        }
    }
    int32_t Count() const { return int32_t(x.size()); }
    // The velocity sign of a frame: forwards for kTurnFrames, then back.
    static float Direction(int64_t frame) { return (frame / kTurnFrames) % 2 == 0 ? 1.0f : -1.0f; }
};

// ------------------------------------------------------------------ the engine's pass

// A count over the timed loop, shown per iteration (a frame, or a query).
void PerIteration(benchmark::State& state, const char* name, int64_t total) {
    state.counters[name] = benchmark::Counter(double(total), benchmark::Counter::kAvgIterations);
}

int64_t g_eventRuns = 0;
bool CountRun(CEvent*, CInstance*, CInstance*) {
    ++g_eventRuns;
    return true;
}

// Objects 0 and 1 with a box-mask sprite; object 0 has a collision event with object 1. Made once
// for the program.
void DefineObjects() {
    Object_Init();
    Sprite_Init();
    auto* sprite = new CSprite;
    sprite->width = int32_t(kSize);
    sprite->height = int32_t(kSize);
    sprite->frameCount = 1;
    sprite->bbox = {0, 0, kSize - 1, kSize - 1};
    const int32_t spriteIndex = Sprite_Add(sprite, "spr_bench_box");
    for (int32_t i = 0; i < 2; ++i) Object_Lookup(Object_Add())->spriteIndex = spriteIndex;
    Object_Lookup(0)->AddEvent(EVENT_COLLISION, 1, 0);
    Object_LinkAll();
    ObjectLists_Build();
    CreateColPairs();
    Event_SetRunHook(&CountRun);
    // The instances made here are rooted in no container: the collector stays off.
    GC_Enable(false);
}

// A room holding the scene's instances, current while it lives.
class EngineRoom {
public:
    explicit EngineRoom(const Scene& scene) : m_scene(scene) {
        m_room = new CRoom();
        Room_SetCurrent(m_room);
        CollisionTree_Rebuild(true);
        for (int32_t i = 0; i < scene.Count(); ++i)
            m_instances.push_back(m_room->AddInstance(scene.x[size_t(i)], scene.y[size_t(i)], scene.object[size_t(i)]));
        HandleCollision();  // files every box and settles the first frame's pairs
    }
    ~EngineRoom() {
        CollisionTree_Free();
        m_room->RemoveAllActive();
        Room_SetCurrent(nullptr);
        delete m_room;
        for (CInstance* instance : m_instances) QPObjectBase::FreeNow(instance, false);
    }
    // The movers' step of a frame; the collision pass follows.
    void Move() {
        const float direction = Scene::Direction(m_frame++);
        for (int32_t i : m_scene.movers) {
            CInstance* instance = m_instances[size_t(i)];
            instance->xprevious = instance->x;
            instance->yprevious = instance->y;
            instance->SetPosition(instance->x + direction * m_scene.vx[size_t(i)],
                                  instance->y + direction * m_scene.vy[size_t(i)]);
        }
    }

private:
    const Scene& m_scene;
    CRoom* m_room = nullptr;
    std::vector<CInstance*> m_instances;
    int64_t m_frame = 0;
};

void BM_Pass_Engine(benchmark::State& state) {
    const Scene scene(int32_t(state.range(0)));
    EngineRoom room(scene);
    int64_t candidates = 0, collisions = 0;
    g_eventRuns = 0;
    for (auto _ : state) {
        room.Move();
        candidates += CollisionTree_CandidateCount();
        HandleCollision();
        collisions += CollisionPass_Counters().collisions;
    }
    PerIteration(state, "candidates", candidates);
    PerIteration(state, "pairs", collisions);
    PerIteration(state, "events", g_eventRuns);
}
// The candidate-driven passes run the same frames (two turns of the movers), so their counters
// compare; all pairs costs the same every frame and runs as long as the library wants.
void PassCases(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(5000)->Arg(20000)->Iterations(2 * kTurnFrames)->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Pass_Engine)->Apply(PassCases);

// ------------------------------------------------------------------ the peers' passes

// The scene's boxes as plain arrays, moved the way the engine's instances move.
struct Boxes {
    std::vector<float> minX, minY, maxX, maxY;
    const Scene& scene;
    int64_t frame = 0;

    explicit Boxes(const Scene& s) : scene(s) {
        for (int32_t i = 0; i < s.Count(); ++i) {
            minX.push_back(s.x[size_t(i)]);
            minY.push_back(s.y[size_t(i)]);
            maxX.push_back(s.x[size_t(i)] + kSize);
            maxY.push_back(s.y[size_t(i)] + kSize);
        }
    }
    template <typename Moved>
    void Step(Moved&& moved) {
        const float direction = Scene::Direction(frame++);
        for (int32_t i : scene.movers) {
            const size_t k = size_t(i);
            const float dx = direction * scene.vx[k], dy = direction * scene.vy[k];
            moved(i, [&] {
                minX[k] += dx;
                maxX[k] += dx;
                minY[k] += dy;
                maxY[k] += dy;
            });
        }
    }
    // Open boxes, as the engine's shape test of box masks: touching is no collision.
    bool Overlap(size_t a, size_t b) const {
        return minX[a] < maxX[b] && minX[b] < maxX[a] && minY[a] < maxY[b] && minY[b] < maxY[a];
    }
};

void BM_Pass_AllPairs(benchmark::State& state) {
    const Scene scene(int32_t(state.range(0)));
    Boxes boxes(scene);
    const size_t count = size_t(scene.Count());
    int64_t pairs = 0;
    for (auto _ : state) {
        boxes.Step([](int32_t, auto&& move) { move(); });
        for (size_t a = 0; a + 1 < count; ++a) {
            for (size_t b = a + 1; b < count; ++b) {
                if (scene.object[a] != scene.object[b] && boxes.Overlap(a, b)) ++pairs;
            }
        }
    }
    PerIteration(state, "pairs", pairs);
}
BENCHMARK(BM_Pass_AllPairs)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// The candidate bookkeeping the engine does, over indices: movers, plus the second instance of
// every pair found in the last frame; each candidate is tested once against instances not yet
// taken as candidates in this frame.
struct Candidates {
    std::vector<int32_t> list, next;
    std::vector<int64_t> stamp;
    std::vector<uint8_t> queued;
    int64_t frame = 1;

    // Every instance is a candidate of the first pass, as instances entering a room are.
    explicit Candidates(int32_t count) : stamp(size_t(count), 0), queued(size_t(count), 0) {
        for (int32_t i = 0; i < count; ++i) Queue(i);
    }
    void Queue(int32_t i) {
        if (queued[size_t(i)] != 0) return;
        queued[size_t(i)] = 1;
        next.push_back(i);
    }
    // Swaps in the queued candidates for this frame's pass.
    void Begin() {
        list.swap(next);
        next.clear();
        for (int32_t i : list) queued[size_t(i)] = 0;
        ++frame;
    }
};

template <typename Search>
int64_t PassOverCandidates(const Scene& scene, Candidates& candidates, Search&& search) {
    int64_t pairs = 0;
    candidates.Begin();
    for (int32_t p : candidates.list) {
        search(p, [&](int32_t q) {
            if (q == p || candidates.stamp[size_t(q)] == candidates.frame) return;
            if (scene.object[size_t(p)] == scene.object[size_t(q)]) return;
            ++pairs;
            candidates.Queue(q);
        });
        candidates.stamp[size_t(p)] = candidates.frame;
    }
    return pairs;
}

// A peer's frames: the untimed first pass over every instance, then the timed frames, each the
// movers' steps (moved(i, move) updates the peer's index around the move) and a pass.
template <typename Search, typename Moved>
void RunCandidatePasses(benchmark::State& state, const Scene& scene, Boxes& boxes, Search&& search, Moved&& moved) {
    Candidates candidates(scene.Count());
    PassOverCandidates(scene, candidates, search);
    int64_t pairs = 0, tested = 0;
    for (auto _ : state) {
        boxes.Step([&](int32_t i, auto&& move) {
            moved(i, move);
            candidates.Queue(i);
        });
        tested += int64_t(candidates.next.size());
        pairs += PassOverCandidates(scene, candidates, search);
    }
    PerIteration(state, "candidates", tested);
    PerIteration(state, "pairs", pairs);
}

void BM_Pass_CandidatesAgainstAll(benchmark::State& state) {
    const Scene scene(int32_t(state.range(0)));
    Boxes boxes(scene);
    const size_t count = size_t(scene.Count());
    auto search = [&](int32_t p, auto&& found) {
        for (size_t q = 0; q < count; ++q) {
            if (boxes.Overlap(size_t(p), q)) found(int32_t(q));
        }
    };
    RunCandidatePasses(state, scene, boxes, search, [](int32_t, auto&& move) { move(); });
}
BENCHMARK(BM_Pass_CandidatesAgainstAll)->Apply(PassCases);

using BoostPoint = bg::model::point<float, 2, bg::cs::cartesian>;
using BoostBox = bg::model::box<BoostPoint>;
using BoostValue = std::pair<BoostBox, int32_t>;
using BoostTree = bgi::rtree<BoostValue, bgi::quadratic<6, 2>>;

BoostBox BoostBoxOf(const Boxes& boxes, size_t i) {
    return BoostBox(BoostPoint(boxes.minX[i], boxes.minY[i]), BoostPoint(boxes.maxX[i], boxes.maxY[i]));
}

void BM_Pass_BoostRTree(benchmark::State& state) {
    const Scene scene(int32_t(state.range(0)));
    Boxes boxes(scene);
    BoostTree tree;
    for (int32_t i = 0; i < scene.Count(); ++i) tree.insert(BoostValue(BoostBoxOf(boxes, size_t(i)), i));
    std::vector<BoostValue> found;
    auto search = [&](int32_t p, auto&& report) {
        found.clear();
        tree.query(bgi::intersects(BoostBoxOf(boxes, size_t(p))), std::back_inserter(found));
        // The tree counts touching boxes as intersecting; the shape test does not.
        for (const BoostValue& v : found) {
            if (boxes.Overlap(size_t(p), size_t(v.second))) report(v.second);
        }
    };
    RunCandidatePasses(state, scene, boxes, search, [&](int32_t i, auto&& move) {
        tree.remove(BoostValue(BoostBoxOf(boxes, size_t(i)), i));
        move();
        tree.insert(BoostValue(BoostBoxOf(boxes, size_t(i)), i));
    });
}
BENCHMARK(BM_Pass_BoostRTree)->Apply(PassCases);

// ------------------------------------------------------------------ box queries

constexpr float kQuerySize = 128.0f;
constexpr int32_t kQueries = 1024;

std::vector<RTreeRect> QueryBoxes(const Scene& scene) {
    std::mt19937 random(7u);
    std::uniform_real_distribution<float> where(-kQuerySize / 2, scene.side - kQuerySize / 2);
    std::vector<RTreeRect> queries;
    for (int32_t i = 0; i < kQueries; ++i) {
        const float qx = where(random), qy = where(random);
        queries.push_back({qx, qy, qx + kQuerySize, qy + kQuerySize});
    }
    return queries;
}

void ReportQueries(benchmark::State& state, int64_t found) {
    state.SetItemsProcessed(int64_t(state.iterations()));
    PerIteration(state, "found", found);
}

void BM_Query_Engine(benchmark::State& state) {
    const Scene scene(int32_t(state.range(0)));
    const std::vector<RTreeRect> queries = QueryBoxes(scene);
    RTree<int32_t> tree;
    for (int32_t i = 0; i < scene.Count(); ++i) {
        const size_t k = size_t(i);
        tree.Insert({scene.x[k], scene.y[k], scene.x[k] + kSize, scene.y[k] + kSize}, i);
    }
    int64_t found = 0;
    size_t next = 0;
    for (auto _ : state) {
        found += tree.Search(queries[next], [](int32_t) { return true; });
        next = (next + 1) % queries.size();
    }
    ReportQueries(state, found);
}
BENCHMARK(BM_Query_Engine)->Arg(1000)->Arg(5000)->Arg(20000);

void BM_Query_BoostRTree(benchmark::State& state) {
    const Scene scene(int32_t(state.range(0)));
    const std::vector<RTreeRect> queries = QueryBoxes(scene);
    BoostTree tree;
    for (int32_t i = 0; i < scene.Count(); ++i) {
        const size_t k = size_t(i);
        tree.insert(BoostValue(BoostBox(BoostPoint(scene.x[k], scene.y[k]),
                                        BoostPoint(scene.x[k] + kSize, scene.y[k] + kSize)),
                               i));
    }
    int64_t found = 0;
    size_t next = 0;
    std::vector<BoostValue> out;
    for (auto _ : state) {
        const RTreeRect& q = queries[next];
        out.clear();
        tree.query(bgi::intersects(BoostBox(BoostPoint(q.minX, q.minY), BoostPoint(q.maxX, q.maxY))),
                   std::back_inserter(out));
        found += int64_t(out.size());
        next = (next + 1) % queries.size();
    }
    ReportQueries(state, found);
}
BENCHMARK(BM_Query_BoostRTree)->Arg(1000)->Arg(5000)->Arg(20000);

void BM_Query_Scan(benchmark::State& state) {
    const Scene scene(int32_t(state.range(0)));
    const std::vector<RTreeRect> queries = QueryBoxes(scene);
    std::vector<RTreeRect> boxes;
    for (int32_t i = 0; i < scene.Count(); ++i) {
        const size_t k = size_t(i);
        boxes.push_back({scene.x[k], scene.y[k], scene.x[k] + kSize, scene.y[k] + kSize});
    }
    int64_t found = 0;
    size_t next = 0;
    for (auto _ : state) {
        const RTreeRect& q = queries[next];
        for (const RTreeRect& b : boxes) found += RTreeRect_Overlaps(q, b) ? 1 : 0;
        next = (next + 1) % queries.size();
    }
    ReportQueries(state, found);
}
BENCHMARK(BM_Query_Scan)->Arg(1000)->Arg(5000)->Arg(20000);

}  // namespace

int main(int argc, char** argv) {
    // The instance record and the rooms reach object binding and the collision tree through these.
    Instance_SetWorld(Objects_InstanceWorld());
    Room_SetWorld(Objects_RoomWorld());
    DefineObjects();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ObjectLists_Free();
    Object_FreeAll();
    Sprite_FreeAll();
    return 0;
}

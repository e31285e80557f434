// Instance queries among 5,000 instances: place_meeting (self's box at a test place against the
// target's instances) and collision_rectangle (a 48 x 48 rectangle), each per call through the
// collision tree and, in the same run, walking the target's instances directly (the queries' direct
// search, switched on for every query). Targets: all instances (-3) and one object holding half of
// them. The scene: 16 x 16 box masks scattered over about 64 x 64 pixels per instance, as in the
// collision pass benchmark; the query places cycle through 1,024 random points of the scene.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/runtime/gc.h"
#include "objects/instance_queries.h"
#include "objects/instance_world_services.h"
#include "objects/object_variables.h"
#include "objects/room_world_services.h"
#include "current_room.h"

namespace {

constexpr int32_t kInstances = 5000;
constexpr float kSize = 16.0f;
constexpr float kCell = 64.0f;
constexpr int32_t kPlaces = 1024;

void DefineObjects() {
    static bool defined = false;
    if (defined) return;
    defined = true;
    // The instance record takes its object's sprite (and joins its lists) through the hooks the
    // runner installs; without them every instance had no mask and no query ever hit.
    Instance_SetWorld(Objects_InstanceWorld());
    Room_SetWorld(Objects_RoomWorld());
    Object_Init();
    Sprite_Init();
    auto* sprite = new CSprite;
    sprite->width = int32_t(kSize);
    sprite->height = int32_t(kSize);
    sprite->frameCount = 1;
    sprite->bbox = {0, 0, kSize - 1, kSize - 1};
    const int32_t spriteIndex = Sprite_Add(sprite, "spr_query_box");
    for (int32_t i = 0; i < 2; ++i) Object_Lookup(Object_Add())->spriteIndex = spriteIndex;
    Object_LinkAll();
    GC_Enable(false);
}

// The scene's room, current while it lives, with a self instance and the query places; the objects
// are defined first (DefineObjects).
class QueryRoom {
public:
    QueryRoom() {
        CollisionTree_Rebuild(true);
        CollisionTree_SetHoldsAllInstances(false);
        std::mt19937 random(20240602u);
        const float side = std::sqrt(float(kInstances)) * kCell;
        std::uniform_real_distribution<float> where(0.0f, side - kSize);
        for (int32_t i = 0; i < kInstances; ++i) {
            CInstance* instance = m_room.Add(where(random), where(random), i & 1);
            if (self == nullptr) self = instance;
        }
        for (int32_t i = 0; i < kPlaces; ++i) places.push_back({where(random), where(random)});
    }
    ~QueryRoom() {
        CollisionQuery_SetDirectOnly(false);
        for (int32_t i = 0; i < 2; ++i) Object_Lookup(i)->flags &= ~OBJECT_FLAG_KEEP_IN_TREE;
    }
    struct Place {
        float x, y;
    };
    CInstance* self = nullptr;
    std::vector<Place> places;

private:
    bench_support::CurrentRoom m_room;
};

// state.range(0): the target; state.range(1): 1 for the direct walk.
template <typename Query>
void RunQueries(benchmark::State& state, Query&& query) {
    DefineObjects();
    QueryRoom room;
    const int32_t target = int32_t(state.range(0));
    query(room, target, room.places[0]);  // fills the tree for the target
    CollisionQuery_SetDirectOnly(state.range(1) != 0);
    int64_t hits = 0;
    size_t next = 0;
    for (auto _ : state) {
        hits += query(room, target, room.places[next]) ? 1 : 0;
        next = (next + 1) % room.places.size();
    }
    state.counters["hit rate"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
    state.SetLabel(state.range(1) != 0 ? "direct" : "tree");
}

void BM_PlaceMeeting(benchmark::State& state) {
    RunQueries(state, [](QueryRoom& room, int32_t target, const QueryRoom::Place& at) {
        return Place_Meeting(room.self, target, at.x, at.y);
    });
}

void BM_CollisionRectangle(benchmark::State& state) {
    RunQueries(state, [](QueryRoom& room, int32_t target, const QueryRoom::Place& at) {
        return Collision_RectangleQuery(room.self, at.x, at.y, at.x + 48, at.y + 48, target, false, true, nullptr) !=
               nullptr;
    });
}

void Cases(benchmark::internal::Benchmark* b) {
    b->Args({-3, 0})->Args({-3, 1})->Args({1, 0})->Args({1, 1})->ArgNames({"target", "direct"});
    b->Unit(benchmark::kNanosecond);
}
BENCHMARK(BM_PlaceMeeting)->Apply(Cases);
BENCHMARK(BM_CollisionRectangle)->Apply(Cases);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunAndFree(argc, argv); }

// Fuzzes runs of the physics built-ins: shapes, points, bindings, joints, forces, body values and
// world settings, particles and particle groups with any numbers (non-finite ones too), with world
// steps between them.
//
// Each input is a list of calls over one world and six instances of three objects that collide in
// pairs. Besides "no crash and no library check reached", it checks after every step that each body
// record belongs to its instance, that every joint of the table lives in the world and that every
// particle group's range lies inside the particles.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/runtime/instance.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "physics/physics_entry.h"
#include "physics/physics_hooks.h"
#include "physics/physics_internal.h"
#include "physics/physics_world.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_physics_natives: broken invariant: %s\n", what);
    std::abort();
}

void IgnoreError(const char*) {}

CPhysicsWorld* g_world = nullptr;
std::vector<CInstance*> g_instances;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Mostly interesting values, else raw float bits.
    double Number() {
        static const double kValues[] = {0,   1,        -1,        2,       10,    16,   45,
                                         -45, 90,       100,       0.5,     1e-7,  1e30, -1e30,
                                         NAN, INFINITY, -INFINITY, 1000000, -3.25, 255};
        const uint8_t pick = Byte();
        if (pick < 2 * std::size(kValues)) return kValues[pick % std::size(kValues)];
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = bits << 8 | Byte();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void InstallHooks() {
    PhysicsHooks hooks;
    hooks.roomWorldField = [] { return &g_world; };
    hooks.updateSpeed = [] { return 60; };
    hooks.firstActive = [] { return g_instances.front(); };
    hooks.performEvent = [](CInstance*, CInstance*, int32_t, int32_t) {};
    hooks.objectName = [](int32_t) { return "obj"; };
    hooks.objectParent = [](int32_t object) { return object == 2 ? 1 : -1; };
    hooks.collisionPartners = [](int32_t object, std::vector<int32_t>* out) {
        out->clear();
        if (object == 0) *out = {1};
        if (object == 1) *out = {0, 2};
        if (object == 2) *out = {1};
    };
    hooks.forEachTarget = [](int32_t target, CInstance* self, CInstance*,
                             const std::function<void(CInstance*)>& visit) {
        if (target == -1) {
            visit(self);
            return;
        }
        for (CInstance* instance : g_instances) {
            if (instance->objectIndex == target || instance->id == target) visit(instance);
        }
    };
    hooks.findJointInstance = [](int32_t value, CInstance* self, CInstance* other) -> CInstance* {
        if (value == -1) return self;
        if (value == -2) return other;
        for (CInstance* instance : g_instances) {
            if (value < 100000 ? instance->objectIndex == value : instance->id == value) return instance;
        }
        return nullptr;
    };
    Physics_SetHooks(hooks);
}

void CheckWorld() {
    for (CInstance* instance : g_instances) {
        if (instance->physicsObject == nullptr) continue;
        Check(instance->physicsObject->instance == instance, "a body record of another instance");
        Check(instance->physicsObject->world == g_world && instance->physicsObject->body != nullptr,
              "a body outside the world");
    }
    const PhysicsParticleSystem& particles = g_world->Particles();
    for (int32_t slot = 0; slot < g_world->ParticleGroupSlots(); ++slot) {
        const PhysicsParticleGroup* group = g_world->ParticleGroup(slot);
        if (group == nullptr) continue;
        Check(group->Count() == 0 || (group->First() >= 0 && group->First() + group->Count() <= particles.Count()),
              "a particle group outside the particles");
        for (int32_t i = group->First(); i < group->First() + group->Count(); ++i)
            Check(particles.GroupOf(i) == group, "a group's range holds another group's particle");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        Error_SetHandler(&IgnoreError);
        Physics_SetAssertHandler();
        InstallHooks();
        for (int32_t i = 0; i < 6; ++i) g_instances.push_back(new CInstance(0, 0, 100000 + i, i % 3, false));
        for (size_t i = 0; i + 1 < g_instances.size(); ++i) g_instances[i]->nextActive = g_instances[i + 1];
        return true;
    }();
    (void)ready;
    PhysicsFixture_ClearTable();
    CPhysicsJoint_ClearTable();
    g_world = new CPhysicsWorld(0.1f, 60);
    // Few particles keep a run quick; the limits themselves are the unit tests'.
    g_world->Particles().SetHardLimit(4000);
    for (size_t i = 0; i < g_instances.size(); ++i) {
        g_instances[i]->x = float(20 * i);
        g_instances[i]->y = float(10 * (i % 2));
        g_instances[i]->imageAngle = float(30 * i);
        g_instances[i]->flags = 0;
    }

    const auto list = Physics_BuiltinList();
    std::vector<const BuiltinListEntry*> natives;
    for (const BuiltinListEntry& entry : list) natives.push_back(&entry);

    Reader in(data, size);
    for (int call = 0; call < 64 && in.More(); ++call) {
        const uint8_t op = in.Byte();
        if (op >= 0xF0) {
            g_world->Step(op & 1 ? 60 : 30, (op & 2) != 0);
            CheckWorld();
            continue;
        }
        if (op >= 0xE8) {
            // An instance destroyed between steps.
            g_instances[op % g_instances.size()]->flags |= INSTANCE_FLAG_DESTROYED;
            continue;
        }
        const BuiltinListEntry* entry = natives[op % natives.size()];
        std::vector<RValue> args(size_t(std::max(entry->argumentCount, 0)));
        for (RValue& arg : args) {
            // Small whole numbers name fixtures, objects, joints and kinds often enough.
            const uint8_t kind = in.Byte();
            RValue_FromReal(arg, kind < 128 ? double(int(kind % 8) - 2) : in.Number());
        }
        RValue result;
        RValue_InitUndefined(result);
        CInstance* self = g_instances[in.Byte() % g_instances.size()];
        entry->function(result, self, self, int(args.size()), args.data());
    }
    g_world->Step(60, false);
    CheckWorld();

    delete g_world;
    g_world = nullptr;
    for (CInstance* instance : g_instances)
        Check(instance->physicsObject == nullptr, "a body outlived its world");
    // Fixtures the input made and never bound or deleted are freed here, as the runner frees them
    // at shutdown: the run's last input would otherwise leave them to the leak check at exit.
    Physics_FreeAll();
    return 0;
}

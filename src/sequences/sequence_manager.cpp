#include "sequences/sequence_manager.h"

#include <cstring>
#include <strings.h>

#include "core/runtime/gc.h"
#include "draw/particles.h"

namespace {

template <typename T>
struct SlotTable {
    std::vector<T*> slots;
    int32_t count = 0;
    int32_t capacity = 0;

    // The lowest free slot after growth (doubling, 0 becomes 1); -1 when none.
    int32_t Place(T* object) {
        if (count == capacity) {
            capacity = capacity == 0 ? 1 : capacity * 2;
            slots.resize(size_t(capacity), nullptr);
        }
        for (int32_t i = 0; i < capacity; ++i) {
            if (slots[size_t(i)] == nullptr) {
                slots[size_t(i)] = object;
                ++count;
                return i;
            }
        }
        return -1;
    }
    // A new object in the lowest free slot, its index that slot, a collector root; null when none.
    T* Create() {
        auto* object = new T();
        const int32_t slot = Place(object);
        if (slot < 0) {
            delete object;
            return nullptr;
        }
        object->index = slot;
        GC_AddRoot(object);
        return object;
    }
    bool Remove(const T* object) {
        if (object == nullptr) return false;
        for (T*& slot : slots) {
            if (slot == object) {
                slot = nullptr;
                --count;
                return true;
            }
        }
        return false;
    }
    T* Get(int32_t index) const {
        return index >= 0 && index < capacity ? slots[size_t(index)] : nullptr;
    }
    void Clear() {
        for (T* object : slots)
            if (object != nullptr) GC_RemoveRoot(object);
        slots.clear();
        slots.shrink_to_fit();
        count = capacity = 0;
    }
};

SlotTable<CSequence> g_sequences;
SlotTable<CSequenceInstance> g_instances;
SequenceHostServices g_host;

struct ParameterName {
    const char* name;
    int32_t subType;
};
const ParameterName kParameters[] = {
    {"position", 14},         {"scale", 15},          {"gain", 5},
    {"pitch", 6},             {"falloff", 7},         {"rotation", 8},
    {"blend_add", 9},         {"blend_multiply", 10}, {"mask", 12},
    {"subject", 13},          {"origin", 16},         {"image_speed", 17},
    {"image_index", 18},      {"image_angle", 8},     {"image_blend", 10},
    {"frameSize", 20},        {"characterSpacing", 21}, {"lineSpacing", 22},
    {"paragraphSpacing", 23}, {"frame_size", 20},     {"character_spacing", 21},
    {"line_spacing", 22},     {"paragraph_spacing", 23},
};

}  // namespace

void Sequence_SetHostServices(const SequenceHostServices& services) { g_host = services; }
const SequenceHostServices& Sequence_HostServices() { return g_host; }

int32_t SequenceParameter_FromName(const char* name) {
    if (name == nullptr) return 0;
    for (const ParameterName& p : kParameters)
        if (strcasecmp(name, p.name) == 0) return p.subType;
    return 0;
}

void CSequenceBaseTrack::ResolveSubType() {
    subType = name ? SequenceParameter_FromName(name->c_str()) : 0;
}

namespace SequenceManager {

CSequence* CreateSequence() { return g_sequences.Create(); }

void DestroySequence(CSequence* sequence) {
    if (sequence == nullptr) return;
    g_sequences.Remove(sequence);
    GC_RemoveRoot(sequence);
}

CSequence* GetSequence(int32_t index) { return g_sequences.Get(index); }

CSequence* FindSequenceByName(const char* name) {
    if (name == nullptr) return nullptr;
    for (CSequence* sequence : g_sequences.slots)
        if (sequence != nullptr && sequence->name && *sequence->name == name) return sequence;
    return nullptr;
}

bool ContainsSequence(const CSequence* sequence) {
    if (sequence == nullptr) return false;
    for (const CSequence* slot : g_sequences.slots)
        if (slot == sequence) return true;
    return false;
}

int32_t SequenceCount() { return g_sequences.count; }
int32_t SequenceCapacity() { return g_sequences.capacity; }

CSequenceInstance* CreateInstance() { return g_instances.Create(); }

CSequenceInstance* GetInstance(int32_t index) { return g_instances.Get(index); }

void DestroyInstance(CSequenceInstance* instance) {
    if (instance == nullptr) return;
    instance->ReleaseInstances();
    if (instance->audioMap.Count() > 0) instance->ReleaseAudio();
    IntIntMap& particles = instance->particleMap;
    for (int32_t i = 0; i < particles.Capacity(); ++i) {
        const IntIntMap::Entry& e = particles.Entries()[i];
        if (e.hash > 0 && e.value != -1) ParticleSystem_Destroy(e.value);
    }
    particles.Clear();
    instance->particleAssetMap.Clear();
    // Clearing runs the map's release callback on every drawing record of a particle track.
    instance->particleDrawingMap.Clear();
    g_instances.Remove(instance);
    GC_RemoveRoot(instance);
}

int32_t InstanceCount() { return g_instances.count; }
int32_t InstanceCapacity() { return g_instances.capacity; }

void AddRoomSequences(CRoom* room, const std::vector<int32_t>& list) {
    if (room == nullptr || list.empty() || g_host.createLayer == nullptr) return;
    void* layer = g_host.createLayer(room, "Sequence", 0);
    if (layer == nullptr) return;
    for (const int32_t index : list) {
        if (index < 0 || index >= g_sequences.count || index >= g_sequences.capacity) continue;
        if (g_sequences.Get(index) == nullptr) continue;
        if (g_host.addSequenceElement != nullptr) g_host.addSequenceElement(room, layer, index);
    }
}

void Clear() {
    g_sequences.Clear();
    g_instances.Clear();
}

}  // namespace SequenceManager

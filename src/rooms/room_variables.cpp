/*
 * Answers and sets the variables of the current room, its views and its background slots, and
 * keeps the list of instances whose depth has changed. Access goes through one source pointer,
 * which starts at a default source that reports no room and can be switched to the one backed by
 * the running room. That source keeps no room pointer between calls but asks for the current room
 * again. Depth changes are held twice, in an array that keeps their order and in a hash table that
 * answers membership, and adding, removing and clearing have to keep the two in step.
 */
#include "rooms/room_variables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/base/memory_manager.h"
#include "core/runtime/instance.h"
#include "physics/physics_services.h"
#include "rooms/layer_services.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "rooms/room_draw.h"

// The default source stands for "no room is running".
bool RoomVariableSource::HasCurrentRoom() {
    return false;
}
int32_t RoomVariableSource::CurrentRoomIndex() {
    return -1;
}
int32_t RoomVariableSource::FirstRoom() {
    return -1;
}
int32_t RoomVariableSource::LastRoom() {
    return -1;
}
bool RoomVariableSource::RoomExists(int32_t) {
    return false;
}
// The output is not written when the result is false, so a caller must test the result before
// using the value.
bool RoomVariableSource::GetRoomField(RoomField, double*) {
    return false;
}
// Writes without a room are dropped silently.
void RoomVariableSource::SetRoomField(RoomField, double) {}
const char* RoomVariableSource::Caption() {
    return nullptr;
}
void RoomVariableSource::SetCaption(const char*) {}
bool RoomVariableSource::GetBackground(int32_t, BackgroundField, double*) {
    return false;
}
void RoomVariableSource::SetBackground(int32_t, BackgroundField, double) {}
bool RoomVariableSource::GetView(int32_t, ViewField, double*) {
    return false;
}
void RoomVariableSource::SetView(int32_t, ViewField, double) {}
int32_t RoomVariableSource::ViewCurrent() {
    return -1;
}
bool RoomVariableSource::BackgroundImageSize(int32_t, double*, double*) {
    return false;
}
bool RoomVariableSource::LayerUsable(int32_t) {
    return false;
}
void RoomVariableSource::RemoveInstanceFromLayer(CInstance*) {}
void RoomVariableSource::AddInstanceToLayer(int32_t, CInstance*) {}
CPhysicsWorld* RoomVariableSource::PhysicsWorld() {
    return nullptr;
}
double RoomVariableSource::PhysicsScale() {
    return 0.0;
}

namespace {

// Holds no data of its own. Getters with an output return false and leave it alone when there is
// nothing to read, and setters do nothing without a room.
class RunningRoomVariables final : public RoomVariableSource {
    // The running room's view (the variables hand over 0..7); null without a room.
    static RoomView* View(int32_t index) {
        // A missing room and an index out of range both end as null, which GetView turns into
        // false and SetView into no write.
        CRoom* room = Room_Current();
        if (room == nullptr || index < 0 || index >= kRoomViewCount) return nullptr;
        return &room->views[index];
    }

public:
    bool HasCurrentRoom() override { return Room_Current() != nullptr; }
    // The index is asked for only while a room is current; otherwise the answer is -1, as in the
    // default source.
    int32_t CurrentRoomIndex() override { return Room_Current() != nullptr ? Room_CurrentIndex() : -1; }
    // The first and last room and the existence test do not depend on a current room.
    int32_t FirstRoom() override { return Room_First(); }
    int32_t LastRoom() override { return Room_Last(); }
    bool RoomExists(int32_t index) override { return Room_Exists(index); }

    bool GetRoomField(RoomField field, double* out) override {
        const CRoom* room = Room_Current();
        if (room == nullptr) return false;
        // Everything leaves as a double: flags become 1.0 or 0.0, and 32-bit whole numbers fit
        // without loss.
        switch (field) {
            case RoomField::Width:
                *out = room->width;
                break;
            case RoomField::Height:
                *out = room->height;
                break;
            case RoomField::Speed:
                *out = room->speed;
                break;
            case RoomField::Persistent:
                *out = room->persistent ? 1.0 : 0.0;
                break;
            case RoomField::Colour:
                *out = room->colour;
                break;
            case RoomField::ShowColour:
                *out = room->showColour ? 1.0 : 0.0;
                break;
            case RoomField::ViewsEnabled:
                *out = room->viewsEnabled ? 1.0 : 0.0;
                break;
        }
        return true;
    }
    void SetRoomField(RoomField field, double value) override {
        CRoom* room = Room_Current();
        if (room == nullptr) return;
        // The variables hand over values already rounded, truncated or made flags.
        switch (field) {
            case RoomField::Width:
                // The cast drops any fraction, so 3.9 would become 3; rounding has to happen
                // before the value gets here.
                room->width = static_cast<int32_t>(value);
                break;
            case RoomField::Height:
                room->height = static_cast<int32_t>(value);
                break;
            case RoomField::Speed:
                room->speed = static_cast<int32_t>(value);
                break;
            case RoomField::Persistent:
                room->persistent = value != 0.0;
                break;
            case RoomField::Colour:
                // Going through int64_t keeps negative input defined: -1 becomes 4294967295,
                // whereas a direct cast of a negative double to an unsigned type is undefined.
                // 16777215 passes unchanged.
                room->colour = static_cast<uint32_t>(static_cast<int64_t>(value));
                break;
            case RoomField::ShowColour:
                room->showColour = value != 0.0;
                break;
            case RoomField::ViewsEnabled:
                room->viewsEnabled = value != 0.0;
                break;
        }
    }
    const char* Caption() override {
        const CRoom* room = Room_Current();
        // The pointer leads into the room's own string, so it holds only until the caption changes
        // or the room goes away.
        return room != nullptr ? room->caption.c_str() : nullptr;
    }
    void SetCaption(const char* text) override {
        CRoom* room = Room_Current();
        if (room == nullptr) return;
        // A std::string must not be assigned a null pointer, so null is replaced here and
        // hasCaption records that no text was given.
        room->caption = text != nullptr ? text : "";
        room->hasCaption = text != nullptr;
    }
    bool GetView(int32_t index, ViewField field, double* out) override {
        const RoomView* view = View(index);
        if (view == nullptr) return false;
        switch (field) {
            case ViewField::Visible: *out = view->enabled ? 1.0 : 0.0; break;
            case ViewField::XView: *out = view->viewX; break;
            case ViewField::YView: *out = view->viewY; break;
            case ViewField::WView: *out = view->viewWidth; break;
            case ViewField::HView: *out = view->viewHeight; break;
            case ViewField::XPort: *out = view->portX; break;
            case ViewField::YPort: *out = view->portY; break;
            case ViewField::WPort: *out = view->portWidth; break;
            case ViewField::HPort: *out = view->portHeight; break;
            case ViewField::Angle: *out = view->angle; break;
            case ViewField::HBorder: *out = view->borderX; break;
            case ViewField::VBorder: *out = view->borderY; break;
            case ViewField::HSpeed: *out = view->hspeed; break;
            case ViewField::VSpeed: *out = view->vspeed; break;
            case ViewField::Object: *out = view->object; break;
            case ViewField::SurfaceId: *out = view->surfaceId; break;
            case ViewField::Camera: *out = view->cameraId; break;
        }
        return true;
    }
    void SetView(int32_t index, ViewField field, double value) override {
        RoomView* view = View(index);
        if (view == nullptr) return;
        // Values arrive rounded where the variable rounds; whole-number fields saturate.
        const auto whole = static_cast<int32_t>(std::fmax(std::fmin(value, 2147483647.0), -2147483648.0));
        // The clamp above is needed because casting a double outside the range of int32_t is
        // undefined: 3000000000 is stored as 2147483647. NaN also ends there, since fmin returns
        // its other operand.
        const auto real = static_cast<float>(value);
        switch (field) {
            // The enabled flag also decides whether Room_ApplyWindowSize counts this view's port.
            // Setting it here does not recompute the render size; that waits for the next call of
            // that function.
            case ViewField::Visible: view->enabled = value != 0.0; break;
            case ViewField::XView: view->viewX = real; break;
            case ViewField::YView: view->viewY = real; break;
            case ViewField::WView: view->viewWidth = real; break;
            case ViewField::HView: view->viewHeight = real; break;
            // Port fields are whole pixels, while the view rectangle and the angle above and below
            // keep their fractions.
            case ViewField::XPort: view->portX = whole; break;
            case ViewField::YPort: view->portY = whole; break;
            case ViewField::WPort: view->portWidth = whole; break;
            case ViewField::HPort: view->portHeight = whole; break;
            case ViewField::Angle: view->angle = real; break;
            case ViewField::HBorder: view->borderX = whole; break;
            case ViewField::VBorder: view->borderY = whole; break;
            case ViewField::HSpeed: view->hspeed = whole; break;
            case ViewField::VSpeed: view->vspeed = whole; break;
            case ViewField::Object: view->object = whole; break;
            case ViewField::SurfaceId: view->surfaceId = whole; break;
            case ViewField::Camera: view->cameraId = whole; break;
        }
    }
    // -1 means that no room is running. With a room, 0 can be the first view or drawing outside
    // the views, as Draw_CurrentView gives 0 for both.
    int32_t ViewCurrent() override { return Room_Current() != nullptr ? Draw_CurrentView() : -1; }
    // The room's eight legacy background slots; the variables hand over values already rounded or made flags.
    bool GetBackground(int32_t slot, BackgroundField field, double* out) override {
        const CRoom* room = Room_Current();
        // A slot out of range is treated like a missing room, so the array is never indexed
        // outside its bounds.
        if (room == nullptr || slot < 0 || slot >= kRoomBackgroundCount) return false;
        const RoomBackground& b = room->backgrounds[slot];
        switch (field) {
            case BackgroundField::Visible: *out = b.visible ? 1.0 : 0.0; break;
            case BackgroundField::Foreground: *out = b.foreground ? 1.0 : 0.0; break;
            case BackgroundField::Index: *out = b.index; break;
            case BackgroundField::X: *out = b.x; break;
            case BackgroundField::Y: *out = b.y; break;
            case BackgroundField::HTiled: *out = b.tileHorizontal ? 1.0 : 0.0; break;
            case BackgroundField::VTiled: *out = b.tileVertical ? 1.0 : 0.0; break;
            case BackgroundField::XScale: *out = b.xscale; break;
            case BackgroundField::YScale: *out = b.yscale; break;
            case BackgroundField::HSpeed: *out = b.hspeed; break;
            case BackgroundField::VSpeed: *out = b.vspeed; break;
            case BackgroundField::Blend: *out = b.blend; break;
            case BackgroundField::Alpha: *out = b.alpha; break;
        }
        return true;
    }
    void SetBackground(int32_t slot, BackgroundField field, double value) override {
        CRoom* room = Room_Current();
        if (room == nullptr || slot < 0 || slot >= kRoomBackgroundCount) return;
        RoomBackground& b = room->backgrounds[slot];
        // Used for the fractional fields only. Index and blend are converted from the double,
        // because a float holds whole numbers exactly only up to 16777216 and would turn 16777217
        // into that.
        const float f = static_cast<float>(value);
        switch (field) {
            case BackgroundField::Visible: b.visible = value != 0.0; break;
            case BackgroundField::Foreground: b.foreground = value != 0.0; break;
            case BackgroundField::Index: b.index = static_cast<int32_t>(value); break;
            case BackgroundField::X: b.x = f; break;
            case BackgroundField::Y: b.y = f; break;
            case BackgroundField::HTiled: b.tileHorizontal = value != 0.0; break;
            case BackgroundField::VTiled: b.tileVertical = value != 0.0; break;
            case BackgroundField::XScale: b.xscale = f; break;
            case BackgroundField::YScale: b.yscale = f; break;
            // Takes effect through ScrollBackgrounds, which adds the speed to the position on each
            // call; the position itself is not touched here.
            case BackgroundField::HSpeed: b.hspeed = f; break;
            case BackgroundField::VSpeed: b.vspeed = f; break;
            // Converted by way of int64_t for the same reason as the room's colour.
            case BackgroundField::Blend: b.blend = static_cast<uint32_t>(static_cast<int64_t>(value)); break;
            case BackgroundField::Alpha: b.alpha = f; break;
        }
    }
    bool BackgroundImageSize(int32_t index, double* width, double* height) override {
        // Local integers take the size first, so the caller's doubles are written only after the
        // lookup has succeeded.
        int32_t w = 0, h = 0;
        if (!Background_GetSize(index, &w, &h)) return false;
        *width = w;
        *height = h;
        return true;
    }
    CPhysicsWorld* PhysicsWorld() override {
        CRoom* room = Room_Current();
        // Null can mean either no room or a room without a physics world.
        return room != nullptr ? room->physicsWorld : nullptr;
    }
    double PhysicsScale() override {
        const CRoom* room = Room_Current();
        // physics_world_create may have rescaled the world since the room was made.
        if (room != nullptr && room->physicsWorld != nullptr) return PhysicsWorld_GetScale(room->physicsWorld);
        // Without a world the scale stored in the room is the answer, and without a room it is
        // 0.0, as in the default source.
        return room != nullptr ? room->pixelsToMetres : 0.0;
    }
    bool LayerUsable(int32_t layerId) override {
        const CRoomLayer* layer = Layer_Find(Room_Current(), layerId);
        // A layer that is being destroyed can still be found by its id, but it no longer counts as
        // usable.
        return layer != nullptr && !layer->beingDestroyed;
    }
    void RemoveInstanceFromLayer(CInstance* instance) override {
        if (CRoom* room = Room_Current()) room->RemoveInstanceFromLayer(instance);
    }
    void AddInstanceToLayer(int32_t layerId, CInstance* instance) override {
        CRoom* room = Room_Current();
        Layer_AddInstanceElement(room, Layer_Find(room, layerId), instance);
    }
};

RunningRoomVariables g_runningSource;
RoomVariableSource g_defaultSource;
// Never null, since RoomVariables dereferences it without a test; RoomVariables_Set keeps it so.
RoomVariableSource* g_source = &g_defaultSource;

// The first g_depthChangeCount entries are in use, without duplicates and in the order they were
// added. They are the same instances that DepthChangeSet holds.
CInstance** g_depthChanges = nullptr;
int32_t g_depthChangeCount = 0;
int32_t g_depthChangeCapacity = 0;
// The listed instances, so that an add and a removal test membership without walking the list (a
// frame may list hundreds: every new explosion sets its depth). An open-addressed table of their
// addresses, linear probing, kept at most half full; emptying it keeps its slots, so the frames after
// the first take no allocation for it (a node set allocated and freed one node per add).
class ListedInstances {
public:
    // The count is tested first because a table that has never grown has no slots to probe.
    bool Contains(const CInstance* instance) const { return m_count != 0 && m_slots[Find(instance)] == instance; }
    void Insert(const CInstance* instance) {
        // Growing before the probe guarantees empty slots, without which Find could loop for ever.
        // With 64 slots 32 instances fit, and the next insert gives 66 > 64 and doubles the table.
        // The first insert grows it from nothing.
        if ((m_count + 1) * 2 > m_slots.size()) Grow();
        const size_t at = Find(instance);
        if (m_slots[at] == instance) return;
        m_slots[at] = instance;
        ++m_count;
    }
    // False when the instance was not listed.
    bool Erase(const CInstance* instance) {
        if (m_count == 0) return false;
        size_t hole = Find(instance);
        if (m_slots[hole] != instance) return false;
        m_slots[hole] = nullptr;
        --m_count;
        // Backward shift: each later entry of the run moves into the hole when its home does not lie
        // in the cyclic range (hole, entry], so every entry stays reachable from its home.
        const size_t mask = m_slots.size() - 1;
        // Example with 8 slots: entries in 2, 3 and 4 have homes 2, 2 and 4, and slot 2 is erased.
        // The entry in 3 is 1 from its home and 1 from the hole, so it moves to 2 and the hole
        // becomes 3. The entry in 4 is at home, 0 against 1, and stays. The empty slot 5 ends the
        // run.
        for (size_t at = (hole + 1) & mask; m_slots[at] != nullptr; at = (at + 1) & mask) {
            const size_t home = Home(m_slots[at], mask);
            // Masking the differences makes them cyclic distances, so runs that wrap past the last
            // slot work too: with 8 slots, an entry in slot 0 whose home is 7 lies 1 away.
            if (((at - home) & mask) >= ((at - hole) & mask)) {
                m_slots[hole] = m_slots[at];
                m_slots[at] = nullptr;
                hole = at;
            }
        }
        return true;
    }
    void Clear() {
        // Also covers the table without slots, where there is no block to fill.
        if (m_count == 0) return;
        // All-zero bytes are null pointers here: one block clear rather than a store a slot.
        std::memset(static_cast<void*>(m_slots.data()), 0, m_slots.size() * sizeof(m_slots[0]));
        m_count = 0;
    }
    // Clear, given the listed instances (each of them, once): a table far larger than the frame's
    // list (it keeps the size of the busiest frame) is emptied slot by slot rather than filled whole.
    // A slot emptied on the way may lie in a later instance's run, so each is sought from its home
    // up to its own slot, over empty ones.
    void ClearListed(CInstance* const* listed, int32_t count) {
        if (m_count == 0) return;
        // Slot by slot pays only when the table has at least 16 slots per listed instance: with
        // 1024 slots, 64 instances are cleared singly and 65 by the block clear. A count that
        // differs from the table's also takes the block clear, since the list then cannot name
        // each entry exactly once.
        if (size_t(count) != m_count || size_t(count) * 16 > m_slots.size()) {
            Clear();
            return;
        }
        const size_t mask = m_slots.size() - 1;
        for (int32_t i = 0; i < count; ++i) {
            // The probe ends only at the instance itself, not at an empty slot, so each listed
            // instance must really be in the table.
            size_t at = Home(listed[i], mask);
            while (m_slots[at] != listed[i]) at = (at + 1) & mask;
            m_slots[at] = nullptr;
        }
        m_count = 0;
    }

private:
    static size_t Home(const CInstance* instance, size_t mask) {
        // Instance addresses are aligned, so their low bits are much alike and would crowd the
        // same slots. The multiplication spreads the differences upwards and the shift picks bits
        // from there. The mask stands in for a modulo, which needs a power of two as the slot
        // count.
        return size_t((uint64_t(reinterpret_cast<uintptr_t>(instance)) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    }
    // The slot that holds the instance, or the empty slot where it would go.
    size_t Find(const CInstance* instance) const {
        // Needs at least one slot: with none the mask would wrap round to the largest value.
        // Contains and Erase test the count before calling, and Insert grows first.
        const size_t mask = m_slots.size() - 1;
        size_t at = Home(instance, mask);
        while (m_slots[at] != nullptr && m_slots[at] != instance) at = (at + 1) & mask;
        return at;
    }
    void Grow() {
        // Starting at 64 and doubling keeps the slot count a power of two, as the masks require.
        std::vector<const CInstance*> old(m_slots.empty() ? 64 : m_slots.size() * 2, nullptr);
        // After the swap the member is the new empty table and the local holds the old entries.
        // They have to be placed afresh, because a wider mask changes their homes.
        old.swap(m_slots);
        m_count = 0;
        for (const CInstance* instance : old) {
            if (instance != nullptr) {
                m_slots[Find(instance)] = instance;
                ++m_count;
            }
        }
    }

    // Empty until the first insert; a null slot is free. The table never shrinks.
    std::vector<const CInstance*> m_slots;
    size_t m_count = 0;
};

// The table is built on the first call and then shared by the functions that change the list.
ListedInstances& DepthChangeSet() {
    static ListedInstances listed;
    return listed;
}

}  // namespace

RoomVariableSource& RoomVariables() {
    return *g_source;
}
// Only hands out the running room's source; it is not in use until it is passed to
// RoomVariables_Set.
RoomVariableSource& Room_RunningVariables() {
    return g_runningSource;
}
// Null switches back to the default source. The pointer is kept but not owned, so the source has
// to outlive its use here.
void RoomVariables_Set(RoomVariableSource* source) {
    g_source = source != nullptr ? source : &g_defaultSource;
}

void Layer_AddDepthChange(CInstance* instance) {
    ListedInstances& listed = DepthChangeSet();
    // An instance already listed keeps its first place in the order.
    if (listed.Contains(instance)) return;
    if (g_depthChangeCount == g_depthChangeCapacity) {
        // Capacity goes 16, 32, 64 and so on.
        int32_t capacity = g_depthChangeCapacity == 0 ? 16 : g_depthChangeCapacity * 2;
        auto* grown = static_cast<CInstance**>(
            QP_REALLOC(g_depthChanges, sizeof(CInstance*) * static_cast<size_t>(capacity)));
        // Leaves before either the list or the table has changed, so the two still agree; the old
        // block stays in use and this change is not listed.
        if (grown == nullptr) return;
        g_depthChanges = grown;
        g_depthChangeCapacity = capacity;
    }
    listed.Insert(instance);
    g_depthChanges[g_depthChangeCount++] = instance;
}

// The list stores the instance and not the depth, so several changes between two clears make one
// entry: going from 0 to 5 and then to -10 lists it once, and a reader finds -10. Setting the
// depth it already has lists nothing.
void Layer_SetInstanceDepth(CInstance* instance, float depth) {
    if (depth == instance->depth) return;
    instance->depth = depth;
    Layer_AddDepthChange(instance);
}

int32_t Layer_DepthChangeCount() {
    return g_depthChangeCount;
}
// Valid up to Layer_DepthChangeCount entries, and null before the first add. A later add may move
// the block, so the pointer should not be kept across one.
CInstance* const* Layer_DepthChanges() {
    return g_depthChanges;
}

void Layer_ClearDepthChanges() {
    // The list keeps its block for the next frame's changes, as the table keeps its slots.
    DepthChangeSet().ClearListed(g_depthChanges, g_depthChangeCount);
    // Reset only after the table is cleared, because ClearListed reads the list up to this count.
    g_depthChangeCount = 0;
}

void Layer_RemoveDepthChange(CInstance* instance) {
    // Erase doubles as the membership test, so an instance that is not listed costs no walk
    // through the array.
    if (g_depthChangeCount == 0 || !DepthChangeSet().Erase(instance)) return;
    for (int32_t i = 0; i < g_depthChangeCount; ++i) {
        if (g_depthChanges[i] != instance) continue;
        // Later entries move down one place to keep the order: removing B from A, B, C leaves A,
        // C. A loop over the list that removes entries has to allow for the shift.
        for (int32_t j = i + 1; j < g_depthChangeCount; ++j) g_depthChanges[j - 1] = g_depthChanges[j];
        --g_depthChangeCount;
        return;
    }
}

#include "rooms/room_variables.h"

#include <cstddef>

#include "core/memory_manager.h"

// Rooms work: every answer below comes from the running room once the rooms code installs its
// source. The default source stands for "no room is running".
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
bool RoomVariableSource::GetRoomField(RoomField, double*) {
    return false;
}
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

RoomVariableSource g_defaultSource;
RoomVariableSource* g_source = &g_defaultSource;

CInstance** g_depthChanges = nullptr;
int32_t g_depthChangeCount = 0;
int32_t g_depthChangeCapacity = 0;

}  // namespace

RoomVariableSource& RoomVariables() {
    return *g_source;
}
void RoomVariables_Set(RoomVariableSource* source) {
    g_source = source != nullptr ? source : &g_defaultSource;
}

void Layer_AddDepthChange(CInstance* instance) {
    for (int32_t i = 0; i < g_depthChangeCount; ++i) {
        if (g_depthChanges[i] == instance) return;
    }
    if (g_depthChangeCount == g_depthChangeCapacity) {
        int32_t capacity = g_depthChangeCapacity == 0 ? 16 : g_depthChangeCapacity * 2;
        auto* grown = static_cast<CInstance**>(
            QP_REALLOC(g_depthChanges, sizeof(CInstance*) * static_cast<size_t>(capacity)));
        if (grown == nullptr) return;
        g_depthChanges = grown;
        g_depthChangeCapacity = capacity;
    }
    g_depthChanges[g_depthChangeCount++] = instance;
}

int32_t Layer_DepthChangeCount() {
    return g_depthChangeCount;
}
CInstance* const* Layer_DepthChanges() {
    return g_depthChanges;
}

void Layer_ClearDepthChanges() {
    QP_FREE(g_depthChanges);
    g_depthChanges = nullptr;
    g_depthChangeCount = 0;
    g_depthChangeCapacity = 0;
}

void Layer_RemoveDepthChange(CInstance* instance) {
    for (int32_t i = 0; i < g_depthChangeCount; ++i) {
        if (g_depthChanges[i] != instance) continue;
        for (int32_t j = i + 1; j < g_depthChangeCount; ++j) g_depthChanges[j - 1] = g_depthChanges[j];
        --g_depthChangeCount;
        return;
    }
}

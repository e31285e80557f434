// Effect layers: a room layer may carry a filter (a shader applied to what was drawn, through a
// native FilterHost) or a scripted effect (the struct a script constructor returns). The effects
// manager creates an EffectInstance for every layer that asks for one (from the room data's effect
// description, or a layer named "effect_..." or "filter_..."), steps each host once a frame, calls
// "room_start" and "room_end", and the room draw pass calls "layer_begin" and "layer_end" around the
// layer's elements. A filter that affects its own layer only draws the layer into a pooled temporary
// surface and composites it with premultiplied alpha; a full filter replaces the whole target with
// its filtered copy. Descriptions are gfx/effect_info.h's. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "gfx/effect_info.h"

class CRoom;
class CRoomLayer;
struct ShaderRecord;

constexpr int32_t OBJECT_KIND_FILTER_HOST = 21;
constexpr int32_t OBJECT_KIND_EFFECT_INSTANCE = 22;

// The native host of a filter: its shader, description, the uniforms it writes and its methods
// ("cleanup", "step", "layer_begin", "layer_end", "room_start", "room_end", "@@Dispose@@") as
// properties; "cvAffectsSingleLayerOnly" tells single-layer from full filters.
class FilterHost : public QPObjectBase {
public:
    FilterHost(ShaderRecord* shader, const EffectInfo* info);
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override;

    ShaderRecord* shader = nullptr;
    EffectInfo info;
    bool hasInfo = false;
    int32_t tempSurface = -1;  // of the layer being drawn, single-layer mode only
    int32_t openStateDepth = 0;  // the render-state stack depth its layer begin left
    int64_t stepStart = -1;    // microseconds; -1 until the first step
    int64_t elapsed = 0;
    int32_t uTime = -1, uPTime = -1, uSurfaceDimensions = -1, uSurfaceTexelSize = -1, uCamOffset = -1,
            uPreMultiplyAlpha = -1;
    // Per parameter: its uniform (for a sampler its sampler slot), and for samplers the uniforms
    // name + "Dimensions" and name + "TexelSize".
    std::vector<int32_t> paramIndex, paramDimensions, paramTexelSize;
};

// The value a layer holds: the host (a FilterHost or the effect's struct), which it keeps alive.
class EffectInstance : public QPObjectBase {
public:
    EffectInstance(QPObjectBase* host, const EffectInfo& info);
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override;
    void DropWeakRefs() override;

    QPObjectBase* host = nullptr;
    EffectInfo info;
    int32_t serial = 0;
    int32_t lastSteppedFrame = -1;
};

// ---- creation and parameters
EffectInstance* EffectInstance_Create(const char* name);
// Sets the host's property of a parameter: a count below 2 a single value (kind 1 a real, 2 an int32,
// 3 an int32 0 or 1, 4 the sprite index of a name or -1), else an array of count such values.
// `numbers` holds count numbers for kinds 1 to 3, `texts` count names for kind 4.
void EffectInstance_SetStoredParameter(EffectInstance* instance, const char* name, int32_t kind, int32_t count,
                                       const double* numbers, const std::string* texts);
void EffectInstance_SetDefaults(EffectInstance* instance);
bool Value_IsEffectInstance(const RValue& value);
QPObjectBase* EffectInstance_GetHost(const RValue& value);
// Calls a host's method by name when it has one that is a function.
void Effects_CallHostEvent(QPObjectBase* host, const char* method, int argc, RValue* args);

// ---- for the fx built-ins
// An array of the parameter names in out; out untouched without host, info or parameters.
void EffectInstance_GetParameterNames(EffectInstance* instance, RValue& out);
// The host's value of the parameter named exactly so, or null.
RValue* EffectInstance_GetParameter(EffectInstance* instance, const char* name);
// A new "EffectParameterObject" struct holding a copy of every parameter's value; false without one.
bool EffectInstance_GetParameters(EffectInstance* instance, RValue& out);
bool EffectInstance_SetParameterValue(EffectInstance* instance, const char* name, const RValue& value);
bool EffectInstance_SetParameters(EffectInstance* instance, QPObjectBase* parameters);
RValue* EffectInstance_GetHostProperty(EffectInstance* instance, const char* name);

// ---- the manager
// Game start: the constructor self, then every layer of every room set up.
void Effects_Init();
// Makes the layer's effect from its room data description or from its name.
void Effects_SetupLayer(CRoom* room, CRoomLayer* layer);
// Once a frame (the current room when room is null): latches each effect layer's enabled flag, steps
// each host once, frees temporary surfaces unused for more than a frame.
void Effects_Step(CRoom* room = nullptr);
// "room_start" or "room_end" on the host of every effect layer of the room (the current one when
// null; only visible layers when visibleOnly).
void Effects_BroadcastRoomEvent(const char* event, CRoom* room = nullptr, bool visibleOnly = false);
// Game restart: every layer effect dropped, the constructor self let go, the surfaces freed.
void Effects_ClearAll();
// End of a game: the same, and the shared prototypes forgotten (they go with the heap).
void Effects_Shutdown();

// ---- temporary surfaces
int32_t TempSurface_Acquire(int32_t width, int32_t height);
void TempSurface_Release(int32_t surface);
// Surfaces in the pool (tests).
int32_t TempSurface_Count();

// ---- the draw pass
// Calls "layer_begin" / "layer_end" (with the layer id) on the layer's effect host when the layer's
// effect is enabled this frame and has a host; the current event is the caller's hook event.
void Layer_BeginEffect(CRoomLayer* layer);
void Layer_EndEffect(CRoomLayer* layer);
// Closes every single-layer begin still open beyond the first `keep`: one whose layer end did not
// run (the effect was cleared or the layer destroyed while it drew, or an error cut the draw short).
size_t Effects_OpenLayerCount();
void Effects_CloseOpenLayers(size_t keep);

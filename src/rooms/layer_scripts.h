// A layer's script-visible values: its begin and end scripts (run by the room drawing before and
// after the layer's elements) and its effect. Each is a number (a script index, -1 none) or an object
// (a method, an effect struct); an object held by a layer is kept reachable for the collector through
// the layer's proxy, a collector root while the layer lives. Scripts given by index run on one shared
// hidden instance. Main thread only.
#pragma once

#include <cstdint>

#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"

class CInstance;
class CRoomLayer;

// The collector's view of one layer's script and effect values. Made on the first object value
// stored in the layer; a root until the layer goes back to its pool, which detaches it; the
// collector frees it afterwards.
class Layer_GCProxy : public QPObjectBase {
public:
    explicit Layer_GCProxy(CRoomLayer* layer);
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override;
    // Forgets the layer and stops being a root.
    void Detach();

    CRoomLayer* layer;
};


// Layer_SetBeginScript, Layer_SetEndScript and Layer_SetEffect (layers.h) store a counted copy of
// the value; the scripts are checked first (an invalid one raises the error and leaves the field
// alone). An object value gives the layer its proxy.
bool Layer_HasBeginScript(const CRoomLayer* layer);
bool Layer_HasEndScript(const CRoomLayer* layer);
// Detaches the layer's proxy (the layer goes back to its pool).
void Layer_DetachGCProxy(CRoomLayer* layer);

// Runs one of a layer's scripts: a method with the camera system's script instance as self; an index
// other than -1 on the shared instance, which is on the layer while it runs. The caller (the room
// draw pass) sets the current event to the layer's Draw event around it.
void Layer_RunScript(int32_t layerId, const RValue& script);
// The shared instance layer scripts given as indices run on; made on first need.
CInstance* Layer_ScriptInstance();
CInstance* Layer_EnsureScriptInstance();
// Makes the shared instance ahead of need when the layer has a begin or end script.
void Layer_PrepareScriptInstance(const CRoomLayer* layer);
// Releases the shared instance: deleted at once, or left to the collector while it runs.
void Layer_FreeScriptInstance();

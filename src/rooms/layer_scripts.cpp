/*
 * Stores the begin script, end script and effect of a layer, keeps their objects alive for the
 * garbage collector, and runs layer scripts. A layer is not itself a collected object, so a proxy
 * registered as a root stands in for it: it is made when the first object value is stored, marks
 * the three fields, and has to be detached before the layer goes away. Scripts given by index run
 * on one hidden instance shared by all layers, created on first need and placed on the layer for
 * the length of the call.
 */
#include "rooms/layer_scripts.h"

#include "core/runtime/argument_coercion.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/scripts.h"
#include "rooms/cameras.h"
#include "rooms/layers.h"

namespace {

CInstance* g_scriptInstance = nullptr;

// Called by the collector for the current pointer, so it yields null once the hidden instance has
// been let go.
QPObjectBase* ScriptInstanceRoot() {
    return g_scriptInstance;
}

bool IsMethod(const RValue& value) {
    return RValue_Kind(value) == VALUE_OBJECT && IsScriptRef(value.object);
}

// A real is truncated toward zero, so 12.9 gives 12; other kinds go through the general
// conversion.
int32_t IndexOf(const RValue& value) {
    return RValue_Kind(value) == VALUE_REAL ? static_cast<int32_t>(value.real) : RValue_GetInt32(value);
}

bool HasScript(const RValue& value) {
    if (RValue_Kind(value) == VALUE_OBJECT) return IsMethod(value);
    // An object counts only when it is a method; a number must be a valid reference and not
    // negative, so -1 means no script.
    return Script_IsValidReference(value) && IndexOf(value) >= 0;
}

void PushHeld(const RValue& value) {
    if (RValue_Kind(value) == VALUE_OBJECT && value.object != nullptr) GC_PushGray(value.object, false);
}

// Stores a counted copy with the layer's proxy as the owner the write barrier sees.
void Store(CRoomLayer* layer, RValue& field, const RValue& value) {
    // Layers holding plain numbers need no proxy. Once made, it serves the later stores too, until
    // it is detached.
    if (RValue_Kind(value) == VALUE_OBJECT && layer->gcProxy == nullptr) layer->gcProxy = new Layer_GCProxy(layer);
    // The owner must be on the stack during the assignment and popped right after, or later writes
    // would be credited to this layer.
    if (layer->gcProxy != nullptr) CurrentOwnerStack_Push(layer->gcProxy);
    RValue_Assign(field, value);
    if (layer->gcProxy != nullptr) CurrentOwnerStack_Pop(1);
}

}  // namespace

// ---------------------------------------------------------------- the proxy

Layer_GCProxy::Layer_GCProxy(CRoomLayer* held) : QPObjectBase(0, VALUE_UNSET), layer(held) {
    objectKind = OBJECT_KIND_CONTAINER;
    RegisterWithCollector();
    GC_AddRoot(this);
}

bool Layer_GCProxy::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    // A detached proxy has no layer and marks nothing more than its base part.
    if (layer != nullptr) {
        PushHeld(layer->beginScript);
        PushHeld(layer->endScript);
        PushHeld(layer->effect);
    }
    return true;
}

void Layer_GCProxy::Free(bool keepSmallMap) {
    DropWeakRefs();
    ReleaseContents(this, keepSmallMap, nullptr);
    delete this;
}

void Layer_GCProxy::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    delete this;
}

void Layer_GCProxy::Detach() {
    // Clears the raw pointer so that a later mark cannot read the layer. The proxy is not deleted
    // here: without its root it is left to the collector.
    layer = nullptr;
    GC_RemoveRoot(this);
}

// ---------------------------------------------------------------- values

namespace {
void StoreScript(CRoomLayer* layer, RValue& field, const RValue& value, const char* caller) {
    if (layer == nullptr) return;
    // A refused reference leaves the earlier script in place.
    if (!Script_CheckReference(value, caller)) return;
    Store(layer, field, value);
}
}  // namespace

void Layer_SetBeginScript(CRoomLayer* layer, const RValue& value) {
    if (layer != nullptr) StoreScript(layer, layer->beginScript, value, "layer_script_begin");
}

void Layer_SetEndScript(CRoomLayer* layer, const RValue& value) {
    if (layer != nullptr) StoreScript(layer, layer->endScript, value, "layer_script_end");
}

void Layer_SetEffect(CRoomLayer* layer, const RValue& value) {
    // The effect is no script, so it is stored without the reference check.
    if (layer != nullptr) Store(layer, layer->effect, value);
}

bool Layer_HasBeginScript(const CRoomLayer* layer) {
    return layer != nullptr && HasScript(layer->beginScript);
}

bool Layer_HasEndScript(const CRoomLayer* layer) {
    return layer != nullptr && HasScript(layer->endScript);
}

void Layer_DetachGCProxy(CRoomLayer* layer) {
    if (layer == nullptr || layer->gcProxy == nullptr) return;
    layer->gcProxy->Detach();
    layer->gcProxy = nullptr;
}

// ---------------------------------------------------------------- running

CInstance* Layer_ScriptInstance() {
    return g_scriptInstance;
}

CInstance* Layer_EnsureScriptInstance() {
    if (g_scriptInstance == nullptr) {
        g_scriptInstance = new CInstance(0.0f, 0.0f, 0, -1, false);
        // The collector keeps it while a room is current.
        GC_AddRoomRootSource(&ScriptInstanceRoot);
    }
    return g_scriptInstance;
}

void Layer_PrepareScriptInstance(const CRoomLayer* layer) {
    // Creates the hidden instance ahead of time for layers that have a script to run;
    // Layer_RunScript creates it on demand otherwise.
    if (Layer_HasBeginScript(layer) || Layer_HasEndScript(layer)) Layer_EnsureScriptInstance();
}

void Layer_FreeScriptInstance() {
    // With the collector on, the instance is only forgotten: the collector owns it.
    if (!GC_IsEnabled()) delete g_scriptInstance;
    // Cleared in both cases, which is how Layer_RunScript notices that the instance went away
    // during a script.
    g_scriptInstance = nullptr;
}

void Layer_RunScript(int32_t layerId, const RValue& script) {
    if (IsMethod(script)) {
        RValue result{};
        RValue_InitUndefined(result);
        // Methods run with the camera list's script instance as the fallback self, so the hidden
        // instance and its layer fields are not involved.
        Method_InvokeWithSelfIfMethod(Camera_List().ScriptInstance(), result, script, 0, nullptr);
        RValue_Release(result);
        return;
    }
    if (!Script_IsValidReference(script)) return;
    const int32_t index = IndexOf(script);
    if (index == -1) return;
    CInstance* hidden = Layer_EnsureScriptInstance();
    if (hidden == nullptr) return;
    RValue result{};
    RValue_InitUndefined(result);
    // Puts the hidden instance on the layer so that the script can find out from its self which
    // layer it runs for.
    hidden->flags |= INSTANCE_FLAG_ON_LAYER;
    hidden->layer = layerId;
    Script_RunByIndex(index, hidden, hidden, 0, result, nullptr);
    // The script may have ended the game and released the instance.
    if (CInstance* still = g_scriptInstance) {
        // Reads the global again instead of using the earlier pointer. Flag and id are both reset
        // so the instance belongs to no layer between runs.
        still->flags &= ~uint32_t(INSTANCE_FLAG_ON_LAYER);
        still->layer = -1;
    }
    RValue_Release(result);
}

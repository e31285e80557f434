/*
 * Runs layer effects: it builds an effect from a name, keeps its parameter values as properties of
 * a host object, steps it and draws it around its layer. Scripts hold an EffectInstance; its host
 * is a script-constructed struct or a FilterHost, which draws with a shader, and both are driven
 * by methods looked up by name. At layer begin a single-layer filter redirects drawing to a pooled
 * surface, and at layer end draws that through the shader; other filters process the whole target
 * at the end. g_EffectsManager holds the pool, frame counter and open begins.
 */
#include "rooms/effect_layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/runtime/current_event.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_model.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/scripts.h"
#include "draw/surface_targets.h"
#include "draw/surfaces.h"
#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_services.h"
#include "gfx/matrix.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/vertex_batch.h"
#include "platform/os/os_clock.h"
#include "rooms/cameras.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "sprites/sprite.h"

namespace {

constexpr int32_t kEventDraw = 8;
// Blend factors of the render state.
constexpr uint32_t kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6, kBlendInvDestAlpha = 8;

// A pool entry is either lent out (inUse) or waiting for a request of exactly its size.
// frameReleased has a meaning only once the entry has been released, and from then on it decides
// when Effects_Step frees the surface.
struct TempSurfaceEntry {
    int32_t width = 0;
    int32_t height = 0;
    int32_t surface = -1;
    bool inUse = false;
    int32_t frameReleased = -1;
};

struct EffectsManager {
    // The self and other under which script constructors run. It is rooted by Effects_Init and
    // unrooted by Effects_ClearAll, and must exist before EffectInstance_Create builds a script
    // effect.
    CInstance* constructorSelf = nullptr;
    std::vector<TempSurfaceEntry> surfaces;
    // Advances at the end of Effects_Step; both the once-per-frame stepping check and the ageing
    // of released surfaces compare against it.
    int32_t frame = 0;
    bool initialised = false;
    // Single-layer begins whose end has not run yet, innermost last; rooted while open.
    std::vector<FilterHost*> open;
    int32_t serial = 0;
};
EffectsManager g_EffectsManager;

// The shared prototypes; they go with the heap at the end of a game.
QPObjectBase* g_filterHostPrototype = nullptr;
QPObjectBase* g_parameterPrototype = nullptr;

bool StartsWith(const char* text, const char* prefix) {
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// With another event type or subtype current, the filter's layer_begin and layer_end return
// without touching the target.
bool InDrawEvent() {
    return CurrentEvent().type == kEventDraw && CurrentEvent().subtype == 0;
}

// Host methods receive their object through the CInstance parameter. The kind is checked before
// the downcast, so a method called on some other object gets null and does nothing.
FilterHost* AsFilterHost(CInstance* self) {
    auto* object = reinterpret_cast<QPObjectBase*>(self);
    return object != nullptr && object->objectKind == OBJECT_KIND_FILTER_HOST ? static_cast<FilterHost*>(object)
                                                                              : nullptr;
}

EffectInstance* AsInstance(const RValue& value) {
    if (!Value_IsEffectInstance(value)) return nullptr;
    return static_cast<EffectInstance*>(value.object);
}

// A missing host or a missing property counts as false.
bool HostFlag(QPObjectBase* host, const char* name) {
    RValue* slot = host != nullptr ? QPObjectBase::FindSlotByName(host, name) : nullptr;
    return slot != nullptr && RValue_GetBool(*slot);
}

// The size of the current target surface, or the back buffer's without one.
void TargetSize(int32_t* width, int32_t* height) {
    const int32_t target = GR_Surface_GetTarget();
    if (target >= 0) {
        *width = GR_Surface_GetWidth(target);
        *height = GR_Surface_GetHeight(target);
    } else {
        *width = Display_State().backBufferWidth;
        *height = Display_State().backBufferHeight;
    }
}

// Sizes below one pixel give 0, which avoids a division by zero; a width of 256 gives 0.00390625.
float Reciprocal(float size) {
    return size < 1.0f ? 0.0f : 1.0f / size;
}

void SetFloats(int32_t uniform, std::initializer_list<double> values) {
    // A negative index stands for a uniform that is not there, such as the -1 stored for
    // parameters that are not samplers, and the send is skipped.
    if (uniform >= 0) Shader_SetUniformFloats(uniform, static_cast<int>(values.size()), values.begin());
}

// Takes a host off the list of open single-layer begins.
void Unlist(FilterHost* host) {
    // The root is removed only when the host is found, so each GC_AddRoot in F_HostLayerBegin is
    // matched once even if this runs twice.
    auto it = std::find(g_EffectsManager.open.begin(), g_EffectsManager.open.end(), host);
    if (it != g_EffectsManager.open.end()) {
        g_EffectsManager.open.erase(it);
        GC_RemoveRoot(host);
    }
}

// Undoes what a single-layer begin pushed: the render state and the temporary surface as target,
// each only while it is still on top (a frame cut short may have reset them already).
void PopSingleLayer(FilterHost* host) {
    if (RenderStateManager::Data().stackDepth == host->openStateDepth) RenderStateManager::PopState();
    if (GR_Surface_GetTarget() == host->tempSurface && GR_Surface_StackDepth() > 0) GR_Surface_PopTarget();
    Unlist(host);
}

// Ends a single-layer begin without drawing: its surface goes back to the pool.
void CloseSingleLayer(FilterHost* host) {
    PopSingleLayer(host);
    // The id is cleared last, because PopSingleLayer compares it with the current target and the
    // pool finds its entry by it.
    TempSurface_Release(host->tempSurface);
    host->tempSurface = -1;
}

// ---- parameters at layer end

void SendParameter(FilterHost* host, size_t i) {
    const EffectParameter& p = host->info.parameters[i];
    RValue* value = QPObjectBase::FindSlotByName(host, p.name.c_str());
    if (value == nullptr) return;
    // paramIndex runs parallel to info.parameters, so one index serves both.
    const int32_t index = host->paramIndex[i];
    if (p.kind == kEffectParamSampler) {
        const int32_t sprite = RValue_GetInt32(*value);
        CSprite* s = Sprite_Get(sprite);
        // Without a bitmap sprite or a sampler in the shader, the texture stage stays as it was.
        if (s == nullptr || s->kind != kSpriteBitmap || index < 0) return;
        bool known = true;
        GRTexture* texture = Texture_ResolveValue(static_cast<int64_t>(s->GetFrameTexture(0)), &known);
        // Anything still batched has to be drawn before the texture of a stage changes under it.
        VertexBatch_Flush();
        GR_Texture_SetStage(index, texture);
        SetFloats(host->paramDimensions[i], {double(s->width), double(s->height)});
        SetFloats(host->paramTexelSize[i], {Reciprocal(float(s->width)), Reciprocal(float(s->height))});
        RenderStateManager::SetSamplerState(index, kSsAddressU, p.repeat ? 0 : 1);
        RenderStateManager::SetSamplerState(index, kSsAddressV, p.repeat ? 0 : 1);
        RenderStateManager::SetSamplerState(index, kSsMinFilter, p.filter ? 1 : 0);
        RenderStateManager::SetSamplerState(index, kSsMagFilter, p.filter ? 1 : 0);
        return;
    }
    // Parameters of other kinds keep their value on the host but are not sent to the shader.
    if (index < 0 || (p.kind != kEffectParamFloat && p.kind != kEffectParamInt && p.kind != kEffectParamBool)) return;
    const bool floats = p.kind == kEffectParamFloat;
    // Both kinds travel as raw 32-bit words. A float keeps its bit pattern, so 1.0 becomes
    // 0x3F800000, while an integer or bool is stored as its number.
    std::vector<uint32_t> words;
    auto add = [&](const RValue& v) {
        if (floats) {
            const float f = static_cast<float>(RValue_GetReal(v));
            uint32_t w;
            std::memcpy(&w, &f, 4);
            words.push_back(w);
        } else {
            words.push_back(static_cast<uint32_t>(RValue_GetInt32(v)));
        }
    };
    if (RValue_Kind(*value) == VALUE_ARRAY && value->array != nullptr) {
        // No more than the parameter declares; the uniform writer refuses what its uniform cannot hold.
        const int64_t n = std::min<int64_t>(value->array->Length(), kEffectMaxValues);
        for (int64_t k = 0; k < n; ++k) add(*value->array->ElementAt(static_cast<int32_t>(k)));
        if (!words.empty()) Shader_SetUniformArray(index, static_cast<int>(words.size()), words.data());
        return;
    }
    // A plain value takes the single-value path; the number is carried as a double in both cases
    // and the call chosen decides the uniform's type.
    const double number = floats ? RValue_GetReal(*value) : double(RValue_GetInt32(*value));
    if (floats) {
        Shader_SetUniformFloats(index, 1, &number);
    } else {
        Shader_SetUniformInts(index, 1, &number);
    }
}

// ---- the host's methods

void F_HostStep(RValue&, CInstance* self, CInstance*, int, RValue*) {
    FilterHost* host = AsFilterHost(self);
    if (host == nullptr) return;
    const int64_t now = Platform_TimeMicros();
    // A negative start marks a host that has not stepped yet, so the first step only sets the zero
    // point. Later steps measure from there: a start of 5000000 and a time of 5250000 give 250000,
    // which layer end sends as 0.25 seconds. Time spent hidden or disabled counts too, because
    // nothing moves the start.
    if (host->stepStart < 0) {
        host->stepStart = now;
    } else {
        host->elapsed = now - host->stepStart;
    }
}

// Nothing needs preparing here, since the surface is acquired at layer begin.
void F_HostRoomStart(RValue&, CInstance*, CInstance*, int, RValue*) {}

void F_HostRoomEnd(RValue&, CInstance* self, CInstance*, int, RValue*) {
    FilterHost* host = AsFilterHost(self);
    if (host == nullptr) return;
    // The surface is freed outright and not handed back to the pool; its pool entry is dropped by
    // the next Effects_Step, which finds that the surface no longer exists.
    if (host->tempSurface >= 0) GR_Surface_Free(host->tempSurface, true);
    host->tempSurface = -1;
}

void F_HostCleanup(RValue&, CInstance* self, CInstance*, int, RValue*) {
    if (FilterHost* host = AsFilterHost(self)) host->tempSurface = -1;
}

void F_HostLayerBegin(RValue&, CInstance* self, CInstance*, int, RValue*) {
    FilterHost* host = AsFilterHost(self);
    // A filter that works on the whole target has nothing to do at begin; all its work is in
    // F_HostLayerEnd.
    if (host == nullptr || !InDrawEvent() || !HostFlag(host, "cvAffectsSingleLayerOnly")) return;
    if (host->tempSurface >= 0) return;  // begun already
    int32_t width = 0, height = 0;
    TargetSize(&width, &height);
    if (width <= 0 || height <= 0) return;  // nothing to draw into
    const int32_t surface = TempSurface_Acquire(width, height);
    if (surface < 0) return;
    // The view the layer is drawn with, set up again on the new target.
    const ViewRect viewport = GR_D3D_GetViewport();
    const ViewArea area = GR_D3D_GetViewArea();
    Matrix44 view, projection;
    Matrix_Get(kMatrixView, view);
    Matrix_Get(kMatrixProjection, projection);
    CViewCamera* camera = Camera_List().Active();
    // The camera is kept by id and its area by value, because the push below can change which
    // camera is active and what it shows.
    const int32_t cameraId = camera != nullptr ? camera->id : -1;
    ViewArea cameraArea;
    if (camera != nullptr) {
        cameraArea = ViewArea{camera->viewX, camera->viewY, camera->viewWidth, camera->viewHeight, camera->angle};
    }
    // Host fields are set only after the push has succeeded, so on failure the surface is all
    // there is to give back.
    if (!GR_Surface_PushTarget(0, surface)) {
        TempSurface_Release(surface);
        return;
    }
    // From here on a tempSurface of 0 or more marks the begin as open, and layer end chooses its
    // path by it. The root keeps the host alive until Unlist.
    host->tempSurface = surface;
    g_EffectsManager.open.push_back(host);
    GC_AddRoot(host);
    // A pooled surface can still hold an earlier picture. It has to start out empty with zero
    // alpha so that only this layer's drawing is composited.
    GR_D3D_Clear(0, 1.0f, 7);
    // Showing a surface makes the default camera current over the surface's area: the layer's
    // camera takes its view back.
    camera = cameraId >= 0 ? Camera_List().SetActive(cameraId) : nullptr;
    GR_D3D_SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    if (camera != nullptr) {
        camera->viewX = cameraArea.x;
        camera->viewY = cameraArea.y;
        camera->viewWidth = cameraArea.width;
        camera->viewHeight = cameraArea.height;
        camera->angle = cameraArea.angle;
        camera->SetViewMatrix(view);
        camera->SetProjectionMatrix(projection);
        camera->viewChanged = false;
        camera->Apply();
    } else {
        GR_D3D_SetViewArea(area.x, area.y, area.width, area.height, area.angle);
    }
    // Set on both branches and after the camera's Apply, so the layer is drawn with exactly the
    // matrices saved above.
    Matrix_Set(kMatrixView, view);
    Matrix_Set(kMatrixProjection, projection);
    GR_D3D_FlagViewChange();
    RenderStateManager::PushState();
    // Read after the push, so PopSingleLayer pops only while this very state is on top.
    host->openStateDepth = RenderStateManager::Data().stackDepth;
    // Only ordinary alpha blending is adjusted; a blend mode or separate alpha setup chosen
    // elsewhere is left as it is.
    if (RenderStateManager::GetState(kRsSepAlphaEnable) == 0 &&
        RenderStateManager::GetState(kRsSrcBlend) == kBlendSrcAlpha &&
        RenderStateManager::GetState(kRsDestBlend) == kBlendInvSrcAlpha) {
        // Alpha accumulates as coverage, so the surface holds premultiplied colour.
        RenderStateManager::SetState(kRsSepAlphaEnable, 1);
        // Assuming the blend adds both sides, alpha becomes new * (1 - old) + old: 0.5 drawn over
        // 0.5 gives 0.75. Sharing the colour factors would give 0.5 * 0.5 + 0.5 * 0.5 = 0.5
        // instead, too little coverage.
        RenderStateManager::SetState(kRsSrcBlendAlpha, kBlendInvDestAlpha);
        RenderStateManager::SetState(kRsDestBlendAlpha, kBlendOne);
    }
}

void F_HostLayerEnd(RValue&, CInstance* self, CInstance*, int, RValue*) {
    FilterHost* host = AsFilterHost(self);
    if (host == nullptr || !InDrawEvent()) return;
    const bool single = host->tempSurface >= 0;
    const int32_t target = GR_Surface_GetTarget();
    // The filter reads a surface as its source, so without a surface target nothing is drawn. An
    // open begin is still closed, so that its pushed state does not outlive the layer.
    if (target < 0) {
        if (single) CloseSingleLayer(host);
        return;
    }
    // The source picture: the layer's own surface for a single-layer filter, otherwise everything
    // drawn into the target so far.
    const int32_t s = single ? host->tempSurface : target;
    const int32_t w = GR_Surface_GetWidth(s), h = GR_Surface_GetHeight(s);
    if (w <= 0 || h <= 0 || host->shader == nullptr) {
        if (single) CloseSingleLayer(host);
        return;
    }
    int32_t t = -1;
    if (single) {
        // Popped before anything is saved below, so the saved state and the final quad belong to
        // the target underneath and not to the temporary surface.
        PopSingleLayer(host);
    } else {
        // A surface cannot be source and target of the same draw, so the filtered picture goes to
        // a second surface of equal size and is copied back afterwards.
        t = TempSurface_Acquire(w, h);
        if (t < 0) return;
    }
    // The pending shader, render state, matrices, depth and viewport are saved here and put back
    // at the end, so drawing after this layer carries on unchanged.
    ShaderRecord* remembered = Shader_Pending();
    RenderStateManager::PushState();
    Matrix44 world, view, projection;
    Matrix_Get(kMatrixWorld, world);
    Matrix_Get(kMatrixView, view);
    Matrix_Get(kMatrixProjection, projection);
    const float depth = GR_Draw_GetDepth();
    const CViewCamera* camera = Camera_List().Active();
    const float camX = camera != nullptr ? camera->viewX : 0.0f, camY = camera != nullptr ? camera->viewY : 0.0f;
    const ViewRect viewport = GR_D3D_GetViewport();
    if (!single) GR_Surface_PushTarget(0, t);
    // The quad covers the whole target whatever part of it the view drew into.
    GR_D3D_SetViewport(0, 0, w, h);
    Shader_SetPending(host->shader);
    // The shader has to be applied before the uniforms are sent, since those calls name only an
    // index and act on the current shader.
    Shader_ApplyPending();
    RenderStateManager::SetState(kRsZTestEnable, 0);
    RenderStateManager::SetState(kRsZWriteEnable, 0);
    // With blending off, the whole-target path replaces pixels instead of mixing the filtered
    // picture with old contents.
    RenderStateManager::SetState(kRsBlendEnable, 0);
    RenderStateManager::SetState(kRsColorWriteEnable, 0xF);
    RenderStateManager::SetState(kRsCullMode, 0);
    const Matrix44 identity = Matrix_Identity();
    Matrix_SetAll(&identity, &identity, &identity);
    const double seconds = double(host->elapsed) / 1000000.0;
    SetFloats(host->uTime, {seconds});
    SetFloats(host->uPTime, {seconds});
    SetFloats(host->uSurfaceDimensions, {double(w), double(h)});
    SetFloats(host->uSurfaceTexelSize, {Reciprocal(float(w)), Reciprocal(float(h))});
    SetFloats(host->uCamOffset, {camX, camY});
    // Tells the shader whether the source colour is already multiplied by its alpha, as it is
    // after a single-layer begin.
    SetFloats(host->uPreMultiplyAlpha, {single ? 1.0 : 0.0});
    if (host->hasInfo) {
        // The second bound matters when the host was given a description but no index vectors were
        // built.
        for (size_t i = 0; i < host->info.parameters.size() && i < host->paramIndex.size(); ++i) SendParameter(host, i);
    }
    if (single) {
        RenderStateManager::SetState(kRsBlendEnable, 1);
        RenderStateManager::SetState(kRsSepAlphaEnable, 0);
        // The layer's colour already contains its alpha, so it is added unscaled. Colour 0.5 at
        // alpha 0.5 over a background of 1.0 gives 0.5 + 1.0 * 0.5 = 1.0; a source alpha factor
        // would darken it to 0.75.
        RenderStateManager::SetState(kRsSrcBlend, kBlendOne);
        RenderStateManager::SetState(kRsDestBlend, kBlendInvSrcAlpha);
    }
    GR_Draw_SetDepth(0.0f);
    // Under identity matrices the quad is given in clip space. It starts at (-1, 1); a width of
    // 640 scaled by 2 / 640 spans 2 units and ends at 1, and the negative vertical scale takes it
    // down to -1.
    GR_Surface_Draw(s, -1.0f, 1.0f, 2.0f / float(w), -2.0f / float(h), 0.0f, 0xFFFFFF, 1.0f);
    // The quad must leave the batch while the filter's shader, uniforms and states are still set,
    // and before its source surface is released.
    VertexBatch_Flush();
    if (single) {
        TempSurface_Release(host->tempSurface);
        host->tempSurface = -1;
    } else {
        GR_Surface_PopTarget();
        // Switching the target can change the viewport and matrices, so both are set again for the
        // copy back. That copy uses no custom shader, and blending is still off, so the target's
        // content is replaced.
        GR_D3D_SetViewport(0, 0, w, h);
        Matrix_SetAll(&identity, &identity, &identity);
        Shader_SetPending(nullptr);
        Shader_ApplyPending();
        GR_Surface_Draw(t, -1.0f, 1.0f, 2.0f / float(w), -2.0f / float(h), 0.0f, 0xFFFFFF, 1.0f);
        VertexBatch_Flush();
        TempSurface_Release(t);
    }
    RenderStateManager::PopState();
    Shader_SetPending(remembered);
    Shader_ApplyPending();
    GR_D3D_SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    GR_Draw_SetDepth(depth);
    Matrix_SetAll(&world, &view, &projection);
}

// Methods are stored as properties, so Effects_CallHostEvent finds them the same way as functions
// a script constructor defined.
void AddMethod(QPObjectBase* host, const char* name, BuiltinFn routine, int32_t argc) {
    CScriptRef* function = JS_NewNativeFunction(routine, argc, false);
    QPObjectBase::SetNamedObject(host, name, function, 0);
}

// A constructed effect's dispose: its own "cleanup" when it has one.
void F_EffectDispose(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    auto* host = reinterpret_cast<QPObjectBase*>(self);
    RValue* cleanup = host != nullptr ? QPObjectBase::FindSlotByName(host, "cleanup") : nullptr;
    // A struct without a cleanup method is disposed of quietly, and result stays untouched.
    if (cleanup != nullptr) Method_InvokeWithSelfIfMethod(host, result, *cleanup, 0, nullptr);
}

void SetHostInt(QPObjectBase* host, const char* name, int32_t value) {
    RValue v;
    RValue_FromInt32(v, value);
    QPObjectBase::SetNamedValue(host, name, v, 0);
}

void ParameterValue(int32_t kind, double number, const std::string* text, RValue& out) {
    switch (kind) {
        // Narrowing to 32 bits makes the stored number equal to what the shader receives: 0.1
        // reads back as about 0.100000001.
        case kEffectParamFloat: RValue_FromReal(out, static_cast<double>(static_cast<float>(number))); break;
        // The fraction is cut off toward zero, so 2.7 becomes 2 and -2.7 becomes -2.
        case kEffectParamInt: RValue_FromInt32(out, static_cast<int32_t>(number)); break;
        case kEffectParamBool: RValue_FromInt32(out, number != 0.0 ? 1 : 0); break;
        case kEffectParamSampler:
            // A sampler's value is the index of a sprite found by name; without a name it is -1.
            RValue_FromInt32(out, text != nullptr ? Sprite_Find(text->c_str()) : -1);
            break;
        default: RValue_FromReal(out, number); break;
    }
}

}  // namespace

// ---------------------------------------------------------------- the objects

FilterHost::FilterHost(ShaderRecord* filterShader, const EffectInfo* description)
    : QPObjectBase(0, VALUE_UNSET), shader(filterShader) {
    objectKind = OBJECT_KIND_FILTER_HOST;
    RegisterWithCollector();
    // The prototype pointer is passed by address and read back below, so the filter hosts share
    // one prototype until Effects_Shutdown clears the pointer.
    InitNativeClass(this, &g_filterHostPrototype, "FilterHost", "FilterHostPrototype", nullptr, 0);
    prototype = g_filterHostPrototype;
    AddMethod(this, "cleanup", F_HostCleanup, 0);
    AddMethod(this, "step", F_HostStep, 0);
    AddMethod(this, "layer_begin", F_HostLayerBegin, 1);
    AddMethod(this, "layer_end", F_HostLayerEnd, 1);
    AddMethod(this, "room_start", F_HostRoomStart, 0);
    AddMethod(this, "room_end", F_HostRoomEnd, 0);
    AddMethod(this, "@@Dispose@@", F_HostCleanup, 0);
    // The property exists from the start, so F_HostLayerBegin and the single-layer built-in find a
    // slot to read.
    SetHostInt(this, "cvAffectsSingleLayerOnly", 0);
    if (shader != nullptr) {
        // Locations are looked up once here and reused for every draw; SetFloats skips those that
        // come back negative.
        uTime = Shader_FindUniform(shader, "cv_vTime");
        uPTime = Shader_FindUniform(shader, "cv_pTime");
        uSurfaceDimensions = Shader_FindUniform(shader, "cv_pSurfaceDimensions");
        uSurfaceTexelSize = Shader_FindUniform(shader, "cv_pSurfaceTexelSize");
        uCamOffset = Shader_FindUniform(shader, "cv_pCamOffset");
        uPreMultiplyAlpha = Shader_FindUniform(shader, "cv_pPreMultiplyAlpha");
    }
    if (description != nullptr) {
        // The host keeps its own copy of the description, which SendParameter reads at layer end.
        info = *description;
        hasInfo = true;
    }
    if (shader != nullptr && description != nullptr) {
        for (const EffectParameter& p : info.parameters) {
            if (p.kind == kEffectParamSampler) {
                paramIndex.push_back(Shader_FindSampler(shader, p.name.c_str()));
                // The companion uniforms are found by suffix: a sampler named Tex is paired with
                // TexDimensions and TexTexelSize.
                paramDimensions.push_back(Shader_FindUniform(shader, (p.name + "Dimensions").c_str()));
                paramTexelSize.push_back(Shader_FindUniform(shader, (p.name + "TexelSize").c_str()));
            } else {
                paramIndex.push_back(Shader_FindUniform(shader, p.name.c_str()));
                // The placeholders keep all three vectors the same length as info.parameters;
                // leaving them out would shift the entries of every later sampler.
                paramDimensions.push_back(-1);
                paramTexelSize.push_back(-1);
            }
        }
    }
}

void FilterHost::Free(bool keepSmallMap) {
    // References are dropped while the object is still whole; after the delete below no member may
    // be touched.
    DropWeakRefs();
    ReleaseContents(this, keepSmallMap, nullptr);
    delete this;
}

void FilterHost::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    delete this;
}

EffectInstance::EffectInstance(QPObjectBase* effectHost, const EffectInfo& description)
    : QPObjectBase(0, VALUE_UNSET), host(effectHost), info(description) {
    objectKind = OBJECT_KIND_EFFECT_INSTANCE;
    RegisterWithCollector();
    serial = g_EffectsManager.serial;
    // Wraps to 0 after INT32_MAX, which avoids signed overflow; serials are therefore unique only
    // within one such cycle.
    g_EffectsManager.serial = g_EffectsManager.serial == INT32_MAX ? 0 : g_EffectsManager.serial + 1;
    // The host is held in a plain C++ field, so the collector has to be told about the reference
    // explicitly.
    if (host != nullptr) GC_WriteBarrier(this, host);
}

bool EffectInstance::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    // The base class marks only what it knows of, and the host is not a property of this object.
    // Without this push a host reachable only through its instance could be collected while in
    // use.
    if (host != nullptr) GC_PushGray(host, false);
    return true;
}

void EffectInstance::Free(bool keepSmallMap) {
    DropWeakRefs();
    ReleaseContents(this, keepSmallMap, nullptr);
    delete this;
}

void EffectInstance::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    delete this;
}

void EffectInstance::DropWeakRefs() {
    // Only the pointer is cleared: the instance does not delete its host, whose lifetime belongs
    // to the collector.
    host = nullptr;
    QPObjectBase::DropWeakRefs();
}

// ---------------------------------------------------------------- creation and parameters

EffectInstance* EffectInstance_Create(const char* name) {
    const EffectInfo* info = Effects_GetInfo(name);
    QPObjectBase* host = nullptr;
    if (info->type == kEffectTypeEffect) {
        const int32_t script = Script_FindByShortName(info->targetName.c_str());
        if (script < 0) return nullptr;
        // A script effect can be requested before the manager has started. Initialising also sets
        // up the layers of the rooms, so constructorSelf is read only afterwards.
        if (g_EffectsManager.constructorSelf == nullptr) Effects_Init();
        RValue constructor, result;
        RValue_FromReal(constructor, script);
        RValue_InitUndefined(result);
        CInstance* self = g_EffectsManager.constructorSelf;
        F_NewCVXObject(result, self, self, 1, &constructor);
        // The constructor call may leave something other than an object; that is released and no
        // effect is made.
        if (RValue_Kind(result) != VALUE_OBJECT || result.object == nullptr) {
            RValue_Release(result);
            return nullptr;
        }
        host = result.object;
        // Hooks a script effect into disposal, so that its own cleanup function runs at that
        // point.
        AddMethod(host, "@@Dispose@@", F_EffectDispose, 0);
        RValue_Release(result);  // the instance below holds the host
    } else if (info->type == kEffectTypeFilter) {
        const int shader = Shader_Find(info->targetName.c_str());
        // An unknown shader fails before any object has been made, so there is nothing to undo.
        if (shader < 0) return nullptr;
        host = new FilterHost(Shader_Get(shader), info);
    } else {
        return nullptr;
    }
    auto* instance = new EffectInstance(host, *info);
    EffectInstance_SetDefaults(instance);
    // Reset after construction and defaults, so a script constructor cannot leave the flag on.
    // Code that wants single-layer drawing must set it after this call, as Effects_SetupLayer
    // does.
    SetHostInt(host, "cvAffectsSingleLayerOnly", 0);
    return instance;
}

void EffectInstance_SetStoredParameter(EffectInstance* instance, const char* name, int32_t kind, int32_t count,
                                       const double* numbers, const std::string* texts) {
    if (instance == nullptr || instance->host == nullptr || name == nullptr || count <= 0) return;
    auto number = [&](int32_t i) { return numbers != nullptr ? numbers[i] : 0.0; };
    auto text = [&](int32_t i) { return texts != nullptr ? &texts[i] : nullptr; };
    RValue value;
    RValue_InitUndefined(value);
    // One value is stored plain and several as an array; SendParameter tells the two forms apart
    // by the value's kind.
    if (count < 2) {
        ParameterValue(kind, number(0), text(0), value);
    } else {
        std::vector<double> reals(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            RValue one;
            ParameterValue(kind, number(i), text(i), one);
            // Each element passes through the same conversion as a single value, so 2.7 in an
            // integer parameter is stored as 2 here too.
            reals[static_cast<size_t>(i)] = RValue_GetReal(one);
        }
        Array_FromReals(value, count, reals.data());
    }
    QPObjectBase::SetNamedValue(instance->host, name, value, 0);
    RValue_Release(value);
}

void EffectInstance_SetDefaults(EffectInstance* instance) {
    if (instance == nullptr) return;
    for (const EffectParameter& p : instance->info.parameters) {
        // Without a default the property is left alone, which keeps whatever a script constructor
        // assigned to it.
        if (!p.defaults.present) continue;
        const int32_t count = static_cast<int32_t>(p.ValueCount());
        std::vector<double> numbers(p.defaults.numbers);
        std::vector<std::string> texts(p.defaults.texts);
        // Lists of the wrong length are cut or padded with zeros and empty texts: defaults of 1
        // and 0.5 for a parameter of four values become 1, 0.5, 0, 0.
        numbers.resize(static_cast<size_t>(count));
        texts.resize(static_cast<size_t>(count));
        EffectInstance_SetStoredParameter(instance, p.name.c_str(), p.kind, count, numbers.data(), texts.data());
    }
}

bool Value_IsEffectInstance(const RValue& value) {
    return RValue_Kind(value) == VALUE_OBJECT && value.object != nullptr &&
           value.object->objectKind == OBJECT_KIND_EFFECT_INSTANCE;
}

QPObjectBase* EffectInstance_GetHost(const RValue& value) {
    const EffectInstance* instance = AsInstance(value);
    return instance != nullptr ? instance->host : nullptr;
}

void Effects_CallHostEvent(QPObjectBase* host, const char* method, int argc, RValue* args) {
    RValue* slot = host != nullptr ? QPObjectBase::FindSlotByName(host, method) : nullptr;
    // A host need not implement each event; a property that is missing or not callable is skipped
    // without an error.
    if (slot == nullptr || !JS_IsCallable(*slot)) return;
    std::vector<RValue*> pointers;
    // These point into the caller's array, which therefore has to stay in place until the call
    // returns.
    for (int i = 0; i < argc; ++i) pointers.push_back(&args[i]);
    RValue result;
    RValue_InitUndefined(result);
    RValue function;
    RValue_InitCopy(function, *slot);  // the call may replace the property
    Method_CallRef(host, host, result, function.object, argc, pointers.data());
    RValue_Release(function);
    RValue_Release(result);
}

// ---------------------------------------------------------------- the fx built-ins' operations

void EffectInstance_GetParameterNames(EffectInstance* instance, RValue& out) {
    // With nothing to list, out is not written, so the built-in's -1 remains the answer.
    if (instance == nullptr || instance->host == nullptr || instance->info.parameters.empty()) return;
    std::vector<RealOrText> names;
    // The text pointers are borrowed from info, so the names vector must be used before info
    // changes or goes away.
    for (const EffectParameter& p : instance->info.parameters) names.push_back(RealOrText{0.0, p.name.c_str()});
    Array_FromRealsAndTexts(out, static_cast<int32_t>(names.size()), names.data());
}

RValue* EffectInstance_GetParameter(EffectInstance* instance, const char* name) {
    if (instance == nullptr || instance->host == nullptr || name == nullptr) return nullptr;
    for (const EffectParameter& p : instance->info.parameters) {
        // The result points into the host's property storage, so a caller copies it before running
        // anything that could change the host. Host properties that are not declared parameters
        // stay out of reach here.
        if (p.name == name) return QPObjectBase::FindSlotByName(instance->host, name);
    }
    return nullptr;
}

bool EffectInstance_GetParameters(EffectInstance* instance, RValue& out) {
    if (instance == nullptr || instance->host == nullptr || instance->info.parameters.empty()) return false;
    RValue_FromNewStruct(out);
    QPObjectBase::InitNativeClass(out.object, &g_parameterPrototype, "EffectParameterObject",
                                  "[[EffectParameterObject]]", nullptr, 0);
    out.object->prototype = g_parameterPrototype;
    // The shared prototype converts the struct to text as any struct converts: its members and values.
    if (!QPObjectBase::HasProperty(g_parameterPrototype, "toString")) {
        CScriptRef* toString = JS_NewNativeFunction(&F_JS_Object_toString, 0, false);
        QPObjectBase::SetNamedObject(g_parameterPrototype, "toString", toString,
                                     PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
    }
    for (const EffectParameter& p : instance->info.parameters) {
        // A declared parameter the host has no property for is left out of the struct.
        if (RValue* v = QPObjectBase::FindSlotByName(instance->host, p.name.c_str())) {
            QPObjectBase::SetNamedValue(out.object, p.name.c_str(), *v, 0);
        }
    }
    return true;
}

bool EffectInstance_SetParameterValue(EffectInstance* instance, const char* name, const RValue& value) {
    if (instance == nullptr || instance->host == nullptr || name == nullptr) return false;
    for (const EffectParameter& p : instance->info.parameters) {
        // Only declared names are accepted; otherwise a script could replace a host method such as
        // step through a parameter write.
        if (p.name == name) {
            QPObjectBase::SetNamedValue(instance->host, name, value, 0);
            return true;
        }
    }
    return false;
}

bool EffectInstance_SetParameters(EffectInstance* instance, QPObjectBase* parameters) {
    if (instance == nullptr || instance->host == nullptr || instance->info.parameters.empty() || parameters == nullptr)
        return false;
    for (const EffectParameter& p : instance->info.parameters) {
        // The walk follows the declared parameters and not the struct's members, so unknown
        // members have no effect. The function returns true even when none matched.
        if (RValue* v = QPObjectBase::FindSlotByName(parameters, p.name.c_str())) {
            QPObjectBase::SetNamedValue(instance->host, p.name.c_str(), *v, 0);
        }
    }
    return true;
}

RValue* EffectInstance_GetHostProperty(EffectInstance* instance, const char* name) {
    if (instance == nullptr || instance->host == nullptr || name == nullptr) return nullptr;
    // Unlike EffectInstance_GetParameter this reaches any property of the host, declared or not.
    return QPObjectBase::FindSlotByName(instance->host, name);
}

// ---------------------------------------------------------------- the manager

void Effects_SetupLayer(CRoom* room, CRoomLayer* layer) {
    if (room == nullptr || layer == nullptr) return;
    EffectInstance* instance = nullptr;
    bool singleLayer = false;
    // Explicit effect data takes precedence over the layer's name, and the name is not tried as a
    // fallback when creating that effect fails.
    if (layer->effectInfo != nullptr) {
        instance = EffectInstance_Create(layer->effectInfo->type.c_str());
        if (instance == nullptr) return;
        // The instance already holds its defaults, so these values override only the parameters
        // the layer lists.
        for (const LayerEffectParam& p : layer->effectInfo->params) {
            std::vector<double> numbers(p.floats.begin(), p.floats.end());
            EffectInstance_SetStoredParameter(instance, p.name.c_str(), p.type, p.ValueCount(),
                                              numbers.empty() ? nullptr : numbers.data(),
                                              p.texts.empty() ? nullptr : p.texts.data());
        }
        singleLayer = layer->effectInfo->singleLayerOnly;
    } else if ((StartsWith(layer->name, "effect_") || StartsWith(layer->name, "filter_")) &&
               RValue_Kind(layer->effect) == VALUE_UNDEFINED) {
        // The name itself selects the effect: a layer called filter_x asks for _filter_x. The
        // undefined check above keeps an effect that was already assigned.
        instance = EffectInstance_Create((std::string("_") + layer->name).c_str());
        if (instance == nullptr) return;
    } else {
        return;
    }
    RValue value;
    RValue_FromObject(value, instance);
    Layer_SetEffect(layer, value);
    RValue_Release(value);
    room->AddEffectLayerId(layer->id);
    // Has to follow EffectInstance_Create, which sets the flag to 0. Effects chosen by layer name
    // stay at 0.
    if (instance->host != nullptr) SetHostInt(instance->host, "cvAffectsSingleLayerOnly", singleLayer ? 1 : 0);
}

void Effects_Init() {
    EffectsManager& m = g_EffectsManager;
    if (m.initialised) return;
    if (m.constructorSelf != nullptr) GC_RemoveRoot(m.constructorSelf);
    m.constructorSelf = new CInstance(0.0f, 0.0f, 0, -1, false);
    GC_AddRoot(m.constructorSelf);
    // Set, like constructorSelf, before the rooms are walked: that walk creates effects, and a
    // call back into this function must return at once.
    m.initialised = true;
    // Covers the layers of every room and not just the current one.
    for (int32_t i = 0; i < Room_Count(); ++i) {
        CRoom* room = Room_Get(i);
        if (room == nullptr) continue;
        for (CRoomLayer* layer = room->layers.first; layer != nullptr; layer = layer->next) {
            if (layer->effectInfo == nullptr && (StartsWith(layer->name, "effect_") || StartsWith(layer->name, "filter_"))) {
                Effects_GetInfo((std::string("_") + layer->name).c_str());
            }
            Effects_SetupLayer(room, layer);
        }
    }
}

void Effects_Step(CRoom* room) {
    EffectsManager& m = g_EffectsManager;
    if (room == nullptr) room = Room_Current();
    if (room != nullptr) {
        // The list may change while hosts step: walk a copy.
        const std::vector<int32_t> ids = room->effectLayerIds;
        for (int32_t id : ids) {
            CRoomLayer* layer = Layer_Find(room, id);
            if (layer == nullptr) continue;
            // Frozen once per step, so a script that switches the effect during drawing cannot
            // separate a layer's begin from its end. It is updated for hidden layers as well.
            layer->effectEnabledThisFrame = layer->effectEnabled;
            if (!layer->visible || !layer->effectEnabledThisFrame) continue;
            EffectInstance* instance = AsInstance(layer->effect);
            // An effect value can sit on several layers; the frame mark makes its host step once
            // per frame all the same.
            if (instance == nullptr || instance->lastSteppedFrame == m.frame) continue;
            instance->lastSteppedFrame = m.frame;
            Effects_CallHostEvent(instance->host, "step", 0, nullptr);
        }
    }
    for (size_t i = 0; i < m.surfaces.size();) {
        TempSurfaceEntry& e = m.surfaces[i];
        // A surface released in frame 10 is kept by the steps of frames 10 and 11 and freed by
        // that of frame 12, so effects drawn every frame can reuse theirs.
        const bool recent = e.inUse || m.frame - e.frameReleased <= 1;
        if (recent && GR_Surface_Exists(e.surface)) {
            ++i;
            continue;
        }
        if (GR_Surface_Exists(e.surface)) GR_Surface_Free(e.surface, true);
        // The last entry fills the gap, and i stays put because the moved entry has not been
        // checked yet.
        e = m.surfaces.back();
        m.surfaces.pop_back();
    }
    ++m.frame;
}

void Effects_BroadcastRoomEvent(const char* event, CRoom* room, bool visibleOnly) {
    if (room == nullptr) room = Room_Current();
    if (room == nullptr) return;
    // A copy again, because a host's method can attach or clear effects while the event goes
    // round.
    const std::vector<int32_t> ids = room->effectLayerIds;
    for (int32_t id : ids) {
        CRoomLayer* layer = Layer_Find(room, id);
        if (layer == nullptr || (visibleOnly && !layer->visible)) continue;
        // effectEnabled is not consulted, so hosts of disabled layers hear room events too.
        Effects_CallHostEvent(EffectInstance_GetHost(layer->effect), event, 0, nullptr);
    }
}

void Effects_ClearAll() {
    EffectsManager& m = g_EffectsManager;
    RValue undefined;
    RValue_InitUndefined(undefined);
    for (int32_t i = 0; i < Room_Count(); ++i) {
        CRoom* room = Room_Get(i);
        if (room == nullptr) continue;
        for (int32_t id : room->effectLayerIds) {
            if (CRoomLayer* layer = Layer_Find(room, id)) Layer_SetEffect(layer, undefined);
        }
        room->ClearEffectLayerIds();
    }
    // Must come before the pool is emptied: closing pops the surfaces that are still targets and
    // returns them to the pool, after which they can be freed.
    Effects_CloseOpenLayers(0);
    if (m.constructorSelf != nullptr) GC_RemoveRoot(m.constructorSelf);
    m.constructorSelf = nullptr;
    for (const TempSurfaceEntry& e : m.surfaces) {
        if (GR_Surface_Exists(e.surface)) GR_Surface_Free(e.surface, true);
    }
    m.surfaces.clear();
    // Allows a later Effects_Init to set the layers up again.
    m.initialised = false;
}

void Effects_Shutdown() {
    Effects_ClearAll();
    // Effects_ClearAll keeps the prototypes, so hosts made after a plain clear still share them;
    // only a full shutdown forgets them.
    g_filterHostPrototype = nullptr;
    g_parameterPrototype = nullptr;
}

// ---------------------------------------------------------------- temporary surfaces

int32_t TempSurface_Acquire(int32_t width, int32_t height) {
    for (TempSurfaceEntry& e : g_EffectsManager.surfaces) {
        // The size has to match exactly, since filters use the surface's full width and height for
        // the quad and the uniforms. Existence is checked because a surface can be freed without
        // the pool being told.
        if (!e.inUse && e.width == width && e.height == height && GR_Surface_Exists(e.surface)) {
            e.inUse = true;
            return e.surface;
        }
    }
    const int32_t surface = GR_Surface_Create(width, height, -1, kSurfaceFormatDefault);
    if (surface < 0) return -1;
    g_EffectsManager.surfaces.push_back({width, height, surface, true, -1});
    return surface;
}

void TempSurface_Release(int32_t surface) {
    for (TempSurfaceEntry& e : g_EffectsManager.surfaces) {
        // An unknown or already released id changes nothing, so a second release does not postpone
        // the freeing.
        if (e.surface == surface && e.inUse) {
            e.inUse = false;
            e.frameReleased = g_EffectsManager.frame;
        }
    }
}

int32_t TempSurface_Count() {
    return static_cast<int32_t>(g_EffectsManager.surfaces.size());
}

// ---------------------------------------------------------------- the draw pass

namespace {
void CallLayerEvent(CRoomLayer* layer, const char* event) {
    // Uses the value frozen by Effects_Step, so a layer that has not been through a step gets no
    // draw events.
    if (layer == nullptr || !layer->effectEnabledThisFrame) return;
    QPObjectBase* host = EffectInstance_GetHost(layer->effect);
    if (host == nullptr) return;
    // The caller has made the current event the layer's hook event; the filters act in Draw only.
    RValue id;
    // The layer's id is the one argument a host's begin and end methods receive.
    RValue_FromInt32(id, layer->id);
    Effects_CallHostEvent(host, event, 1, &id);
}
}  // namespace

void Layer_BeginEffect(CRoomLayer* layer) {
    CallLayerEvent(layer, "layer_begin");
}

void Layer_EndEffect(CRoomLayer* layer) {
    CallLayerEvent(layer, "layer_end");
}

size_t Effects_OpenLayerCount() {
    return g_EffectsManager.open.size();
}

// Closes from the innermost outward, as PopSingleLayer can pop only what is on top. With three
// begins open and keep 1, the last two are closed. Each pass takes its host off the list, so the
// loop ends.
void Effects_CloseOpenLayers(size_t keep) {
    while (g_EffectsManager.open.size() > keep) CloseSingleLayer(g_EffectsManager.open.back());
}

#include "rooms/room_draw.h"
#include "core/runtime/profiler_markers.h"

#include <cmath>
#include <vector>

#include "core/runtime/builtin_globals.h"
#include "core/runtime/current_event.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_error.h"
#include "core/runtime/scripts.h"
#include "draw/draw_colour.h"
#include "draw/draw_variables.h"
#include "draw/gui_layer.h"
#include "draw/particle_services.h"
#include "draw/surface_targets.h"
#include "draw/surfaces.h"
#include "draw/primitives.h"
#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/gr_texture.h"
#include "gfx/matrix.h"
#include "gfx/state_manager.h"
#include "gfx/texture_table.h"
#include "gfx/render_state.h"
#include "gfx/vertex_batch.h"
#include "rooms/cameras.h"
#include "rooms/effect_layers.h"
#include "rooms/layer_scripts.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "rooms/room_world.h"
#include "rooms/sequence_draw.h"
#include "rooms/view_setup.h"
#include "sequences/sequence_playback.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"

namespace {

constexpr int32_t kEventDraw = 8;
constexpr int32_t kDrawNormal = 0, kDrawGui = 64, kDrawBegin = 72, kDrawEnd = 73, kDrawGuiBegin = 74,
                  kDrawGuiEnd = 75, kDrawPre = 76, kDrawPost = 77;

struct DrawPassState {
    ViewBounds bounds;
    int32_t currentView = 0;
    bool guiPass = false;
    GRTexture* viewSurfaceTexture = nullptr;  // of the surface the current view draws into
    bool depthForced = false;
    float forcedDepth = 0.0f;
    RoomDrawWindow window;
};
DrawPassState g_pass;

void WindowSize(int* width, int* height) {
    if (g_pass.window.size != nullptr) {
        g_pass.window.size(width, height);
        return;
    }
    *width = Display_State().backBufferWidth;
    *height = Display_State().backBufferHeight;
}

uint32_t WindowColour() {
    return g_pass.window.colour != nullptr ? g_pass.window.colour() : 0xFF000000u;
}

// The room area being drawn changes: culling rebuilds from the current matrices.
void SetBounds(const ViewBounds& bounds) {
    g_pass.bounds = bounds;
    GR_D3D_FlagViewChange();
}

void SetLayerDepth(const CRoomLayer* layer) {
    GR_Draw_SetDepth(g_pass.depthForced ? g_pass.forcedDepth : static_cast<float>(layer->depth));
}

bool Drawable(const CInstance* instance) {
    return instance->IsAlive() && (instance->flags & INSTANCE_FLAG_VISIBLE) != 0;
}

bool HasEvent(const CInstance* instance, int32_t type, int32_t subtype) {
    return RoomWorld_HasEvent(instance, type, subtype);
}

// An event pass's walk asks every instance on the room's layers whether its object has the event,
// and a crowd is hundreds of instances of a few objects: each object's answer is kept for a
// stretch of the walk in which no game code runs, so its event table is searched once a stretch
// rather than once an instance. Anything that runs code (an event, a layer's scripts or effect)
// ends the stretch, since code may change event tables or an instance's object. An answer is kept
// under the object's index and holds only for the object it was asked of.
class EventAnswers {
public:
    // What a walk reads for each instance, taken once per stretch: the answers of the event asked
    // (Select) and the stretch they must carry. Taken again after anything that ends the stretch.
    struct Slot {
        uint32_t stretch = 0;
        bool has = false;
        const CObjectDef* object = nullptr;
    };
    struct View {
        const Slot* slots;
        uint32_t count;
        uint32_t stretch;
        // The kept answer for the instance; false in `*known` when there is none.
        bool Kept(const CInstance* instance, bool* known) const {
            const uint32_t index = static_cast<uint32_t>(instance->objectIndex);
            if (index < count) {
                const Slot& slot = slots[index];
                // A slot's object is never null, so an instance without one always asks.
                if (slot.stretch == stretch && slot.object == instance->object) {
                    *known = true;
                    return slot.has;
                }
            }
            *known = false;
            return false;
        }
    };

    // The event the next answers are for; answers kept for another event are dropped.
    void Select(int32_t type, int32_t subtype) {
        if (type != m_type || subtype != m_subtype) {
            Forget();
            m_type = type;
            m_subtype = subtype;
        }
    }
    View Current() const {
        return View{m_slots.data(), static_cast<uint32_t>(m_slots.size()), m_stretch};
    }
    // Asks the object's event table for the selected event and keeps the answer.
    [[gnu::noinline]] bool Ask(const CInstance* instance) {
        const int32_t index = instance->objectIndex;
        if (instance->object == nullptr || index < 0 || index >= kMostObjects) {
            return HasEvent(instance, m_type, m_subtype);
        }
        if (static_cast<size_t>(index) >= m_slots.size()) m_slots.resize(static_cast<size_t>(index) + 1);
        Slot& slot = m_slots[static_cast<size_t>(index)];
        slot.stretch = m_stretch;
        slot.object = instance->object;
        slot.has = HasEvent(instance, m_type, m_subtype);
        return slot.has;
    }
    // Code is about to run: no answer kept so far holds any longer.
    void Forget() {
        if (++m_stretch != 0) return;
        for (Slot& slot : m_slots) slot.stretch = 0;
        m_stretch = 1;
    }

private:
    static constexpr int32_t kMostObjects = 1 << 20;
    std::vector<Slot> m_slots;
    uint32_t m_stretch = 1;
    int32_t m_type = -1, m_subtype = -1;
};
EventAnswers g_eventAnswers;

// While a hook runs, the current event reads the layer id, the event type and the subtype.
struct HookEvent {
    CurrentEventRecord saved;
    HookEvent(int32_t layerId, int32_t type, int32_t subtype) : saved(CurrentEvent()) {
        CurrentEvent() = CurrentEventRecord{layerId, type, subtype};
    }
    ~HookEvent() { CurrentEvent() = saved; }
};

void BeginHooks(CRoomLayer* layer, int32_t type, int32_t subtype) {
    g_eventAnswers.Forget();
    HookEvent event(layer->id, type, subtype);
    Layer_BeginEffect(layer);
    Layer_SetShader(layer->shader);
    Layer_RunScript(layer->id, layer->beginScript);
}

void EndHooks(CRoomLayer* layer, int32_t type, int32_t subtype) {
    g_eventAnswers.Forget();
    HookEvent event(layer->id, type, subtype);
    Layer_RunScript(layer->id, layer->endScript);
    if (layer->shader != -1) ShaderSet_Direct(-1);
    Layer_EndEffect(layer);
    // A single-layer filter whose end did not run (its effect cleared while the layer drew) is
    // closed here, so the layer's target and render state do not leak into the next layer.
    Effects_CloseOpenLayers(0);
}

// Runs the event on every drawable instance element of the layer, in order; a deactivated instance
// ends the walk. The next element is taken before the event runs. The kept answers are read through
// a view taken once per stretch, so an instance whose object's answer is kept costs a few reads.
void LayerEventWalk(CRoomLayer* layer, int32_t type, int32_t subtype, bool* clear, bool* cleared) {
    g_eventAnswers.Select(type, subtype);
    EventAnswers::View answers = g_eventAnswers.Current();
    for (LayerElement* e = layer->firstElement; e != nullptr && e->type == kElementInstance;) {
        LayerElement* next = e->next;
        CInstance* instance = e->released ? nullptr : static_cast<LayerElementInstance*>(e)->instance;
        if (instance != nullptr) {
            const uint32_t flags = instance->flags;
            if (flags & INSTANCE_FLAG_DEACTIVATED) break;
            // Drawable: alive and visible.
            if ((flags & (INSTANCE_NOT_ALIVE_MASK | INSTANCE_FLAG_VISIBLE)) == INSTANCE_FLAG_VISIBLE) {
                bool known = false;
                bool has = answers.Kept(instance, &known);
                if (!known) {
                    has = g_eventAnswers.Ask(instance);
                    answers = g_eventAnswers.Current();  // the slots may have moved
                }
                if (has) {
                    if (clear != nullptr && *clear) {
                        GR_Draw_Clear(WindowColour());
                        *clear = false;
                        *cleared = true;
                    }
                    g_eventAnswers.Forget();
                    RoomWorld_PerformEvent(instance, type, subtype);
                    g_eventAnswers.Forget();
                    g_eventAnswers.Select(type, subtype);
                    answers = g_eventAnswers.Current();
                }
            }
        }
        e = next;
    }
}

bool EventPass(const ViewBounds& bounds, int32_t type, int32_t subtype, bool setDepth, bool clear) {
    SetBounds(bounds);
    // Layers and elements that events destroy stay readable until the pass ends.
    LayerWalkScope walk;
    bool cleared = false;
    CRoom* room = Room_Current();
    if (room == nullptr) return false;
    const std::vector<int32_t>& objects = RoomWorld_ObjectsWithEvent(type, subtype);
    if (objects.empty()) return false;
    if (Layer_ScriptInstance() == nullptr) {
        // Single-instance shortcut: one object with exactly one counting instance runs alone.
        int counting = 0;
        CInstance* candidate = nullptr;
        for (int32_t index : objects) {
            int32_t own = 0;
            CInstance* first = RoomWorld_FirstOwnInstance(index, &own);
            if (first == nullptr || (first->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_REMOVAL_PENDING))) continue;
            ++counting;
            if (objects.size() == 1 && own == 1) candidate = first;
        }
        if (counting == 0) return false;
        if (candidate != nullptr) {
            CRoomLayer* layer = Layer_Find(room, candidate->layer);
            if (layer == nullptr || !layer->visible) return false;
            BeginHooks(layer, type, subtype);
            if (Drawable(candidate) && HasEvent(candidate, type, subtype)) {
                if (setDepth) SetLayerDepth(layer);
                if (clear) {
                    GR_Draw_Clear(WindowColour());
                    cleared = true;
                }
                RoomWorld_PerformEvent(candidate, type, subtype);
            }
            EndHooks(layer, type, subtype);
            return cleared;
        }
    }
    for (CRoomLayer* layer = room->layers.last; layer != nullptr;) {
        CRoomLayer* previous = layer->previous;
        if (layer->visible && !layer->released) {
            BeginHooks(layer, type, subtype);
            if (setDepth) SetLayerDepth(layer);
            LayerEventWalk(layer, type, subtype, &clear, &cleared);
            EndHooks(layer, type, subtype);
        }
        layer = previous;
    }
    return cleared;
}

// Draws an instance element of the layers' walk: its Draw event when its object has one, else its
// sprite. Whether the object has the event is read from the kept answers (for the Draw event, the
// selected one while the layers draw) through the walk's view, which is taken again when the answer
// was asked or the event ran code.
void DrawInstanceElement(CInstance* instance, EventAnswers::View* answers) {
    if (!Drawable(instance)) return;
    constexpr uint32_t kSequenceOwned = INSTANCE_FLAG_SEQUENCE_CREATED_B | INSTANCE_FLAG_DRAWN_BY_SEQUENCE;
    if ((instance->flags & kSequenceOwned) == kSequenceOwned) return;
    bool known = false;
    bool has = answers->Kept(instance, &known);
    if (!known) {
        has = g_eventAnswers.Ask(instance);
        *answers = g_eventAnswers.Current();
    }
    if (has) {
        g_eventAnswers.Forget();
        Sprite_SetCurrentDrawInstance(instance);
        RoomWorld_PerformEvent(instance, kEventDraw, kDrawNormal);
        Sprite_SetCurrentDrawInstance(nullptr);
        g_eventAnswers.Forget();
        g_eventAnswers.Select(kEventDraw, kDrawNormal);
        *answers = g_eventAnswers.Current();
        return;
    }
    CSprite* sprite = Sprite_Get(instance->spriteIndex);
    if (sprite == nullptr) return;
    if (instance->flags & INSTANCE_FLAG_PLAIN_DRAW) {
        sprite->DrawInstanceSimple(instance);
    } else {
        sprite->DrawInstance(instance);
    }
}

bool Overlaps(const ViewBounds& b, float x, float y, float w, float h) {
    const float x2 = x + w, y2 = y + h;
    return std::fmax(x, x2) >= b.left && std::fmax(y, y2) >= b.top && std::fmin(x, x2) <= b.right &&
           std::fmin(y, y2) <= b.bottom;
}

void DrawElement(CRoomLayer* layer, LayerElement* e, const ViewBounds& bounds) {
    switch (e->type) {
        case kElementBackground: Layer_DrawBackground(layer, e); break;
        case kElementSprite: {
            auto* s = static_cast<LayerElementSprite*>(e);
            if (CSprite* sprite = Sprite_Get(s->spriteIndex)) {
                sprite->DrawExt(s->imageIndex, s->x + layer->xOffset, s->y + layer->yOffset, s->xscale, s->yscale,
                                s->angle, s->blend, s->alpha);
            }
            break;
        }
        case kElementTile: {
            auto* t = static_cast<LayerElementTile*>(e);
            CSprite* sprite = Sprite_Get(t->spriteIndex);
            if (!t->visible || sprite == nullptr) break;
            if (!Overlaps(bounds, t->x, t->y, t->width * t->xscale, t->height * t->yscale)) break;
            sprite->DrawPart(0, float(t->sourceLeft), float(t->sourceTop), float(t->width), float(t->height),
                             t->x + layer->xOffset, t->y + layer->yOffset, t->xscale, t->yscale, t->blend, t->alpha);
            break;
        }
        case kElementOldTilemap: {
            auto* old = static_cast<LayerElementOldTilemap*>(e);
            for (const std::vector<LegacyTile>& block : old->blocks) {
                for (const LegacyTile& t : block) {
                    CSprite* sprite = Sprite_Get(t.spriteIndex);
                    if (sprite == nullptr || !Overlaps(bounds, t.x, t.y, t.width * t.xscale, t.height * t.yscale)) {
                        continue;
                    }
                    sprite->DrawPart(0, float(t.sourceLeft), float(t.sourceTop), float(t.width), float(t.height),
                                     layer->xOffset + t.x, layer->yOffset + t.y, t.xscale, t.yscale, t.blend, t.alpha);
                }
            }
            break;
        }
        case kElementTilemap: Layer_DrawTilemap(bounds, layer, static_cast<LayerElementTilemap*>(e)); break;
        case kElementParticles: {
            auto* p = static_cast<LayerElementParticles*>(e);
            ParticleSystem_DrawElement(p->systemId, p->xscale, p->yscale, p->angle, p->blend, p->alpha, p->x, p->y);
            break;
        }
        case kElementSequence: Layer_DrawSequence(bounds, layer, static_cast<LayerElementSequence*>(e)); break;
        default: break;
    }
}

}  // namespace

const ViewBounds& Draw_ViewBounds() {
    return g_pass.bounds;
}
void Draw_SetViewBounds(const ViewBounds& bounds) {
    g_pass.bounds = bounds;
}

void RoomDraw_SetWindow(const RoomDrawWindow& window) {
    g_pass.window = window;
}

int32_t Draw_CurrentView() {
    return g_pass.currentView;
}

void Layer_ForceDrawDepth(bool force, float depth) {
    g_pass.depthForced = force;
    g_pass.forcedDepth = std::fmin(std::fmax(depth, -16000.0f), 16000.0f);
}
bool Layer_IsDrawDepthForced() {
    return g_pass.depthForced;
}
float Layer_GetForcedDepth() {
    return g_pass.forcedDepth;
}

void Layer_SetShader(int32_t shader) {
    if (shader != -1) ShaderSet_Direct(shader);
}

void DrawEvent_Pass(const ViewBounds& bounds, int32_t type, int32_t subtype) {
    EventPass(bounds, type, subtype, true, false);
}

bool DrawEvent_PassWithClear(const ViewBounds& bounds, int32_t type, int32_t subtype, bool clear) {
    return EventPass(bounds, type, subtype, false, clear);
}

void Layers_Draw(const ViewBounds& bounds) {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    // Layers and elements that draw events destroy stay readable until the walk passes them.
    LayerWalkScope walk;
    // A draw an error cut short may have left a single-layer filter open.
    Effects_CloseOpenLayers(0);
    for (CRoomLayer* layer = room->layers.last; layer != nullptr;) {
        CRoomLayer* previous = layer->previous;
        if (layer->visible && !layer->released) {
            SetLayerDepth(layer);
            BeginHooks(layer, kEventDraw, kDrawNormal);
            g_eventAnswers.Select(kEventDraw, kDrawNormal);
            EventAnswers::View answers = g_eventAnswers.Current();
            for (LayerElement* e = layer->firstElement; e != nullptr;) {
                LayerElement* next = e->next;
                if (e->released) {
                    // Destroyed by an event of this walk: step over it.
                } else if (e->type == kElementInstance) {
                    CInstance* instance = static_cast<LayerElementInstance*>(e)->instance;
                    if (instance != nullptr) {
                        if (instance->flags & INSTANCE_FLAG_DEACTIVATED) break;
                        DrawInstanceElement(instance, &answers);
                    }
                } else {
                    // Other elements (a sequence's tracks) may run code: the kept answers end here.
                    DrawElement(layer, e, bounds);
                    g_eventAnswers.Forget();
                    g_eventAnswers.Select(kEventDraw, kDrawNormal);
                    answers = g_eventAnswers.Current();
                }
                e = next;
            }
            EndHooks(layer, kEventDraw, kDrawNormal);
        }
        layer = previous;
    }
    VertexBatch_Flush();
}

void Layer_DrawBackground(CRoomLayer* layer, LayerElement* element) {
    const BackgroundProperties* bg = static_cast<LayerElementBackground*>(element)->properties;
    if (bg == nullptr || !bg->visible) return;
    CSprite* sprite = Sprite_Get(bg->spriteIndex);
    if (sprite != nullptr) {
        float xscale = bg->xscale, yscale = bg->yscale;
        CRoom* room = Room_Current();
        if (bg->stretch && room != nullptr && sprite->width > 0 && sprite->height > 0) {
            xscale = float(room->width) / float(sprite->width);
            yscale = float(room->height) / float(sprite->height);
        }
        // The origin counts as (0, 0) for a background; it is put back on every way out, the
        // nine-slice error included.
        struct OriginGuard {
            CSprite* sprite;
            int32_t x, y;
            ~OriginGuard() {
                sprite->xOrigin = x;
                sprite->yOrigin = y;
            }
        } guard{sprite, sprite->xOrigin, sprite->yOrigin};
        sprite->xOrigin = sprite->yOrigin = 0;
        if (sprite->HasNineSlice()) Error_Raise("Background can't draw sprites that have nine-slice drawing enabled\n");
        const ViewBounds& b = g_pass.bounds;
        sprite->DrawTiled(static_cast<int>(bg->imageIndex), layer->xOffset, layer->yOffset, xscale, yscale, bg->htiled,
                          bg->vtiled, b.left, b.top, b.right - b.left, b.bottom - b.top, bg->blend, bg->alpha);
        return;
    }
    // No sprite: the whole target in the colour.
    const uint32_t colour = (Colour_AlphaToByteTruncated(bg->alpha) << 24) | (uint32_t(bg->blend) & 0xFFFFFFu);
    Matrix44 saved[3];
    Matrix_Get(kMatrixWorld, saved[0]);
    Matrix_Get(kMatrixView, saved[1]);
    Matrix_Get(kMatrixProjection, saved[2]);
    const Matrix44 identity = Matrix_Identity();
    Matrix_SetAll(&identity, &identity, &identity);
    StateManager_SavePending();
    StateManager_SetRenderState(kRsCullMode, 0);
    StateManager_SetRenderState(kRsFogEnable, 0);
    auto* v = static_cast<VertexPosColourUV*>(
        VertexBatch_Alloc(kPrimTriangleStrip, GR_D3D_GetWhiteTexture(), kVertexFormatTextured, 4));
    if (v != nullptr) {
        v[0] = VertexPosColourUV{0, 0, colour, -1, -1, 1};
        v[1] = VertexPosColourUV{0, 1, colour, -1, 1, 1};
        v[2] = VertexPosColourUV{1, 0, colour, 1, -1, 1};
        v[3] = VertexPosColourUV{1, 1, colour, 1, 1, 1};
    }
    VertexBatch_Flush();
    Matrix_SetAll(&saved[0], &saved[1], &saved[2]);
    StateManager_RestorePending();
}

void DrawTheRoom(const ViewBounds& bounds) {
    const ProfilerStageScope profile(kProfilerStageDrawTheRoom);
    SetBounds(bounds);
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    int flags = room->clearDisplayBuffer ? 2 : 0;
    uint32_t colour = 0;
    if (room->showColour) {
        colour = (room->colour & 0xFFFFFFu) | 0xFF000000u;
        flags |= 1;
    }
    if (flags != 0) {
        VertexBatch_Flush();
        GR_D3D_Clear(colour, 1.0f, flags | 6);
    }
    // The first frames make the device's code for every texture shape here, not mid-play.
    VertexBatch_WarmUpTextureShapes();
    DrawEvent_Pass(bounds, kEventDraw, kDrawBegin);
    Layers_Draw(bounds);
    DrawEvent_Pass(bounds, kEventDraw, kDrawEnd);
}

namespace {
// New-format games set areas through the default camera, older ones on the device directly.
void SetViewArea(float x, float y, float w, float h) {
    if (Room_GameFormat2()) {
        View_SetArea(x, y, w, h, 0);
    } else {
        GR_D3D_SetViewArea(x, y, w, h, 0);
    }
}

ViewBounds BoundsOfArea(float x, float y, float w, float h, float angle) {
    const VisibleBounds v = View_ComputeVisibleBounds(x, y, w, h, angle);
    return ViewBounds{v.left, v.top, v.right, v.bottom};
}
}  // namespace

namespace {
// cursor_sprite at the mouse, in window pixels over everything else, its frame the frame counter.
void DrawCursorSprite(int ww, int wh) {
    const int32_t cursor = BuiltinVars_Globals().cursorSprite;
    if (!Sprite_Exists(cursor)) return;
    Matrix44 view = Matrix_Identity();
    view.m[12] = -float(ww) / 2;
    view.m[13] = -float(wh) / 2;
    view.m[14] = 16000.0f;
    Matrix_Set(kMatrixView, view);
    Matrix44 projection;
    Matrix_Get(kMatrixProjection, projection);
    GR_D3D_SetViewProjection(view.m, projection.m);
    int x = 0, y = 0;
    if (g_pass.window.mouse != nullptr) g_pass.window.mouse(&x, &y);
    const int64_t frame = g_pass.window.frameCounter != nullptr ? g_pass.window.frameCounter() : 0;
    const bool cullingOff = GR_Draw_CullingOff();
    GR_Draw_SetCullingOff(true);
    Sprite_Get(cursor)->DrawExt(float(frame), float(x), float(y), 1, 1, 0, 0xFFFFFF, 1);
    GR_Draw_SetCullingOff(cullingOff);
}
}  // namespace

void Room_DrawPass() {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    int ww = 0, wh = 0;
    WindowSize(&ww, &wh);
    GR_D3D_SetViewport(0, 0, ww, wh);
    SetViewArea(0, 0, float(ww), float(wh));
    PortScale() = PortScaleFactors{};
    const ViewBounds window{0, 0, float(ww), float(wh)};

    // Pre-draw: clears right before its first event when the room clears the display.
    // The room goes into the application surface while it is in use; its clear waits until then.
    AppSurface_PrepareFrame(ww, wh);
    const bool appSurface = AppSurface_InUse();
    const bool clearDisplay = room->clearDisplayBuffer;
    const bool cleared = DrawEvent_PassWithClear(window, kEventDraw, kDrawPre, clearDisplay);
    const bool clearLater = clearDisplay && !cleared && appSurface;
    if (clearDisplay && !cleared && !appSurface) GR_Draw_Clear(WindowColour());
    if (appSurface) GR_Surface_PushTarget(0, ApplicationSurface_Id());

    View_UpdateAll();
    g_pass.viewSurfaceTexture = nullptr;
    room = Room_Current();
    if (room == nullptr) {
        if (appSurface) GR_Surface_PopTarget();
        return;
    }
    if (room->viewsEnabled) {
        if (room->viewShowColour) GR_Draw_Clear(WindowColour());
        for (int32_t slot = 0; slot < kRoomViewCount; ++slot) {
            const RoomView& view = room->views[slot];
            if (!view.enabled) continue;
            g_pass.currentView = slot;
            const PortScaleFactors scale = PortScale();
            // A view given a live surface draws into the whole surface instead of its port.
            const bool intoSurface = view.surfaceId != -1 && GR_Surface_Exists(view.surfaceId);
            if (intoSurface) {
                VertexBatch_Flush();
                if (Room_GameFormat2()) Camera_List().SetActive(view.cameraId);
                GR_Surface_PushTarget(0, view.surfaceId);
                g_pass.viewSurfaceTexture = GR_Texture_GetGPUTexture(GR_Surface_GetTexture(view.surfaceId));
                GR_D3D_SetViewport(0, 0, GR_Surface_GetWidth(view.surfaceId), GR_Surface_GetHeight(view.surfaceId));
            } else {
                GR_D3D_SetViewport(int(float(view.portX) * scale.x), int(float(view.portY) * scale.y),
                                   int(float(view.portWidth) * scale.x), int(float(view.portHeight) * scale.y));
            }
            ViewBounds bounds;
            if (View_ApplyCamera(slot, &bounds)) {
                DrawTheRoom(bounds);
                View_EndCamera(slot);
            } else {
                GR_D3D_SetViewArea(view.viewX, view.viewY, view.viewWidth, view.viewHeight, view.angle);
                DrawTheRoom(BoundsOfArea(view.viewX, view.viewY, view.viewWidth, view.viewHeight, view.angle));
            }
            if (intoSurface) {
                g_pass.viewSurfaceTexture = nullptr;
                GR_Surface_PopTarget();
            }
            PortScale() = scale;
            room = Room_Current();
            if (room == nullptr) break;
        }
        VertexBatch_Flush();
    } else {
        g_pass.currentView = 0;
        VertexBatch_Flush();
        if (appSurface) {
            GR_D3D_SetViewport(0, 0, AppSurface_Width(), AppSurface_Height());
        } else {
            GR_D3D_SetViewport(0, 0, ww, wh);
        }
        SetViewArea(0, 0, float(room->width), float(room->height));
        DrawTheRoom(BoundsOfArea(0, 0, float(room->width), float(room->height), 0));
    }
    if (appSurface) GR_Surface_PopTarget();
    GR_D3D_SetViewport(0, 0, ww, wh);
    GR_D3D_SetViewArea(0, 0, float(ww), float(wh), 0);
    // Post-draw works in window pixels: no port scaling until it is done.
    const PortScaleFactors keptScale = PortScale();
    PortScale() = PortScaleFactors{};
    if (clearLater) GR_Draw_Clear(WindowColour());
    DrawEvent_Pass(window, kEventDraw, kDrawPost);
    if (GR_Surface_StackDepth() != 0) {
        Error_Raise("Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
        return;
    }
    PortScale() = keptScale;
    if (Room_GameFormat2()) GR_Draw_SetDepth(0.0f);
    if (appSurface && AppSurface_AutoDraw()) {
        AppSurface_DrawToWindow(ApplicationSurface_Id(), 0, 0, ww, wh, Display_State().keepAspect, true);
    }

    // GUI events over the window, in GUI units.
    g_pass.guiPass = true;
    GUI_SetPassActive(true);
    GUI_RestoreView();
    VertexBatch_WarmUpTextureShapes();
    const ViewBounds gui = g_pass.bounds;
    DrawEvent_Pass(gui, kEventDraw, kDrawGuiBegin);
    DrawEvent_Pass(gui, kEventDraw, kDrawGui);
    DrawEvent_Pass(gui, kEventDraw, kDrawGuiEnd);
    GUI_SetPassActive(false);
    g_pass.guiPass = false;
    DrawCursorSprite(ww, wh);
    g_pass.currentView = 0;
    // Drawing outside the pass (step events) sees the window again.
    GR_D3D_SetViewport(0, 0, ww, wh);
    GR_D3D_SetViewArea(0, 0, float(ww), float(wh), 0);
}

void View_UpdateAll() {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    if (!room->viewsEnabled) {
        View_ClearPlacements();
        return;
    }
    for (int32_t slot = 0; slot < kRoomViewCount; ++slot) {
        if (!room->views[slot].enabled) continue;
        if (Room_GameFormat2()) {
            g_pass.currentView = slot;
            if (CViewCamera* camera = Camera_List().Find(room->views[slot].cameraId)) camera->UpdateFollow();
            g_pass.currentView = 0;
        } else {
            View_FollowTarget(room->views[slot]);
        }
        room = Room_Current();
        if (room == nullptr) return;
    }
    View_RecordPlacements(*room);
}

bool View_ApplyCamera(int32_t slot, ViewBounds* bounds) {
    CRoom* room = Room_Current();
    if (room == nullptr || !Room_GameFormat2()) return false;
    const int32_t id = room->views[slot].cameraId;
    CViewCamera* camera = Camera_List().SetActive(id);
    if (camera == nullptr) return false;
    camera->RunBeginScript();
    // The begin script may have destroyed the camera: look it up again before applying it.
    camera = Camera_List().SetActive(id);
    if (camera != nullptr) camera->Apply();
    const VisibleBounds v = GR_D3D_GetVisibleBounds();
    *bounds = ViewBounds{v.left, v.top, v.right, v.bottom};
    return true;
}

void View_EndCamera(int32_t slot) {
    CRoom* room = Room_Current();
    if (room != nullptr) {
        if (CViewCamera* camera = Camera_List().SetActive(room->views[slot].cameraId)) camera->RunEndScript();
    }
    Camera_List().SetActive(-1);
}

// The room draw pass: pre-draw events, then per visible view (or once for the room) the clear, the
// draw-begin events, the layers from the highest depth to the lowest with their elements and the
// draw-end events; then post-draw events and the GUI events. Each layer runs its hooks (effect
// events, shader, begin and end scripts) around its drawing. Installed into the drawing subsystem's
// DrawRoom at start-up. Main thread only.
#pragma once

#include <cstdint>

#include "core/runtime/rvalue.h"

class CInstance;
class CRoom;
class CRoomLayer;
struct LayerElement;

// The room area the current view (or the GUI) shows: element drawing culls against it.
struct ViewBounds {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};
const ViewBounds& Draw_ViewBounds();
void Draw_SetViewBounds(const ViewBounds& bounds);

// What the pass needs of the window and the frame loop (the runner's): the window's clear colour, its
// size and the mouse position in window pixels, and the frame counter (the cursor sprite's frame).
struct RoomDrawWindow {
    uint32_t (*colour)() = nullptr;
    void (*size)(int* width, int* height) = nullptr;
    void (*mouse)(int* x, int* y) = nullptr;
    int64_t (*frameCounter)() = nullptr;
};
void RoomDraw_SetWindow(const RoomDrawWindow& window);

// The whole draw stage of a frame.
void Room_DrawPass();
// Draws the current room into the current view.
void DrawTheRoom(const ViewBounds& bounds);
// Runs one draw-event subtype over the room's layers.
void DrawEvent_Pass(const ViewBounds& bounds, int32_t type, int32_t subtype);
// As DrawEvent_Pass without setting the draw depth, clearing to the window colour right before the
// first event when clear is set; whether it cleared.
bool DrawEvent_PassWithClear(const ViewBounds& bounds, int32_t type, int32_t subtype, bool clear);
// Every visible layer of the current room with its elements.
void Layers_Draw(const ViewBounds& bounds);
void Layer_DrawBackground(CRoomLayer* layer, LayerElement* element);

struct LayerElementTilemap;
// A tilemap element: tiles of its tile set within the bounds.
void Layer_DrawTilemap(const ViewBounds& bounds, CRoomLayer* layer, LayerElementTilemap* element);

// ---- cameras as the pass uses them.
// Every enabled view's camera follows its target (or runs its update script).
void View_UpdateAll();
// Makes the view's camera active, runs its begin script and applies it, filling the bounds it shows;
// false when the view has no camera (older games): the view's own rectangle is used then.
bool View_ApplyCamera(int32_t slot, ViewBounds* bounds);
// The view's camera runs its end script; no camera is active afterwards.
void View_EndCamera(int32_t slot);

// The view index being drawn (0..7), 0 outside the views.
int32_t Draw_CurrentView();

// layer_force_draw_depth: while forced, every layer draws at the forced depth.
void Layer_ForceDrawDepth(bool force, float depth);
bool Layer_IsDrawDepthForced();
float Layer_GetForcedDepth();

// Layer hooks around a layer's drawing and its draw events (the scripts run by Layer_RunScript,
// layer_scripts.h).
void Layer_SetShader(int32_t shader);

// ---- what the surfaces and the GUI layer need of the rooms (room_surfaces.cpp).
// Start-up: the camera hooks of the surface target stack and the GUI region's destination.
void RoomDraw_InstallDrawHooks();
// Room start and after a game load: the render size the room asks for (the views' ports, at least
// 8 x 8, or the room's size without views), which the application surface follows.
void Room_ApplyWindowSize();

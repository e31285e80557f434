// What the built-in room, background, view and layer variables need from the rooms subsystem.
//
// RoomVariableSource answers for the running room. The default source has no current room and no
// rooms; Room_RunningVariables() is the source over the room table and the running room, which the
// runner installs at start-up. Tests install their own. Values cross as doubles already converted by
// the variable (rounded, truncated or flag), so the source only stores them in its fields.
//
// The running room's own fields, caption, room order, views and physics world answer from the
// room; its backgrounds and layers answer as the default source does until they are built.
#pragma once

#include <cstdint>

class CInstance;
class CPhysicsWorld;

constexpr int32_t ROOM_BACKGROUND_SLOTS = 8;
constexpr int32_t ROOM_VIEW_SLOTS = 8;

// Fields of the current room itself.
enum class RoomField : int32_t {
    Width,
    Height,
    Speed,
    Persistent,
    Colour,
    ShowColour,
    ViewsEnabled,
};

// Fields of one of the room's eight background slots.
enum class BackgroundField : int32_t {
    Visible,
    Foreground,
    Index,
    X,
    Y,
    HTiled,
    VTiled,
    XScale,
    YScale,
    HSpeed,
    VSpeed,
    Blend,
    Alpha,
};

// Fields of one of the room's eight views.
enum class ViewField : int32_t {
    Visible,
    XView,
    YView,
    WView,
    HView,
    XPort,
    YPort,
    WPort,
    HPort,
    Angle,
    HBorder,
    VBorder,
    HSpeed,
    VSpeed,
    Object,
    SurfaceId,
    Camera,
};

class RoomVariableSource {
public:
    virtual ~RoomVariableSource() = default;

    // The running room: whether there is one, and its index (-1 none).
    virtual bool HasCurrentRoom();
    virtual int32_t CurrentRoomIndex();
    // The first and last room of the room order (-1 without rooms).
    virtual int32_t FirstRoom();
    virtual int32_t LastRoom();
    // Whether an index names a room.
    virtual bool RoomExists(int32_t index);

    // Fields of the current room; the getters answer false without a current room and the setters
    // then do nothing.
    virtual bool GetRoomField(RoomField field, double* out);
    virtual void SetRoomField(RoomField field, double value);
    // The caption; null without a room. SetCaption(null) clears it.
    virtual const char* Caption();
    virtual void SetCaption(const char* text);
    virtual bool GetBackground(int32_t slot, BackgroundField field, double* out);
    virtual void SetBackground(int32_t slot, BackgroundField field, double value);
    virtual bool GetView(int32_t view, ViewField field, double* out);
    virtual void SetView(int32_t view, ViewField field, double value);
    // The view being drawn; -1 without a room.
    virtual int32_t ViewCurrent();

    // The size of a background (tileset image); false when the index is not a background.
    virtual bool BackgroundImageSize(int32_t index, double* width, double* height);

    // Layers of the current room: whether it has the layer and the layer is not being removed
    // (Layer_Find); takes the instance off its layer (CRoom::RemoveInstanceFromLayer); adds an
    // instance element to the layer (Layer_AddInstanceElement).
    virtual bool LayerUsable(int32_t layerId);
    virtual void RemoveInstanceFromLayer(CInstance* instance);
    virtual void AddInstanceToLayer(int32_t layerId, CInstance* instance);

    // The current room's physics world (null: none) and its scale in metres per pixel.
    virtual CPhysicsWorld* PhysicsWorld();
    virtual double PhysicsScale();
};

RoomVariableSource& RoomVariables();
// The source over the room table and the running room.
RoomVariableSource& Room_RunningVariables();
// Installs a source; null puts the default back.
void RoomVariables_Set(RoomVariableSource* source);

// The instances whose depth changed since the room's layer update last consumed the list. An
// instance is added once (the list holds each at most once; a set of the listed instances answers
// whether one is there, so neither an add nor a removal walks the list); the array doubles when full.
void Layer_AddDepthChange(CInstance* instance);
// The depth variable's write: a new depth is stored and the instance listed for the move to the
// layer of that depth at the frame's end; the same depth changes nothing.
void Layer_SetInstanceDepth(CInstance* instance, float depth);
int32_t Layer_DepthChangeCount();
CInstance* const* Layer_DepthChanges();
void Layer_ClearDepthChanges();
// Drops an instance from the list (an instance that goes away before the layer update).
void Layer_RemoveDepthChange(CInstance* instance);

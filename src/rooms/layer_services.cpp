/*
 * Connects layers, cameras and backgrounds to the code around them and advances the layers by one
 * step. The sequence code reaches rooms through a table of function pointers built here, while
 * camera and background callers pass ids that are looked up on each call. Room_UpdateLayerElements
 * changes stored offsets and animation positions, so it is meant to run once per game step, and a
 * second run in the same step would move everything twice.
 */
#include "rooms/layer_services.h"

#include <cmath>

#include "core/runtime/instance.h"
#include "rooms/layers.h"
#include "sprites/sprite.h"
#include "sprites/sprite_services.h"

#include "rooms/backgrounds.h"
#include "rooms/cameras.h"
#include "rooms/room.h"
#include "rooms/rooms_entry.h"
#include "sequences/sequence_manager.h"
#include "sequences/sequence_playback.h"

float Layer_DefaultDepth() {
    // Rooms work: the engine's default depth for layer elements.
    return 0.0f;
}

void Sequence_LoadRoomList(CRoom* room, const std::vector<int32_t>& sequences) {
    SequenceManager::AddRoomSequences(room, sequences);
}

namespace {

// The layer travels as an opaque pointer; AddSequenceElement casts it back to CRoomLayer, so the
// two have to agree on the type.
void* CreateSequenceLayer(CRoom* room, const char* name, int32_t depth) {
    CRoomLayer* layer = Layer_Create(room, depth, name);
    // Raises the recorded maximum to cover the new layer: with a maximum of 12 and a new id of 15
    // it becomes 15, while a lower id leaves it alone.
    if (layer != nullptr && layer->id > Layer_DataMaxId()) Layer_SetDataMaxId(layer->id);
    return layer;
}

// Lends the room's own list, not a copy, so the pointer is good only while the room lives and
// follows later changes to the list.
const std::vector<int32_t>* SequenceElements(CRoom* room) {
    return room != nullptr ? &room->sequenceElementIds : nullptr;
}

// Flattens an element and its layer into one record. On false the record is left untouched, so the
// caller must not read it.
bool FindSequenceElement(CRoom* room, int32_t id, SequenceElementRef* out) {
    CRoomLayer* layer = nullptr;
    LayerElement* element = room != nullptr ? Layer_FindElement(room, id, &layer) : nullptr;
    if (element == nullptr || element->type != kElementSequence) return false;
    auto* e = static_cast<LayerElementSequence*>(element);
    out->id = e->id;
    out->layerId = layer != nullptr ? layer->id : -1;
    out->instanceIndex = e->instanceId;
    out->x = e->x;
    out->y = e->y;
    out->xscale = e->xscale;
    out->yscale = e->yscale;
    out->angle = e->angle;
    out->layerXOffset = layer != nullptr ? layer->xOffset : 0.0f;
    out->layerYOffset = layer != nullptr ? layer->yOffset : 0.0f;
    out->blend = e->blend;
    out->alpha = e->alpha;
    out->changedMask = e->changedMask;
    // The one live link in the record: the other fields are copies, but this points into the
    // element, so the record must not outlive it.
    out->forceUpdate = &e->forceUpdate;
    return true;
}

// Searches layer by layer, in list order, for the element that carries this instance, and compares
// ids rather than pointers. The cost grows with the number of elements in the room.
int32_t InstanceElementId(CRoom* room, CInstance* instance) {
    if (room == nullptr || instance == nullptr) return -1;
    for (CRoomLayer* layer = room->layers.first; layer != nullptr; layer = layer->next) {
        for (LayerElement* e = layer->firstElement; e != nullptr; e = e->next) {
            if (e->type == kElementInstance && !e->released &&
                static_cast<LayerElementInstance*>(e)->instanceId == instance->id)
                return e->id;
        }
    }
    return -1;
}

void AddSequenceElement(CRoom* room, void* layer, int32_t sequenceIndex) {
    auto* element = static_cast<LayerElementSequence*>(Layer_NewSequenceElement());
    if (element == nullptr) return;
    element->sequenceIndex = sequenceIndex;
    // Marks the element as having no sequence instance yet.
    element->instanceId = -1;
    element->x = element->y = 0.0f;
    Layer_AddElement(room, static_cast<CRoomLayer*>(layer), element, false);
}

}  // namespace

const SequenceHostServices& Rooms_SequenceHostServices() {
    // Filled once, on the first call, and kept for the rest of the run, so callers may hold on to
    // the reference.
    static const SequenceHostServices services = [] {
        SequenceHostServices s;
        s.createLayer = &CreateSequenceLayer;
        s.addSequenceElement = &AddSequenceElement;
        s.currentRoom = &Room_Current;
        s.sequenceElements = &SequenceElements;
        s.findSequenceElement = &FindSequenceElement;
        s.instanceElementId = &InstanceElementId;
        return s;
    }();
    return services;
}

int32_t Camera_CreateFromView(float x, float y, float w, float h, int32_t borderX, int32_t borderY, int32_t hspeed,
                              int32_t vspeed, int32_t object) {
    return Camera_List().CreateFromRoomView(x, y, w, h, borderX, borderY, hspeed, vspeed, object)->GetId();
}

int32_t Camera_Copy(int32_t cameraId) {
    CViewCamera* copy = Camera_List().CreateCopy(cameraId);
    return copy != nullptr ? copy->GetId() : -1;
}

void CameraList_MarkRoomData() {
    Camera_List().MarkRoomData();
}

// On false the two outputs are not written, so the caller has to test the result before using
// them.
bool Background_GetSize(int32_t index, int32_t* width, int32_t* height) {
    const CBackgroundImage* background = Background_Get(index);
    if (background == nullptr) return false;
    *width = background->GetWidth();
    *height = background->GetHeight();
    return true;
}

bool Camera_ViewCorners(int32_t cameraId, float cornersX[4], float cornersY[4]) {
    CViewCamera* camera = Camera_List().Find(cameraId);
    if (camera == nullptr) return false;
    if (camera->IsViewChanged()) {
        camera->UpdateFollow();
        // Its update script may have destroyed it.
        if ((camera = Camera_List().Find(cameraId)) == nullptr) return false;
    }
    const float px[4] = {-1, 1, 1, -1}, py[4] = {1, 1, -1, -1};
    // Bound after the second lookup; a reference taken before UpdateFollow could point into a
    // destroyed camera.
    const Matrix44& m = camera->invViewProjection;
    for (int i = 0; i < 4; ++i) {
        // A corner is treated as (px, py, 0, 1): the third row drops out because z is 0, and the
        // fourth is added whole. With m[0] = 320, m[12] = 320 and m[4] = 0, the left corners give
        // -320 + 320 = 0 and the right ones 640.
        float x = px[i] * m.m[0] + py[i] * m.m[4] + m.m[12];
        float y = px[i] * m.m[1] + py[i] * m.m[5] + m.m[13];
        const float w = px[i] * m.m[3] + py[i] * m.m[7] + m.m[15];
        // The perspective divide; a w of 0 leaves the coordinates undivided instead of producing
        // infinities.
        if (w != 0.0f) x /= w, y /= w;
        cornersX[i] = x;
        cornersY[i] = y;
    }
    return true;
}

namespace {

// One step of a plain sprite animation: speed in frames per step, or per second at the game speed;
// the index wrapped once into 0 .. frames.
float AdvanceFrames(float index, float step, int32_t sprite) {
    const CSprite* s = Sprite_Get(sprite);
    // A missing sprite counts as 0 frames, which turns the wrap off and lets the index run on.
    const float frames = s != nullptr ? static_cast<float>(s->frameCount) : 0.0f;
    index += step;
    if (frames > 0.0f) {
        // With 8 frames, 7.5 + 1 = 8.5 becomes 0.5, and 0.25 - 0.5 = -0.25 becomes 7.75. One wrap
        // is enough as long as the step is shorter than the animation.
        if (index >= frames) {
            index -= frames;
        } else if (index < 0.0f) {
            index += frames;
        }
    }
    return index;
}

}  // namespace

void Room_UpdateLayerElements(CRoom* room, double gameSpeed) {
    if (room == nullptr) return;
    for (CRoomLayer* layer = room->layers.first; layer != nullptr; layer = layer->next) {
        // Done before the element loop, so a layer still scrolls when a deactivated instance cuts
        // that loop short; the break leaves only this layer's elements, and the next layer is
        // updated as usual.
        layer->xOffset += layer->hspeed;
        layer->yOffset += layer->vspeed;
        for (LayerElement* e = layer->firstElement; e != nullptr; e = e->next) {
            if (e->type == kElementInstance) {
                const CInstance* instance = static_cast<LayerElementInstance*>(e)->instance;
                // Deactivated instances end the list: nothing after them moves this step.
                if (instance != nullptr && (instance->flags & INSTANCE_FLAG_DEACTIVATED) != 0) break;
                continue;
            }
            if (e->type == kElementBackground) {
                BackgroundProperties* b = static_cast<LayerElementBackground*>(e)->properties;
                if (b == nullptr) continue;
                float step = 0.0f;
                if (b->speedType == 1) {
                    step = b->imageSpeed;
                } else if (gameSpeed != 0.0) {
                    // A speed per second: 15 frames per second at a game speed of 60 moves the
                    // index by 0.25 a step. At game speed 0 the step stays 0, which avoids the
                    // division.
                    step = static_cast<float>(b->imageSpeed / gameSpeed);
                }
                b->imageIndex = AdvanceFrames(b->imageIndex, step, b->spriteIndex);
            } else if (e->type == kElementSprite) {
                auto* s = static_cast<LayerElementSprite*>(e);
                // A sequence-based sprite moves its head through its sequence instead.
                if (SpriteSequence_AdvanceElement(s->spriteIndex, s->id, &s->sequenceHead, &s->imageIndex,
                                                  s->imageSpeed, &s->speedScale, gameSpeed))
                    continue;
                float speed = 0.0f;
                bool perStep = false;
                // A game speed of 0 stops only the sprites timed per second; those timed per step
                // need no division and go on.
                if (!Sprite_PlaybackSpeed(s->spriteIndex, &speed, &perStep) || (!perStep && gameSpeed == 0.0)) continue;
                const float step = perStep ? speed : static_cast<float>(speed / gameSpeed);
                // The sprite's own speed and the element's imageSpeed multiply: 30 frames per
                // second at game speed 60 is 0.5, and an imageSpeed of 2 makes it 1 frame a step.
                s->imageIndex = AdvanceFrames(s->imageIndex, step * s->imageSpeed, s->spriteIndex);
            } else if (e->type == kElementTilemap) {
                auto* t = static_cast<LayerElementTilemap*>(e);
                const CBackgroundImage* tiles = Background_Get(t->tileSet);
                // Each of the three numbers is used below as a divisor or as the modulus, so a
                // zero in any of them skips the tilemap.
                if (tiles == nullptr || tiles->frameLength <= 0 || tiles->framesPerTile <= 0 || gameSpeed == 0.0) continue;
                // frameLength is in microseconds: 100000 means 10 frames a second, which at game
                // speed 60 adds about 0.167 frame a step.
                const double advanced = t->animationTime + 1000000.0 / double(tiles->frameLength) / gameSpeed;
                // Wraps however far the time has run: with 4 frames per tile, 4.067 becomes 0.067.
                // The sum is done in double and narrowed only when stored.
                t->animationTime = static_cast<float>(std::fmod(advanced, double(tiles->framesPerTile)));
            }
        }
    }
}

bool Camera_Exists(int32_t cameraId) {
    return Camera_List().Find(cameraId) != nullptr;
}

// An id with no camera is ignored without a report; callers that care test Camera_Exists first.
void Camera_SetKeep(int32_t cameraId, bool keep) {
    if (CViewCamera* camera = Camera_List().Find(cameraId)) camera->keep = keep;
}

// The room argument is unused here and in Room_EndCameras: both act on the one shared camera list.
void Room_StartCameras(CRoom*) {
    Camera_List().RoomStart();
}

void Room_EndCameras(CRoom*) {
    Camera_List().RoomEnd();
}

// The sequence manager: the table of sequence assets and the table of playing sequence instances.
// Their slot numbers are the ids layers, keys and scripts use; a new object takes the lowest free
// slot (so ids are reused), the tables double when full, and every object in a table is a collector
// root until it leaves.
//
// The rooms and the instances stand above the sequences: what the manager needs of them (making the
// room's "Sequence" layer and its elements, destroying the instances a sequence made) comes through
// SequenceHostServices, which the runner installs at start-up from what the rooms and objects give.
#pragma once

#include <cstdint>
#include <vector>

#include "sequences/sequence_objects.h"

class CInstance;
class CRoom;

// A sequence element of a room as the playback reads it (the rooms fill it from the element and
// its layer). forceUpdate points at the element's force-update word: non-zero after a script moved
// the head, cleared by every update that runs.
struct SequenceElementRef {
    int32_t id = -1;
    int32_t layerId = -1;
    int32_t instanceIndex = -1;
    float x = 0.0f, y = 0.0f, xscale = 1.0f, yscale = 1.0f, angle = 0.0f;
    float layerXOffset = 0.0f, layerYOffset = 0.0f;
    int32_t blend = -1;
    float alpha = 1.0f;
    uint32_t changedMask = 0;
    uint32_t* forceUpdate = nullptr;
};

// What the sequences need of the rooms.
struct SequenceHostServices {
    // Makes a layer of that name and depth in the room; returns an opaque layer handle (null: none),
    // and raises the data file's highest layer id to the new layer's id.
    void* (*createLayer)(CRoom* room, const char* name, int32_t depth) = nullptr;
    // Adds a sequence element (sequence index, instance -1, position 0, 0) to the layer without
    // making its sequence instance.
    void (*addSequenceElement)(CRoom* room, void* layer, int32_t sequenceIndex) = nullptr;
    // Destroys an instance a sequence created (its Destroy and Clean Up events run).
    void (*destroyInstance)(CInstance* instance) = nullptr;

    // ---- playback (rooms)
    // The current room (null when none) and its list of sequence element ids in list order.
    CRoom* (*currentRoom)() = nullptr;
    const std::vector<int32_t>* (*sequenceElements)(CRoom* room) = nullptr;
    // Reads a sequence element of the room by id; false when there is none.
    bool (*findSequenceElement)(CRoom* room, int32_t elementId, SequenceElementRef* out) = nullptr;
    // The id of the room's layer element that shows the instance (-1 none).
    int32_t (*instanceElementId)(CRoom* room, CInstance* instance) = nullptr;
    // ---- playback (instances and the frame)
    // The game speed in frames per second, and the measured frame rate.
    double (*gameSpeed)() = nullptr;
    double (*measuredFps)() = nullptr;
    // Performs the broadcast-message event (other 76) on every instance of the objects that have it,
    // skipping instances made after the call began.
    void (*broadcastToObjects)() = nullptr;
    // Makes an instance of an object at (0, 0) for a sequence instance, on a layer (-1: depth 0);
    // null when none was made.
    CInstance* (*createInstance)(int32_t object, int32_t layerId, CSequenceInstance* owner) = nullptr;
    // Performs an event of an instance with itself as other.
    void (*performEvent)(CInstance* instance, int32_t type, int32_t subtype) = nullptr;
};
void Sequence_SetHostServices(const SequenceHostServices& services);
const SequenceHostServices& Sequence_HostServices();

namespace SequenceManager {
// ---- sequences
CSequence* CreateSequence();
void DestroySequence(CSequence* sequence);
CSequence* GetSequence(int32_t index);
CSequence* FindSequenceByName(const char* name);
bool ContainsSequence(const CSequence* sequence);
int32_t SequenceCount();
int32_t SequenceCapacity();
// ---- instances
CSequenceInstance* CreateInstance();
CSequenceInstance* GetInstance(int32_t index);
// Releases the instances it bound, its particle maps, and leaves the table.
void DestroyInstance(CSequenceInstance* instance);
int32_t InstanceCount();
int32_t InstanceCapacity();
// ---- rooms and shutdown
// Puts the room's listed sequences on a new "Sequence" layer at depth 0 (nothing for an empty list);
// indices that name no sequence are skipped.
void AddRoomSequences(CRoom* room, const std::vector<int32_t>& list);
// Removes every root of both tables and frees them.
void Clear();
}  // namespace SequenceManager

// The built-in parameters a track's subType names (0 none).
enum SequenceParameter : int32_t {
    SEQUENCE_PARAMETER_NONE = 0,
    SEQUENCE_PARAMETER_GAIN = 5,
    SEQUENCE_PARAMETER_PITCH = 6,
    SEQUENCE_PARAMETER_FALLOFF = 7,
    SEQUENCE_PARAMETER_ROTATION = 8,
    SEQUENCE_PARAMETER_BLEND_ADD = 9,
    SEQUENCE_PARAMETER_BLEND_MULTIPLY = 10,
    SEQUENCE_PARAMETER_MASK = 12,
    SEQUENCE_PARAMETER_SUBJECT = 13,
    SEQUENCE_PARAMETER_POSITION = 14,
    SEQUENCE_PARAMETER_SCALE = 15,
    SEQUENCE_PARAMETER_ORIGIN = 16,
    SEQUENCE_PARAMETER_IMAGE_SPEED = 17,
    SEQUENCE_PARAMETER_IMAGE_INDEX = 18,
    SEQUENCE_PARAMETER_FRAME_SIZE = 20,
    SEQUENCE_PARAMETER_CHARACTER_SPACING = 21,
    SEQUENCE_PARAMETER_LINE_SPACING = 22,
    SEQUENCE_PARAMETER_PARAGRAPH_SPACING = 23,
};

// The parameter a track name drives (case-insensitive table; 0 for none).
int32_t SequenceParameter_FromName(const char* name);

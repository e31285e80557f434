// What the physics subsystem needs from the layers above it: the current room's world field and
// active instances, events, paths, the collision tree, object definitions and the instances a target
// names. The objects layer fills the record (Objects_PhysicsHooks) and the runner installs it at
// start-up. Unset entries answer as a game without rooms or objects: no room, no instances, no
// partners, no events.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class CInstance;
class CPhysicsWorld;
struct TexturePageEntry;

struct PhysicsHooks {
    // The current room's physics-world field; null when there is no current room.
    CPhysicsWorld** (*roomWorldField)() = nullptr;
    // Steps per second a world made now gets: the game speed in frames per second (truncated) when
    // the game runs by a game-speed setting, else the current room's speed.
    int32_t (*updateSpeed)() = nullptr;
    // The first instance of the current room's active list (then CInstance::nextActive).
    CInstance* (*firstActive)() = nullptr;
    void (*performEvent)(CInstance* self, CInstance* other, int32_t type, int32_t subtype) = nullptr;
    // One frame along the instance's path; true when it reached an end.
    bool (*stepPath)(CInstance* instance) = nullptr;
    void (*queueTreeUpdate)(CInstance* instance) = nullptr;
    // "<undefined>" for an index that names no object.
    const char* (*objectName)(int32_t object) = nullptr;
    // The parent index of an existing object, else -1.
    int32_t (*objectParent)(int32_t object) = nullptr;
    // The partners of an object in the game's collision pairs (a pair with itself yields itself; a
    // pair with no partner yields nothing).
    void (*collisionPartners)(int32_t object, std::vector<int32_t>* out) = nullptr;
    // Every instance a target names (self, other, an object with its descendants, an id), destroyed
    // and deactivated ones skipped.
    void (*forEachTarget)(int32_t target, CInstance* self, CInstance* other,
                          const std::function<void(CInstance*)>& visit) = nullptr;
    // An instance named by a joint creator: -1 self, -2 other, below 100000 the first instance of
    // that object, else the instance with that id; null when none.
    CInstance* (*findJointInstance)(int32_t value, CInstance* self, CInstance* other) = nullptr;
    // The particle draws' sprite frames: the sprite's frame count (-1 when it names no sprite); for a
    // frame within the count, its texture page entry and the sprite's origin through the outputs.
    int32_t (*spriteFrame)(int32_t sprite, int32_t frame, TexturePageEntry** entry, float* xOrigin,
                           float* yOrigin) = nullptr;
};

void Physics_SetHooks(const PhysicsHooks& hooks);
const PhysicsHooks& Physics_Hooks();

// The calls, answering the defaults above while their entry is unset.
CPhysicsWorld* PhysicsHooks_CurrentWorld();
bool PhysicsHooks_HasRoom();
// The instance a joint creator's argument names (findJointInstance); null when none.
CInstance* Physics_FindJointInstance(int32_t value, CInstance* self, CInstance* other);

// Iteration over the instances a target names, for `with` and the commands that act on a target:
// -1 self, -2 other, -5 the global object, an instance id (100000 and up), -3 every instance of the
// room's active list, or an object index, whose instances (and its descendants') come in four
// stages: the object's list, the pending object changes, the instances activated during this step
// but still in the deactivated list, and (when asked) the room's deactivated instances.
#pragma once

#include <cstddef>
#include <cstdint>

class CInstance;
class CObjectDef;
class QPObjectBase;
struct InstanceListNode;

enum : int32_t {
    TARGET_SELF = -1,
    TARGET_OTHER = -2,
    TARGET_ALL = -3,
    TARGET_GLOBAL = -5,
};

class InstanceIterator {
public:
    void Begin(int32_t target, QPObjectBase* self, QPObjectBase* other, bool includeDeactivated);
    // The current candidate, or null at the end. Destroyed instances are not skipped: callers test
    // the alive state themselves.
    QPObjectBase* Current() const { return m_current; }
    void Next();

private:
    enum class Mode { kSingle, kAll, kObject };
    // Moves on from the given stage position to the next candidate of the object target.
    void Advance();
    bool Matches(const CInstance* instance) const;

    Mode m_mode = Mode::kSingle;
    QPObjectBase* m_current = nullptr;
    CObjectDef* m_target = nullptr;
    bool m_includeDeactivated = false;
    int32_t m_stage = 0;
    InstanceListNode* m_node = nullptr;  // stage 0
    size_t m_index = 0;                  // stages 1 and 2
    CInstance* m_at = nullptr;           // stage 3 and the all-instances walk
};

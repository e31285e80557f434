/*
 * Walks the instances a target names, one candidate at a time. Begin finds the first, Next steps
 * past it, and for object targets Advance searches the remaining stages until something matches.
 * No snapshot is taken: the walk follows the live lists, so changes made to them between steps
 * affect it.
 */
#include "objects/instance_iterator.h"

#include "core/runtime/instance.h"
#include "core/runtime/variable_state.h"
#include "objects/instance_id_map.h"
#include "objects/object_def.h"
#include "objects/update_lists.h"
#include "rooms/room.h"

void InstanceIterator::Begin(int32_t target, QPObjectBase* self, QPObjectBase* other, bool includeDeactivated) {
    // Every field is reset, so one iterator can be used for several walks in turn.
    m_mode = Mode::kSingle;
    m_current = nullptr;
    m_target = nullptr;
    m_includeDeactivated = includeDeactivated;
    m_stage = 0;
    m_node = nullptr;
    m_index = 0;
    m_at = nullptr;
    if (target == TARGET_SELF) {
        m_current = self;
    } else if (target == TARGET_OTHER) {
        m_current = other;
    } else if (target == TARGET_GLOBAL) {
        m_current = Global_Object();
    } else if (target >= kObjectIndexLimit) {
        // Ids are tested before object indices because both are positive; kObjectIndexLimit
        // divides them.
        m_current = Instance_FindById(target);
    } else if (target == TARGET_ALL) {
        m_mode = Mode::kAll;
        CRoom* room = Room_Current();
        m_at = room != nullptr ? room->active.first : nullptr;
        m_current = m_at;
    } else if (target >= 0) {
        m_mode = Mode::kObject;
        m_target = Object_Lookup(target);
        if (m_target == nullptr) return;
        m_node = m_target->instancesWithDescendants.first;
        if (m_node != nullptr) {
            m_current = m_node->instance;
        } else {
            // An empty object list does not end the walk, since the later stages may still hold
            // matches.
            Advance();
        }
    }
}

bool InstanceIterator::Matches(const CInstance* instance) const {
    // A parent chain cannot be longer than the number of objects, so this bound ends the climb
    // even if the parents form a loop.
    int32_t steps = Object_Count() + 1;
    for (const CObjectDef* def = instance->object; def != nullptr && steps-- > 0; def = def->parent) {
        if (def == m_target) return true;
    }
    return false;
}

void InstanceIterator::Next() {
    switch (m_mode) {
        case Mode::kSingle:
            m_current = nullptr;
            return;
        case Mode::kAll:
            m_at = m_at != nullptr ? m_at->nextActive : nullptr;
            m_current = m_at;
            return;
        case Mode::kObject:
            if (m_current == nullptr) return;
            if (m_stage == 0) {
                m_node = m_node != nullptr ? m_node->next : nullptr;
                if (m_node != nullptr) {
                    m_current = m_node->instance;
                    return;
                }
            } else if (m_stage == 1 || m_stage == 2) {
                // Steps past the instance just returned; otherwise Advance would find it again.
                ++m_index;
            } else {
                m_at = m_at != nullptr ? m_at->nextActive : nullptr;
            }
            Advance();
            return;
    }
}

void InstanceIterator::Advance() {
    // Cleared first, so a search that finds nothing leaves Current null, which ends the walk.
    m_current = nullptr;
    if (m_stage == 0) {
        m_stage = 1;
        m_index = 0;
    }
    if (m_stage == 1) {
        const std::vector<CInstance*>& changes = ObjectChangeList();
        for (; m_index < changes.size(); ++m_index) {
            if (Matches(changes[m_index])) {
                m_current = changes[m_index];
                return;
            }
        }
        m_stage = 2;
        m_index = 0;
    }
    if (m_stage == 2) {
        const std::vector<CInstance*>& activation = ActivationChangeList();
        for (; m_index < activation.size(); ++m_index) {
            CInstance* instance = activation[m_index];
            // Takes only instances already activated but still linked in the deactivated list.
            if ((instance->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) != 0 &&
                (instance->flags & INSTANCE_FLAG_DEACTIVATED) == 0 && Matches(instance)) {
                m_current = instance;
                return;
            }
        }
        m_stage = 3;
        CRoom* room = Room_Current();
        // Without includeDeactivated the last stage starts at null and ends at once.
        m_at = m_includeDeactivated && room != nullptr ? room->deactivated.first : nullptr;
    }
    for (; m_at != nullptr; m_at = m_at->nextActive) {
        if (Matches(m_at)) {
            m_current = m_at;
            return;
        }
    }
}

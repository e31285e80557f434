// With statements: run a block once for each instance or struct a target designates, with self set
// to each in turn and other set to the self that ran the statement.
//
// Compiled code keeps a WithState on its stack and uses the three routines as:
//     WithState state;
//     WithStatementGuard guard(state);          // frees the list if a script error unwinds
//     if (With_Begin(&state, &self, &other, target) > 0) {
//         do { ...block... } while (With_Next(&state, &self));
//     }
//     With_End(&state, &self, &other);
// The targets are captured when the statement begins: the block's creations and destructions do not
// change the list, and a target destroyed inside the block is still visited.
#pragma once

#include <cstdint>

#include "core/runtime/rvalue.h"

class CInstance;
class QPObjectBase;

// The target numbers shared with variable access.
constexpr int32_t WITH_TARGET_SELF = -1;
constexpr int32_t WITH_TARGET_OTHER = -2;
constexpr int32_t WITH_TARGET_ALL = -3;
constexpr int32_t WITH_TARGET_NOONE = -4;
constexpr int32_t WITH_TARGET_GLOBAL = -5;

struct WithState {
    QPObjectBase* savedSelf = nullptr;
    QPObjectBase* savedOther = nullptr;
    // Iterated from the end toward the start: entry 0 is the stop mark (null), entries 1 .. n-1 hold
    // the first n-1 targets; the n-th target becomes self at once.
    QPObjectBase** list = nullptr;
    QPObjectBase** cursor = nullptr;  // starts one past the last entry
};

// Saves self and other, builds the list and sets self (and other) for the first target. Returns the
// number of targets, 0 for none, or -1 for a target that designates no instance (noone, global).
int32_t With_Begin(WithState* state, QPObjectBase** self, QPObjectBase** other, const RValue& target);
// Moves to the next target: false when there is no list or the stop mark is reached (self is then
// unchanged); else self := the target.
bool With_Next(WithState* state, QPObjectBase** self);
// Frees the list and restores the saved self and other.
void With_End(WithState* state, QPObjectBase** self, QPObjectBase** other);
// Frees the list and clears it (unwinding out of a block after a script error).
void WithIterator_FreeList(WithState* state);

// Frees the state's list when the scope is left by a script exception (after With_End nothing is left).
class WithStatementGuard {
public:
    explicit WithStatementGuard(WithState& state) : m_state(state) {}
    ~WithStatementGuard() { WithIterator_FreeList(&m_state); }
    WithStatementGuard(const WithStatementGuard&) = delete;
    WithStatementGuard& operator=(const WithStatementGuard&) = delete;

private:
    WithState& m_state;
};

// The first instance a target designates, in the order a with statement lists them (which visits
// the last one first): -1 self (and -6), -2 other, -3 the room's first alive instance, -5 the global
// object, an object index its first alive instance (descendants and pending joins included), an
// instance id that instance while alive; null for none. @@GetInstance@@ and the interpreter's
// instance references resolve through it.
QPObjectBase* Instance_FirstOfTarget(int32_t target, QPObjectBase* self, QPObjectBase* other);

// Appends an instance to the process-wide gathering list, moving it to the end when already there.
void VMWith_RelinkInstance(CInstance* instance);
// Members of the gathering list (for tests; empty outside With_Begin).
int32_t WithGathering_Count();

// The time-source built-ins ("Time.." group): sources under the global and game roots, deferred
// calls, state changes, queries and the two tempo conversions. Misuse of the arguments is a script
// error; an id that names no source, and operations refused on the roots, are notices on the debug
// console after which the built-in returns normally.
#include <limits>

#include "collections/builtin_args.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_list.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "system/system_entry.h"
#include "system/time_sources.h"

namespace {

void NoSource(int32_t id) {
    DebugConsole().Output("Error: Index %d does not correspond to an existing time source\n", id);
}

bool IsRoot(const CTimeSource* source) {
    return source->type == TIME_SOURCE_ROOT || source->type == TIME_SOURCE_STATEFUL_ROOT;
}

// The cast relies on every source that is not a root being a CConfigurableTimeSource. Null stands
// for a root, and callers must test for it.
CConfigurableTimeSource* AsConfigurable(CTimeSource* source) {
    return IsRoot(source) ? nullptr : static_cast<CConfigurableTimeSource*>(source);
}

// The settings shared by time_source_create and time_source_reconfigure: 4 to 7 arguments from the
// period on (args[1..]).
struct Settings {
    double period;
    int32_t units;
    // Points into the script's argument array, like arguments below, so a Settings must not
    // outlive the built-in call that filled it.
    const RValue* callback;
    // Null when the script passed no argument array.
    const RValue* arguments;
    int64_t repetitions;
    int32_t expiry;
};

// Reads args[1] to args[3] without looking at argc, so callers must reject fewer than 4 arguments
// first. Argument 0 is left to the caller, since it is a parent id in one case and the source's
// own id in the other. With 4 arguments the source gets one repetition and
// TIME_SOURCE_EXPIRY_AFTER.
Settings ReadSettings(int argc, RValue* args) {
    Settings s{};
    s.period = Arg_GetReal(args, 1);
    s.units = Arg_GetInt32(args, 2);
    s.callback = &args[3];
    s.arguments = argc >= 5 ? &args[4] : nullptr;
    s.repetitions = argc >= 6 ? Arg_GetInt64(args, 5) : 1;
    s.expiry = argc >= 7 ? Arg_GetInt32(args, 6) : TIME_SOURCE_EXPIRY_AFTER;
    return s;
}

void F_TimeSourceCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Set before any check, so every early return below hands the script -1 instead of an id.
    RValue_AssignReal(result, -1.0);
    if (argc < 4 || argc > 7) {
        Error_Raise("time_source_create: 4-7 arguments are required");
        return;
    }
    const int32_t parentId = Arg_GetInt32(args, 0);
    const Settings s = ReadSettings(argc, args);
    CTimeSource* parent = TimeSource_Find(parentId);
    if (parent == nullptr) {
        NoSource(parentId);
        return;
    }
    bool refused = false;
    CConfigurableTimeSource* source =
        parent->CreateChild(s.period, s.units, *s.callback, s.arguments, s.repetitions, s.expiry, &refused);
    // Tested before the null check, so a refused creation ends without the general failure
    // message.
    if (refused) return;
    if (source == nullptr) {
        DebugConsole().Output("Error: Failed to create the time source\n");
        return;
    }
    RValue_AssignReal(result, source->id);
}

void F_TimeSourceReconfigure(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 4 || argc > 7) {
        Error_Raise("time_source_reconfigure: 4-7 arguments are required");
        return;
    }
    const int32_t id = Arg_GetInt32(args, 0);
    const Settings s = ReadSettings(argc, args);
    CTimeSource* source = TimeSource_Find(id);
    if (source == nullptr) {
        NoSource(id);
        return;
    }
    // Roots have no settings to change and come back as null here, so Configure is never called on
    // one.
    CConfigurableTimeSource* configurable = AsConfigurable(source);
    if (configurable == nullptr) {
        DebugConsole().Output("Error: Cannot reset a built-in time source\n");
        return;
    }
    configurable->Configure(s.period, s.units, *s.callback, s.arguments, s.repetitions, s.expiry);
}

void F_TimeSourceDestroy(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> padded(argc, args);
    const int32_t id = Arg_GetInt32(padded.args, 0);
    // The second argument is optional, so argc is tested before args[1] is read; without it only
    // the single source is destroyed.
    const bool tree = argc >= 2 && Arg_GetBool(args, 1);
    CTimeSource* source = TimeSource_Find(id);
    if (source == nullptr) {
        NoSource(id);
        return;
    }
    if (tree) {
        // A running callback anywhere below keeps the subtree until it returns.
        if (source->FindInCallback() != nullptr) {
            source->MarkForRemoval(true);
        } else {
            source->GetParent()->RemoveChild(source);
        }
        return;
    }
    if (IsRoot(source)) {
        DebugConsole().Output("Error: Cannot destroy a built-in time source\n");
        return;
    }
    // Without the tree flag a source that still has children is left alone, so a script must
    // destroy from the leaves up or pass true as second argument.
    if (!source->children.empty()) {
        DebugConsole().Output(
            "Error: Cannot destroy the time source (index %d) until its children have been destroyed\n", id);
        return;
    }
    // A source can be destroyed from its own callback. Removing it at once would take it away
    // while that callback is still running, so it is only marked. The flag is false because the
    // test above has shown that it has no children.
    if (source->InCallback()) {
        source->MarkForRemoval(false);
        return;
    }
    source->GetParent()->RemoveChild(source);
}

// The source of a one-argument state or query built-in, or null after the notice.
CTimeSource* FindArgument(RValue* args) {
    const int32_t id = Arg_GetInt32(args, 0);
    CTimeSource* source = TimeSource_Find(id);
    if (source == nullptr) NoSource(id);
    return source;
}

// Start, pause and resume: every stateful source (the game root included), never the global root.
void ChangeState(int argc, RValue* args, void (CStatefulTimeSource::*change)()) {
    // Lets argument 0 be read even when the script passed none; the other built-ins with a fixed
    // argument use it the same way.
    PaddedArgs<1> padded(argc, args);
    CTimeSource* source = FindArgument(padded.args);
    if (source == nullptr) return;
    // Only the global root is turned away. The cast below therefore needs every other type, the
    // game root among them, to derive from CStatefulTimeSource.
    if (source->type == TIME_SOURCE_ROOT) {
        DebugConsole().Output("Error: Cannot change the state of a stateless built-in time source\n");
        return;
    }
    (static_cast<CStatefulTimeSource*>(source)->*change)();
}

// Start, pause and resume differ only in the member function they pass; lookup, notices and the
// root test are in ChangeState.
void F_TimeSourceStart(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    ChangeState(argc, args, &CStatefulTimeSource::Start);
}

void F_TimeSourcePause(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    ChangeState(argc, args, &CStatefulTimeSource::Pause);
}

void F_TimeSourceResume(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    ChangeState(argc, args, &CStatefulTimeSource::Resume);
}

void F_TimeSourceStop(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> padded(argc, args);
    CTimeSource* source = FindArgument(padded.args);
    if (source == nullptr) return;
    // Stricter than ChangeState, which lets the game root through: that root can be paused but not
    // stopped, so this built-in has its own body.
    if (IsRoot(source)) {
        DebugConsole().Output("Error: Cannot stop a built-in time source\n");
        return;
    }
    static_cast<CStatefulTimeSource*>(source)->Stop();
}

void F_TimeSourceReset(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> padded(argc, args);
    CTimeSource* source = FindArgument(padded.args);
    if (source == nullptr) return;
    if (IsRoot(source)) {
        DebugConsole().Output("Error: Cannot reset a built-in time source\n");
        return;
    }
    // The root test above is what makes this cast valid, because Reset is called on the
    // configurable type.
    static_cast<CConfigurableTimeSource*>(source)->Reset();
}

// The queries: -1 inside means "no answer" and leaves the result undefined.
using Query = double (*)(CTimeSource* source);

// Leaves result untouched when there is no answer. An unknown id prints its notice in
// FindArgument, while a source that merely has no such value, such as a root asked for its period,
// stays silent. A new query must keep -1 free for this meaning.
void AnswerQuery(RValue& result, int argc, RValue* args, Query query) {
    PaddedArgs<1> padded(argc, args);
    CTimeSource* source = FindArgument(padded.args);
    const double answer = source != nullptr ? query(source) : -1.0;
    if (answer == -1.0) return;
    RValue_AssignReal(result, answer);
}

// Turns a root into "no answer", so read can count on a configurable source.
double QueryConfigurable(CTimeSource* source, double (*read)(const CConfigurableTimeSource&)) {
    const CConfigurableTimeSource* c = AsConfigurable(source);
    return c != nullptr ? read(*c) : -1.0;
}

// Both lambdas capture nothing, which lets them convert to the plain function pointers that
// AnswerQuery and QueryConfigurable take. The four queries after this one are built the same way.
void F_TimeSourceGetPeriod(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    AnswerQuery(result, argc, args, [](CTimeSource* s) {
        return QueryConfigurable(s, [](const CConfigurableTimeSource& c) { return c.PeriodInUnits(); });
    });
}

void F_TimeSourceGetRepsCompleted(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    AnswerQuery(result, argc, args, [](CTimeSource* s) {
        return QueryConfigurable(s, [](const CConfigurableTimeSource& c) { return double(c.repetitionsCompleted); });
    });
}

void F_TimeSourceGetRepsRemaining(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    AnswerQuery(result, argc, args, [](CTimeSource* s) {
        return QueryConfigurable(s, [](const CConfigurableTimeSource& c) { return double(c.repetitionsRemaining); });
    });
}

void F_TimeSourceGetUnits(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    AnswerQuery(result, argc, args, [](CTimeSource* s) {
        return QueryConfigurable(s, [](const CConfigurableTimeSource& c) { return double(c.Units()); });
    });
}

void F_TimeSourceGetTimeRemaining(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    AnswerQuery(result, argc, args, [](CTimeSource* s) {
        return QueryConfigurable(s, [](const CConfigurableTimeSource& c) { return c.TimeRemainingInUnits(); });
    });
}

void F_TimeSourceGetState(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    AnswerQuery(result, argc, args, [](CTimeSource* s) {
        // Only the global root has no state. The game root does answer here, unlike in the queries
        // that go through QueryConfigurable.
        if (s->type == TIME_SOURCE_ROOT) return -1.0;
        return double(static_cast<CStatefulTimeSource*>(s)->State());
    });
}

void F_TimeSourceGetParent(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    AnswerQuery(result, argc, args, [](CTimeSource* s) {
        // A root gives no answer, so a script that climbs from parent to parent ends with
        // undefined at the top.
        const CConfigurableTimeSource* c = AsConfigurable(s);
        return c != nullptr && c->parent != nullptr ? double(c->parent->id) : -1.0;
    });
}

// Bypasses AnswerQuery because the answer is an array, not a number. Roots are allowed, and a
// source without children gives an empty array, which differs from the undefined left for an
// unknown id.
void F_TimeSourceGetChildren(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> padded(argc, args);
    CTimeSource* source = FindArgument(padded.args);
    if (source == nullptr) return;
    RefDynamicArrayOfRValue* array = Array_New();
    // The length is set first so that ElementAt has a slot for each child. Only direct children
    // are listed, in the order of the children container.
    array->SetLength(static_cast<int32_t>(source->children.size()));
    int32_t i = 0;
    for (const CConfigurableTimeSource* child : source->children) RValue_FromReal(*array->ElementAt(i++), child->id);
    // Whatever result held is released before its fields are overwritten by hand; the kind must
    // match the array pointer stored just above it.
    RValue_Release(result);
    result.array = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
}

void F_TimeSourceExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> padded(argc, args);
    // Asks TimeSource_Find directly and not through FindArgument, because a missing source is a
    // valid answer here and must not print a notice.
    const bool found = TimeSource_Find(Arg_GetInt32(padded.args, 0)) != nullptr;
    RValue_Release(result);
    RValue_FromBool(result, found ? 1 : 0);
}

// Serves both conversions, since 60 / x is its own inverse: 120 beats per minute give 0.5 seconds,
// and 0.5 seconds give 120. Zero, negative values and NaN all fail the comparison and give
// infinity, so there is no division by zero.
void F_TimeBpmSeconds(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> padded(argc, args);
    const double value = Arg_GetReal(padded.args, 0);
    RValue_AssignReal(result, value > 0.0 ? 60.0 / value : std::numeric_limits<double>::infinity());
}

void F_CallLater(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // As in time_source_create, -1 stays as the result unless a source is made.
    RValue_AssignReal(result, -1.0);
    PaddedArgs<3> padded(argc, args);
    const double period = Arg_GetReal(padded.args, 0);
    const int32_t units = Arg_GetInt32(padded.args, 1);
    // The fourth argument is optional and lies beyond the three padded ones, so argc guards it;
    // without it the call does not loop.
    const bool loop = argc >= 4 && Arg_GetBool(args, 3);
    bool refused = false;
    CConfigurableTimeSource* source =
        TimeSource_CallLaterRoot().CreateSelfDestructingChild(period, units, padded.args[2], loop, &refused);
    if (refused) return;
    if (source == nullptr) {
        DebugConsole().Output("Error: Failed to create the time source\n");
        return;
    }
    // This id is what the script passes to call_cancel.
    RValue_AssignReal(result, source->id);
}

void F_CallCancel(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> padded(argc, args);
    const int32_t id = Arg_GetInt32(padded.args, 0);
    CTimeSource& root = TimeSource_CallLaterRoot();
    // Searches from the root that call_later creates its sources under, not with TimeSource_Find.
    // An id that cannot be reached from there gets the notice, even if it names a source
    // elsewhere.
    CTimeSource* source = root.FindById(id);
    if (source == nullptr) {
        NoSource(id);
        return;
    }
    // The search can return the root itself, which has to stay for later calls.
    if (source == &root) {
        DebugConsole().Output("Error: Cannot destroy a built-in time source\n");
        return;
    }
    // A deferred call may cancel itself from its own callback; as in time_source_destroy, it is
    // then marked and not removed on the spot.
    if (source->InCallback()) {
        source->MarkForRemoval(false);
        return;
    }
    source->GetParent()->RemoveChild(source);
}

// A count of -1 marks the built-ins that take a varying number of arguments; those look at argc
// themselves. Both tempo names share one function.
const BuiltinListEntry kTimeBuiltins[] = {
    {"time_source_create", F_TimeSourceCreate, -1},
    {"time_source_destroy", F_TimeSourceDestroy, -1},
    {"time_source_start", F_TimeSourceStart, 1},
    {"time_source_stop", F_TimeSourceStop, 1},
    {"time_source_pause", F_TimeSourcePause, 1},
    {"time_source_resume", F_TimeSourceResume, 1},
    {"time_source_reset", F_TimeSourceReset, 1},
    {"time_source_reconfigure", F_TimeSourceReconfigure, -1},
    {"time_source_get_period", F_TimeSourceGetPeriod, 1},
    {"time_source_get_reps_completed", F_TimeSourceGetRepsCompleted, 1},
    {"time_source_get_reps_remaining", F_TimeSourceGetRepsRemaining, 1},
    {"time_source_get_units", F_TimeSourceGetUnits, 1},
    {"time_source_get_time_remaining", F_TimeSourceGetTimeRemaining, 1},
    {"time_source_get_state", F_TimeSourceGetState, 1},
    {"time_source_get_parent", F_TimeSourceGetParent, 1},
    {"time_source_get_children", F_TimeSourceGetChildren, 1},
    {"time_source_exists", F_TimeSourceExists, 1},
    {"time_seconds_to_bpm", F_TimeBpmSeconds, 1},
    {"time_bpm_to_seconds", F_TimeBpmSeconds, 1},
    {"call_later", F_CallLater, -1},
    {"call_cancel", F_CallCancel, 1},
};

}  // namespace

// Scripts reach the functions above through the names registered here, so a new built-in needs a
// row in the table.
void TimeSource_RegisterFunctions() {
    for (const BuiltinListEntry& entry : kTimeBuiltins)
        Builtin_Register(entry.name, entry.function, entry.argumentCount, 0);
}

// The "Misc.." group: event dispatch from scripts, alarms, debug output and debug commands, the
// collector's controls and statistics, the game speed, and the registration of the whole group (98
// names) in its order. Members implemented elsewhere are registered here with their natives.
#include "core/vm/vm.h"
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_system.h"
#include "collections/builtin_args.h"
#include "collections/ds_pools.h"
#include "collections/text_format.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/base/text_builder.h"
#include "core/vm/vm_services.h"
#include "draw/draw_services.h"
#include "draw/font_services.h"
#include "draw/particle_services.h"
#include "files/async_request.h"
#include "files/buffer_table.h"
#include "gfx/display_device.h"
#include "platform/os/os_process.h"
#include "platform/window/platform_window.h"
#include "sprites/sprite.h"
#include "system/date_builtins.h"
#include "system/extension_builtins.h"
#include "system/gif_builtins.h"
#include "system/misc_builtins.h"
#include "system/system_entry.h"
#include "system/system_hooks.h"
#include "system/time_sources.h"
#include "system/variable_builtins.h"

namespace {

// Long debug texts are cut into pieces of this many bytes; Debug_PrintText shows the arithmetic.
constexpr int32_t kDebugPiece = 1023;

// Drops whatever the result held and puts a new struct in its place. Callers fill it through
// result.object, so this has to run before that pointer is taken.
void NewPlainStruct(RValue& result) {
    RValue_Release(result);
    RValue_FromNewStruct(result);
    JS_MakePlainObject(&result);
}

// The instance a script runs for, or null for a struct or no self.
CInstance* InstanceOf(CInstance* self) {
    // A script's self may be a struct passed under the CInstance type, so the kind is read through
    // the common base before anything treats it as an instance.
    auto* object = reinterpret_cast<QPObjectBase*>(self);
    return object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

// The hook is optional, as are the others in System_Hooks: when it is not set, the call quietly
// does nothing.
void QueueForDebugger(const char* text) {
    if (System_Hooks().debuggerOutput != nullptr) System_Hooks().debuggerOutput(1, text);
}

// ------------------------------------------------------------------ events

void F_EventInherited(RValue&, CInstance* self, CInstance* other, int, RValue*) {
    // Here self is handed on as it is, without the InstanceOf test that event_perform makes, so
    // the hook can receive a struct or null.
    if (System_Hooks().eventInherited != nullptr) System_Hooks().eventInherited(self, other);
}

void F_EventPerform(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    const int32_t type = Arg_GetInt32(a.args, 0);
    const int32_t subtype = Arg_GetInt32(a.args, 1);
    CInstance* instance = InstanceOf(self);
    // From a struct, or with no self, the event is dropped without an error. The arguments have
    // been converted by then, so their conversion takes place in either case.
    if (instance != nullptr && System_Hooks().performEvent != nullptr)
        System_Hooks().performEvent(instance, other, type, subtype);
}

void F_EventPerformObject(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    PaddedArgs<3> a(argc, args);
    const int32_t object = Arg_GetInt32(a.args, 0);
    const int32_t type = Arg_GetInt32(a.args, 1);
    const int32_t subtype = Arg_GetInt32(a.args, 2);
    // The object comes from the script, and self goes through unchecked, unlike in event_perform.
    if (System_Hooks().performEventObject != nullptr)
        System_Hooks().performEventObject(self, other, object, type, subtype);
}

void F_EventUser(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    const int32_t n = Arg_GetInt32(a.args, 0);
    CInstance* instance = InstanceOf(self);
    // User events share type 7 with other events and start at subtype 10, so event_user(0)
    // performs subtype 10 and event_user(15) performs subtype 25. The number is not range-checked
    // here.
    if (instance != nullptr && System_Hooks().performEvent != nullptr)
        System_Hooks().performEvent(instance, other, 7, n + 10);
}

void F_EventPerformAsync(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    const int32_t subtype = Arg_GetInt32(a.args, 0);
    const int32_t map = Arg_GetInt32(a.args, 1);
    // Scripts give the subtype first and the map second; the queue takes them the other way round.
    AsyncEvent_Queue(map, subtype);
}

// ------------------------------------------------------------------ alarms

void F_AlarmGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    const int32_t index = Arg_GetInt32(a.args, 0);
    CInstance* instance = InstanceOf(self);
    // A struct or a missing self answers -1; for an instance the index goes to GetAlarm unchecked.
    RValue_AssignReal(result, instance != nullptr ? instance->GetAlarm(index) : -1.0);
}

void F_AlarmSet(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    const int32_t index = Arg_GetInt32(a.args, 0);
    const int32_t steps = Arg_GetInt32(a.args, 1);
    // Does nothing for a struct or a missing self, matching alarm_get, which answers -1 there.
    if (CInstance* instance = InstanceOf(self)) instance->SetAlarm(index, steps);
}

// ------------------------------------------------------------------ debug output

// The text of each argument from `first` on, for the placeholders.
std::vector<std::string> TextsOf(const RValue* values, int count) {
    std::vector<std::string> texts;
    // A negative count would turn into an enormous size_t, so it is raised to 0 before reserving;
    // the loop below then simply does not run.
    texts.reserve(size_t(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) texts.push_back(RValue_ToText(values[i]));
    return texts;
}

void F_ShowDebugMessage(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) {
        Debug_PrintText("undefined");
        return;
    }
    // Only a string with further arguments is treated as a template. Its values start at args[1],
    // so the first text in the list belongs to the first argument after the template. When the
    // first argument is not a string, the later ones are ignored: show_debug_message(5, 6) prints
    // just the 5.
    if (RValue_Kind(args[0]) == VALUE_STRING && argc > 1) {
        const std::string text = String_FormatPlaceholders(RValue_TextOrEmpty(args[0]), TextsOf(args + 1, argc - 1));
        Debug_PrintText(text);
        return;
    }
    Debug_PrintValue(args[0]);
}

void F_ShowDebugMessageExt(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    // Both arguments are checked before use, and each failed check raises an error and prints
    // nothing. This is stricter than show_debug_message, which accepts a value of any kind.
    if (RValue_Kind(a.args[0]) != VALUE_STRING) {
        Error_Raise("string_build_ext :: argument 0 is not a string");
        return;
    }
    const RValue& list = a.args[1];
    if (RValue_Kind(list) != VALUE_ARRAY || list.array == nullptr) {
        Error_Raise("string_build_ext :: argument 1 is not an array");
        return;
    }
    // An array without element storage counts as empty, so TextsOf never reads through a null
    // pointer.
    const int32_t count = list.array->elements != nullptr ? list.array->length : 0;
    Debug_PrintText(String_FormatPlaceholders(RValue_TextOrEmpty(a.args[0]), TextsOf(list.array->elements, count)));
}

void F_ShowDebugOverlay(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    const bool shown = Arg_GetBool(a.args, 0);
    if (System_Hooks().setDebugOverlay != nullptr) System_Hooks().setDebugOverlay(shown);
}

// ------------------------------------------------------------------ debug_event

void ReportMemory(void* user, const char* key, int64_t value) {
    // The user pointer is the struct that F_DebugEvent passes along with this callback, so each
    // reported figure becomes a 64-bit member of the command's result.
    QPObjectBase::SetNamedInt64(static_cast<QPObjectBase*>(user), key, value, 0);
}

// Collects the counts in two places at once: as members of the struct, and as lines kept back for
// the console. The struct is thus filled in full even when quiet suppresses the printing.
void ResourceCounts(QPObjectBase* out, bool quiet) {
    struct Line {
        const char* label;
        int32_t count;
    };
    std::vector<Line> lines;
    // Adds three members whose names share the prefix: "list" gives listCount, listMaxIndex and
    // listArrayAllocatedSize. A null label would keep the table out of the printed lines.
    auto table = [&](const char* prefix, const char* label, int32_t count, int32_t maxIndex, int32_t allocated) {
        const std::string p(prefix);
        QPObjectBase::SetNamedReal(out, (p + "Count").c_str(), count, 0);
        QPObjectBase::SetNamedReal(out, (p + "MaxIndex").c_str(), maxIndex, 0);
        QPObjectBase::SetNamedReal(out, (p + "ArrayAllocatedSize").c_str(), allocated, 0);
        if (label != nullptr) lines.push_back({label, count});
    };
    // For resources that are reported as a bare number, with no highest index or allocated size;
    // the name is used whole and not as a prefix.
    auto single = [&](const char* name, const char* label, int32_t count) {
        QPObjectBase::SetNamedReal(out, name, count, 0);
        lines.push_back({label, count});
    };
    // These variables are reused for each table. The count is fetched in a statement of its own
    // because C++ does not fix the order in which arguments are evaluated: with the call nested
    // inside table(...), maxIndex and allocated might be read before they are set.
    int32_t maxIndex = -1, allocated = 0, count = 0;
    count = DsList_CountUsed(&maxIndex, &allocated);
    table("list", "DS Lists: %d\n", count, maxIndex, allocated);
    count = DsMap_CountUsed(&maxIndex, &allocated);
    table("map", "DS Maps: %d\n", count, maxIndex, allocated);
    count = DsQueue_CountUsed(&maxIndex, &allocated);
    table("queue", "DS Queues: %d\n", count, maxIndex, allocated);
    count = DsGrid_CountUsed(&maxIndex, &allocated);
    table("grid", "DS Grids: %d\n", count, maxIndex, allocated);
    count = DsPriority_CountUsed(&maxIndex, &allocated);
    table("priority", "DS Priority: %d\n", count, maxIndex, allocated);
    count = DsStack_CountUsed(&maxIndex, &allocated);
    table("stack", "DS Stacks: %d\n", count, maxIndex, allocated);
    // When the hook is not set, the figures taken from this struct are its default values.
    UpperResourceCounts upper;
    if (System_Hooks().upperCounts != nullptr) System_Hooks().upperCounts(&upper);
    table("mpGrid", "MP Grids: %d\n", upper.mpGridCount, upper.mpGridMaxIndex, upper.mpGridAllocated);
    count = Buffer_CountInUse(&maxIndex, &allocated);
    table("buffer", "Buffers: %d\n", count, maxIndex, allocated);
    single("surfaceCount", "Surfaces: %d\n", GR_Surface_Count());
    count = Audio_GetEmitterStats(&maxIndex, &allocated);
    table("audioEmitter", "Audio Emitters: %d\n", count, maxIndex, allocated);
    count = ParticleSystem_Counts(&maxIndex, &allocated);
    table("partSystem", "Particle Systems: %d\n", count, maxIndex, allocated);
    single("partEmitterCount", "Particle Emitters: %d\n", ParticleEmitter_Count());
    count = ParticleType_Counts(&maxIndex, &allocated);
    table("partType", "Particle Types: %d\n", count, maxIndex, allocated);
    single("timeSourceCount", "Time Sources: %d\n", static_cast<int32_t>(TimeSource_Count()));
    int32_t sprites = 0;
    // Sprite_Count bounds the ids to try; ids that no longer have a sprite are left out of the
    // sum.
    for (int32_t i = 0; i < Sprite_Count(); ++i) sprites += Sprite_Exists(i) ? 1 : 0;
    single("spriteCount", "Sprites: %d\n", sprites);
    single("pathCount", "Paths: %d\n", upper.pathCount);
    int32_t fonts = 0;
    // The walk ends at the first id without a font, so the count relies on font ids running from 0
    // without gaps.
    for (int32_t i = 0; Font_Exists(i); ++i) ++fonts;
    single("fontCount", "Fonts: %d\n", fonts);
    single("roomCount", "Rooms: %d\n", upper.roomCount);
    single("timelineCount", "Timelines: %d\n", upper.timelineCount);
    // With no current room the member is missing altogether, not 0, so a script has to test for it
    // before reading it.
    if (upper.roomCurrent) single("instanceCount", "Instances: %d\n", upper.instanceCount);
    if (quiet) return;
    DebugConsole().Output("Resource Counts\n");
    // The label is itself the format string, so a new label must hold exactly one %d and its own
    // line break.
    for (const Line& line : lines) DebugConsole().Output(line.label, line.count);
}

// Tests for a case-sensitive prefix, so trailing text after a command's name is accepted. No name
// in the chain below begins with another one; a new command that extends an existing name would
// have to be tested before it.
bool Begins(const char* text, const char* name) {
    return std::strncmp(text, name, std::strlen(name)) == 0;
}

void F_DebugEvent(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The struct is made before the command is looked at, so an unknown command, or one that
    // reports nothing, answers with an empty struct.
    NewPlainStruct(result);
    QPObjectBase* out = result.object;
    PaddedArgs<1> a(argc, args);
    const std::string command = [&] {
        // A null text becomes an empty command, which matches no branch below.
        const char* text = Arg_GetString(a.args, 0);
        return std::string(text != nullptr ? text : "");
    }();
    // The second argument is read from args itself, and only once argc proves that it is there.
    // With any other number of arguments the output is not quiet.
    const bool quiet = argc == 2 && Arg_GetBool(args, 1);
    // Logged ahead of the dispatch, so the command is on record even if CrashNow does not return.
    MemoryLog_Event(command.c_str());
    const char* c = command.c_str();
    if (Begins(c, "DumpMemory")) {
        // ReportMemory receives each figure together with out as its user pointer, which is how
        // the statistics end up in the result.
        MemoryManager_ReportStats(ReportMemory, out, quiet);
    } else if (Begins(c, "CrashNow")) {
        if (System_Hooks().crashNow != nullptr) System_Hooks().crashNow();
    } else if (Begins(c, "gg_callback")) {
    } else if (Begins(c, "VMTraceOn")) {
        // The accessor returns a reference, so this assignment switches the interpreter's own
        // flag, and it stays set until VMTraceOff. The tolerance, console and error switches below
        // work in the same way.
        Interpreter_TraceFlag() = true;
    } else if (Begins(c, "VMTraceOff")) {
        Interpreter_TraceFlag() = false;
    } else if (Begins(c, "VMBadRefsIgnore")) {
        // Ignoring bad references means tolerance on; VMBadRefsCrash turns the same flag off.
        Variable_UnsetTolerance() = true;
    } else if (Begins(c, "VMBadRefsCrash")) {
        Variable_UnsetTolerance() = false;
    } else if (Begins(c, "MultithreadGCOn")) {
        GC_SetMultithreadRequested(true);
    } else if (Begins(c, "MultithreadGCOff")) {
        GC_SetMultithreadRequested(false);
    } else if (Begins(c, "OutputDebugOn")) {
        Console_Settings().systemDebugOutput = true;
    } else if (Begins(c, "OutputDebugOff")) {
        Console_Settings().systemDebugOutput = false;
    } else if (Begins(c, "BreakOnError")) {
        Error_State().breakOnError = true;
    } else if (Begins(c, "ResourceCounts")) {
        ResourceCounts(out, quiet);
    } else if (Begins(c, "GetUsedMem")) {
        QPObjectBase::SetNamedInt64(out, "usedMem", Platform_ProcessPrivateBytes(), 0);
    }
    // Reached by every command that returns, recognised or not, so the debugger sees unknown
    // commands too.
    QueueForDebugger(c);
}

// ------------------------------------------------------------------ the collector

// ------------------------------------------------------------------ clipboard and handles

void F_ClipboardHasText(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Any earlier value is released before the new one is written. The natives here do this ahead
    // of the RValue_From calls that fill a result, while RValue_AssignReal is used without it.
    RValue_Release(result);
    RValue_FromBool(result, Platform_Window().ClipboardHasText());
}

void F_ClipboardGetText(RValue& result, CInstance*, CInstance*, int, RValue*) {
    const std::string text = Platform_Window().ClipboardText();
    RValue_Release(result);
    // The text goes over as a C string, so it would end at a zero byte inside it.
    RValue_FromText(result, text.c_str());
}

// Replaces the clipboard's content; an empty text clears it. Anything but a text changes nothing
// and answers 0.
void F_ClipboardSetText(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_Release(result);
    // The argument is read directly, without padding, and so relies on the count of 1 this native
    // is registered with.
    if (RValue_Kind(args[0]) != VALUE_STRING) {
        RValue_FromReal(result, 0.0);
        return;
    }
    Platform_Window().SetClipboardText(RValue_TextOrEmpty(args[0]));
    // Success leaves undefined, which lets a script tell it from the 0 of a refused value.
    RValue_InitUndefined(result);
}

// The game window and the graphics device as pointer values.
void F_WindowHandle(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Release(result);
    RValue_FromPointer(result, Platform_Window().NativeHandle());
}

void F_WindowDevice(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Release(result);
    RValue_FromPointer(result, Display_State().device.Get());
}

void F_GcCollect(RValue&, CInstance*, CInstance*, int, RValue*) {
    GC_RequestCollect();
}

void F_GcEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    GC_Enable(Arg_GetBool(a.args, 0));
}

void F_GcIsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Answers with the number 1 or 0, whereas clipboard_has_text answers with a boolean value.
    RValue_AssignReal(result, GC_IsEnabled() ? 1.0 : 0.0);
}

void F_GcGetStats(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The figures are copied before the struct and the array are created, so these allocations
    // cannot change what is reported.
    const GCStats stats = GC_GetStats();
    NewPlainStruct(result);
    QPObjectBase* out = result.object;
    QPObjectBase::SetNamedReal(out, "objects_touched", stats.objectsTouched, 0);
    QPObjectBase::SetNamedReal(out, "objects_collected", stats.objectsCollected, 0);
    QPObjectBase::SetNamedReal(out, "traversal_time", double(stats.traversalTime), 0);
    QPObjectBase::SetNamedReal(out, "collection_time", stats.collectionTime, 0);
    QPObjectBase::SetNamedReal(out, "gc_frame", stats.gcFrame, 0);
    QPObjectBase::SetNamedReal(out, "generation_collected", stats.generationCollected, 0);
    QPObjectBase::SetNamedReal(out, "num_generations", stats.numGenerations, 0);
    RefDynamicArrayOfRValue* array = Array_New();
    // The length is set first so that there is an element for each generation when the loop writes
    // to it.
    array->SetLength(GC_GENERATION_COUNT);
    for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g)
        RValue_FromReal(*array->ElementAt(g), stats.numObjectsInGeneration[g]);
    RValue value;
    value.array = array;
    value.flags = 0;
    value.kind = VALUE_ARRAY;
    QPObjectBase::SetNamedValue(out, "num_objects_in_generation", value, 0);
    // Drops the local hold on the array. This has to come after SetNamedValue, since releasing it
    // first could free the array before the struct has it.
    RValue_Release(value);
}

void F_GcTargetFrameTime(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    const int64_t micros = Arg_GetInt64(a.args, 0);
    // A negative time is raised to 0 and not refused, so gc_get_target_frame_time never reports a
    // negative value set by a script.
    GC_SetTargetFrameTime(micros < 0 ? 0 : micros);
}

void F_GcGetTargetFrameTime(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Release(result);
    RValue_FromInt64(result, GC_GetTargetFrameTime());
}

// ------------------------------------------------------------------ game speed

void F_GameSetSpeed(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    const double speed = Arg_GetReal(a.args, 0);
    const int32_t type = Arg_GetInt32(a.args, 1);
    if (speed < 0.0) {
        Error_Raise("game_set_speed() - game time can't run backwards");
        return;
    }
    double fps = 0.0;
    // Zero is handled before the type is looked at, which keeps the division below from dividing
    // by zero. It also means that a speed of 0 is accepted with any type.
    if (speed == 0.0) {
        fps = 0.0;
    } else if (type == 0) {
        fps = speed;
    } else if (type == 1) {
        // Type 1 gives the length of a frame in microseconds: 20000 becomes 1000000 / 20000 = 50
        // frames per second.
        fps = 1000000.0 / speed;
    } else {
        // An unknown type leaves the speed as it was, without raising an error.
        return;
    }
    if (System_Hooks().setGameSpeed != nullptr) System_Hooks().setGameSpeed(fps);
}

void F_GameGetSpeed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    const int32_t type = Arg_GetInt32(a.args, 0);
    // Set first as the answer for the early return below, when a hook is missing or the speed set
    // is not above 0.
    RValue_AssignReal(result, 0.0);
    const SystemHooks& hooks = System_Hooks();
    // The speed that was set decides whether there is an answer, while the value comes from the
    // second hook. Writing the test as a negated comparison also turns away NaN.
    if (hooks.gameSpeedSet == nullptr || hooks.gameSpeedFps == nullptr || !(hooks.gameSpeedSet() > 0.0)) return;
    const double fps = hooks.gameSpeedFps();
    // Any type but 0 is answered in microseconds per frame, so 50 frames per second gives 20000.
    // The setter is stricter and ignores types other than 0 and 1.
    RValue_AssignReal(result, type == 0 ? fps : 1000000.0 / fps);
}

// One row of a registration table. A count of -1 is used for natives that take a varying number of
// arguments, such as show_debug_message, which looks at argc itself.
struct Entry {
    const char* name;
    BuiltinFn function;
    int32_t argumentCount;
};

// The tables below follow the order of registration. They are split so that Misc_RegisterFunctions
// can leave out a group as a whole, and moving a row changes the order in which names are
// registered.
const Entry kEvents[] = {
    {"event_inherited", F_EventInherited, 0},
    {"event_perform", F_EventPerform, 2},
    {"event_perform_async", F_EventPerformAsync, 2},
    {"event_user", F_EventUser, 1},
    {"event_perform_object", F_EventPerformObject, 3},
};
// Kept apart from the other tables because this group is skipped when steam is true.
const Entry kExternal[] = {
    {"external_define", F_ExternalDefine, -1},
    {"external_call", F_ExternalCall, -1},
    {"external_free", F_ExternalFree, 1},
};
const Entry kDebug[] = {
    {"window_handle", F_WindowHandle, 0},
    {"window_device", F_WindowDevice, 0},
    {"show_debug_message", F_ShowDebugMessage, -1},
    {"show_debug_message_ext", F_ShowDebugMessageExt, 2},
    {"show_debug_overlay", F_ShowDebugOverlay, 1},
    {"debug_event", F_DebugEvent, -1},
    {"debug_get_callstack", F_DebugGetCallstack, -1},
};
const Entry kGif[] = {
    {"gif_add_surface", F_GifAddSurface, 3},
    {"gif_save", F_GifSave, 2},
    {"gif_save_buffer", F_GifSaveBuffer, 1},
    {"gif_open", F_GifOpen, -1},
};
const Entry kAlarms[] = {
    {"alarm_set", F_AlarmSet, 2},
    {"alarm_get", F_AlarmGet, 1},
};
// Most variable_struct names share a native with their variable_instance twin, so a change to
// F_VariableInstanceGet, for one, affects both. The pre and post setters and
// variable_struct_remove have natives of their own.
const Entry kVariables[] = {
    {"variable_global_exists", F_VariableGlobalExists, 1},      {"variable_global_get", F_VariableGlobalGet, 1},
    {"variable_global_set", F_VariableGlobalSet, 2},         {"variable_instance_exists", F_VariableInstanceExists, 2},
    {"variable_struct_exists", F_VariableInstanceExists, 2},      {"variable_instance_get", F_VariableInstanceGet, 2},
    {"variable_struct_get", F_VariableInstanceGet, 2},         {"variable_instance_set", F_VariableInstanceSet, 3},
    {"variable_struct_set", F_VariableInstanceSet, 3},         {"variable_struct_set_pre", F_VariableStructSetPre, 3},
    {"variable_struct_set_post", F_VariableStructSetPost, 3},    {"variable_instance_get_names", F_VariableInstanceGetNames, 1},
    {"variable_struct_get_names", F_VariableInstanceGetNames, 1},   {"variable_instance_names_count", F_VariableInstanceNamesCount, 1},
    {"variable_struct_names_count", F_VariableInstanceNamesCount, 1}, {"variable_struct_remove", F_VariableStructRemove, 2},
    {"static_get", F_StaticGet, 1},                  {"static_set", F_StaticSet, 2},
};
// A separate table because, like the GIF group, it is registered only when System_GameFormat2 is
// true.
const Entry kCollector[] = {
    {"gc_collect", F_GcCollect, 0},
    {"gc_enable", F_GcEnable, 1},
    {"gc_is_enabled", F_GcIsEnabled, 0},
    {"gc_get_stats", F_GcGetStats, 0},
    {"gc_target_frame_time", F_GcTargetFrameTime, 1},
    {"gc_get_target_frame_time", F_GcGetTargetFrameTime, 1},
};
const Entry kClipboard[] = {
    {"clipboard_has_text", F_ClipboardHasText, 0},
    {"clipboard_set_text", F_ClipboardSetText, 1},
    {"clipboard_get_text", F_ClipboardGetText, 0},
};
const Entry kDates[] = {
    {"date_current_datetime", F_DateCurrentDatetime, 0},   {"date_create_datetime", F_DateCreateDatetime, 6},  {"date_valid_datetime", F_DateValidDatetime, 6},
    {"date_inc_year", F_DateIncYear, 2},           {"date_inc_month", F_DateIncMonth, 2},        {"date_inc_week", F_DateIncWeek, 2},
    {"date_inc_day", F_DateIncDay, 2},            {"date_inc_hour", F_DateIncHour, 2},         {"date_inc_minute", F_DateIncMinute, 2},
    {"date_inc_second", F_DateIncSecond, 2},         {"date_get_year", F_DateGetYear, 1},         {"date_get_month", F_DateGetMonth, 1},
    {"date_get_day", F_DateGetDay, 1},            {"date_get_hour", F_DateGetHour, 1},         {"date_get_minute", F_DateGetMinute, 1},
    {"date_get_second", F_DateGetSecond, 1},         {"date_get_weekday", F_DateGetWeekday, 1},      {"date_get_week", F_DateGetWeek, 1},
    {"date_get_day_of_year", F_DateGetDayOfYear, 1},    {"date_get_hour_of_year", F_DateGetHourOfYear, 1}, {"date_get_minute_of_year", F_DateGetMinuteOfYear, 1},
    {"date_get_second_of_year", F_DateGetSecondOfYear, 1}, {"date_year_span", F_DateYearSpan, 2},        {"date_month_span", F_DateMonthSpan, 2},
    {"date_week_span", F_DateWeekSpan, 2},          {"date_day_span", F_DateDaySpan, 2},         {"date_hour_span", F_DateHourSpan, 2},
    {"date_minute_span", F_DateMinuteSpan, 2},        {"date_second_span", F_DateSecondSpan, 2},      {"date_compare_datetime", F_DateCompareDatetime, 2},
    {"date_compare_date", F_DateCompareDate, 2},       {"date_compare_time", F_DateCompareTime, 2},     {"date_date_of", F_DateDateOf, 1},
    {"date_time_of", F_DateTimeOf, 1},            {"date_datetime_string", F_DateDatetimeString, 1},  {"date_date_string", F_DateDateString, 1},
    {"date_time_string", F_DateTimeString, 1},        {"date_days_in_month", F_DateDaysInMonth, 1},    {"date_days_in_year", F_DateDaysInYear, 1},
    {"date_leap_year", F_DateLeapYear, 1},          {"date_is_today", F_DateIsToday, 1},         {"date_set_timezone", F_DateSetTimezone, 1},
    {"date_get_timezone", F_DateGetTimezone, 0},
};
const Entry kSpeedAndExtensions[] = {
    {"game_set_speed", F_GameSetSpeed, 2},
    {"game_get_speed", F_GameGetSpeed, 2},
    {"extension_exists", F_ExtensionExists, 1},
    {"extension_get_options", F_ExtensionGetOptions, 1},
    {"extension_get_option_count", F_ExtensionGetOptionCount, 1},
    {"extension_get_option_names", F_ExtensionGetOptionNames, 1},
    {"extension_get_option_value", F_ExtensionGetOptionValue, 2},
};

// The length is deduced from the array, so a row added to a table is registered without a count to
// update.
template <size_t N>
void RegisterAll(const Entry (&list)[N]) {
    for (const Entry& e : list) Builtin_Register(e.name, e.function, e.argumentCount, 0);
}

}  // namespace

void Debug_PrintText(const std::string& text) {
    const size_t length = text.size();
    // Texts of up to 1024 bytes go out in one call together with their line break; longer ones are
    // split.
    if (length <= 1024) {
        OutputConsole().Output("%s\n", text.c_str());
    } else {
        // Subtracting 1 keeps the last piece from being empty. A text of 2500 bytes gives 2499 /
        // 1023 = 2 full pieces and a rest of 454; one of 2046 gives one full piece and a last one
        // of 1023, not two and nothing.
        const size_t pieces = (length - 1) / kDebugPiece;
        for (size_t i = 0; i < pieces; ++i)
            OutputConsole().Output("%s", text.substr(i * kDebugPiece, kDebugPiece).c_str());
        // Only the last piece ends the line, so the pieces read as one line in the output.
        OutputConsole().Output("%s\n", text.substr(pieces * kDebugPiece).c_str());
    }
    // The debugger gets the text in one go, without the splitting done for the console.
    QueueForDebugger(text.c_str());
}

// A string is printed from its own characters; any other kind is first converted by RValue_ToText.
// Both ways end in Debug_PrintText, so long values are split there as well.
void Debug_PrintValue(const RValue& value) {
    if (RValue_Kind(value) == VALUE_STRING) {
        Debug_PrintText(RValue_TextOrEmpty(value));
        return;
    }
    Debug_PrintText(RValue_ToText(value));
}

void Misc_RegisterFunctions(bool steam) {
    // Read once so that both groups depending on it agree. All 98 names are registered only when
    // this is true and steam is false: steam leaves out the 3 external names, and another format
    // leaves out 4 GIF and 6 collector names.
    const bool format2 = System_GameFormat2();
    RegisterAll(kEvents);
    if (!steam) RegisterAll(kExternal);
    RegisterAll(kDebug);
    if (format2) RegisterAll(kGif);
    RegisterAll(kAlarms);
    RegisterAll(kVariables);
    if (format2) RegisterAll(kCollector);
    RegisterAll(kClipboard);
    RegisterAll(kDates);
    RegisterAll(kSpeedAndExtensions);
}

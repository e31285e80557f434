// Fuzzes the collector's slices: the input is a program of object-graph edits (structs and arrays
// hung under the global object, links between them, strings, weak references, dispose methods that
// may store self back, old holders written into, unreachable temporaries) mixed with driver calls.
// Each call gets no time budget from a clock that moves at every read, so marking, dispose calls,
// the sweep and promotion spread over many calls while the edits land between them.
//
// Besides "no crash, no bad memory access", the heap must verify after every driver call, a weak
// reference must never keep an object the collector freed, and once the roots are dropped a full
// collection must leave no object and no string behind.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_container.h"
#include "core/runtime/object_model.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/weak_ref.h"
#include "platform/os/os_clock.h"
#include "support/gc_roots.h"

namespace {

void Check(bool condition, const char* what, const char* detail = "") {
    if (condition) return;
    std::fprintf(stderr, "fuzz_gc_slices: broken invariant: %s\n%s\n", what, detail);
    std::abort();
}

void IgnoreError(const char*) {}

constexpr int kHandles = 8;
const char* const kHandleNames[kHandles] = {"h0", "h1", "h2", "h3", "h4", "h5", "h6", "h7"};
const char* const kWeakNames[4] = {"w0", "w1", "w2", "w3"};
const char* const kFieldNames[4] = {"a", "b", "c", "d"};

QPObjectBase* g_global = nullptr;
bool g_resurrect = false;

QPObjectBase* NewStruct() {
    return QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
}

// A dispose method that stores self under the global object while g_resurrect is set.
RValue& StoreSelfDispose(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) {
    if (g_resurrect && g_global != nullptr) QPObjectBase::SetNamedObject(g_global, "kept", self, 0);
    return result;
}

// The object or array held under a name of the global object; null for anything else.
QPObjectBase* Held(const char* name) {
    RValue* slot = QPObjectBase::FindSlotByName(g_global, name);
    if (slot == nullptr) return nullptr;
    const uint32_t kind = RValue_Kind(*slot);
    if (kind == VALUE_OBJECT) return slot->object;
    if (kind == VALUE_ARRAY) return slot->array;
    return nullptr;
}

RValue ValueOf(QPObjectBase* object) {
    RValue value;
    value.flags = 0;
    if (object->objectKind == OBJECT_KIND_ARRAY) {
        value.kind = VALUE_ARRAY;
        value.array = static_cast<RefDynamicArrayOfRValue*>(object);
    } else {
        value.kind = VALUE_OBJECT;
        value.object = object;
    }
    return value;
}

// Stores a value into a struct's field or an array's element, as compiled code does (an array store
// passes the array to the barrier through the owner stack).
void Store(QPObjectBase* holder, int field, const RValue& value) {
    if (holder->objectKind == OBJECT_KIND_ARRAY) {
        auto* array = static_cast<RefDynamicArrayOfRValue*>(holder);
        if (array->Length() == 0) return;
        CurrentOwnerStack_Push(array);
        RValue_Assign(*array->ElementAt(field % array->Length()), value);
        CurrentOwnerStack_Pop(1);
    } else {
        QPObjectBase::SetNamedValue(holder, kFieldNames[field & 3], value, 0);
    }
}

// Hangs a new object under a handle; an array's own count moves to the slot that holds it.
void Hang(int handle, QPObjectBase* object) {
    QPObjectBase::SetNamedValue(g_global, kHandleNames[handle], ValueOf(object), 0);
    if (object->objectKind == OBJECT_KIND_ARRAY) static_cast<RefDynamicArrayOfRValue*>(object)->DecRef();
}

void DropRoots() {
    GcTest_DropRoots();
    g_global = nullptr;
}

void DriverCall(int32_t generation) {
    GC_Collect(generation);
    const char* report = GC_VerifyHeap();
    Check(report[0] == '\0', "the heap does not verify after a driver call", report);
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    int Next() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        Error_SetHandler(&IgnoreError);
        Error_State().quietMode = true;
        static GcTest_TickingClock clock;
        Platform_SetClockSource(&clock);
        GC_StartThread();
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 2048) return 0;
    Reader in(data, size);
    const int flags = in.Next();

    // An empty heap, then a global object and the switches the input chose.
    DropRoots();
    GC_SetMultithreadRequested(false);
    GC_CollectAll();
    GC_ResetGenerations();
    const int64_t strings = ScriptString_LiveRecords();
    GC_SetAllocationGeneration(0);
    GC_Enable(true);
    GC_SetMultithreadRequested((flags & 1) != 0);
    GC_SetAwaitFreeThread((flags & 2) != 0);
    ObjectBase_SetDisposeEnabled((flags & 4) != 0);
    GC_SetTargetFrameTime(0);
    g_resurrect = false;
    g_global = NewStruct();
    Global_SetObject(g_global);
    ObjectContainer_CreateGlobal(g_global);

    while (in.More()) {
        const int op = in.Next();
        const int a = in.Next();
        const int b = in.Next();
        switch (op % 14) {
            case 0:  // a new struct under a handle
                Hang(a % kHandles, NewStruct());
                break;
            case 1: {  // a new array of a few elements under a handle
                RefDynamicArrayOfRValue* array = Array_New();
                array->SetLength(b % 9);
                Hang(a % kHandles, array);
                break;
            }
            case 2: {  // a link from one held object to another
                QPObjectBase* holder = Held(kHandleNames[a % kHandles]);
                QPObjectBase* stored = Held(kHandleNames[b % kHandles]);
                if (holder != nullptr && stored != nullptr) Store(holder, a >> 3, ValueOf(stored));
                break;
            }
            case 3:  // a handle let go
                QPObjectBase::SetNamedReal(g_global, kHandleNames[a % kHandles], 0, 0);
                break;
            case 4: {  // a handle takes what a held object holds: the object may move behind marking
                QPObjectBase* holder = Held(kHandleNames[a % kHandles]);
                if (holder == nullptr) break;
                RValue* slot = nullptr;
                if (holder->objectKind == OBJECT_KIND_ARRAY) {
                    auto* array = static_cast<RefDynamicArrayOfRValue*>(holder);
                    if (array->Length() > 0) slot = array->ElementAt((b >> 3) % array->Length());
                } else {
                    slot = QPObjectBase::FindSlotByName(holder, kFieldNames[(b >> 3) & 3]);
                }
                if (slot == nullptr) break;
                RValue copy;
                RValue_InitCopy(copy, *slot);
                QPObjectBase::SetNamedValue(g_global, kHandleNames[b % kHandles], copy, 0);
                RValue_Release(copy);
                break;
            }
            case 5: {  // a string into a held object
                QPObjectBase* holder = Held(kHandleNames[a % kHandles]);
                if (holder == nullptr || holder->objectKind == OBJECT_KIND_ARRAY) break;
                char text[24];
                std::snprintf(text, sizeof text, "text %d", b);
                QPObjectBase::SetNamedString(holder, kFieldNames[b & 3], text, 0);
                break;
            }
            case 6: {  // a weak reference to a held object, kept under the global object
                QPObjectBase* target = Held(kHandleNames[a % kHandles]);
                if (target == nullptr) break;
                auto* weak = new CWeakRef();
                weak->SetTarget(target);
                QPObjectBase::SetNamedObject(g_global, kWeakNames[b & 3], weak, 0);
                break;
            }
            case 7: {  // a dispose method on a held struct
                QPObjectBase* holder = Held(kHandleNames[a % kHandles]);
                if (holder == nullptr || holder->objectKind == OBJECT_KIND_ARRAY) break;
                auto* method = new CScriptRef(0, VALUE_UNSET);
                method->compiledFn = StoreSelfDispose;
                QPObjectBase::SetNamedObject(holder, (b & 1) != 0 ? "dispose" : "@@Dispose@@", method, 0);
                break;
            }
            case 8:  // whether dispose methods store self back
                g_resurrect = (a & 1) != 0;
                if (!g_resurrect) QPObjectBase::SetNamedReal(g_global, "kept", 0, 0);
                break;
            case 9: {  // a frame's temporaries: a chain of structs with strings, dropped or hung
                QPObjectBase* previous = nullptr;
                for (int i = 0; i < a % 80; ++i) {
                    QPObjectBase* temporary = NewStruct();
                    if (previous != nullptr) QPObjectBase::SetNamedObject(temporary, "a", previous, 0);
                    if ((i & 3) == 0) QPObjectBase::SetNamedString(temporary, "name", "temporary", 0);
                    previous = temporary;
                }
                if (previous != nullptr && (b & 1) != 0) Hang((b >> 1) % kHandles, previous);
                break;
            }
            case 10: {  // an old object made as the data file's are, under a handle
                GC_SetAllocationGeneration(1 + b % (GC_GENERATION_COUNT - 1));
                QPObjectBase* old = NewStruct();
                GC_SetAllocationGeneration(0);
                Hang(a % kHandles, old);
                break;
            }
            case 11:  // the next pass collects a generation of the input's choice
                if (!GC_PassUnderWay()) GC_SetNextGeneration(a % GC_GENERATION_COUNT);
                break;
            case 12:  // a forced collection of one generation
                DriverCall(a % GC_GENERATION_COUNT);
                break;
            default:  // the frame loop's call, a few times
                for (int i = 0; i <= a % 8; ++i) DriverCall(-1);
                break;
        }
    }

    // Everything goes once the roots do (with no dispose method left to keep anything).
    DropRoots();
    ObjectBase_SetDisposeEnabled(false);
    GC_CollectAll();
    const char* report = GC_VerifyHeap();
    Check(report[0] == '\0', "the heap does not verify after the full collection", report);
    Check(GC_SlotTable().liveCount == 0, "objects outlive their roots");
    Check(ScriptString_LiveRecords() == strings, "strings outlive the objects that held them");
    GC_SetAwaitFreeThread(false);
    return 0;
}

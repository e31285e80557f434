// Script built-ins of stacks, queues and priority queues. They run on the main thread and take no
// lock; a bad id (also an emptied slot, also for destroy) raises the missing-container error.
#include <cstdint>

#include "collections/ds_queues.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/script_string.h"

namespace {

// The container of a pool named by argument i, or the missing-container error and null.
template <typename T>
T* ContainerArg(DsPool<T>& pool, RValue* args, int i = 0) {
    // After raising the error this still returns null, so callers test the pointer before using
    // it.
    T* container = pool.Get(Arg_GetInt32(args, i));
    if (container == nullptr) Ds_RaiseMissing();
    return container;
}

// The built-ins every kind has: create, destroy, clear, copy, write and read.
template <typename T, DsPool<T>& (*Pool)()>
struct Common {
    // Pool is a compile-time function pointer, so one body serves three kinds, each working on its
    // own pool.
    static void Create(RValue& result, CInstance*, CInstance*, int, RValue*) {
        // The slot must be filled before the next Reserve on this pool, which would otherwise
        // return the same id. Reserve may also move the array, hence the second statement for the
        // store.
        int32_t id = Pool().Reserve();
        Pool().slots[id] = new T();
        RValue_AssignReal(result, id);
    }
    static void Destroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
        // The id is read here rather than through ContainerArg because it is needed again to empty
        // the slot.
        int32_t id = Arg_GetInt32(args, 0);
        T* container = Pool().Get(id);
        if (container == nullptr) {
            Ds_RaiseMissing();
            return;
        }
        delete container;
        // The id becomes reusable at once. With ids 0 to 5 live, destroying 3 makes the next
        // create return 3, so a script still holding the old 3 would then reach the new container.
        Pool().Free(id);
    }
    static void Clear(RValue&, CInstance*, CInstance*, int, RValue* args) {
        if (T* container = ContainerArg(Pool(), args)) container->Clear();
    }
    // Argument 0 is the destination and argument 1 the source. Both are looked up before anything
    // is copied, so a missing source leaves the destination as it was. The two ids may be equal,
    // and CopyFrom then receives its own object.
    static void Copy(RValue&, CInstance*, CInstance*, int, RValue* args) {
        T* container = ContainerArg(Pool(), args);
        if (container == nullptr) return;
        if (T* source = ContainerArg(Pool(), args, 1)) container->CopyFrom(*source);
    }
    // With a bad id the result is not assigned here, so it keeps what it held on entry.
    static void Size(RValue& result, CInstance*, CInstance*, int, RValue* args) {
        if (T* container = ContainerArg(Pool(), args)) RValue_AssignReal(result, container->Size());
    }
    static void Empty(RValue& result, CInstance*, CInstance*, int, RValue* args) {
        if (T* container = ContainerArg(Pool(), args)) RValue_AssignReal(result, container->IsEmpty() ? 1.0 : 0.0);
    }
    // Push and enqueue: every argument after the id, in order.
    template <void (T::*Put)(const RValue&)>
    static void PutEach(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
        // This check comes first because without arguments there is no args[0] to read an id from.
        if (argc < 1) {
            Ds_RaiseMissing();
            return;
        }
        T* container = ContainerArg(Pool(), args);
        if (container == nullptr) return;
        // For a call with an id and the values a, b, c, argc is 4 and the loop puts a first and c
        // last. With the id alone it adds nothing.
        for (int i = 1; i < argc; ++i) (container->*Put)(args[i]);
    }
    // Pop and dequeue: a copy of the value taken out, undefined when empty.
    template <bool (T::*Take)(RValue&)>
    static void TakeOne(RValue& result, CInstance*, CInstance*, int, RValue* args) {
        // The bool returned by Take is ignored; the result is whatever Take left in it.
        if (T* container = ContainerArg(Pool(), args)) (container->*Take)(result);
    }
    // Top, head and tail: a copy of the value, undefined when empty.
    template <const RValue* (T::*Peek)() const>
    static void PeekOne(RValue& result, CInstance*, CInstance*, int, RValue* args) {
        T* container = ContainerArg(Pool(), args);
        if (container == nullptr) return;
        // The pointer refers to a value the container still owns, so the result takes its own
        // counted copy and the container is unchanged.
        if (const RValue* value = (container->*Peek)()) RValue_Assign(result, *value);
    }
    static void Write(RValue& result, CInstance*, CInstance*, int, RValue* args) {
        // The temporary string lives to the end of this statement, so the character pointer is
        // valid during the assignment but not after it.
        if (T* container = ContainerArg(Pool(), args)) RValue_AssignText(result, container->WriteToText().c_str());
    }
    // The legacy flag only with exactly three arguments: above 0 (stacks, queues) or true (priority
    // queues).
    template <bool BoolFlag>
    static void Read(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
        T* container = ContainerArg(Pool(), args);
        if (container == nullptr) return;
        const char* text = Arg_GetString(args, 1);
        // Testing argc first keeps args[2] from being read when it was not passed. In the integer
        // form a flag of 1 selects the legacy format, while 0 and -1 do not.
        bool legacy = argc == 3 && (BoolFlag ? Arg_GetBool(args, 2) : Arg_GetInt32(args, 2) > 0);
        container->ReadFromText(text, legacy);
    }
};

using Stacks = Common<CDS_Stack, DsStack_Pool>;
using Queues = Common<CDS_Queue, DsQueue_Pool>;
using Priorities = Common<CDS_Priority, DsPriority_Pool>;

// ---------------------------------------------------------------- priority queues

void F_DsPriorityAdd(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Scripts pass the value as argument 1 and its priority as argument 2, and both go on in that
    // order.
    if (CDS_Priority* queue = ContainerArg(DsPriority_Pool(), args)) queue->Add(args[1], args[2]);
}
void F_DsPriorityChangePriority(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* queue = ContainerArg(DsPriority_Pool(), args)) queue->ChangePriority(args[1], args[2]);
}
void F_DsPriorityFindPriority(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The value searched for comes first and the output second, the reverse of this function's own
    // parameter order.
    if (CDS_Priority* queue = ContainerArg(DsPriority_Pool(), args)) queue->FindPriority(args[1], result);
}
void F_DsPriorityDeleteValue(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* queue = ContainerArg(DsPriority_Pool(), args)) queue->DeleteValue(args[1]);
}
void F_DsPriorityFindMax(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // No default is stored before the call, unlike in the delete functions below, so for an empty
    // queue the result is what FindMax leaves.
    if (CDS_Priority* queue = ContainerArg(DsPriority_Pool(), args)) queue->FindMax(result);
}
void F_DsPriorityFindMin(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* queue = ContainerArg(DsPriority_Pool(), args)) queue->FindMin(result);
}
// The result is 0 when the queue is empty.
void F_DsPriorityDeleteMax(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_Priority* queue = ContainerArg(DsPriority_Pool(), args);
    if (queue == nullptr) return;
    // The 0 has to be written before the removal: DeleteMax then replaces it with the value taken,
    // whereas a later write would wipe that value out. With a bad id the function has already
    // returned, so the 0 is not stored.
    RValue_AssignReal(result, 0.0);
    queue->DeleteMax(result);
}
void F_DsPriorityDeleteMin(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_Priority* queue = ContainerArg(DsPriority_Pool(), args);
    if (queue == nullptr) return;
    // The same default-then-overwrite order as in F_DsPriorityDeleteMax.
    RValue_AssignReal(result, 0.0);
    queue->DeleteMin(result);
}

}  // namespace

void DsStack_RegisterFunctions() {
    // Built-ins are registered in a fixed order overall, so adding or swapping calls here also
    // shifts the entries that follow.
    Builtin_Register("ds_stack_create", Stacks::Create, 0, 0);
    Builtin_Register("ds_stack_destroy", Stacks::Destroy, 1, 0);
    Builtin_Register("ds_stack_clear", Stacks::Clear, 1, 0);
    Builtin_Register("ds_stack_copy", Stacks::Copy, 2, 0);
    Builtin_Register("ds_stack_size", Stacks::Size, 1, 0);
    Builtin_Register("ds_stack_empty", Stacks::Empty, 1, 0);
    // Registered with -1 instead of a fixed count because PutEach takes as many values as the call
    // passes, using argc.
    Builtin_Register("ds_stack_push", Stacks::PutEach<&CDS_Stack::Push>, -1, 0);
    Builtin_Register("ds_stack_pop", Stacks::TakeOne<&CDS_Stack::Pop>, 1, 0);
    Builtin_Register("ds_stack_top", Stacks::PeekOne<&CDS_Stack::Top>, 1, 0);
    Builtin_Register("ds_stack_write", Stacks::Write, 1, 0);
    // The false argument makes Read treat the optional flag as an integer compared with 0.
    Builtin_Register("ds_stack_read", Stacks::Read<false>, 2, 0);
}

void DsQueue_RegisterFunctions() {
    Builtin_Register("ds_queue_create", Queues::Create, 0, 0);
    Builtin_Register("ds_queue_destroy", Queues::Destroy, 1, 0);
    Builtin_Register("ds_queue_clear", Queues::Clear, 1, 0);
    Builtin_Register("ds_queue_copy", Queues::Copy, 2, 0);
    Builtin_Register("ds_queue_size", Queues::Size, 1, 0);
    Builtin_Register("ds_queue_empty", Queues::Empty, 1, 0);
    Builtin_Register("ds_queue_enqueue", Queues::PutEach<&CDS_Queue::Enqueue>, -1, 0);
    Builtin_Register("ds_queue_dequeue", Queues::TakeOne<&CDS_Queue::Dequeue>, 1, 0);
    // Head and tail share one body and differ only in the member function given as template
    // argument, which must be const and return a pointer that is null when there is no value.
    Builtin_Register("ds_queue_head", Queues::PeekOne<&CDS_Queue::Head>, 1, 0);
    Builtin_Register("ds_queue_tail", Queues::PeekOne<&CDS_Queue::Tail>, 1, 0);
    Builtin_Register("ds_queue_write", Queues::Write, 1, 0);
    Builtin_Register("ds_queue_read", Queues::Read<false>, 2, 0);
}

void DsPriority_RegisterFunctions() {
    Builtin_Register("ds_priority_create", Priorities::Create, 0, 0);
    Builtin_Register("ds_priority_destroy", Priorities::Destroy, 1, 0);
    Builtin_Register("ds_priority_clear", Priorities::Clear, 1, 0);
    Builtin_Register("ds_priority_copy", Priorities::Copy, 2, 0);
    Builtin_Register("ds_priority_size", Priorities::Size, 1, 0);
    Builtin_Register("ds_priority_empty", Priorities::Empty, 1, 0);
    // Entries that work with a value and a priority, or with the minimum and maximum, use the
    // separate functions above, since the shared templates handle a single value per step.
    Builtin_Register("ds_priority_add", F_DsPriorityAdd, 3, 0);
    Builtin_Register("ds_priority_change_priority", F_DsPriorityChangePriority, 3, 0);
    Builtin_Register("ds_priority_find_priority", F_DsPriorityFindPriority, 2, 0);
    Builtin_Register("ds_priority_delete_value", F_DsPriorityDeleteValue, 2, 0);
    Builtin_Register("ds_priority_delete_min", F_DsPriorityDeleteMin, 1, 0);
    Builtin_Register("ds_priority_find_min", F_DsPriorityFindMin, 1, 0);
    Builtin_Register("ds_priority_delete_max", F_DsPriorityDeleteMax, 1, 0);
    Builtin_Register("ds_priority_find_max", F_DsPriorityFindMax, 1, 0);
    Builtin_Register("ds_priority_write", Priorities::Write, 1, 0);
    // Here the optional flag goes through the bool conversion, so it need not agree with the
    // above-0 test that stacks and queues apply to the same number.
    Builtin_Register("ds_priority_read", Priorities::Read<true>, 2, 0);
}

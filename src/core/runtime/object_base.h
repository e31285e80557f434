// The object base: properties, prototypes, pools and named setters of every collected script object.
//
// Every script object the collector manages (structs, instances, methods, arrays, weak references,
// accessor properties, containers and the engine's proxy objects) derives from QPObjectBase. An
// object keeps its properties either in a dense array of value slots indexed by variable id or in a
// PropertyMap from variable id to a value cell; reads fall through to the prototype chain, writes
// never do. Objects of the plain kinds (struct, property descriptor, accessor) are recycled through
// per-kind pools together with their small maps, and map cells come from the cell pool, so making
// and dropping structs costs no general allocation in the steady state.
#pragma once

#include <cstdint>

#include "core/base/robin_hood_map.h"
#include "core/runtime/rvalue.h"

struct DeferredReleaseList;

// Object kinds; the engine proxies of other subsystems use higher numbers.
enum ObjectKind : int32_t {
    OBJECT_KIND_STRUCT = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_PROPERTY_DESCRIPTOR = 2,
    OBJECT_KIND_METHOD = 3,
    OBJECT_KIND_ACCESSOR = 4,
    OBJECT_KIND_ARRAY = 5,
    OBJECT_KIND_WEAK_REF = 6,
    OBJECT_KIND_CONTAINER = 7,
};
constexpr int OBJECT_POOL_KINDS = 26;

// A property map made with an object keeps this many value cells after its first entry block, in
// the same allocation; `cellBits` tells which are in use.
constexpr int32_t OBJECT_INLINE_CELLS = 4;
enum : uint32_t {
    OBJECT_CELLS_INLINE_MASK = (1u << OBJECT_INLINE_CELLS) - 1,
    // Some property's cell came from the cell pool (the map's own were all taken, as they are in
    // any map that grew): the map must be walked to find the cells.
    OBJECT_CELLS_OUTSIDE = 0x10,
    // A pooled object whose map still holds the entries of its last life (its cells all its own):
    // the map is emptied when the object is taken again.
    OBJECT_CELLS_STALE_MAP = 0x20,
};

// Object flags.
enum : int32_t {
    OBJECT_FLAG_EXTENSIBLE = 1,
    OBJECT_FLAG_DISPOSED = 2,
    OBJECT_FLAG_CONSTRUCTOR = 4,
    OBJECT_FLAG_GRAY = 0x10,
    // The collector has put the object in a remembered set since it was made (it may have left it
    // since): objects without the bit need no remembered-set lookups when they are freed.
    OBJECT_FLAG_REMEMBERED = 0x20,
    OBJECT_FLAG_DYING = 0x40,  // an array the running sweep frees once the other dead objects are gone
};

// The array index that means "no index".
constexpr int32_t ARRAY_INDEX_NONE = static_cast<int32_t>(0x80000000u);

// The signature of compiled script and method bodies, and of accessor getters and setters.
using CompiledScriptFn = RValue& (*)(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args);

// Object-model hooks (installed by the script object model).
using GetOwnPropertyHook = void (*)(QPObjectBase* object, RValue* out, const char* name);
using DeletePropertyHook = void (*)(QPObjectBase* object, bool* out, const char* name, bool strict);
// The define hook answers 1 done, 0 refused, 2 refused with the throw flag.
using DefinePropertyHook = int (*)(QPObjectBase* object, const char* name, RValue* value, bool throwOnFailure);

// Root of the class tree: the virtual table and the dense slot pointer.
class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    // The property for reading: own map, then the prototype chain; accessors are evaluated.
    virtual RValue* ReadSlot(int32_t id) = 0;
    // The own property for writing, created when missing.
    virtual RValue* WriteSlot(int32_t id) = 0;

    RValue* denseSlots = nullptr;  // slots indexed by variable id, or null
};

class QPObjectBase : public CInstanceBase {
public:
    QPObjectBase(int32_t capacity, uint32_t defaultKind);
    ~QPObjectBase() override;
    QPObjectBase(const QPObjectBase&) = delete;
    QPObjectBase& operator=(const QPObjectBase&) = delete;

    RValue* ReadSlot(int32_t id) override;
    RValue* WriteSlot(int32_t id) override;
    // Marks the object for the collector's current pass; true when it was marked now.
    virtual bool Mark(uint32_t* markBits, int32_t bitCount);
    virtual void MarkSelf(uint32_t* markBits, int32_t bitCount);
    virtual void MarkChildren(uint32_t* markBits, int32_t bitCount);
    // Drops weak references and releases the contents; the object itself stays for pooling.
    // Subclasses that are not pooled delete themselves here.
    virtual void Free(bool keepSmallMap);
    virtual void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list);
    virtual void DropWeakRefs();
    // The own "@@Dispose@@" property when dispose methods are on and it holds an object; else null.
    virtual RValue* FindDisposeMethod();

    // ---- allocation and freeing ----
    static QPObjectBase* Allocate(int32_t count, uint32_t defaultKind, int32_t objectKind, bool dense);
    static void FreeNow(QPObjectBase* object, bool keepSmallMap);
    static void ReleaseContents(QPObjectBase* object, bool keepSmallMap, DeferredReleaseList* list);

    // ---- properties by id and by name ----
    // The dense slot, else the map entry, created (with the default kind) when missing.
    static RValue* SlotById(QPObjectBase* object, int32_t id);
    // The map entry only, or null.
    static RValue* FindSlotById(QPObjectBase* object, int32_t id);
    static RValue* SlotByName(QPObjectBase* object, const char* name);
    // Null when the name has no variable id yet or the object lacks the property.
    static RValue* FindSlotByName(QPObjectBase* object, const char* name);
    // The own or inherited property without creating anything; null when no object of the chain has it.
    static RValue* FindSlotInChain(QPObjectBase* object, int32_t id);
    // True when the own map holds the name with a value other than unset.
    static bool HasProperty(QPObjectBase* object, const char* name);

    // ---- named setters: do nothing on an object that is not extensible ----
    static void SetNamedString(QPObjectBase* object, const char* name, const char* text, uint32_t flags);
    static void SetNamedValue(QPObjectBase* object, const char* name, const RValue& value, uint32_t flags);
    static void SetNamedInt(QPObjectBase* object, const char* name, int32_t number, uint32_t flags);
    static void SetNamedReal(QPObjectBase* object, const char* name, double number, uint32_t flags);
    static void SetNamedObject(QPObjectBase* object, const char* name, QPObjectBase* stored, uint32_t flags);
    static void SetNamedPointer(QPObjectBase* object, const char* name, void* pointer, uint32_t flags);
    static void SetNamedInt64(QPObjectBase* object, const char* name, int64_t number, uint32_t flags);
    static void SetNamedBool(QPObjectBase* object, const char* name, int32_t byte, uint32_t flags);

    // ---- weak references and native classes ----
    static void AddWeakRef(QPObjectBase* target, QPObjectBase* weakRef);
    struct NativeProperty {
        const char* name;
        CompiledScriptFn getter;
        CompiledScriptFn setter;  // null: read-only
    };
    static void InitNativeClass(QPObjectBase* object, QPObjectBase** prototypeHolder, const char* classText,
                                const char* prototypeClassText, const NativeProperty* properties, int count);

    bool IsExtensible() const { return (objectFlags & OBJECT_FLAG_EXTENSIBLE) != 0; }

    // Fields, in this order.
    // Null: the pools link their objects through `pooledNext` instead (see there).
    QPObjectBase* poolNext = nullptr;
    QPObjectBase* poolPrevious = nullptr;
    QPObjectBase* prototype = nullptr;
    const char* classText = nullptr;
    GetOwnPropertyHook getOwnProperty = nullptr;
    DeletePropertyHook deleteProperty = nullptr;
    DefinePropertyHook defineProperty = nullptr;
    PropertyMap* propertyMap = nullptr;  // created on first use
    union {
        QPObjectBase** weakRefs = nullptr;  // the CWeakRef objects that point at this object
        // While the object waits in its kind's pool (which it enters without weak references): the
        // next object of the pool. It shares the header's second line with everything a free of a
        // plain object reads and writes, so freeing and taking such an object leave the first line
        // (the virtual table, the dense slots, the prototype, the class text, the hooks) alone.
        QPObjectBase* pooledNext;
    };
    int32_t weakRefCount = 0;
    int32_t slotCount = 0;
    int32_t objectFlags = OBJECT_FLAG_EXTENSIBLE;
    // Never 0 while `denseSlots` is set, so a zero capacity answers "no dense slots" from this line.
    int32_t denseCapacity = 0;
    // Which of the value cells kept inside the property map's own allocation hold a property, and
    // whether the map has cells from the cell pool besides (OBJECT_CELLS_*). In the header's second
    // line, so that a free learns from it alone whether the map itself must be read.
    uint32_t cellBits = 0;
    uint32_t markStamp = 0;
    int32_t generation = 0;
    int32_t birthCycle = 0;
    int32_t slotIndex = -1;
    int32_t objectKind = OBJECT_KIND_STRUCT;
    uint32_t defaultKind = VALUE_UNSET;
    int32_t reserved1 = 0;

protected:
    // Gives a newly made object its collector slot, generation and birth cycle.
    void RegisterWithCollector();
};

// The entries an object's property map is made with.
constexpr int32_t OBJECT_MAP_INITIAL_CAPACITY = 8;
// An object's map is one allocation: the record, the first entry block, then OBJECT_INLINE_CELLS
// value cells (256 bytes in all, so the cells fill the allocation's last cache line).
constexpr size_t OBJECT_INLINE_CELLS_OFFSET = PropertyMap::EmbeddedBytes(OBJECT_MAP_INITIAL_CAPACITY);
static_assert(sizeof(RValue) == 16 && OBJECT_INLINE_CELLS_OFFSET % 64 == 0);

inline RValue* PropertyMap_InlineCells(const PropertyMap* map) {
    return reinterpret_cast<RValue*>(const_cast<char*>(reinterpret_cast<const char*>(map)) + OBJECT_INLINE_CELLS_OFFSET);
}
// Calls `visit(RValue&)` for each of the map's own cells in use, read from the object's `cellBits`
// (not from the map's record or entries).
template <typename Visit>
inline void PropertyMap_ForEachOwnCellInUse(const PropertyMap* map, uint32_t cellBits, Visit&& visit) {
    RValue* own = PropertyMap_InlineCells(map);
    for (uint32_t used = cellBits & OBJECT_CELLS_INLINE_MASK; used != 0; used &= used - 1)
        visit(own[__builtin_ctz(used)]);
}
// Whether a cell of the map is one of its own, which goes with the map rather than to the cell pool.
inline bool PropertyMap_OwnsCell(const PropertyMap* map, const RValue* cell) {
    const auto offset = reinterpret_cast<uintptr_t>(cell) - reinterpret_cast<uintptr_t>(PropertyMap_InlineCells(map));
    return offset < sizeof(RValue) * OBJECT_INLINE_CELLS;
}
// Gives back a property's cell that left the map: an own cell is marked free in the object's
// `cellBits`, any other returns to the cell pool. Its value is released already.
void ObjectBase_GiveBackCell(QPObjectBase* object, RValue* cell);

// The number of slots a struct is made with.
constexpr int32_t STRUCT_DEFAULT_SLOT_COUNT = 0;

// A new accessor property (object kind 4): slot 0 the owner, slot 1 the getter, slot 2 the setter,
// each as a pointer value.
QPObjectBase* Accessor_New(QPObjectBase* owner, CompiledScriptFn getter, CompiledScriptFn setter);
bool Object_IsAccessor(const RValue& value);
// Calls the accessor's getter as getter(holder, holder, result, 1, [index as int64]), holder being
// the owner or else self. Raises "Unable to get property" without a getter and "Dynamically bound
// property called with NULL self" without a holder.
void Accessor_Get(QPObjectBase* accessor, QPObjectBase* self, int32_t index, RValue& result);
// Calls the setter as setter(holder, holder, scratch result, 1, [value, index as int64]).
void Accessor_Set(QPObjectBase* accessor, QPObjectBase* self, const RValue& value, int32_t index);

// Deletes every pooled object of every kind, empties the pools and frees the kept slot blocks (shutdown).
void ObjectPool_FreeAll();
// Kinds 0, 2 and 4 are pooled; the others delete themselves when freed.
bool ObjectPool_IsPooledKind(int32_t objectKind);
// The collector's deferred free: the free thread pushes emptied plain objects on a second set of
// per-kind pools, which the main thread splices into the pools once the batch is done.
void ObjectPool_PushPending(QPObjectBase* object);
void ObjectPool_SplicePending();
// Objects waiting in the pool of a kind (for tests and statistics).
int ObjectPool_Count(int32_t objectKind);

// Installs the three hooks of the script object model that native classes and accessors get; a null
// routine stands for the object model's ordinary one (the default).
void ObjectModel_SetHooks(GetOwnPropertyHook getOwn, DeletePropertyHook deleteProperty, DefinePropertyHook define);
// Gives an object the three installed hooks (the ordinary get-own, delete and define).
void ObjectModel_ApplyHooks(QPObjectBase* object);

// The process-wide switch for dispose methods ("@@Dispose@@" and a struct's "dispose").
void ObjectBase_SetDisposeEnabled(bool enabled);
bool ObjectBase_DisposeEnabled();
// A struct's (object kind 0, no dense slots) own or inherited "dispose" method while dispose methods
// are on; else null. Called by the collector's dispose pass.
RValue* ObjectBase_StructDisposeMethod(QPObjectBase* object);

// ---- the cell pool: value cells for property maps ----
RValue* CellPool_Take();
void CellPool_Return(RValue* cell);
// Returns a chain of `count` cells linked through their payload (first to last) in one step.
void CellPool_ReturnChain(RValue* first, RValue* last, int64_t count);
// (returned cells + carved cells not yet handed out) * 16.
int64_t CellPool_Bytes();
int64_t CellPool_HandedOut();

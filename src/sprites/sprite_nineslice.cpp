// Nine-slice settings objects: the script-visible "NineSlice" struct with its six properties, its
// life under the collector, the link that keeps an attached object alive, and copies.
#include <algorithm>
#include <cstring>

#include "core/runtime/argument_coercion.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/base/memory_manager.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "sprites/sprite.h"
#include "sprites/sprite_parts.h"
#include "sprites/sprite_runtime.h"

namespace {

// Shared by all NineSlice objects: each constructor passes its address to InitNativeClass, and
// NineSlice_ResetPrototype clears it.
QPObjectBase* g_prototype = nullptr;

// A getter receives its array index in slot 0. ARRAY_INDEX_NONE stands for access without an
// index, and missing arguments count as that.
int64_t GetterIndex(RValue** args) {
    if (args == nullptr || args[0] == nullptr) return ARRAY_INDEX_NONE;
    return RValue_Kind(*args[0]) == VALUE_INT64 ? args[0]->i64 : RValue_GetInt64(*args[0]);
}
// A setter has the new value in slot 0, so its index is in slot 1.
int64_t SetterIndex(RValue** args) {
    if (args == nullptr || args[1] == nullptr) return ARRAY_INDEX_NONE;
    return RValue_Kind(*args[1]) == VALUE_INT64 ? args[1]->i64 : RValue_GetInt64(*args[1]);
}
// True means the error has been raised and the caller should return its result unchanged.
bool RefuseIndex(int64_t index) {
    if (index == ARRAY_INDEX_NONE) return false;
    Error_Raise("trying to index a property which is not an array");
    return true;
}
// Tile-mode elements 0..4; anything else (negative indices included) raises.
bool RefuseElement(int64_t index) {
    // The unsigned cast turns negative indices into huge values, so one comparison covers both
    // ends: -1 becomes 2^64 - 1 and is refused.
    if (static_cast<uint64_t>(index) < 5) return false;
    Error_Raise("trying to access index %d from an array with %d elements", static_cast<int32_t>(index), 5);
    return true;
}

// Checked downcast: the kind tag is compared before the cast, so accessors called on another kind
// of object get null and do nothing.
CNineSliceData* AsNineSlice(QPObjectBase* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_NINESLICE ? static_cast<CNineSliceData*>(self) : nullptr;
}

// A mode outside 0..4 is reported and stored as 0 (stretch).
int32_t CheckedMode(int32_t mode) {
    // The unsigned cast makes negative modes fail the same comparison.
    if (static_cast<uint32_t>(mode) <= 4) return mode;
    DebugConsole().Output("Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n",
                          mode);
    return 0;
}

// The field is a template argument, so one body serves all four distances while each instance
// remains a plain function that fits the property table.
template <int32_t CNineSliceData::*Field>
RValue& DistanceGet(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    CNineSliceData* n = AsNineSlice(self);
    if (n == nullptr || RefuseIndex(GetterIndex(args))) return result;
    RValue_AssignReal(result, n->*Field);
    return result;
}
template <int32_t CNineSliceData::*Field>
RValue& DistanceSet(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    CNineSliceData* n = AsNineSlice(self);
    if (n == nullptr || RefuseIndex(SetterIndex(args))) return result;
    n->*Field = RValue_GetInt32(*args[0]);
    // Marks the cached vertices as out of date, since they depend on the distances. Any new setter
    // that changes the layout needs this too.
    n->geometry.dirty = true;
    return result;
}

}  // namespace

RValue& CNineSliceData::GetEnabled(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    CNineSliceData* n = AsNineSlice(self);
    if (n == nullptr || RefuseIndex(GetterIndex(args))) return result;
    RValue_AssignReal(result, n->enabled ? 1.0 : 0.0);
    return result;
}
RValue& CNineSliceData::SetEnabled(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    CNineSliceData* n = AsNineSlice(self);
    if (n == nullptr || RefuseIndex(SetterIndex(args))) return result;
    // The cached geometry does not depend on the flag.
    n->enabled = RValue_GetBool(*args[0]);
    return result;
}

RValue& CNineSliceData::GetTileMode(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    CNineSliceData* n = AsNineSlice(self);
    if (n == nullptr) return result;
    const int64_t index = GetterIndex(args);
    if (index == ARRAY_INDEX_NONE) {
        // Reading without an index hands the modes over through a local copy, so later writes to
        // the returned array do not reach tileModes. Writing needs the setter.
        double modes[5];
        for (int i = 0; i < 5; ++i) modes[i] = n->tileModes[i];
        Array_FromReals(result, 5, modes);
    } else if (!RefuseElement(index)) {
        RValue_AssignReal(result, n->tileModes[index]);
    }
    return result;
}
RValue& CNineSliceData::SetTileMode(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    CNineSliceData* n = AsNineSlice(self);
    if (n == nullptr) return result;
    const int64_t index = SetterIndex(args);
    const RValue& value = *args[0];
    if (index != ARRAY_INDEX_NONE) {
        if (RefuseElement(index)) return result;
        n->tileModes[index] = CheckedMode(RValue_GetInt32(value));
        n->geometry.dirty = true;
        return result;
    }
    // Assigning anything but an array without an index is ignored and raises no error.
    if (RValue_Kind(value) != VALUE_ARRAY || value.array == nullptr) return result;
    const RefDynamicArrayOfRValue* array = value.array;
    if (array->length > 0 && array->elements == nullptr) {
        Error_Raise("Invalid array passed to tilemode property");
        return result;
    }
    // Longer arrays are accepted, but only the first five elements are read.
    if (array->length < 5) {
        Error_Raise("Array passed to tilemode property is too small - should have %d elements", 5);
        return result;
    }
    for (int i = 0; i < 5; ++i) {
        // Each element is stored as soon as it is converted.
        n->tileModes[i] = CheckedMode(RValue_GetInt32(array->elements[i]));
        // Set inside the loop, so if a later conversion raises an error, the modes already stored
        // are still flagged.
        n->geometry.dirty = true;
    }
    return result;
}

// Generates the named static accessors that the property table refers to, each forwarding to the
// shared template with its field.
#define NINESLICE_DISTANCE(Name, field)                                                                       \
    RValue& CNineSliceData::Get##Name(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc,    \
                                      RValue** args) {                                                      \
        return DistanceGet<&CNineSliceData::field>(self, other, result, argc, args);                       \
    }                                                                                                       \
    RValue& CNineSliceData::Set##Name(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc,    \
                                      RValue** args) {                                                      \
        return DistanceSet<&CNineSliceData::field>(self, other, result, argc, args);                       \
    }
NINESLICE_DISTANCE(Left, left)
NINESLICE_DISTANCE(Top, top)
NINESLICE_DISTANCE(Right, right)
NINESLICE_DISTANCE(Bottom, bottom)
#undef NINESLICE_DISTANCE

namespace {

// The names are those scripts use. The constructor derives the row count with sizeof, so a new row
// is picked up there without a separate count.
const QPObjectBase::NativeProperty kProperties[] = {
    {"left", CNineSliceData::GetLeft, CNineSliceData::SetLeft},
    {"top", CNineSliceData::GetTop, CNineSliceData::SetTop},
    {"right", CNineSliceData::GetRight, CNineSliceData::SetRight},
    {"bottom", CNineSliceData::GetBottom, CNineSliceData::SetBottom},
    {"enabled", CNineSliceData::GetEnabled, CNineSliceData::SetEnabled},
    {"tilemode", CNineSliceData::GetTileMode, CNineSliceData::SetTileMode},
};

}  // namespace

// ------------------------------------------------------------------ the object

void NineSliceGeometry::AddVertex(float x, float y, float u, float v) {
    // Both buffers share one capacity and grow together by doubling: 1, 2, 4, 8. The new blocks
    // are allocated before the old ones are released, because the copy still reads them. Each
    // vertex takes two floats in each buffer.
    if (count >= capacity) {
        const int32_t grown = capacity == 0 ? 1 : capacity * 2;
        auto* p = static_cast<float*>(MemoryManager_Allocate(sizeof(float) * 2 * size_t(grown), __FILE__, __LINE__, false));
        auto* t = static_cast<float*>(MemoryManager_Allocate(sizeof(float) * 2 * size_t(grown), __FILE__, __LINE__, false));
        if (count > 0) {
            std::memcpy(p, positions, sizeof(float) * 2 * size_t(count));
            std::memcpy(t, uvs, sizeof(float) * 2 * size_t(count));
        }
        if (positions != nullptr) MemoryManager_Deallocate(positions);
        if (uvs != nullptr) MemoryManager_Deallocate(uvs);
        positions = p;
        uvs = t;
        capacity = grown;
    }
    positions[2 * count] = x;
    positions[2 * count + 1] = y;
    uvs[2 * count] = u;
    uvs[2 * count + 1] = v;
    ++count;
}

// Resets the pointers and counts too, so a second call does nothing and AddVertex can start again
// from empty.
void NineSliceGeometry::Free() {
    if (positions != nullptr) MemoryManager_Deallocate(positions);
    if (uvs != nullptr) MemoryManager_Deallocate(uvs);
    positions = uvs = nullptr;
    capacity = count = 0;
}

// The kind is set before the object is registered, so the collector never sees it untagged. Every
// instance is registered, including copies and those made for scripts.
CNineSliceData::CNineSliceData() : QPObjectBase(6, VALUE_UNSET) {
    objectKind = OBJECT_KIND_NINESLICE;
    RegisterWithCollector();
    InitNativeClass(this, &g_prototype, "NineSlice", "NineSlicePrototype", kProperties,
                    int(sizeof kProperties / sizeof kProperties[0]));
}

// The vertex buffers are released here, which covers both Free and FreeDeferred since each ends in
// delete.
CNineSliceData::~CNineSliceData() {
    geometry.Free();
}

// The object deletes itself, so the caller must not touch it afterwards and it must have been
// created with new.
void CNineSliceData::Free(bool keepSmallMap) {
    DropWeakRefs();
    ReleaseContents(this, keepSmallMap, nullptr);
    delete this;
}

// Differs from Free in passing the release list on to ReleaseContents and in leaving weak
// references alone.
void CNineSliceData::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    delete this;
}

// ------------------------------------------------------------------ the sprite's link

// Keeps the settings object attached to a sprite reachable (a collector root while attached).
class Sprite_GCProxy : public QPObjectBase {
public:
    explicit Sprite_GCProxy(CNineSliceData* held) : QPObjectBase(0, VALUE_UNSET), nineSlice(held) {
        objectKind = OBJECT_KIND_CONTAINER;
        RegisterWithCollector();
        GC_AddRoot(this);
    }
    // The held object is a plain C++ member that the base class knows nothing about, so it has to
    // be pushed here. Without this an attached object that no script refers to could be collected
    // while the sprite still points to it.
    bool Mark(uint32_t* markBits, int32_t bitCount) override {
        if (!QPObjectBase::Mark(markBits, bitCount)) return false;
        if (nineSlice != nullptr) GC_PushGray(nineSlice, false);
        return true;
    }
    void Free(bool keepSmallMap) override {
        DropWeakRefs();
        ReleaseContents(this, keepSmallMap, nullptr);
        delete this;
    }
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override {
        ReleaseContents(this, keepSmallMap, list);
        delete this;
    }
    // The sprite lets the object go: no longer a root, left to the collector.
    void Detach() {
        // The link is cleared as well, so a later Mark of this proxy no longer keeps the old
        // settings alive. The proxy is not deleted here, because it is registered with the
        // collector.
        nineSlice = nullptr;
        GC_RemoveRoot(this);
    }

    // Not owned; null after Detach.
    CNineSliceData* nineSlice;
};

// Each attachment gets its own proxy. Setting the same object again returns early and keeps the
// current one. The old object is not freed, since scripts or other sprites may still hold it.
void CSprite::SetNineSlice(CNineSliceData* slices) {
    if (nineSlice == slices) return;
    if (gcProxy != nullptr) {
        gcProxy->Detach();
        gcProxy = nullptr;
    }
    nineSlice = slices;
    if (slices != nullptr) {
        gcProxy = new Sprite_GCProxy(slices);
        // Tells the collector about the new reference from the proxy to the settings object.
        GC_WriteBarrier(gcProxy, slices);
    }
}

// Copies the settings but not the cached vertices, so two objects never share buffers. The source
// must not be null. Nothing roots the copy until it is attached or stored.
CNineSliceData* NineSlice_Copy(const CNineSliceData* source) {
    auto* copy = new CNineSliceData;
    copy->left = source->left;
    copy->top = source->top;
    copy->right = source->right;
    copy->bottom = source->bottom;
    copy->enabled = source->enabled;
    std::copy(source->tileModes, source->tileModes + 5, copy->tileModes);
    return copy;
}

void NineSlice_ResetPrototype() {
    // Objects still alive keep the prototype reachable through their own link.
    if (g_prototype != nullptr) GC_RemoveRoot(g_prototype);
    // Cleared only after the root is removed, since the pointer is needed for that.
    g_prototype = nullptr;
}

// The implicit upcast keeps null as null.
QPObjectBase* NineSlice_Object(CNineSliceData* slices) {
    return slices;
}

// Creates default settings on first request and attaches them, so the script receives the sprite's
// own object and its edits act on the sprite. Attaching before the release of out keeps the object
// rooted meanwhile.
void Sprite_GetNineSliceObject(CSprite* sprite, RValue& out) {
    if (sprite == nullptr) return;
    if (sprite->nineSlice == nullptr) sprite->SetNineSlice(new CNineSliceData);
    RValue_Release(out);
    RValue_FromObject(out, sprite->nineSlice);
}

// The new object belongs to no sprite; only the script value refers to it until it is attached.
void NineSlice_NewObject(RValue& out) {
    RValue_Release(out);
    RValue_FromObject(out, new CNineSliceData);
}

bool NineSlice_IsObject(const QPObjectBase* object) {
    return object != nullptr && object->objectKind == OBJECT_KIND_NINESLICE;
}

// Null or an object of another kind detaches the current settings. The object is attached without
// copying, so two sprites given the same one share later changes.
void Sprite_AttachNineSliceObject(CSprite* sprite, QPObjectBase* object) {
    if (sprite == nullptr) return;
    sprite->SetNineSlice(NineSlice_IsObject(object) ? static_cast<CNineSliceData*>(object) : nullptr);
}

// The map and list builders through which engine code on any thread, and native extensions, fill
// maps and lists for scripts. Every add holds "DsMutex" for its whole run, and every id is checked
// under it, so a builder never touches a map that another thread is destroying.
#include <cstdarg>

#include "collections/collections_entry.h"
#include "collections/ds_list.h"
#include "collections/ds_map.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"

namespace {

// Adds a text key with a value to the map at an id, under the lock; false for a missing key text,
// an id that names no map, or a key already present.
bool AddUnderLock(int32_t id, const char* key, const RValue& value) {
    if (key == nullptr) return false;
    DsMutexLock lock;
    CDS_Map* map = DsMap_Find(id);
    if (map == nullptr) return false;
    RValue k;
    RValue_FromText(k, key);
    bool added = map->Add(k, value);
    RValue_Release(k);
    return added;
}

// The list at an id, or the missing-container error and null.
CDS_List* ListOrRaise(int32_t id) {
    CDS_List* list = DsList_Find(id);
    if (list == nullptr) Ds_RaiseMissing();
    return list;
}

}  // namespace

int32_t DsMap_CreateWith(int32_t count, ...) {
    // No other thread can reach the map before it has an id: it is filled without the lock.
    CDS_Map* map = DsMap_NewRecord();
    va_list args;
    va_start(args, count);
    for (int32_t i = 0; i < count; ++i) {
        const char* key = va_arg(args, const char*);
        double real = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        if (key != nullptr) map->AddRealOrString(key, real, text);
    }
    va_end(args);
    DsMutexLock lock;
    int32_t id = DsMap_Pool().Reserve();
    DsMap_Pool().slots[id] = map;
    return id;
}

bool DsMap_AddReal(int32_t map, const char* key, double value) {
    RValue v;
    RValue_FromReal(v, value);
    return AddUnderLock(map, key, v);
}

bool DsMap_AddString(int32_t map, const char* key, const char* value) {
    RValue v;
    RValue_FromText(v, value);
    bool added = AddUnderLock(map, key, v);
    RValue_Release(v);
    return added;
}

bool DsMap_AddInt64(int32_t map, const char* key, int64_t value) {
    RValue v;
    RValue_FromInt64(v, value);
    return AddUnderLock(map, key, v);
}

bool DsMap_AddRealIfValid(int32_t map, const char* key, double value) { return DsMap_AddReal(map, key, value); }

bool DsMap_AddBoolIfValid(int32_t map, const char* key, bool value) {
    RValue v;
    RValue_FromBool(v, value ? 1 : 0);
    return AddUnderLock(map, key, v);
}

bool DsMap_AddValueIfValid(int32_t map, const char* key, const RValue& value) { return AddUnderLock(map, key, value); }

void DsMap_Destroy(int32_t map) {
    DsMutexLock lock;
    if (!DsMap_Pool().InRange(map)) {
        Ds_RaiseMissing();
        return;
    }
    DsMap_DestroyAt(map);
}

uint64_t DsMap_Identity(int32_t map) {
    DsMutexLock lock;
    const CDS_Map* record = DsMap_Find(map);
    return record != nullptr ? record->Identity() : 0;
}


// ---------------------------------------------------------------- extension entries

int32_t ExtDsList_Create() { return DsList_Create(); }

void ExtDsList_AddInt64(int32_t list, int64_t value) {
    DsMutexLock lock;
    CDS_List* target = ListOrRaise(list);
    if (target == nullptr) return;
    RValue v;
    RValue_FromInt64(v, value);
    target->Add(v);
}

void ExtDsList_AddMap(int32_t list, int32_t map) {
    DsMutexLock lock;
    CDS_List* target = ListOrRaise(list);
    if (target == nullptr) return;
    RValue v;
    RValue_FromReal(v, map);
    v.kind |= DS_MARK_MAP;
    target->Add(v);
}

void ExtDsList_Clear(int32_t list) {
    DsMutexLock lock;
    if (CDS_List* target = ListOrRaise(list)) target->Clear();
}

void ExtDsMap_AddList(int32_t map, const char* key, int32_t list) {
    DsMutexLock lock;
    CDS_Map* target = DsMap_Find(map);
    if (target == nullptr) {
        Ds_RaiseMissing();
        return;
    }
    if (DsList_Find(list) == nullptr) {
        Error_Raise("Invalid list index for value");
        return;
    }
    if (key == nullptr) return;
    RValue k;
    RValue_FromText(k, key);
    RValue v;
    RValue_FromReal(v, list);
    v.kind |= DS_MARK_LIST;
    target->Add(k, v);
    RValue_Release(k);
}

void ExtDsMap_Clear(int32_t map) {
    DsMutexLock lock;
    CDS_Map* target = DsMap_Find(map);
    if (target == nullptr) {
        Ds_RaiseMissing();
        return;
    }
    target->Clear();
}

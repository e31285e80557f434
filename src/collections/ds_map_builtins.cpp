// Script built-ins of maps. Every one but the secure files runs under "DsMutex", which request
// threads take to build their event maps; the lock is released however a built-in ends.
#include <cstdint>

#include "collections/ds_list.h"
#include "collections/ds_map.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"

namespace {

// Both texts are passed as the argument of a "%s" format where they are raised, never as the
// format itself.
constexpr const char* kInvalidList = "Invalid list index for value";
constexpr const char* kInvalidMap = "Invalid map index for value";

// The map named by argument 0, or the missing-container error and null.
CDS_Map* MapArg(RValue* args) {
    // The lookup takes no lock of its own, so each caller holds DsMutex before calling and keeps
    // it while using the pointer; otherwise another thread could destroy the map in between. On
    // null the error has already been raised, and callers just return with their result untouched.
    CDS_Map* map = DsMap_Find(Arg_GetInt32Inline(args, 0));
    if (map == nullptr) Ds_RaiseMissing();
    return map;
}

// Keys of kinds that cannot be hashed raise the real conversion's error; the caller stops.
bool KeyRefused(const RValue& key) {
    // The hash itself is thrown away; only the flag matters. Add returns false both for a present
    // key and for one that cannot be hashed, so this check comes first to keep the two apart: a
    // present key gives the script 0, a refused one gives the error and no result.
    bool ok = true;
    DsValue_Hash(key, &ok);
    return !ok;
}

// Gives a value of bool kind, unlike the 1.0 or 0.0 reals that the add, replace, exists and empty
// built-ins return.
void ReturnBool(RValue& result, bool value) { RValue_FromBool(result, value ? 1 : 0); }

// Takes no DsMutexLock here because DsMap_Create does its work under the lock itself.
void F_DsMapCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    int32_t buckets = argc >= 1 ? Arg_GetInt32(args, 0) : DS_MAP_DEFAULT_BUCKETS;
    RValue_AssignReal(result, DsMap_Create(buckets));
}

void F_DsMapDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // One hold of the lock covers the range check and the destroy, so the slot cannot change
    // between them.
    DsMutexLock lock;
    int32_t id = Arg_GetInt32(args, 0);
    // An emptied slot below the slot count is accepted silently.
    if (!DsMap_Pool().InRange(id)) {
        Ds_RaiseMissing();
        return;
    }
    DsMap_DestroyAt(id);
}

void F_DsMapClear(RValue&, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    if (CDS_Map* map = MapArg(args)) map->Clear();
}

void F_DsMapCopy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    CDS_Map* map = MapArg(args);
    if (map == nullptr) return;
    // The destination is looked up first, so two bad ids raise one error. Nested containers are
    // stored as marked ids and the marks are copied too, so afterwards both maps name the same
    // nested lists and maps, not duplicates of them.
    CDS_Map* source = DsMap_Find(Arg_GetInt32(args, 1));
    if (source == nullptr) {
        Ds_RaiseMissing();
        return;
    }
    map->CopyFrom(*source);
}

void F_DsMapSize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    if (CDS_Map* map = MapArg(args)) RValue_AssignReal(result, map->Size());
}

void F_DsMapEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    if (CDS_Map* map = MapArg(args)) RValue_AssignReal(result, map->IsEmpty() ? 1.0 : 0.0);
}

void F_DsMapAdd(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    CDS_Map* map = MapArg(args);
    if (map == nullptr || KeyRefused(args[1])) return;
    // A present key keeps its old value and the script gets 0.
    RValue_AssignReal(result, map->Add(args[1], args[2]) ? 1.0 : 0.0);
}

void F_DsMapSet(RValue&, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    // No KeyRefused here: Set refuses illegal key kinds itself, with its own message.
    if (CDS_Map* map = MapArg(args)) map->Set(args[1], args[2]);
}

void F_DsMapSetPre(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    CDS_Map* map = MapArg(args);
    if (map == nullptr) return;
    // Returns the new value, where ds_map_set_post returns the one it displaced. With 5 stored
    // under the key and 7 being set, this gives 7 and the other gives 5.
    RValue_Assign(result, args[2]);
    map->Set(args[1], args[2]);
}

void F_DsMapSetPost(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    // Set writes the old value straight into the result, or the new one when the key was absent.
    // Setting 5 on a fresh key returns 5; setting 7 after that returns 5 again, and the map then
    // holds 7.
    if (CDS_Map* map = MapArg(args)) map->Set(args[1], args[2], &result);
}

// The value of a nested container argument: ds_map_add_list and ds_map_add_map take only a plain
// real naming an existing container; it is stored with the mark.
bool NestedRealArg(const RValue& arg, bool wantMap, RValue* marked) {
    bool exists = false;
    // The whole kind word is compared, so an int32 id, or a real that already carries a container
    // mark, is turned away with the same error as an id that names nothing.
    if (arg.kind == VALUE_REAL) {
        int32_t id = 0;
        if (Ds_MarkedId(arg, &id))
            exists = wantMap ? DsMap_Find(id) != nullptr : DsList_Pool().Get(id) != nullptr;
    }
    if (!exists) {
        Error_Raise("%s", wantMap ? kInvalidMap : kInvalidList);
        return false;
    }
    *marked = arg;
    // The mark goes on the copy, leaving the script's argument plain. OR is enough here because
    // the kind is known to be exactly VALUE_REAL, with no earlier mark to clear.
    marked->kind |= wantMap ? DS_MARK_MAP : DS_MARK_LIST;
    return true;
}

template <bool Map>
void F_DsMapAddNested(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    CDS_Map* map = MapArg(args);
    if (map == nullptr) return;
    RValue marked;
    // The container is checked before the key, so when both are bad only the container's error is
    // raised. Either failure returns before the map is changed.
    if (!NestedRealArg(args[2], Map, &marked) || KeyRefused(args[1])) return;
    RValue_AssignReal(result, map->Add(args[1], marked) ? 1.0 : 0.0);
}

void F_DsMapReplace(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    CDS_Map* map = MapArg(args);
    if (map == nullptr || KeyRefused(args[1])) return;
    // 0 does not mean failure here: the key was absent and the pair has been added.
    RValue_AssignReal(result, map->Replace(args[1], args[2]) ? 1.0 : 0.0);
}

// ds_map_replace_list and ds_map_replace_map: any argument that converts to the id of an existing
// container is stored as it stands, with bits 28 to 31 of its kind word replaced by the mark.
template <bool Map>
void F_DsMapReplaceNested(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    int32_t selfId = Arg_GetInt32(args, 0);
    CDS_Map* map = MapArg(args);
    if (map == nullptr) return;
    int32_t nested = RValue_GetInt32(args[2]);
    // Only maps need this test, because lists and maps have separate pools: list 3 may be stored
    // in map 3, but map 3 may not.
    if (Map && nested == selfId) {
        Error_Raise("Unable to use same map for replace");
        return;
    }
    bool exists = Map ? DsMap_Find(nested) != nullptr : DsList_Pool().Get(nested) != nullptr;
    if (!exists) {
        Error_Raise("%s", Map ? kInvalidMap : kInvalidList);
        return;
    }
    if (KeyRefused(args[1])) return;
    RValue marked = args[2];
    // The argument may already carry a mark, for instance when it came from
    // ds_map_values_to_array. Clearing the top four bits first lets a new mark replace the old
    // one; a plain OR could leave both set.
    marked.kind = (marked.kind & 0x0FFFFFFFu) | (Map ? DS_MARK_MAP : DS_MARK_LIST);
    RValue_AssignReal(result, map->Replace(args[1], marked) ? 1.0 : 0.0);
}

void F_DsMapDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    // Delete runs no destroy pass, so a list or map nested under the key lives on under its own
    // id.
    if (CDS_Map* map = MapArg(args)) map->Delete(args[1]);
}

void F_DsMapExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    if (CDS_Map* map = MapArg(args)) RValue_AssignReal(result, map->Exists(args[1]) ? 1.0 : 0.0);
}

// Keys or values in iteration order into the given array (from its current length) or a new one;
// values keep their marks. An empty map without an array gives undefined.
template <bool Values>
void F_DsMapToArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    DsMutexLock lock;
    if (argc < 1) {
        Ds_RaiseMissing();
        return;
    }
    CDS_Map* map = MapArg(args);
    if (map == nullptr) return;
    int32_t index = 0;
    if (argc >= 2) {
        if (RValue_Kind(args[1]) != VALUE_ARRAY) {
            Error_Raise("expected array got %s\n", RValue_KindName(args[1]));
            return;
        }
        RValue_Assign(result, args[1]);
        // Appending starts after the existing elements: an array of 2 and a map of 3 pairs fills
        // indexes 2, 3 and 4.
        index = result.array != nullptr ? result.array->Length() : 0;
    }
    // Entry pointers hold only until a key is added or deleted. The loop does neither, and the
    // lock keeps other threads out.
    for (MapEntry* e = map->FirstEntry(); e != nullptr; e = map->NextOf(e), ++index) {
        RValue* slot = RValue_ArrayForWrite(result, index);
        if (slot == nullptr) return;
        // The owner is read after RValue_ArrayForWrite, since without a given array the first
        // write is what creates result.array.
        DsOwnerScope owner(result.array);
        RValue_Assign(*slot, Values ? e->value : e->key);
    }
}

void F_DsMapFindValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    CDS_Map* map = MapArg(args);
    if (map == nullptr) return;
    // The mark is stripped, so a nested list comes back as its plain id. An absent key leaves the
    // result untouched.
    if (MapEntry* e = map->Find(args[1])) Ds_ReturnUnmarked(result, e->value);
}

template <uint32_t Mark>
void F_DsMapIsMarked(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    CDS_Map* map = MapArg(args);
    if (map == nullptr) return;
    // An absent key leaves the result untouched instead of giving false.
    if (MapEntry* e = map->Find(args[1])) ReturnBool(result, (e->value.kind & Mark) != 0);
}

void ReturnKey(RValue& result, const MapEntry* entry) {
    // A null entry, as at either end of the walk, leaves the result untouched.
    if (entry != nullptr) Ds_ReturnUnmarked(result, entry->key);
}

void F_DsMapFindPrevious(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    if (CDS_Map* map = MapArg(args)) ReturnKey(result, map->PreviousEntry(args[1]));
}
void F_DsMapFindNext(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    // Between calls the script holds a key, not an entry pointer, so adding or deleting other keys
    // between steps cannot leave it with a stale pointer. Each step has to search for the key
    // again.
    if (CDS_Map* map = MapArg(args)) ReturnKey(result, map->NextEntry(args[1]));
}
void F_DsMapFindFirst(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    // First in bucket order, not in order of adding. With 256 buckets the mask is 255, so a key
    // hashing to 0x100 lies in bucket 0 and comes before one hashing to 0x1FF in bucket 255, even
    // if it was added later.
    if (CDS_Map* map = MapArg(args)) ReturnKey(result, map->FirstEntry());
}
void F_DsMapFindLast(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    if (CDS_Map* map = MapArg(args)) ReturnKey(result, map->LastEntry());
}

void F_DsMapWrite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexLock lock;
    // The temporary string lives until the end of the full expression, so its text is valid for
    // the whole assignment.
    if (CDS_Map* map = MapArg(args)) RValue_AssignText(result, map->WriteToText().c_str());
}

void F_DsMapRead(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    DsMutexLock lock;
    CDS_Map* map = MapArg(args);
    if (map == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    if (argc >= 3) Arg_GetInt32(args, 2);  // accepted and ignored
    // The returned flag is dropped: an unreadable text raises nothing here, and the script finds
    // the map empty, its former contents gone.
    map->ReadFromText(text);
}

}  // namespace

// Most handlers index args without testing argc, so the count given here must cover every argument
// they read. Arguments beyond it, such as the bucket count of ds_map_create and the third argument
// of ds_map_read, are read only after an argc test.
void DsMap_RegisterFunctions() {
    Builtin_Register("ds_map_create", F_DsMapCreate, 0, 0);
    Builtin_Register("ds_map_destroy", F_DsMapDestroy, 1, 0);
    Builtin_Register("ds_map_clear", F_DsMapClear, 1, 0);
    Builtin_Register("ds_map_copy", F_DsMapCopy, 2, 0);
    Builtin_Register("ds_map_size", F_DsMapSize, 1, 0);
    Builtin_Register("ds_map_empty", F_DsMapEmpty, 1, 0);
    Builtin_Register("ds_map_add", F_DsMapAdd, 3, 0);
    Builtin_Register("ds_map_set", F_DsMapSet, 3, 0);
    Builtin_Register("ds_map_set_pre", F_DsMapSetPre, 3, 0);
    Builtin_Register("ds_map_set_post", F_DsMapSetPost, 3, 0);
    Builtin_Register("ds_map_add_list", F_DsMapAddNested<false>, 3, 0);
    Builtin_Register("ds_map_add_map", F_DsMapAddNested<true>, 3, 0);
    Builtin_Register("ds_map_replace", F_DsMapReplace, 3, 0);
    Builtin_Register("ds_map_replace_list", F_DsMapReplaceNested<false>, 3, 0);
    Builtin_Register("ds_map_replace_map", F_DsMapReplaceNested<true>, 3, 0);
    Builtin_Register("ds_map_delete", F_DsMapDelete, 2, 0);
    Builtin_Register("ds_map_exists", F_DsMapExists, 2, 0);
    // Registered with -1 in place of a count; the handler tests argc itself, for the map as well
    // as for the optional array.
    Builtin_Register("ds_map_keys_to_array", F_DsMapToArray<false>, -1, 0);
    Builtin_Register("ds_map_values_to_array", F_DsMapToArray<true>, -1, 0);
    Builtin_Register("ds_map_find_value", F_DsMapFindValue, 2, 0);
    Builtin_Register("ds_map_is_map", F_DsMapIsMarked<DS_MARK_MAP>, 2, 0);
    Builtin_Register("ds_map_is_list", F_DsMapIsMarked<DS_MARK_LIST>, 2, 0);
    Builtin_Register("ds_map_find_previous", F_DsMapFindPrevious, 2, 0);
    Builtin_Register("ds_map_find_next", F_DsMapFindNext, 2, 0);
    Builtin_Register("ds_map_find_first", F_DsMapFindFirst, 1, 0);
    Builtin_Register("ds_map_find_last", F_DsMapFindLast, 1, 0);
    Builtin_Register("ds_map_write", F_DsMapWrite, 1, 0);
    Builtin_Register("ds_map_read", F_DsMapRead, 2, 0);
    // The secure files need JSON and the save area: files binds these (DsSecure_BindFunctions).
    Builtin_Register("ds_map_secure_save", Builtin_NotBuilt, 2, 0);
    Builtin_Register("ds_map_secure_load", Builtin_NotBuilt, 1, 0);
    Builtin_Register("ds_map_secure_load_buffer", Builtin_NotBuilt, 1, 0);
    Builtin_Register("ds_map_secure_save_buffer", Builtin_NotBuilt, 2, 0);
}

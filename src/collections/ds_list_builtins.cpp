// Script built-ins of lists. Only create and clear take "DsMutex" (the clear inside destroy takes
// it too); the others run on the main thread without it.
#include <cstdint>

#include "collections/ds_list.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"

namespace {

// Used by ds_list_set_post and ds_list_set_pre, which raise script errors. ds_list_set prints its
// own console text, which also names the list id.
constexpr const char* kNegativeIndex = "DS_LIST index is negative (%d)\n";
constexpr const char* kIndexTooLarge = "DS_LIST index is too large (%d)\n";

// The list named by argument 0, or the missing-container error and null.
CDS_List* ListArg(RValue* args) {
    CDS_List* list = DsList_Find(Arg_GetInt32(args, 0));
    // A null return means the error has already been raised, so callers simply return and leave
    // their result as they received it.
    if (list == nullptr) Ds_RaiseMissing();
    return list;
}

void F_DsListCreate(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_AssignReal(result, DsList_Create()); }

void F_DsListDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = Arg_GetInt32(args, 0);
    // An emptied slot below the slot count is accepted silently.
    if (!DsList_Pool().InRange(id)) {
        Ds_RaiseMissing();
        return;
    }
    DsList_DestroyAt(id);
}

void F_DsListClear(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Taken before the lookup, so that no other holder of the lock can destroy the list between
    // finding it and clearing it. Clear then takes the lock again.
    DsMutexLock lock;
    if (CDS_List* list = ListArg(args)) list->Clear();
}

void F_DsListCopy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* list = ListArg(args);
    if (list == nullptr) return;
    CDS_List* source = DsList_Find(Arg_GetInt32(args, 1));
    // Argument 0 is the destination and argument 1 the source. A missing source must stop here,
    // because CopyFrom treats null as a request to clear the destination.
    if (source == nullptr) {
        Ds_RaiseMissing();
        return;
    }
    list->CopyFrom(source);
}

void F_DsListSize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* list = ListArg(args)) RValue_AssignReal(result, Stub_ReturnCount(*list));
}

void F_DsListEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* list = ListArg(args)) RValue_AssignReal(result, Stub_CountIsZero(*list) ? 1.0 : 0.0);
}

void F_DsListAdd(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // The built-in is registered with -1 instead of a fixed argument count, so the handler checks
    // for itself that there is at least one value after the id.
    if (argc < 2) {
        Ds_RaiseMissing();
        return;
    }
    CDS_List* list = ListArg(args);
    if (list == nullptr) return;
    // Values are appended in argument order: adding two to a list of three puts them at positions
    // 3 and 4.
    for (int i = 1; i < argc; ++i) list->Add(args[i]);
}

void F_DsListInsert(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* list = ListArg(args);
    if (list == nullptr) return;
    // A position equal to the size appends; one below 0 or beyond the size is ignored without a
    // message.
    list->Insert(Arg_GetInt32(args, 1), args[2]);
}

void F_DsListReplace(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* list = ListArg(args);
    if (list == nullptr) return;
    // Unlike ds_list_set, this never extends the list: position 3 of a three-value list is already
    // out of range and nothing happens.
    list->Replace(Arg_GetInt32(args, 1), args[2]);
}

void F_DsListDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* list = ListArg(args);
    if (list == nullptr) return;
    list->Delete(Arg_GetInt32(args, 1));
}

void F_DsListFindIndex(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The position is returned as a real, with -1 when no value matches.
    if (CDS_List* list = ListArg(args)) RValue_AssignReal(result, list->FindIndex(args[1]));
}

void F_DsListFindValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* list = ListArg(args);
    if (list == nullptr) return;
    // The nested-container marks stay on the list's slot and are not handed to the script with the
    // value. For a position out of range the result is not written.
    if (RValue* item = list->GetItem(Arg_GetInt32(args, 1))) Ds_ReturnUnmarked(result, *item);
}

template <uint32_t Mark>
void F_DsListIsMarked(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* list = ListArg(args);
    if (list == nullptr) return;
    // Tests only the mark bit in the kind, not what the value is, so a plain number answers false
    // until it has been marked. A position out of range leaves the result alone.
    if (RValue* item = list->GetItem(Arg_GetInt32(args, 1))) RValue_FromBool(result, (item->kind & Mark) != 0 ? 1 : 0);
}

template <uint32_t Mark>
void F_DsListMarkAs(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* list = ListArg(args);
    if (list == nullptr) return;
    RValue* item = list->GetItem(Arg_GetInt32(args, 1));
    if (item == nullptr) {
        RValue_AssignReal(result, -1.0);
        return;
    }
    // Setting the bit makes the list the owner: Clear sends marked slots through the destroy pass.
    // Nothing here checks that the value names an existing container.
    item->kind |= Mark;
    Ds_ReturnUnmarked(result, *item);
}

void F_DsListSort(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* list = ListArg(args);
    if (list == nullptr) return;
    list->Sort(Arg_GetBool(args, 1));
}

void F_DsListShuffle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* list = ListArg(args)) list->Shuffle();
}

void F_DsListWrite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* list = ListArg(args)) RValue_AssignText(result, list->WriteToText().c_str());
}

void F_DsListRead(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_List* list = ListArg(args);
    if (list == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    // The legacy flag is optional: it is off unless a third argument is present and greater than
    // 0.
    bool legacy = argc >= 3 && Arg_GetInt32(args, 2) > 0;
    if (text == nullptr) return;
    // The return value is dropped, so an unrecognised text leaves the list as it was and raises
    // nothing here.
    list->ReadFromText(text, legacy);
}

void F_DsListSet(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The id is read separately because the messages below print it.
    int32_t id = Arg_GetInt32(args, 0);
    CDS_List* list = ListArg(args);
    if (list == nullptr) return;
    int32_t position = Arg_GetInt32(args, 1);
    // SetAt returns false for negative and for too large positions alike. Testing the sign first
    // gives each case its own message.
    if (position < 0) {
        OutputConsole().Output("LIST %d index is negative (%d)\n", id, position);
        return;
    }
    // A position past the end is valid and extends the list: setting position 5 of a three-value
    // list makes the size 6, with slots 3 and 4 keeping their spare content.
    if (!list->SetAt(position, args[2])) OutputConsole().Output("LIST %d index is too large (%d)\n", id, position);
}

// ds_list_set_post (the result is the slot's old content) and ds_list_set_pre (the new value).
template <bool Post>
void F_DsListSetAndReturn(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* list = ListArg(args);
    if (list == nullptr) return;
    int32_t position = Arg_GetInt32(args, 1);
    if (position < 0) {
        Error_Raise(kNegativeIndex, position);
        return;
    }
    // For the post form, SetAt copies the old content into the result before storing over it. If
    // the position lay past the end, that content is the spare slot's 0 or undefined.
    if (!list->SetAt(position, args[2], Post ? &result : nullptr)) {
        Error_Raise(kIndexTooLarge, position);
        return;
    }
    if (!Post) RValue_Assign(result, args[2]);
}

}  // namespace

// The third value is the argument count. Handlers other than add and read ignore argc and index
// args directly, so this count must cover the highest index they use.
void DsList_RegisterFunctions() {
    Builtin_Register("ds_list_create", F_DsListCreate, 0, 0);
    Builtin_Register("ds_list_destroy", F_DsListDestroy, 1, 0);
    Builtin_Register("ds_list_clear", F_DsListClear, 1, 0);
    Builtin_Register("ds_list_copy", F_DsListCopy, 2, 0);
    Builtin_Register("ds_list_size", F_DsListSize, 1, 0);
    Builtin_Register("ds_list_empty", F_DsListEmpty, 1, 0);
    Builtin_Register("ds_list_add", F_DsListAdd, -1, 0);
    Builtin_Register("ds_list_insert", F_DsListInsert, 3, 0);
    Builtin_Register("ds_list_replace", F_DsListReplace, 3, 0);
    Builtin_Register("ds_list_delete", F_DsListDelete, 2, 0);
    Builtin_Register("ds_list_find_index", F_DsListFindIndex, 2, 0);
    Builtin_Register("ds_list_find_value", F_DsListFindValue, 2, 0);
    // Maps and lists have separate id pools, so one number can name both a map and a list. Each
    // mark must stay paired with the matching script name, or the destroy pass would act on the
    // wrong kind.
    Builtin_Register("ds_list_is_map", F_DsListIsMarked<DS_MARK_MAP>, 2, 0);
    Builtin_Register("ds_list_is_list", F_DsListIsMarked<DS_MARK_LIST>, 2, 0);
    Builtin_Register("ds_list_mark_as_list", F_DsListMarkAs<DS_MARK_LIST>, 2, 0);
    Builtin_Register("ds_list_mark_as_map", F_DsListMarkAs<DS_MARK_MAP>, 2, 0);
    Builtin_Register("ds_list_sort", F_DsListSort, 2, 0);
    Builtin_Register("ds_list_shuffle", F_DsListShuffle, 1, 0);
    Builtin_Register("ds_list_write", F_DsListWrite, 1, 0);
    Builtin_Register("ds_list_read", F_DsListRead, 2, 0);
    Builtin_Register("ds_list_set", F_DsListSet, 3, 0);
    // The template flag picks the result: true returns the slot's old content, false the value
    // just stored.
    Builtin_Register("ds_list_set_post", F_DsListSetAndReturn<true>, 3, 0);
    Builtin_Register("ds_list_set_pre", F_DsListSetAndReturn<false>, 3, 0);
}

// The asset tag built-ins of the "Resource.." group (system/tag_manager.h holds the tags).
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "system/asset_lookup.h"
#include "system/resource_lists.h"
#include "system/tag_manager.h"

namespace {

// The old value is released before its fields are overwritten, since the reference it held would
// otherwise be lost. The result then holds the new array, which the callers fill in place through
// result.array.
void SetNewArray(RValue& result, RefDynamicArrayOfRValue* array) {
    RValue_Release(result);
    result.array = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
}

// The tags argument: a string, or the string elements of an array; none (after the notice) for an
// empty array or another kind. Argument positions in notices count from 1.
std::optional<std::vector<const char*>> TagArgs_Parse(RValue* args, int index, const char* name) {
    // The returned vector holds pointers to the arguments' text, not copies, so it may be used
    // only while those arguments stay alive and unchanged.
    const RValue& value = args[index];
    std::vector<const char*> texts;
    switch (RValue_Kind(value)) {
        case VALUE_STRING:
            texts.push_back(RValue_TextOrEmpty(value));
            return texts;
        case VALUE_ARRAY: {
            const RefDynamicArrayOfRValue* array = value.array;
            if (array == nullptr || array->elements == nullptr) {
                DebugConsole().Output("%s: array parameter %d invalid\n", name, index + 1);
                return std::nullopt;
            }
            for (int32_t i = 0; i < array->length; ++i) {
                // Elements of other kinds are skipped without a notice: ["a", 5, "b"] gives two
                // tags. An array such as [1, 2] gives an empty list, which is still a value, so
                // the caller goes on with no tags instead of stopping as it does for nullopt.
                if (RValue_Kind(array->elements[i]) == VALUE_STRING)
                    texts.push_back(RValue_TextOrEmpty(array->elements[i]));
            }
            return texts;
        }
        default:
            DebugConsole().Output("%s: parameter %d should be string or array of strings\n", name, index + 1);
            return std::nullopt;
    }
}

// Tags are kept per asset index and type together, so both travel as a pair. Both start at -1
// until ReadAsset fills them in.
struct AssetRef {
    int32_t index = -1;
    int32_t type = -1;
};

// The asset argument (0): a name found across every kind, or an index whose type comes from the
// type argument; false after the type error when an index comes without a type.
bool ReadAsset(int argc, RValue* args, int typeArgument, const char* typeError, AssetRef* out) {
    // A name brings its type from the lookup, so a type argument given along with it is ignored.
    // This path returns true whatever the lookup finds, leaving the tag manager to deal with an
    // unknown name.
    if (RValue_Kind(args[0]) == VALUE_STRING) {
        out->index = Asset_FindIndexByName(RValue_TextOrEmpty(args[0]), &out->type);
        return true;
    }
    out->index = Arg_GetInt32(args, 0);
    // typeArgument is a position counted from 0, so it is present only when argc is larger. With
    // position 2, a call of two arguments raises the type error and a call of three reads args[2].
    if (argc <= typeArgument) {
        Error_Raise("%s", typeError);
        return false;
    }
    out->type = Arg_GetInt32(args, typeArgument);
    return true;
}

// The four built-ins of (asset, tags, [type]) with a truth result.
struct TagOperation {
    const char* countError;
    const char* typeError;
    const char* noticeName;
    // A plain function pointer is enough here because the lambdas passed in capture nothing.
    bool (*run)(const AssetRef& asset, const std::vector<const char*>& tags);
};

// The shared path checks the count, then reads the asset, then the tags, and runs the operation
// only when all three succeed. The 0 set at the start is therefore the answer for every failure.
// For example, asset 5 with tag "x" and no type raises the type error before the tags are looked
// at.
void RunTagOperation(RValue& result, int argc, RValue* args, const TagOperation& op) {
    RValue_AssignReal(result, 0.0);
    if (argc != 2 && argc != 3) {
        Error_Raise("%s", op.countError);
        return;
    }
    AssetRef asset;
    if (!ReadAsset(argc, args, 2, op.typeError, &asset)) return;
    const std::optional<std::vector<const char*>> tags = TagArgs_Parse(args, 1, op.noticeName);
    if (!tags) return;
    RValue_AssignReal(result, op.run(asset, *tags) ? 1.0 : 0.0);
}

void F_AssetAddTags(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RunTagOperation(result, argc, args,
                    {"asset_add_tags() - wrong number of arguments", "asset_add_tags() - asset type argument is required",
                     "asset_add_tags", [](const AssetRef& a, const std::vector<const char*>& t) {
                         return TagManager_AddTags(a.index, a.type, t);
                     }});
}

void F_AssetRemoveTags(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RunTagOperation(result, argc, args,
                    {"asset_remove_tags() - wrong number of arguments",
                     "asset_remove_tags() - asset type argument is required", "asset_remove_tags",
                     [](const AssetRef& a, const std::vector<const char*>& t) {
                         return TagManager_RemoveTags(a.index, a.type, t);
                     }});
}

void F_AssetHasTags(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RunTagOperation(result, argc, args,
                    {"asset_has_tag() - wrong number of arguments", "asset_has_tag() - asset type argument is required",
                     "asset_has_tag", [](const AssetRef& a, const std::vector<const char*>& t) {
                         // The final true asks for all of the tags; F_AssetHasAnyTag makes the
                         // same call with false, where one match is enough.
                         return TagManager_HasTags(a.index, a.type, t, true);
                     }});
}

void F_AssetHasAnyTag(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RunTagOperation(result, argc, args,
                    {"asset_has_any_tag() - wrong number of arguments",
                     "asset_has_any_tag() - asset type argument is required", "asset_has_tag",
                     [](const AssetRef& a, const std::vector<const char*>& t) {
                         return TagManager_HasTags(a.index, a.type, t, false);
                     }});
}

void F_AssetClearTags(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, 0.0);
    if (argc != 1 && argc != 2) {
        Error_Raise("asset_clear_tags() - wrong number of arguments");
        return;
    }
    AssetRef asset;
    // There is no tags argument here, so the optional type sits at position 1 instead of 2.
    if (!ReadAsset(argc, args, 1, "asset_clear_tags() - asset type argument is required", &asset)) return;
    RValue_AssignReal(result, TagManager_ClearTags(asset.index, asset.type) ? 1.0 : 0.0);
}

void F_AssetGetTags(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The result becomes an empty array before anything is checked, so each early return below
    // still hands the script an array it can loop over.
    SetNewArray(result, Array_New());
    if (argc != 1 && argc != 2) {
        Error_Raise("asset_get_tags() - wrong number of arguments");
        return;
    }
    AssetRef asset;
    if (!ReadAsset(argc, args, 1, "asset_get_tags() - asset type argument is required", &asset)) return;
    const AssetTagList* list = TagManager_GetTags(asset.index, asset.type);
    // An asset without tags may have no list at all or an empty one; both leave the empty array.
    if (list == nullptr || list->count <= 0) return;
    RefDynamicArrayOfRValue* array = result.array;
    // The length is set before the loop so that each ElementAt call addresses an element that
    // already exists.
    array->SetLength(list->count);
    for (int32_t i = 0; i < list->count; ++i) RValue_FromText(*array->ElementAt(i), list->tags[i]);
}

void F_TagGetAssets(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetNewArray(result, Array_New());
    if (argc != 1) {
        Error_Raise("tag_get_assets() - wrong number of arguments");
        return;
    }
    const std::optional<std::vector<const char*>> tags = TagArgs_Parse(args, 0, "tag_get_assets");
    if (!tags) return;
    // The names come back as a vector of strings that lives to the end of the function, so the
    // c_str() pointers stay valid while the loop fills the array.
    const std::vector<std::string> names = TagManager_GetAssets(*tags);
    RefDynamicArrayOfRValue* array = result.array;
    array->SetLength(static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) RValue_FromText(*array->ElementAt(int32_t(i)), names[i].c_str());
}

// Works like F_TagGetAssets but yields indices of one asset type, taken from the required second
// argument, instead of names. An index alone doesn't tell its type, which is why the type has to
// be given.
void F_TagGetAssetIds(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetNewArray(result, Array_New());
    if (argc != 2) {
        Error_Raise("tag_get_asset_ids() - wrong number of arguments");
        return;
    }
    const std::optional<std::vector<const char*>> tags = TagArgs_Parse(args, 0, "tag_get_asset_ids");
    if (!tags) return;
    // The type is read only once the tags have parsed, so a bad tags argument ends the call with
    // its notice and the empty array.
    const std::vector<int32_t> ids = TagManager_GetAssetIds(*tags, Arg_GetInt32(args, 1));
    RefDynamicArrayOfRValue* array = result.array;
    array->SetLength(static_cast<int32_t>(ids.size()));
    // The integer ids are stored as reals, one element for each id and in the order the tag
    // manager returned them.
    for (size_t i = 0; i < ids.size(); ++i) RValue_FromReal(*array->ElementAt(int32_t(i)), ids[i]);
}

struct Entry {
    const char* name;
    BuiltinFn function;
    int32_t argumentCount;
};

// The counts leave out the optional type argument: asset_add_tags is listed with 2 although its
// function accepts 2 or 3, and asset_clear_tags with 1 although it accepts 1 or 2. The exact check
// is made inside each function.
const Entry kTagBuiltins[] = {
    {"asset_add_tags", F_AssetAddTags, 2},       {"asset_remove_tags", F_AssetRemoveTags, 2},
    {"asset_has_tags", F_AssetHasTags, 2},       {"asset_has_any_tag", F_AssetHasAnyTag, 2},
    {"asset_clear_tags", F_AssetClearTags, 1},   {"asset_get_tags", F_AssetGetTags, 1},
    {"tag_get_assets", F_TagGetAssets, 1},       {"tag_get_asset_ids", F_TagGetAssetIds, 2},
};

}  // namespace

// A new tag built-in needs only a row in the table, since the loop registers whatever is there.
void Tag_Register() {
    for (const Entry& e : kTagBuiltins) Builtin_Register(e.name, e.function, e.argumentCount, 0);
}

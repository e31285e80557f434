/*
 * Checks script arguments for the extension and DLL natives and passes them on to the package
 * table and the DLL layer. Each native first puts a default in result, then validates, so an early
 * return leaves that default as the answer. The package queries share one helper that checks the
 * argument count and turns the name into a package number; the DLL natives check their own counts.
 */
#include "system/extension_builtins.h"

#include "core/runtime/argument_coercion.h"
#include "extension/extension_main.h"
#include "core/runtime/script_error.h"
#include "extension/support_dllm.h"

#include <string>

namespace {

// Returns an owned copy, with null taken as empty text because std::string cannot be built from a
// null pointer.
std::string TextOf(RValue* args, int i) {
    const char* text = Arg_GetString(args, i);
    return text != nullptr ? text : "";
}

// Releases what the result held before marking it undefined, so this also works on a result that
// already has a value.
void SetUndefined(RValue& result) {
    RValue_Release(result);
    RValue_InitUndefined(result);
}

// The package an argument names, or -1; false (after the error) for a wrong argument count.
bool PackageArgument(int argc, int expected, const char* message, RValue* args, int32_t* package) {
    // Comes before the lookup because args[0] may not exist when the count is wrong; the package
    // then keeps the caller's -1.
    if (argc != expected) {
        Error_Raise("%s", message);
        return false;
    }
    *package = Extension_FindPackage(Arg_GetString(args, 0));
    return true;
}

}  // namespace

void F_ExtensionExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_Release(result);
    RValue_FromReal(result, 0.0);
    int32_t package = -1;
    if (!PackageArgument(argc, 1, "extension_exists() - requires one argument to be passed in", args, &package)) {
        return;
    }
    // The result is a plain number by now, so it can be overwritten without another release.
    if (package >= 0) RValue_FromReal(result, 1.0);
}

void F_ExtensionGetOptions(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetUndefined(result);
    int32_t package = -1;
    if (!PackageArgument(argc, 1, "extension_get_options() - requires one argument to be passed in", args,
                         &package)) {
        return;
    }
    // An unknown name is no error at this level: package is then -1 and is passed on as it stands,
    // with result already undefined.
    Extension_GetOptions(package, result);
}

void F_ExtensionGetOptionCount(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_Release(result);
    RValue_FromInt64(result, 0);
    int32_t package = -1;
    if (!PackageArgument(argc, 1, "extension_get_option_count() - requires one argument to be passed in", args,
                         &package)) {
        return;
    }
    const int32_t count = Extension_GetOptionCount(package);
    // A negative count means no such package, while a package without options answers 0.
    if (count < 0) {
        SetUndefined(result);
        return;
    }
    RValue_FromInt64(result, count);
}

void F_ExtensionGetOptionNames(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetUndefined(result);
    int32_t package = -1;
    if (!PackageArgument(argc, 1, "extension_get_option_names() - requires one argument to be passed in", args,
                         &package)) {
        return;
    }
    Extension_GetOptionNames(package, result);
}

void F_ExtensionGetOptionValue(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetUndefined(result);
    int32_t package = -1;
    if (!PackageArgument(argc, 2, "extension_get_option_value() - requires two arguments to be passed in", args,
                         &package)) {
        return;
    }
    Extension_GetOptionValue(package, Arg_GetString(args, 1), result);
}

void F_ExternalDefine(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_Release(result);
    RValue_FromReal(result, -1.0);
    if (argc < 5) {
        Error_Raise("Wrong number of arguments to external_define()");
        return;
    }
    const int32_t count = Arg_GetInt32(args, 4);
    // Five fixed arguments come first, so a count of 2 needs argc 7. The sum is done in 64 bits so
    // that a huge count cannot overflow, and since argc is at least 5 here, a match also rules out
    // a negative count.
    if (int64_t(argc) != int64_t(count) + 5) {
        Error_Raise("Wrong number of arguments to external_define()");
        return;
    }
    // Must stay ahead of the loop, which writes count entries into an array of DLL_MAX_ARGUMENTS.
    if (count > DLL_MAX_ARGUMENTS) {
        Error_Raise("DLL functions can have at most 16 arguments");
        return;
    }
    int32_t textFlags[DLL_MAX_ARGUMENTS] = {};
    for (int32_t i = 0; i < count; ++i) {
        const int32_t type = Arg_GetInt32(args, 5 + i);
        // With 5 or more arguments only type 0 passes; with up to 4, type 1 means text and any
        // other value is treated as not text.
        if (count > 4 && type != 0) {
            Error_Raise("DLL functions with more than 4 arguments cannot have string arguments");
            return;
        }
        textFlags[i] = type == 1 ? 1 : 0;
    }
    // Copies: a converted argument's text lasts only until the next conversion.
    const std::string library = TextOf(args, 0);
    const std::string entry = TextOf(args, 1);
    const bool resultIsText = Arg_GetInt32(args, 3) == 1;
    const int32_t id = DLL_Define(library.c_str(), entry.c_str(), count, textFlags, resultIsText);
    RValue_FromReal(result, static_cast<double>(id));
    // The -1 is already in result when the error is raised.
    if (id == -1) Error_Raise("Error defining an external function.");
}

void F_ExternalCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue_Release(result);
    RValue_FromReal(result, -1.0);
    if (argc < 1) return;
    const int32_t id = Arg_GetInt32(args, 0);
    // Catches the -1 that a failed external_define returns.
    if (id < 0) return;
    // The id is stripped off: external_call(id, 3, 4) passes on 2 arguments, starting at the 3.
    DLL_Call(self, other, id, argc - 1, args + 1, result);
}

void F_ExternalFree(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetUndefined(result);
    if (argc < 1) return;
    DLL_Free(Arg_GetString(args, 0));
}

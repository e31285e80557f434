// What the runtime and the interpreter call in the extension layer above them: finding an extension
// function by name and calling one by id. The extension layer installs the record when it loads a
// game's packages (Extension_LoadPackages). Unset, no extension function exists: names are not
// found, calls by index answer false and calls by id leave the result as it is.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

struct ExtensionHooks {
    // The id of the first package's function of that name (ids from 0), -1 when none.
    int32_t (*findFunction)(const char* name) = nullptr;
    // Calls a bound extension function: false when the id is not bound.
    bool (*callByIndex)(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args,
                        RValue& result) = nullptr;
    // Compiled code's call (the id with 500000 already taken off); anything unbound leaves the result.
    void (*callById)(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args,
                     RValue& result) = nullptr;
};

void Extension_SetHooks(const ExtensionHooks& hooks);

// The calls themselves, each answering as a game without extensions while its entry is unset.
int32_t ExtensionHooks_FindFunction(const char* name);
bool ExtensionHooks_CallByIndex(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args,
                                RValue& result);
void ExtensionHooks_CallById(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args,
                             RValue& result);

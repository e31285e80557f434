#include "system/asset_lookup.h"

int32_t Asset_FindIndexByName(const char*, int32_t* kind) {
    if (kind != nullptr) *kind = -1;
    return -1;
}

bool Asset_GetIndexResult(const char* name, RValue& result) {
    RValue_AssignReal(result, -1.0);
    int32_t kind = -1;
    const int32_t index = Asset_FindIndexByName(name, &kind);
    if (index < 0) return false;
    RValue_AssignReal(result, index);
    return true;
}

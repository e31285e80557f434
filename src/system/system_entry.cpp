#include "system/system_entry.h"

bool LANG_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
bool TAGS_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
void Resource_RegisterFunctions() {}
void Misc_RegisterFunctions(bool) {}
void TimeSource_RegisterFunctions() {}
void PlatformStubs_RegisterFunctions() {}

// Entry points of the assets, tags, time sources and system built-ins subsystem that the runner
// calls. Not built yet; placed where its code will go and empty until it arrives.
#pragma once

#include <cstdint>

// LANG and TAGS chunk loaders.
bool LANG_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
bool TAGS_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
// Built-in groups "Resource..", "Misc.." (leaving out external_define, external_call and
// external_free when the Steam flag is set), "Time..", and the platform stubs of "Tamber..".
void Resource_RegisterFunctions();
void Misc_RegisterFunctions(bool steam);
void TimeSource_RegisterFunctions();
void PlatformStubs_RegisterFunctions();

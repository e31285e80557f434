// Language data (the Language_Manager): the localised texts of the LANG chunk, a list of entry names and per language a
// name, a region and one text per entry. Nothing in the engine reads the tables yet; the loader
// keeps them for the whole game. Every text points into the game data image (null for a reference
// of 0); the tables are forgotten when the game ends (LANG_FreeAll), since the image goes with it.
#pragma once

#include <cstddef>
#include <cstdint>

struct LanguageRecord {
    const char* name = nullptr;
    const char* region = nullptr;
    const char** texts = nullptr;  // one per entry
};

// The LANG chunk (payload of size bytes inside the image of imageSize bytes). A chunk whose counts,
// offsets or texts do not fit keeps nothing, prints an error naming the chunk and the offset and
// fails the load.
bool LANG_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize);

int32_t Language_Count();
int32_t Language_EntryCount();
// 0 after a load that kept tables, -1 otherwise.
int32_t Language_Current();
// Null outside the tables.
const char* Language_EntryName(int32_t entry);
const LanguageRecord* Language_Get(int32_t language);
void LANG_FreeAll();

// The high-score table: the ten best scores with a name each, kept in "hiscore.dat" in the save area.
// Read when the built-ins are registered, written at shutdown when a score was added.
//
// File layout (integers 32-bit little-endian): the magic "HISC", the file's total length, then the
// ten places from the best, each a name length L, the L name bytes, padding bytes 0xF0 up to a
// multiple of four, and the signed score. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kHighScorePlaces = 10;
constexpr const char* kHighScoreFileName = "hiscore.dat";
constexpr const char* kHighScoreDefaultName = "<nobody>";
// Names longer than this end the reading of a file: that place and the later ones keep their values.
constexpr uint32_t kHighScoreMaxNameLength = 256;

// Every place gets the default name and the score 0; the changed flag is left as it is.
void HighScore_Clear();
// The score goes to the first place holding a lower score (an equal score stays ahead); the places
// below move down one and the last is dropped. Nothing changes when no place holds a lower score.
void HighScore_Add(const char* name, int32_t score);
// A place's name and score (places 1 to 10); an empty name and 0 for any other place.
const char* HighScore_GetName(int32_t place);
int32_t HighScore_GetValue(int32_t place);
bool HighScore_Changed();

// Reads "hiscore.dat" from the save area (a missing or foreign file leaves the table as it is) and
// clears the changed flag.
void HighScore_Load();
// Writes "hiscore.dat" into the save area when the table changed (a temporary file renamed into
// place, so an old file is never left half-written; a failure is logged), and clears the flag.
void HighScore_Save();

// The file's bytes for the current table.
std::vector<uint8_t> HighScore_Serialize();
// Reads the places from the bytes of a file: only data that starts with the magic and whose length
// field is not above the size is used; reading stops at a name that is too long or at a place that
// would run past the end, the places from there on keeping their values. True when the data was
// used.
bool HighScore_ReadFrom(const uint8_t* data, size_t size);

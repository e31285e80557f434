// Loading a comma-separated text file into a new ds_grid (the load_csv built-in's work).
#pragma once

#include <cstdint>

// Reads the file from the save area when it is there, else from the game directory through the
// file sandbox, and lays its fields into a new grid of string cells. The grid's id, or -1 for a
// missing or empty file.
int32_t Csv_LoadToGrid(const char* fileName);

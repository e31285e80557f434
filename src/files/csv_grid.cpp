/*
 * Parses a comma-separated file into a CsvTable and copies its fields, row by row, into a newly
 * created ds_grid.
 */
#include "files/csv_grid.h"

#include "collections/ds_grid.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_string.h"
#include "core/runtime/text_utils.h"
#include "files/load_save.h"

int32_t Csv_LoadToGrid(const char* fileName) {
    if (fileName == nullptr) return -1;
    size_t size = 0;
    uint8_t* bytes = nullptr;
    if (LoadSave_SaveFileExists(fileName)) bytes = LoadSave_ReadSaveFile(fileName, &size);
    else if (File_Exists(fileName)) bytes = LoadSave_ReadBundleFile(fileName, &size);
    if (bytes == nullptr) return -1;

    CsvTable table;
    // The size test guards the look at bytes[0]; a file that begins with a 0 byte is refused as
    // well.
    bool parsed = size > 0 && bytes[0] != 0 && Csv_ParseText(reinterpret_cast<const char*>(bytes), size, &table);
    // The table keeps its fields as strings of its own, so the file's bytes can go before the grid
    // is filled.
    MemoryManager_Deallocate(bytes);
    if (!parsed) return -1;

    int32_t id = DsGrid_Create(table.width, table.height);
    CDS_Grid* grid = DsGrid_Find(id);
    for (int y = 0; y < table.height && y < static_cast<int>(table.rows.size()); ++y) {
        const std::vector<std::string>& row = table.rows[static_cast<size_t>(y)];
        // Rows may differ in length: with a width of 3, a row of one field sets only x = 0 and
        // leaves the other cells as DsGrid_Create made them.
        for (int x = 0; x < table.width && x < static_cast<int>(row.size()); ++x) {
            if (!grid->Inside(x, y)) continue;
            RValue_AssignText(grid->Cell(x, y), row[static_cast<size_t>(x)].c_str());
        }
    }
    return id;
}

// Entry points of the files and buffers subsystem that the runner's start-up, registration and
// shutdown call. Built: the temporary directory, the buffers and their "Buffers.." group, the "File.."
// list and its open files (files/file_handles.h), the high-score table (files/high_score.h). The
// vertex-buffer group is not built yet: its routines do nothing until it arrives.
#pragma once

// What the rest of the engine (the native-extension interface among it) uses of the async request
// list and the buffer table comes with this header.
#include "core/runtime/builtin_registry.h"
#include "files/async_request.h"
#include "files/buffer_table.h"

// Start-up: the temporary directory (files/load_save.h: File_GetTempDirectory), the high-score
// table cleared.
void TempDirectory_Init();
void HighScore_Clear();
// Shutdown: the high-score file (written when changed), the file built-ins' open files (the current
// INI file and open text files are dropped unwritten, binary files open for writing written back),
// buffers (every table buffer and the pending async groups). The release-mode switch is kept for
// the vertex built-ins.
void HighScore_Free();
void FileHandles_CloseAll();
void Buffer_FreeAll();
void Buffer_SetReleaseMode(bool release);

// Built-in groups: "HighScore.." (reads the high-score file), "File..", "Buffers.." (the second
// list, the vertex buffer built-ins, is gfx/vertex_buffers.h's). The platform group of "Tamber.." is
// the system folder's (system/system_entry.h).
void HighScore_RegisterFunctions();
void File_RegisterFunctions();
void Buffer_RegisterFunctions();

// The HTTP built-ins of the "File.." list run requests of the networking layer, which stands above
// this one: the runner installs them here before registration, and the list binds each set entry in
// its own place. An entry left unset keeps the not-built native.
struct FileHttpNatives {
    BuiltinFn postString = nullptr;      // http_post_string
    BuiltinFn get = nullptr;             // http_get
    BuiltinFn getFile = nullptr;         // http_get_file
    BuiltinFn request = nullptr;         // http_request
    BuiltinFn getCrossOrigin = nullptr;  // http_get_request_crossorigin
    BuiltinFn setCrossOrigin = nullptr;  // http_set_request_crossorigin
};
void File_SetHttpNatives(const FileHttpNatives& natives);

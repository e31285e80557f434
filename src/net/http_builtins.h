// The script-facing HTTP built-ins (http_get, http_get_file, http_post_string, http_request and the
// two cross-origin ones): argument checks, the header text built from a ds_map, the choice of body
// and result target, and the three result builders that turn a finished request into its
// async_load map (HTTP event, other 62). They belong to the "File.." list, which reaches them
// through File_SetHttpNatives (files/files_entry.h).
#pragma once

#include <cstdint>
#include <string>

#include "files/files_entry.h"

// The six built-ins for the "File.." list.
FileHttpNatives Http_FileNatives();

// The header text of a ds_map: "key: value\r\n" per entry in the map's order. A key spelt
// "Content-Length" in any case sets the content length when it is negative or the value is smaller
// (a negative or non-numeric value is ignored); the line of the key spelt exactly "Content-Length"
// carries the content length as a number. A "Cookie" key in any case sets the cookie flag. Entries
// whose key or value holds CR or LF are dropped with a line on the debug console. An index that
// names no map gives an empty text.
std::string Http_BuildHeaders(int32_t map, int32_t* contentLength, bool* cookie);

// The result builders (request, user value, out map) → event subtype 62.
int32_t Http_OnTextResult(HTTP_REQ_CONTEXT* request, void* user, int32_t* outMap);
int32_t Http_OnFileResult(HTTP_REQ_CONTEXT* request, void* user, int32_t* outMap);
int32_t Http_OnBufferResult(HTTP_REQ_CONTEXT* request, void* user, int32_t* outMap);

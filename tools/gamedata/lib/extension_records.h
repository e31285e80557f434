// The extension packages of a game data file (the "EXTN" chunk) and their source form.
//
// Chunk layout, all words little-endian, every offset absolute in the file:
//   body:     package count, then one package record offset per package
//   package:  origin text, name text, label text, file list offset, option list offset
//   file:     file name text, finalisation name text, initialisation name text, kind,
//             function count n, n function record offsets
//   function: name text, id, call kind, result kind, external name text, argument count k,
//             k argument kinds (1 text, 2 number)
//   option:   name text, base64 value text, type (0 bool, 1 number, 2 text)
//   lists:    a count, then that many record offsets
// A text field of 0 is no text.
//
// Source form, <root>/extensions/NAME.json, one package named by its file:
//   { "origin": "", "label": "",
//     "files": [ { "name": "libleaderboard.so", "kind": 1, "init": "", "final": "",
//                  "functions": [ { "name": "steam_update", "external": "steam_update", "id": 5,
//                                   "arguments": ["text", "number"], "result": "number" } ] } ],
//     "options": [ { "name": "player_name", "type": "text", "value": "PLAYER" } ] }
//   Option types are "bool", "number" or "text"; the value is written as it will read back (a bool
//   as "True" or "False"). "external" defaults to the function's name; ids are unique from 0 to 65535.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game_data_builder.h"

namespace gamedata {

struct ExtensionFunctionRecord {
    std::string name;
    std::string externalName;
    int32_t id = 0;
    int32_t callKind = 11;
    int32_t resultKind = 2;          // 1 text, 2 number
    std::vector<int32_t> argKinds;   // 1 text, 2 number; every kind is written
};

struct ExtensionFileRecord {
    std::string fileName;
    int32_t kind = 1;
    std::string initName;   // empty: no text
    std::string finalName;  // empty: no text
    std::vector<ExtensionFunctionRecord> functions;
};

struct ExtensionOptionRecord {
    std::string name;
    std::string value;  // the plain text; written base64-encoded
    int32_t type = 2;
};

struct ExtensionPackageRecord {
    std::string name;
    std::string origin;
    std::string label;
    std::vector<ExtensionFileRecord> files;
    std::vector<ExtensionOptionRecord> options;
};

// Writes the EXTN chunk (the body and every record inside it).
void WriteExtensions(GameDataBuilder& builder, const std::vector<ExtensionPackageRecord>& packages);

// Parses one package file's text (name is the package's name, fileName names it in errors).
bool SourceTree_ParseExtension(std::string_view text, const std::string& fileName, const std::string& name,
                               std::vector<ExtensionPackageRecord>* packages, std::string* error);
// Reads <root>/extensions/*.json when present, in name order; ids must be unique over all of them.
bool SourceTree_ReadExtensions(const std::string& root, std::vector<ExtensionPackageRecord>* packages,
                               std::string* error);

}  // namespace gamedata

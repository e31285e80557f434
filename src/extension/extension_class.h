// Extension_Class: the records of an extension package as the game data file declares it: the package, its files
// (native libraries or script files), the functions each file exports to scripts, and its options.
//
// Texts the file leaves out (offset 0) read as empty texts. Lists keep data-file order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t EXTENSION_ARG_KINDS = 16;
constexpr int32_t EXTENSION_KIND_TEXT = 1;
constexpr int32_t EXTENSION_KIND_NUMBER = 2;

class CExtensionFunction {
public:
    // Reading an index outside 0..15 gives a number; writing one is ignored.
    int32_t GetArgKind(int32_t i) const { return i >= 0 && i < EXTENSION_ARG_KINDS ? argKinds[i] : EXTENSION_KIND_NUMBER; }
    void SetArgKind(int32_t i, int32_t kind) {
        if (i >= 0 && i < EXTENSION_ARG_KINDS) argKinds[i] = kind;
    }

    std::string name;          // the name scripts call it by
    std::string externalName;  // the entry point's name in the library
    int32_t callKind = 0;      // kept, not interpreted
    int32_t id = 0;            // scripts see 500000 + id
    int32_t argCount = -1;
    int32_t argKinds[EXTENSION_ARG_KINDS] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};  // 1 text, 2 number
    int32_t resultKind = EXTENSION_KIND_NUMBER;                                               // 1 text
};

class CExtensionFile {
public:
    std::string fileName;   // as written in the data file (a library: relative to the game)
    int32_t kind = 0;       // kept, not interpreted: the file name decides native or script
    std::string initName;   // empty: none
    std::string finalName;  // empty: none
    std::vector<CExtensionFunction> functions;
};

class CExtensionOption {
public:
    std::string name;
    std::string value;  // base64 (standard alphabet)
    int32_t type = 0;   // 0 bool, 1 number, 2 text
};

constexpr const char* EXTENSION_MAKER_ORIGIN = "TamberGames";

class CExtensionPackage {
public:
    // The first function of that exact name over the files in order, null when none.
    CExtensionFunction* FindFunction(const char* functionName);
    CExtensionOption* FindOption(const char* optionName);
    bool IsMakers() const { return origin == EXTENSION_MAKER_ORIGIN; }

    std::string name;
    std::string origin;  // the engine maker's own packages are never bound natively
    std::string label;   // kept, never interpreted
    std::vector<CExtensionFile> files;
    std::vector<CExtensionOption> options;
};

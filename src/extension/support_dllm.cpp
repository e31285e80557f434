/*
 * Loads native shared libraries from below the program directory, looks up their exported
 * functions and calls them with script values. Defining a function resolves the library name to a
 * path, opens or reuses the library, finds the entry and stores it in a process-wide list, whose
 * index is what callers keep. Calling goes from that index either straight to an entry with the
 * runner's own built-in signature, or through libffi with doubles and text pointers. Freeing
 * closes the library but leaves the records in place, so an index stays valid and a later
 * definition can revive it.
 */
#include "extension/support_dllm.h"

#include <ffi.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/base/console.h"
#include "extension/extension_interface.h"
#include "extension/extension_main.h"
#include "core/runtime/script_string.h"
#include "platform/os/native_library.h"

namespace {

// The position in this list is the DLL function index handed out by DLL_Define. Records are
// appended and never erased or moved to another position, and each is held by its own pointer, so
// both indices and record addresses survive growth of the vector.
std::vector<std::unique_ptr<DLL_RFunction>> g_functions;
// While this is null or returns an empty text, DLL_ResolveName refuses every name and so nothing
// can be loaded.
DllDirectoryFn g_programDirectory = nullptr;
bool g_callsStubbed = false;
// The last path diagnosed and what was found, reused while the same file keeps failing.
std::string g_lastDiagnosedPath;
std::string g_lastDiagnosis;

constexpr uint32_t kElfMagic = 0x464c457fu;  // 7F 'E' 'L' 'F' read little-endian
// The diagnosis compares a library's header with these two fixed values; they are not read from
// the running program.
constexpr uint32_t kGameMachine = 62;        // x86-64
constexpr uint8_t kGameClass = 2;            // 64-bit

// Tried in this order with the base name's stem, and the first that opens wins: for "foo.dll" that
// is libfoo.so, then foo_x64.so, then libfoo_x64.so and so on.
const char* const kVariantForms[] = {"lib%s.so",    "%s_x64.so",    "lib%s_x64.so",   "%s_arm.so",
                                     "lib%s_arm.so", "%s_arm64.so", "lib%s_arm64.so"};

// The result is cut to 1023 characters when the filled-in form is longer.
std::string Format(const char* form, const std::string& text) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, form, text.c_str());
    return buffer;
}

// The C++ name of `void name(RValue&, CInstance*, CInstance*, int, RValue*)`.
std::string BuiltinSignatureName(const char* entry) {
    // Itanium C++ mangling: the name's length, the name, then the parameter types, where S2_ and
    // S_ refer back to CInstance* and RValue. For "Init" the result is
    // _Z4InitR6RValueP9CInstanceS2_iPS_. Changing the built-in signature means changing this
    // suffix and the function type used in DLL_Call with it.
    return "_Z" + std::to_string(std::strlen(entry)) + entry + "R6RValueP9CInstanceS2_iPS_";
}

const char* ClassName(uint8_t elfClass) {
    return elfClass == 1 ? "32-bit" : elfClass == 2 ? "64-bit" : "unknown class";
}

// Decides only the wording of the mismatch message. A machine outside this set is reported as a
// "Possible" mismatch even if DLL_MachineName has a name for it, as with 40 (ARM).
bool KnownMachine(uint32_t machine) {
    return machine == 3 || machine == 50 || machine == 62 || machine == 183;
}

// The hint after a wrong signature: the first bytes of the other systems' executables.
const char* SignatureHint(const NativeFileProbe& probe) {
    const uint8_t* h = probe.head;
    if (probe.headBytes >= 2 && h[0] == 'M' && h[1] == 'Z') return " Looks like a Windows binary (PE).";
    // The Mach-O magic numbers: 32-bit and 64-bit in little-endian order, the same two in
    // big-endian order, and the universal binary's CA FE BA BE.
    if (probe.headBytes >= 4 && (((h[0] == 0xCE || h[0] == 0xCF) && h[1] == 0xFA && h[2] == 0xED && h[3] == 0xFE) ||
                                 (h[0] == 0xFE && h[1] == 0xED && h[2] == 0xFA && (h[3] == 0xCE || h[3] == 0xCF)) ||
                                 (h[0] == 0xCA && h[1] == 0xFE && h[2] == 0xBA && h[3] == 0xBE))) {
        return " Looks like a Mac binary (Mach-O).";
    }
    return "";
}

// The library's export takes four bare function pointers, so their order here is part of the
// binary interface. The table is zeroed first, which leaves null pointers where the filler sets
// nothing.
void CallRegisterCallbacks(void* entry) {
    QPRunnerInterface table{};
    Extension_FillInterface(&table);
    using RegisterFn = void (*)(void*, void*, void*, void*);
    reinterpret_cast<RegisterFn>(entry)(reinterpret_cast<void*>(table.asyncPostMap),
                                        reinterpret_cast<void*>(table.mapNewFrom),
                                        reinterpret_cast<void*>(table.mapPutReal),
                                        reinterpret_cast<void*>(table.mapPutText));
}

// Matches on the resolved path and the symbol together, so the same symbol name in two libraries
// gives two records. Freed records are found too, which lets DLL_Define revive them.
DLL_RFunction* FindDefined(const std::string& path, const char* symbol) {
    for (auto it = g_functions.rbegin(); it != g_functions.rend(); ++it) {
        if ((*it)->path == path && (*it)->symbolName == symbol) return it->get();
    }
    return nullptr;
}

int32_t IndexOf(const DLL_RFunction* record) {
    for (size_t i = 0; i < g_functions.size(); ++i) {
        if (g_functions[i].get() == record) return static_cast<int32_t>(i);
    }
    return -1;
}

// The plain call through libffi: texts as pointers, numbers as doubles, in order.
void CallNative(const DLL_RFunction& function, const double* numbers, void* const* pointers, RValue& result) {
    // Fixed arrays suffice because DLL_Define refuses more than DLL_MAX_ARGUMENTS parameters and
    // DLL_Call has already matched the argument count to the record's.
    ffi_type* types[DLL_MAX_ARGUMENTS];
    void* values[DLL_MAX_ARGUMENTS];
    const int32_t count = function.argCount;
    for (int32_t i = 0; i < count; ++i) {
        // More than 4 arguments are all numbers (DLL_Define refuses texts among them).
        const bool text = count <= 4 && function.argIsText[i] != 0;
        types[i] = text ? &ffi_type_pointer : &ffi_type_double;
        // libffi wants the address of each argument's storage, not the argument, so a text passes
        // the address of its slot in the pointer array.
        values[i] = text ? static_cast<void*>(const_cast<void**>(&pointers[i]))
                         : static_cast<void*>(const_cast<double*>(&numbers[i]));
    }
    ffi_cif cif;
    ffi_type* returned = function.resultIsText != 0 ? &ffi_type_pointer : &ffi_type_double;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(count), returned, types) != FFI_OK) {
        ErrorConsole().Output("DLL_Call :: cannot prepare the call of %s\n", function.symbolName.c_str());
        // The result keeps the 0.0 that DLL_Call put there.
        return;
    }
    if (function.resultIsText != 0) {
        void* text = nullptr;
        ffi_call(&cif, FFI_FN(function.entry), &text, values);
        RValue_Release(result);
        RValue_FromText(result, static_cast<const char*>(text));
    } else {
        double number = 0.0;
        ffi_call(&cif, FFI_FN(function.entry), &number, values);
        RValue_Release(result);
        RValue_FromReal(result, number);
    }
}

}  // namespace

// ---- settings ----

void DLL_SetProgramDirectorySource(DllDirectoryFn source) { g_programDirectory = source; }
void DLL_SetCallsStubbed(bool stubbed) { g_callsStubbed = stubbed; }

// Turns a library name into a path below the program directory. On failure the path is left empty
// and the reason is set; whether the file exists is not checked here.
bool DLL_ResolveName(const char* name, std::string* path, std::string* reason) {
    path->clear();
    if (name == nullptr || name[0] == '\0') {
        *reason = "no library name";
        return false;
    }
    std::string relative = name;
    // This must come before the checks below, which look only for '/': "\x.so" has to be seen as
    // absolute and "..\x.so" as a step upwards.
    for (char& c : relative) {
        if (c == '\\') c = '/';
    }
    const bool drive = relative.size() >= 2 && relative[1] == ':';
    if (relative[0] == '/' || drive) {
        *reason = "library names are relative to the program directory";
        return false;
    }
    size_t start = 0;
    // Compares whole components, so "a/../b.so" is refused while "a..b.so" passes. The last
    // component ends at the text's size, which moves start one past it and ends the loop.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (relative.compare(start, end - start, "..") == 0) {
            *reason = "library names may not leave the program directory (\"..\")";
            return false;
        }
        start = end + 1;
    }
    const std::string directory = g_programDirectory != nullptr ? g_programDirectory() : std::string();
    if (directory.empty()) {
        *reason = "no program directory is known";
        return false;
    }
    *path = directory;
    if (path->back() != '/') path->push_back('/');
    *path += relative;
    return true;
}

// ---- loading ----

const char* DLL_MachineName(uint32_t machine) {
    switch (machine) {
        case 2: return "SPARC";
        case 3: return "x86/I386";
        case 8: return "MIPS";
        case 20: return "POWERPC";
        case 21: return "POWERPC64";
        case 22: return "S390";
        case 40: return "ARM";
        case 42: return "SH";
        case 43: return "SPARCV9";
        case 50: return "IA64";
        case 62: return "x86-64/AMD64";
        case 183: return "ARM64";
        case 243: return "RISCV";
        case 258: return "LOONGARCH";
        default: return "Unknown";
    }
}

// Explains why a library would not open, from the file's first bytes. An empty text means nothing
// wrong was found, and DLL_LoadLibrary then adds nothing to its message. The order of the tests
// matters: each one relies on the earlier ones having passed, and the header bytes are read only
// after headBytes shows they are there.
std::string DLL_DiagnoseFile(const char* path) {
    const NativeFileProbe probe = NativeLibrary_ProbeFile(path);
    if (!probe.exists) return "File doesn't exist.";
    if (probe.directory) return "Path points to a directory, not a file.";
    if (!probe.opened) return "Couldn't open the file for inspection.";
    if (probe.size == 0) return "The file is empty.";
    // 64 bytes is the size of a 64-bit ELF header, so a file no longer than that holds nothing
    // besides it.
    if (probe.size <= 64) return "The file is too small to be a valid shared library.";
    if (probe.headBytes < 4) return "Couldn't check the ELF signature for the file.";
    const uint8_t* h = probe.head;
    const uint32_t magic = uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16 | uint32_t(h[3]) << 24;
    if (magic != kElfMagic) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "The file is not a valid shared library (expected a 0x%08x signature, got 0x%08x).%s",
                      kElfMagic, magic, SignatureHint(probe));
        return text;
    }
    if (probe.headBytes < 20) return "Couldn't check the machine type for the file.";
    const uint8_t elfClass = h[4];
    // The machine number is the two bytes at offset 18, and byte 5 gives their order (2 is
    // big-endian). An x86-64 library has 3E 00 there, which reads 62 in little-endian order.
    const uint32_t machine = h[5] == 2 ? (uint32_t(h[18]) << 8 | h[19]) : (uint32_t(h[18]) | uint32_t(h[19]) << 8);
    if (machine == kGameMachine && elfClass == kGameClass) return "";
    // A 32-bit ARM library gives "Possible machine type mismatch - library is type 40 (ARM,
    // 32-bit), game is type 62 (x86-64/AMD64, 64-bit)." The same text appears when the machine
    // agrees and only the class differs.
    return std::string(KnownMachine(machine) ? "Machine type" : "Possible machine type") +
           " mismatch - library is type " + std::to_string(machine) + " (" + DLL_MachineName(machine) + ", " +
           ClassName(elfClass) + "), game is type " + std::to_string(kGameMachine) + " (" +
           DLL_MachineName(kGameMachine) + ", " + ClassName(kGameClass) + ").";
}

// Returns the library's handle, or null after printing the reason. The path given back is the one
// the name resolved to, even when a variant beside it was opened, so records are keyed by the
// requested name and later definitions with that name still match.
void* DLL_LoadLibrary(const char* name, const char* functionName, bool reuse, std::string* pathOut) {
    const char* function = functionName != nullptr ? functionName : "";
    std::string path;
    std::string reason;
    if (!DLL_ResolveName(name, &path, &reason)) {
        if (pathOut != nullptr) pathOut->clear();
        OutputConsole().Output("dlopen(\"%s\") for function \"%s\" refused: %s\n", name != nullptr ? name : "",
                               function, reason.c_str());
        return nullptr;
    }
    if (pathOut != nullptr) *pathOut = path;
    if (reuse) {
        for (auto it = g_functions.rbegin(); it != g_functions.rend(); ++it) {
            if ((*it)->path == path) {
                // The newest record for this path decides. If its library has been freed the
                // search stops and the file is opened afresh.
                if ((*it)->module != nullptr) return (*it)->module;
                break;
            }
        }
    }
    // Only this first attempt fills the message and code, so the failure report below speaks of
    // the requested file and not of the variants.
    std::string message;
    int code = 0;
    void* library = NativeLibrary_Open(path.c_str(), &message, &code);
    if (library != nullptr) return library;

    // The name's variants, beside the file: up to the base name's first '.'.
    const size_t slash = path.rfind('/');
    // The slash is always found, because DLL_ResolveName puts one between the program directory
    // and the name.
    const std::string directory = path.substr(0, slash + 1);
    const std::string base = path.substr(slash + 1);
    const size_t dot = base.find('.');
    // A base name without a dot gets no variants. The stem ends at the first dot, so "my.ext.dll"
    // is tried as libmy.so.
    if (dot != std::string::npos) {
        const std::string stem = base.substr(0, dot);
        for (const char* form : kVariantForms) {
            const std::string variant = directory + Format(form, stem);
            library = NativeLibrary_Open(variant.c_str(), nullptr, nullptr);
            if (library != nullptr) return library;
        }
    }

    // The same path failing again reuses the stored text without reading the file, so a change to
    // the file shows only after another path has failed in between.
    if (path != g_lastDiagnosedPath) {
        g_lastDiagnosedPath = path;
        g_lastDiagnosis = DLL_DiagnoseFile(path.c_str());
    }
    OutputConsole().Output("dlopen(\"%s\") for function \"%s\" failed with error code %d (\"%s\")%s%s\n",
                           path.c_str(), function, code, message.empty() ? "?" : message.c_str(),
                           g_lastDiagnosis.empty() ? "" : ". ", g_lastDiagnosis.c_str());
    return nullptr;
}

// The plain name wins when a library exports both forms, and the form found decides how DLL_Call
// invokes the address. The argument kinds serve only the failure message; passing null for them
// keeps the failure silent.
void* DLL_FindSymbol(void* library, const char* path, const char* entry, int32_t* callForm, int32_t argCount,
                     const int32_t* argIsText) {
    if (void* address = NativeLibrary_Symbol(library, entry)) {
        *callForm = DLL_CALL_PLAIN;
        return address;
    }
    if (void* address = NativeLibrary_Symbol(library, BuiltinSignatureName(entry).c_str())) {
        *callForm = DLL_CALL_BUILTIN;
        return address;
    }
    if (argIsText != nullptr) {
        std::string kinds;
        for (int32_t i = 0; i < argCount; ++i) {
            if (i > 0) kinds += ", ";
            kinds += std::to_string(argIsText[i]);
        }
        OutputConsole().Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", entry, path,
                               kinds.c_str());
    }
    return nullptr;
}

// ---- defining, calling, freeing ----

int32_t DLL_Define(const char* library, const char* entry, int32_t argCount, const int32_t* argIsText,
                   bool resultIsText) {
    const char* name = entry != nullptr ? entry : "";
    // Both limits are checked before the library is opened, so a refused definition loads nothing.
    // CallNative relies on them for its array sizes and for treating more than four arguments as
    // numbers.
    if (argCount > DLL_MAX_ARGUMENTS) {
        ErrorConsole().Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n",
                              name, argCount);
        return -1;
    }
    if (argCount < 0) argCount = 0;
    if (argCount > 4 && argIsText != nullptr) {
        for (int32_t i = 0; i < argCount; ++i) {
            if (argIsText[i] != 0) {
                ErrorConsole().Output(
                    "ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n",
                    name);
                return -1;
            }
        }
    }
    std::string path;
    void* module = DLL_LoadLibrary(library, name, true, &path);
    if (module == nullptr) return -1;

    // Three cases follow: a freed record is given a new address, an unknown function gets a new
    // record, and a live record keeps its address. Defining the same function twice therefore
    // returns the same index.
    DLL_RFunction* record = FindDefined(path, name);
    if (record != nullptr && record->module == nullptr) {
        // Defined before and freed since: the library was loaded again, so its entry is looked up
        // again (the old address died with the old mapping).
        int32_t form = DLL_CALL_PLAIN;
        void* address = DLL_FindSymbol(module, path.c_str(), name, &form, argCount, argIsText);
        if (address == nullptr) return -1;
        record->module = module;
        record->entry = address;
        record->callForm = form;
    } else if (record == nullptr) {
        int32_t form = DLL_CALL_PLAIN;
        void* address = DLL_FindSymbol(module, path.c_str(), name, &form, argCount, argIsText);
        if (address == nullptr) return -1;
        auto created = std::make_unique<DLL_RFunction>();
        created->path = path;
        created->module = module;
        created->symbolName = name;
        created->entry = address;
        created->callForm = form;
        record = created.get();
        g_functions.push_back(std::move(created));
    }
    // Also done for a record that already existed, so a new definition changes the argument and
    // result kinds for whoever holds the old index. Unused slots are cleared to 0.
    record->argCount = argCount;
    for (int32_t i = 0; i < DLL_MAX_ARGUMENTS; ++i) {
        record->argIsText[i] = (argIsText != nullptr && i < argCount) ? argIsText[i] : 0;
    }
    record->resultIsText = resultIsText ? 1 : 0;
    // The test is for the text anywhere in the name, and the call is repeated each time such a
    // function is defined.
    if (std::strstr(name, "RegisterCallbacks") != nullptr) CallRegisterCallbacks(record->entry);
    return IndexOf(record);
}

// The record returned may belong to a freed library, so callers must check its module before using
// the entry.
DLL_RFunction* DLL_GetFunction(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= g_functions.size()) return nullptr;
    return g_functions[static_cast<size_t>(index)].get();
}

int32_t DLL_Count() { return static_cast<int32_t>(g_functions.size()); }

void DLL_Call(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args, RValue& result) {
    // The result becomes 0.0 before anything can fail, so an unknown index, a freed library or a
    // wrong argument count all yield 0.
    RValue_Release(result);
    RValue_FromReal(result, 0.0);
    const DLL_RFunction* function = DLL_GetFunction(index);
    if (function == nullptr || function->module == nullptr) return;
    if (function->callForm == DLL_CALL_BUILTIN) {
        using BuiltinSignatureFn = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);
        // This form receives the script arguments as they are, and argc is not compared with the
        // declared count.
        reinterpret_cast<BuiltinSignatureFn>(function->entry)(result, self, other, argc, args);
        return;
    }
    if (argc != function->argCount) return;
    double numbers[DLL_MAX_ARGUMENTS] = {};
    void* pointers[DLL_MAX_ARGUMENTS] = {};
    for (int32_t i = 0; i < argc; ++i) {
        const RValue& arg = args[i];
        // Values are sorted by their own kind, while CallNative picks the array by the declared
        // kind. A number given for a text parameter thus arrives as a null pointer, and a string
        // given for a number arrives as 0.0.
        switch (RValue_Kind(arg)) {
            case VALUE_REAL:
            case VALUE_INT32:
            case VALUE_INT64:
            case VALUE_BOOL:
            case VALUE_REF:
                numbers[i] = RValue_GetReal(arg);
                break;
            case VALUE_PTR:
                pointers[i] = arg.ptr;
                break;
            case VALUE_STRING:
                pointers[i] = const_cast<char*>(RValue_TextOrNull(arg));
                break;
            default:
                break;
        }
    }
    if (g_callsStubbed) return;
    CallNative(*function, numbers, pointers, result);
}

// Accepts the name as given to DLL_Define or the full resolved path, which DLL_ResolveName itself
// would refuse as absolute.
void DLL_Free(const char* library) {
    if (library == nullptr) return;
    std::string path;
    std::string reason;
    const bool resolved = DLL_ResolveName(library, &path, &reason);
    void* freed = nullptr;
    for (auto& function : g_functions) {
        if (function->module == nullptr) continue;
        if (function->path != library && !(resolved && function->path == path)) continue;
        // Functions of one library share its handle, so it is closed at the first matching record
        // and the others are only cleared. A null module is what marks a record as freed for
        // DLL_Call and DLL_Define.
        if (freed == nullptr) {
            freed = function->module;
            NativeLibrary_Close(freed);
        }
        function->module = nullptr;
        function->entry = nullptr;
    }
}

// ---- the pre-graphics call ----

int32_t DLL_LoadAndCall(const char* library, const char* entry, const char* argument) {
    std::string path;
    // Opened without reuse and without adding a record, so the library stays loaded and DLL_Free
    // does not find it through this call.
    void* module = DLL_LoadLibrary(library, entry, false, &path);
    if (module == nullptr) return -1;
    const int32_t textArgument[1] = {1};
    int32_t form = DLL_CALL_PLAIN;
    void* address = DLL_FindSymbol(module, path.c_str(), entry, &form, 1, textArgument);
    // The entry is called directly as a function of one text, so an export found only under the
    // built-in signature is rejected.
    if (address == nullptr || form != DLL_CALL_PLAIN) return -1;
    reinterpret_cast<void (*)(const char*)>(address)(argument != nullptr ? argument : "");
    return 0;
}

// Walks a '|'-separated list and uses the first name whose file exists; empty pieces and refused
// names are skipped. With "a.so||b.so" and only b.so present, b.so is used.
void DLL_CallFirstAvailable(const char* libraries, const char* entry, const char* argument) {
    const std::string list = libraries != nullptr ? libraries : "";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find('|', start);
        if (end == std::string::npos) end = list.size();
        const std::string piece = list.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        std::string path;
        std::string reason;
        if (!DLL_ResolveName(piece.c_str(), &path, &reason)) continue;
        const NativeFileProbe probe = NativeLibrary_ProbeFile(path.c_str());
        // Only the exact file name counts here, not the variants DLL_LoadLibrary would try.
        if (!probe.exists || probe.directory) continue;
        // The first existing file settles the matter: later names are not tried even if this one
        // fails to load, and the message below is printed only when no file was found.
        DLL_LoadAndCall(piece.c_str(), entry, argument);
        return;
    }
    ErrorConsole().Output("Failed to initialized extension, tried files: %s.\n", list.c_str());
}

/*
 * Turns the extension chunk of the game data file into package records, binds the library
 * functions they declare to ids, and answers calls and option queries. Extension_ParsePackages
 * reads the image through ImageReader, and Extension_LoadPackages moves a good table into g_table
 * and installs the call hooks. Extension_InitNative then fills the two per-id arrays that calls go
 * through, so loading has to come first, and before binding a call by id reaches nothing. Option
 * queries need only the loaded table. Extension_FreeAll empties the table, the arrays and the kept
 * option texts, so finalisers must run before it.
 */
#include "extension/extension_main.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include <map>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/extension_hooks.h"
#include "extension/extension_interface.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/scripts.h"
#include "extension/support_dllm.h"
#include "core/runtime/text_utils.h"

namespace {

// Slots may be null: a package whose offset is 0 in the data keeps its place but has no record.
// Every walk over the packages therefore tests the pointer first.
ExtensionTable g_table;
std::vector<int32_t> extKind;      // per id: 0 a bound library function, -1 nothing to call
std::vector<int32_t> extDllIndex;  // per id: the DLL function index, or -1
// Highest id among the packages that can be bound. It is also 0 when there are none, so it cannot
// by itself tell whether id 0 exists; IdBound checks the array as well.
int32_t extMaxId = 0;
ExtensionInterfaceFiller g_filler = nullptr;
// The texts Extension_FindOptionString handed out, by package and option name: each stays valid
// until the package table is freed, and asking again gives the same text.
std::map<std::string, std::string> g_optionTexts;

// The names of a library's initialisation export: C linkage, then the C++ name of
// `void QPExtensionInitialise(const QPRunnerInterface*, unsigned long)`.
const char* const kInitialiseNames[] = {"QPExtensionInitialise", "_Z21QPExtensionInitialisePK17QPRunnerInterfacem"};

// Gives an offset in decimal and hex, so 4096 reads "4096 (0x1000)". The longest 64-bit value
// needs 42 characters with the closing zero, which fits in 48.
std::string OffsetText(uint64_t offset) {
    char text[48];
    std::snprintf(text, sizeof text, "%llu (0x%llx)", static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(offset));
    return text;
}

// Bounds-checked reads of the whole image at absolute offsets. The first failure is kept; every
// later read fails too. The record budget caps the records a file can make: each record takes at
// least one word of the file, so a well-formed file never needs more than it has words, while
// offsets shared between records could otherwise multiply them.
class ImageReader {
public:
    // The reader borrows the image and the error text, and both must outlive it. The error must
    // start empty, since Ok() uses it as the failure flag. A 1000-byte file gets a budget of 250
    // records.
    ImageReader(const uint8_t* data, size_t size, std::string* error)
        : m_data(data), m_size(size), m_error(error), m_budget(size / 4) {}

    bool Ok() const { return m_error->empty(); }
    void Fail(const std::string& message) {
        // Later failures are usually results of the first, so only the first message is kept.
        if (Ok()) *m_error = message;
    }

    uint32_t Word(uint64_t offset, const std::string& what) {
        if (!Ok()) return 0;
        // Tested by subtraction after the first comparison, so no sum can wrap. In a 10-byte image
        // offset 6 still fits, while offset 7 leaves 3 bytes and fails.
        if (offset > m_size || m_size - offset < 4) {
            Fail(what + " at offset " + OffsetText(offset) + " lies outside the file (" + std::to_string(m_size) +
                 " bytes)");
            return 0;
        }
        const uint8_t* p = m_data + offset;
        // Assembles the word from little-endian bytes, whatever the host's byte order or the
        // alignment of the offset: 2C 01 00 00 gives 300. Each byte is widened before its shift,
        // so the top one cannot run into a sign bit.
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int32_t Int(uint64_t offset, const std::string& what) { return static_cast<int32_t>(Word(offset, what)); }

    // The text whose offset is stored at `field`; 0 reads as no text.
    std::string Text(uint64_t field, const std::string& what) {
        // Two steps: the field holds an absolute offset into the image, and the text lies there.
        // The Ok() test keeps a failed read, which also gives 0, from going further.
        const uint32_t offset = Word(field, what);
        if (!Ok() || offset == 0) return std::string();
        if (offset >= m_size) {
            Fail(what + ": text offset " + OffsetText(offset) + " lies outside the file (" + std::to_string(m_size) +
                 " bytes)");
            return std::string();
        }
        // The search stops at the end of the image, so a text without its closing zero is reported
        // and never read past the buffer.
        const void* end = std::memchr(m_data + offset, 0, m_size - offset);
        if (end == nullptr) {
            Fail(what + ": the text at offset " + OffsetText(offset) + " has no terminating zero before the end");
            return std::string();
        }
        return std::string(reinterpret_cast<const char*>(m_data + offset),
                           static_cast<const uint8_t*>(end) - (m_data + offset));
    }

    // A list of `count` words after the count word at `listOffset` must lie inside the image.
    bool ListFits(uint64_t listOffset, uint32_t count, const std::string& what) {
        if (!Ok()) return false;
        // Computed in 64 bits, because a count of 0x40000000 times 4 would wrap to 0 in 32. A list
        // at offset 100 with 3 entries ends at 116 and just fits a 116-byte file. Callers run this
        // before they resize a vector, which keeps a false count from asking for huge amounts of
        // memory.
        const uint64_t end = listOffset + 4 + uint64_t(count) * 4;
        if (end > m_size) {
            Fail(what + " at offset " + OffsetText(listOffset) + " declares " + std::to_string(count) +
                 " entries, which run past the end of the file (" + std::to_string(m_size) + " bytes)");
            return false;
        }
        return true;
    }

    // Callers pay one unit before following a record, and stop when this gives false. File,
    // function and option entries cost a unit even if their offset turns out to be 0; an empty
    // package slot costs none.
    bool Spend(const std::string& what) {
        if (!Ok()) return false;
        if (m_budget == 0) {
            Fail(what + ": the records refer to each other more often than the file has room for");
            return false;
        }
        --m_budget;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    std::string* m_error;
    uint64_t m_budget;
};

// A function record is six words (name, id, call kind, result kind, external name, argument count)
// followed by one word per argument kind from byte 24. The ull constants make the sums 64-bit, so
// a record near the 4 GiB end cannot wrap round to the start.
void ReadFunction(ImageReader& r, uint32_t at, const std::string& where, CExtensionFunction* function) {
    function->name = r.Text(at, where + " name");
    function->id = r.Int(at + 4ull, where + " id");
    function->callKind = r.Int(at + 8ull, where + " call kind");
    function->resultKind = r.Int(at + 12ull, where + " result kind");
    function->externalName = r.Text(at + 16ull, where + " external name");
    const uint32_t count = r.Word(at + 20ull, where + " argument count");
    if (!r.ListFits(at + 20ull, count, where + " argument kinds")) return;
    function->argCount = static_cast<int32_t>(count);
    // Only the first 16 kinds are stored, yet argCount keeps the declared number: a function with
    // 20 arguments has argCount 20 and 16 kinds, and GetArgKind answers number for the rest.
    for (uint32_t i = 0; i < count && i < uint32_t(EXTENSION_ARG_KINDS); ++i) {
        function->argKinds[i] = r.Int(at + 24ull + 4ull * i, where + " argument kind");
    }
    // Extension_InitNative allocates one slot for each id up to the highest, so the limit bounds
    // that memory. Negative ids pass here and are left unbound later.
    if (r.Ok() && function->id > EXTENSION_ID_LIMIT) {
        r.Fail(where + " \"" + function->name + "\" at offset " + OffsetText(at) + " has id " +
               std::to_string(function->id) + ", above the highest extension id " +
               std::to_string(EXTENSION_ID_LIMIT));
    }
}

// The record holds name, finalisation name, initialisation name, kind and function count, then the
// function offsets from byte 20. Note that the finalisation name comes first in the data.
void ReadFile(ImageReader& r, uint32_t at, const std::string& where, CExtensionFile* file) {
    file->fileName = r.Text(at, where + " name");
    file->finalName = r.Text(at + 4ull, where + " finalisation name");
    file->initName = r.Text(at + 8ull, where + " initialisation name");
    file->kind = r.Int(at + 12ull, where + " kind");
    const uint32_t count = r.Word(at + 16ull, where + " function count");
    if (!r.ListFits(at + 16ull, count, where + " function list")) return;
    file->functions.resize(count);
    for (uint32_t i = 0; i < count && r.Ok(); ++i) {
        const std::string item = where + " function " + std::to_string(i);
        if (!r.Spend(item)) return;
        const uint32_t record = r.Word(at + 20ull + 4ull * i, item + " offset");
        // An offset of 0 leaves this slot at its defaults instead of removing it, so the functions
        // keep their positions in the list.
        if (record != 0) ReadFunction(r, record, item, &file->functions[i]);
    }
}

void ReadOption(ImageReader& r, uint32_t at, const std::string& where, CExtensionOption* option) {
    option->name = r.Text(at, where + " name");
    // The value stays in base64 here; Extension_GetOptionValue decodes it on each query according
    // to type.
    option->value = r.Text(at + 4ull, where + " value");
    option->type = r.Int(at + 8ull, where + " type");
}

void ReadPackage(ImageReader& r, uint32_t at, const std::string& where, CExtensionPackage* package) {
    package->origin = r.Text(at, where + " origin");
    package->name = r.Text(at + 4ull, where + " name");
    package->label = r.Text(at + 8ull, where + " label");
    const uint32_t files = r.Word(at + 12ull, where + " file list offset");
    const uint32_t options = r.Word(at + 16ull, where + " option list offset");
    // Both lists must be present even when they are empty: a list offset of 0 is an error, unlike
    // a text or record offset of 0. If both are missing, the message names the file list.
    if (r.Ok() && (files == 0 || options == 0)) {
        r.Fail(where + " at offset " + OffsetText(at) + " has no " + (files == 0 ? "file" : "option") + " list");
        return;
    }
    const uint32_t fileCount = r.Word(files, where + " file count");
    // After any earlier failure Word gives 0 and ListFits gives false, so this line is also where
    // a broken package is left. The option list below relies on the same effect after the file
    // loop.
    if (!r.ListFits(files, fileCount, where + " file list")) return;
    package->files.resize(fileCount);
    for (uint32_t i = 0; i < fileCount && r.Ok(); ++i) {
        const std::string item = where + " file " + std::to_string(i);
        if (!r.Spend(item)) return;
        // Entry i lies behind the count word: with the list at offset 200, entry 2 is read from
        // 212.
        const uint32_t record = r.Word(files + 4ull + 4ull * i, item + " offset");
        if (record != 0) ReadFile(r, record, item, &package->files[i]);
    }
    const uint32_t optionCount = r.Word(options, where + " option count");
    if (!r.ListFits(options, optionCount, where + " option list")) return;
    package->options.resize(optionCount);
    for (uint32_t i = 0; i < optionCount && r.Ok(); ++i) {
        const std::string item = where + " option " + std::to_string(i);
        if (!r.Spend(item)) return;
        const uint32_t record = r.Word(options + 4ull + 4ull * i, item + " offset");
        if (record != 0) ReadOption(r, record, item, &package->options[i]);
    }
}

// A file whose name's text after its last '.' begins with "cvx" is a script file.
bool IsScriptFile(const std::string& fileName) {
    // Only three characters are compared and case matters: "a.cvx" and "a.cvx2" count as scripts,
    // while "a.CVX" and a name without a dot do not.
    const size_t dot = fileName.rfind('.');
    return dot != std::string::npos && fileName.compare(dot + 1, 3, "cvx") == 0;
}

// The size test is not redundant: after Extension_FreeAll the arrays are empty while extMaxId is
// 0, so id 0 would pass the first two tests and index an empty vector.
bool IdBound(int32_t id) {
    return id >= 0 && id <= extMaxId && static_cast<size_t>(id) < extKind.size() &&
           extKind[static_cast<size_t>(id)] == 0;
}

// Runs the initialisation (or finalisation) function of every file.
bool RunFileFunctions(bool initialise) {
    for (auto& package : g_table.packages) {
        if (package == nullptr) continue;
        for (CExtensionFile& file : package->files) {
            const std::string& name = initialise ? file.initName : file.finalName;
            if (name.empty()) continue;
            auto* temporary = new CInstance(0.0f, 0.0f, 0, -1, false);
            // A script goes before a library function of the same name. For the name "boot" the
            // script "cvx_Script_boot" is looked up, and only when there is none is the package
            // searched.
            const int32_t script = Script_FindByName(("cvx_Script_" + name).c_str());
            if (script >= 0) {
                RValue result;
                RValue_InitUndefined(result);
                const bool ran = Script_RunByIndex(script, temporary, temporary, 0, result, nullptr);
                RValue_Release(result);
                // A failed script stops the whole run, so the files after it are not reached;
                // those before it have already run.
                if (!ran) {
                    Error_Raise("%s", Error_LastText());
                    return false;
                }
                continue;
            }
            // Searches the whole package, so a file may name a function that another file of the
            // same package declares.
            CExtensionFunction* function = package->FindFunction(name.c_str());
            if (function == nullptr) {
                char text[1024];
                std::snprintf(text, sizeof text,
                              initialise ? "Could not locate initialization function %s"
                                         : "Could not locate finalization function %s",
                              name.c_str());
                Error_Raise("%s", text);
                return false;
            }
            // A function that is declared but not bound, such as one from a script file or from
            // the maker's packages, is passed over without an error. Only a name found nowhere
            // counts as a failure.
            if (IdBound(function->id)) {
                RValue result;
                RValue_InitUndefined(result);
                DLL_Call(temporary, temporary, extDllIndex[static_cast<size_t>(function->id)], 0, nullptr, result);
                RValue_Release(result);
            }
        }
    }
    return true;
}

locale_t CLocale() {
    // Created on first use and kept for the life of the program, so repeated number conversions
    // share one locale object.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Covers both a bad package index and a null option name. The second matters because the package's
// own FindOption compares a std::string with the pointer, which must not be null.
CExtensionOption* FindOption(int32_t package, const char* option) {
    CExtensionPackage* record = Extension_GetPackage(package);
    return record != nullptr && option != nullptr ? record->FindOption(option) : nullptr;
}

}  // namespace

// ---- records ----

CExtensionFunction* CExtensionPackage::FindFunction(const char* functionName) {
    if (functionName == nullptr) return nullptr;
    for (CExtensionFile& file : files) {
        for (CExtensionFunction& function : file.functions) {
            // The first match wins when files declare the same name. The pointer leads into the
            // package's vectors and is good only while the package table stands.
            if (function.name == functionName) return &function;
        }
    }
    return nullptr;
}

CExtensionOption* CExtensionPackage::FindOption(const char* optionName) {
    for (CExtensionOption& option : options) {
        if (option.name == optionName) return &option;
    }
    return nullptr;
}

// ---- the chunk ----

bool Extension_ParsePackages(const uint8_t* image, size_t imageSize, uint32_t payloadOffset, uint32_t payloadSize,
                             ExtensionTable* table, std::string* error) {
    // Must happen before the reader is used: a message left from an earlier call would make every
    // read fail.
    error->clear();
    table->packages.clear();
    ImageReader r(image, imageSize, error);
    if (uint64_t(payloadOffset) + payloadSize > imageSize) {
        r.Fail("the chunk body at offset " + OffsetText(payloadOffset) + " runs past the end of the file");
        return false;
    }
    // A body shorter than 4 bytes has no count word and counts as zero packages, which is a
    // success.
    const uint32_t count = payloadSize >= 4 ? r.Word(payloadOffset, "package count") : 0;
    // Measured against the chunk, not the whole file: a 20-byte body has room for at most (20 - 4)
    // / 4 = 4 offsets. The size test in front keeps the unsigned subtraction from wrapping.
    if (payloadSize >= 4 && uint64_t(count) > (payloadSize - 4) / 4) {
        r.Fail("package count " + std::to_string(count) + " at offset " + OffsetText(payloadOffset) +
               " needs more than the chunk's " + std::to_string(payloadSize) + " bytes");
        return false;
    }
    table->packages.resize(count);
    for (uint32_t i = 0; i < count && r.Ok(); ++i) {
        const std::string where = "package " + std::to_string(i);
        const uint32_t record = r.Word(payloadOffset + 4ull + 4ull * i, where + " offset");
        // An offset of 0 leaves a null slot, so package indices still match the data. If the
        // budget is spent, the continue leads to the loop's own Ok() test, which ends it.
        if (record == 0 || !r.Spend(where)) continue;
        table->packages[i] = std::make_unique<CExtensionPackage>();
        ReadPackage(r, record, where, table->packages[i].get());
    }
    if (r.Ok()) return true;
    // The result is all or nothing: packages read before the failure are dropped as well.
    table->packages.clear();
    return false;
}

bool Extension_LoadPackages(const uint8_t* image, size_t imageSize, uint32_t payloadOffset, uint32_t payloadSize,
                            std::string* error) {
    // Parsed into a local table so that a bad chunk leaves the packages already loaded, their
    // bindings and their option texts as they were.
    ExtensionTable table;
    if (!Extension_ParsePackages(image, imageSize, payloadOffset, payloadSize, &table, error)) return false;
    // Clears the per-id arrays and kept option texts together with the old table, since they
    // describe its packages. It has to come before the move, or it would empty the new table.
    Extension_FreeAll();
    g_table = std::move(table);
    // From here the runtime and the interpreter find and call the table's functions.
    ExtensionHooks hooks;
    hooks.findFunction = Extension_FindFunction;
    hooks.callByIndex = Extension_CallByIndex;
    hooks.callById = Extension_CallById;
    Extension_SetHooks(hooks);
    return true;
}

void Extension_InitNative() {
    extMaxId = 0;
    for (auto& package : g_table.packages) {
        if (package == nullptr || package->IsMakers()) continue;
        for (const CExtensionFile& file : package->files) {
            for (const CExtensionFunction& function : file.functions) {
                // The first pass only finds the highest id, because the arrays must have their
                // full size before the second pass writes by id. Functions of script files count
                // here too, though they are never bound.
                if (function.id > extMaxId) extMaxId = function.id;
            }
        }
    }
    // One more slot than the highest id, since ids start at 0: a highest id of 7 needs 8 slots.
    // Everything starts at -1, so gaps between ids read as nothing to call.
    extKind.assign(static_cast<size_t>(extMaxId) + 1, -1);
    extDllIndex.assign(static_cast<size_t>(extMaxId) + 1, -1);

    for (auto& package : g_table.packages) {
        if (package == nullptr || package->IsMakers()) continue;
        for (const CExtensionFile& file : package->files) {
            // Leaves before the search for the initialisation export as well, so that a script
            // file is never opened as a library.
            if (IsScriptFile(file.fileName)) continue;
            for (const CExtensionFunction& function : file.functions) {
                if (function.id < 0) continue;  // never bound: it has no place in the tables
                int32_t textFlags[EXTENSION_ARG_KINDS + 1] = {};
                for (int32_t i = 0; i < EXTENSION_ARG_KINDS; ++i) {
                    // Turns the argument kinds into flags: text, number, text becomes 1, 0, 1. The
                    // array has one element more than there are kinds, and that last one stays 0.
                    textFlags[i] = function.GetArgKind(i) == EXTENSION_KIND_TEXT ? 1 : 0;
                }
                const size_t id = static_cast<size_t>(function.id);
                // If two functions share an id, the later one in data order takes the slot.
                extDllIndex[id] = DLL_Define(file.fileName.c_str(), function.externalName.c_str(), function.argCount,
                                               textFlags, function.resultKind == EXTENSION_KIND_TEXT);
                extKind[id] = 0;  // also after a failed definition: the call then answers real 0
            }
            int32_t initialise = -1;
            // Tries the plain C name first and the C++ name only when that fails. The file's
            // functions are already defined by now, so its initialisation runs after they are
            // bound.
            for (const char* name : kInitialiseNames) {
                initialise = DLL_Define(file.fileName.c_str(), name, 0, nullptr, false);
                if (initialise >= 0) break;
            }
            const DLL_RFunction* entry = DLL_GetFunction(initialise);
            // The export is optional: without a record or an entry address the loop goes on to the
            // next file, and no error is raised.
            if (entry == nullptr || entry->entry == nullptr) continue;
            QPRunnerInterface table{};
            Extension_FillInterface(&table);
            // The stored address carries no signature that the compiler could check, so
            // QPExtensionInitialiseFn must stay in step with what libraries export.
            reinterpret_cast<QPExtensionInitialiseFn>(entry->entry)(&table, QP_RUNNER_INTERFACE_SIZE);
        }
    }
}

// Pointers from Extension_GetPackage and texts from Extension_FindOptionString end here. The hooks
// stay installed, but over empty tables they find no function and call nothing.
void Extension_FreeAll() {
    g_table.packages.clear();
    extKind.clear();
    extDllIndex.clear();
    extMaxId = 0;
    g_optionTexts.clear();
}

// ---- the table ----

int32_t Extension_PackageCount() { return static_cast<int32_t>(g_table.packages.size()); }

// Null can also come back for an index in range, when that slot is empty, so callers must test the
// result either way.
CExtensionPackage* Extension_GetPackage(int32_t index) {
    if (index < 0 || index >= Extension_PackageCount()) return nullptr;
    return g_table.packages[static_cast<size_t>(index)].get();
}

int32_t Extension_FindPackage(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < Extension_PackageCount(); ++i) {
        const CExtensionPackage* package = g_table.packages[static_cast<size_t>(i)].get();
        if (package != nullptr && package->name == name) return i;
    }
    return -1;
}

int32_t Extension_FindFunction(const char* name) {
    for (auto& package : g_table.packages) {
        if (package == nullptr) continue;
        const CExtensionFunction* function = package->FindFunction(name);
        // A match with a negative id does not end the search; the next package is tried. The id
        // returned need not be bound, since the maker's packages and script files are searched
        // too.
        if (function != nullptr && function->id >= 0) return function->id;
    }
    return -1;
}

int32_t Extension_MaxId() { return extMaxId; }

int32_t Extension_KindOf(int32_t id) {
    // An id out of range gives the same -1 as one that is not bound, so callers need no range
    // test.
    return id >= 0 && static_cast<size_t>(id) < extKind.size() ? extKind[static_cast<size_t>(id)] : -1;
}

int32_t Extension_DllIndexOf(int32_t id) {
    return id >= 0 && static_cast<size_t>(id) < extDllIndex.size() ? extDllIndex[static_cast<size_t>(id)] : -1;
}

// ---- running ----

bool Extension_RunInitialisers() { return RunFileFunctions(true); }
bool Extension_RunFinalisers() { return RunFileFunctions(false); }

bool Extension_CallByIndex(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args,
                           RValue& result) {
    // False tells the caller that nothing was called and result is untouched. An id whose
    // definition failed still counts as bound and goes to DLL_Call.
    if (!IdBound(id)) return false;
    DLL_Call(self, other, extDllIndex[static_cast<size_t>(id)], argc, args, result);
    return true;
}

// Unlike Extension_CallByIndex it reports nothing: for an unbound id it returns with result as the
// caller left it.
void Extension_CallById(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue& result) {
    if (id < 0 || static_cast<size_t>(id) >= extKind.size()) return;
    if (extKind[static_cast<size_t>(id)] == 0) {
        DLL_Call(self, other, extDllIndex[static_cast<size_t>(id)], argc, args, result);
    }
}

// ---- options ----

int32_t Extension_GetOptionCount(int32_t package) {
    const CExtensionPackage* record = Extension_GetPackage(package);
    // Tells a missing package (-1) apart from a package without options (0).
    return record != nullptr ? static_cast<int32_t>(record->options.size()) : -1;
}

void Extension_GetOptionNames(int32_t package, RValue& out) {
    // out is released first, so it must hold a valid value on entry. It is then undefined, which
    // is what the caller sees for a missing package. The other option queries start the same way.
    RValue_Release(out);
    RValue_InitUndefined(out);
    const CExtensionPackage* record = Extension_GetPackage(package);
    if (record == nullptr) return;
    RefDynamicArrayOfRValue* array = Array_New();
    // The length is set before filling so that ElementAt finds a slot for each name. Names keep
    // data order, and one that occurs twice is listed twice.
    array->SetLength(static_cast<int32_t>(record->options.size()));
    for (size_t i = 0; i < record->options.size(); ++i) {
        RValue_FromText(*array->ElementAt(static_cast<int32_t>(i)), record->options[i].name.c_str());
    }
    // The finished array is put into the value by hand, payload, flags and kind together, since
    // the kind decides how the payload is read.
    out.array = array;
    out.flags = 0;
    out.kind = VALUE_ARRAY;
}

void Extension_GetOptionValue(int32_t package, const char* option, RValue& out) {
    RValue_Release(out);
    RValue_InitUndefined(out);
    const CExtensionOption* record = FindOption(package, option);
    if (record == nullptr) return;
    // Zeroed and a little larger than the decoded bytes can be, so the text always ends.
    std::vector<uint8_t> decoded(record->value.size() * 3 / 4 + 4, 0);
    // An 8-character value gets a buffer of 8 * 3 / 4 + 4 = 10 bytes but decodes to at most 6, so
    // at least 4 zero bytes remain behind the text.
    Base64_DecodeBuffer(record->value.c_str(), static_cast<int>(decoded.size()), decoded.data(), false);
    const char* text = reinterpret_cast<const char*>(decoded.data());
    switch (record->type) {
        case 0:
            // Only the exact text "True" is true; "true" and "1" both give false.
            out.real = std::strcmp(text, "True") == 0 ? 1.0 : 0.0;
            out.flags = 0;
            out.kind = VALUE_BOOL;
            break;
        case 1:
            // Parsed in the C locale so that the decimal sign is a point whatever the user's
            // locale says. The number passes through a float, so 0.1 comes back as about
            // 0.100000001. A text that does not start with a number gives 0.
            RValue_FromReal(out, static_cast<double>(strtof_l(text, nullptr, CLocale())));
            break;
        case 2:
            RValue_FromText(out, text);
            break;
        // A type other than 0, 1 or 2 leaves the value undefined, just like an option that does
        // not exist.
        default:
            break;
    }
}

void Extension_GetOptions(int32_t package, RValue& out) {
    RValue_Release(out);
    RValue_InitUndefined(out);
    const CExtensionPackage* record = Extension_GetPackage(package);
    if (record == nullptr) return;
    RValue_FromNewStruct(out);
    JS_MakePlainObject(&out);
    for (const CExtensionOption& option : record->options) {
        RValue value;
        RValue_InitUndefined(value);
        // Looks the value up again by name, so when two options share a name, both passes store
        // the value of the first.
        Extension_GetOptionValue(package, option.name.c_str(), value);
        QPObjectBase::SetNamedValue(out.object, option.name.c_str(), value,
                                    PROPERTY_ENUMERABLE | PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
        RValue_Release(value);
    }
}

void Extension_FindOptionValue(RValue& out, const char* package, const char* option) {
    RValue packageText;
    RValue optionText;
    RValue_FromText(packageText, package);
    RValue_FromText(optionText, option);
    // An unknown package gives index -1, which ends as undefined in out. The two local values own
    // the texts passed here, so they are released only after the call.
    Extension_GetOptionValue(Extension_FindPackage(RValue_TextOrEmpty(packageText)), RValue_TextOrEmpty(optionText),
                             out);
    RValue_Release(packageText);
    RValue_Release(optionText);
}

double Extension_FindOptionReal(const char* package, const char* option) {
    RValue value;
    RValue_InitUndefined(value);
    Extension_FindOptionValue(value, package, option);
    const uint32_t kind = RValue_Kind(value);
    // Bools keep their 1.0 or 0.0 in the same field as reals, so both kinds are read alike. A text
    // option, even one that looks like a number, and a missing option both give 0.
    const double number = kind == VALUE_REAL || kind == VALUE_BOOL ? value.real : 0.0;
    RValue_Release(value);
    return number;
}

const char* Extension_FindOptionString(const char* package, const char* option) {
    std::string key = package != nullptr ? package : "";
    // The zero character separates the two names, so "ab" with "c" and "a" with "bc" get different
    // keys. It needs push_back, because appending a literal would stop at the zero.
    key.push_back('\0');
    key += option != nullptr ? option : "";
    auto found = g_optionTexts.find(key);
    if (found != g_optionTexts.end()) return found->second.c_str();
    RValue value;
    RValue_InitUndefined(value);
    Extension_FindOptionValue(value, package, option);
    const char* text = Arg_GetString(&value, 0);  // a value it cannot convert raises its type error
    // Copied before the release, as the pointer may lead into the value's own text.
    std::string copy = text != nullptr ? text : "";
    RValue_Release(value);
    // A std::map does not move its entries when others are added, so pointers given out earlier
    // stay good. A container that relocates its elements would break that promise.
    return g_optionTexts.emplace(std::move(key), std::move(copy)).first->second.c_str();
}

// ---- the runner-interface table ----

void Extension_SetInterfaceFiller(ExtensionInterfaceFiller filler) { g_filler = filler; }

void Extension_FillInterface(QPRunnerInterface* table) {
    *table = QPRunnerInterface{};
    // The table was zeroed above, so any slot the filler does not set stays null, and with no
    // filler set all of them do.
    if (g_filler != nullptr) g_filler(table);
}

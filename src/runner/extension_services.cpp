/*
 * Gives native extensions access to the runner by storing function pointers in one table.
 * RunnerInterface_Fill clears the table and then sets each member to a small wrapper defined here
 * or, where the signature already fits, to the subsystem's own function. Most wrappers turn raw
 * pointers and plain integers into the types a subsystem expects, and several add null or range
 * checks on the way. The state they work on, such as consoles, buffers, maps and sandbox lists,
 * belongs to those subsystems. Runner_InstallExtensionServices registers the filler and the
 * start-up hooks, which the extension layer then calls back.
 */
#include "runner/extension_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "collections/collections_entry.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "extension/extension_interface.h"
#include "extension/extension_main.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/base/robin_hood_map.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/scripts.h"
#include "extension/support_dllm.h"
#include "core/runtime/text_utils.h"
#include "core/runtime/variable_names.h"
#include "files/files_entry.h"
#include "files/load_save.h"
#include "net/net_entry.h"
#include "platform/os/os_clock.h"
#include "platform/os/os_thread.h"
#include "runner/command_line.h"
#include "runner/game_data.h"
#include "runner/options_ini.h"
#include "runner/runner_main.h"
#include "sprites/sprites_entry.h"

namespace {

// Slot 54: a runner word that nothing else reads or writes.
int32_t g_spareWord = 0;

// The StructPut functions all pass this one set, so a member added by an extension can be
// enumerated, overwritten and reconfigured.
constexpr uint32_t kPropertyFlags = PROPERTY_ENUMERABLE | PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE;

// Formats in two passes: the first measures with a null buffer, the second writes. Measuring uses
// a copy because vsnprintf consumes its va_list and args is needed again.
std::string FormatText(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative length is an encoding error and zero is empty output; both give an empty string.
    if (length <= 0) return std::string();
    // The extra byte is room for the terminating zero that vsnprintf writes, and the resize below
    // drops it again: "abc" measures 3, is written into 4 bytes and ends as a string of length 3.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

// ---- consoles, message box, errors ----

void PrintError(const char* format, ...) {
    if (format == nullptr) return;
    // Longer messages are cut to 1023 characters plus the terminating zero.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s" so that percent signs in it are not taken for a second
    // format.
    ErrorConsole().Output("%s", text);
}

// Accepts text of any length, because FormatText sizes its buffer to the message, where PrintError
// cuts it.
void PrintOutput(const char* format, ...) {
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    const std::string text = FormatText(format, args);
    va_end(args);
    OutputConsole().Output("%s", text.c_str());
}

void MessageBox(const char* text) { Win32_MessageBox(text != nullptr ? text : ""); }

// A null format still raises an error, with an empty message, whereas the two print functions
// ignore it.
void RaiseError(const char* format, ...) {
    char text[1024] = "";
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    Error_Raise("%s", text);
}

// ---- memory ----

void* MemAlloc(size_t size) { return MemoryManager_Allocate(size, __FILE__, __LINE__, false); }
// Blocks must stay within MemAlloc, MemRealloc and MemFree, which share the memory manager, and
// not be mixed with the C runtime's malloc and free. __FILE__ and __LINE__ name this wrapper, so
// the memory manager is told this place and not the calling extension.
void* MemRealloc(void* block, size_t size) { return MemoryManager_Reallocate(block, size, __FILE__, __LINE__); }
void MemFree(void* block) { MemoryManager_Deallocate(block); }
char* TextDup(const char* text) { return String_Duplicate(text); }

// ---- arguments and values ----

bool ArgAsBool(RValue* args, int i) { return Arg_GetBool(args, i); }
float ArgAsFloat(RValue* args, int i) { return Arg_GetFloat(args, i); }
double ArgAsReal(RValue* args, int i) { return Arg_GetReal(args, i); }
int32_t ArgAsInt32(RValue* args, int i) { return Arg_GetInt32(args, i); }
uint32_t ArgAsUInt32(RValue* args, int i) { return Arg_GetUInt32(args, i); }
int64_t ArgAsInt64(RValue* args, int i) { return Arg_GetInt64(args, i); }
void* ArgAsPointer(RValue* args, int i) { return Arg_GetPointer(args, i); }
int64_t ArgAsNumberOrPointer(RValue* args, int i) { return Arg_GetNumberOrPointer(args, i); }
const char* ArgAsText(RValue* args, int i) { return Arg_GetString(args, i); }

// Returns the address of the argument slot itself, so the result is valid only as long as args is.
// The message counts from one: a wrong args[0] is reported as argument 1.
RValue* ArgAsStruct(RValue* args, int i) {
    if (RValue_Kind(args[i]) == VALUE_OBJECT) return &args[i];
    Error_Raise("%s argument %d incorrect type (%s) expecting a struct (object)", Builtin_CurrentName(), i + 1,
                RValue_KindName(args[i]));
    // Reached only if Error_Raise returns, so a caller has to be ready for null.
    return nullptr;
}

bool ValueToBool(const RValue* value) { return RValue_GetBool(*value); }
double ValueToReal(const RValue* value) { return RValue_GetReal(*value); }
void* ValueToPointer(const RValue* value) { return RValue_GetPointer(*value); }
int64_t ValueToInt64(const RValue* value) { return RValue_GetInt64(*value); }
int32_t ValueToInt32(const RValue* value) { return RValue_GetInt32(*value); }
int32_t ValueHash(const RValue* value) { return static_cast<int32_t>(RValue_Hash(*value)); }

void ValueStoreIndexed(RValue* target, const RValue* source, QPObjectBase* self, int32_t index) {
    RValue_SetIndexed(*target, *source, self, index);
}
bool ValueAccessIndexed(RValue* result, RValue* target, QPObjectBase* self, int32_t index, int mode, bool grow) {
    return RValue_ArrayAccess(*result, *target, self, index, mode, grow);
}
void ValueCopy(RValue* target, const RValue* source) { RValue_Assign(*target, *source); }
int32_t ValueKindOf(const RValue* value) { return static_cast<int32_t>(RValue_Kind(*value)); }
int32_t ValueClear(RValue* value) {
    // What the value holds is released before it is reset; the other order would lose the
    // reference without dropping it. The returned 0 is constant and carries no status.
    RValue_Release(*value);
    RValue_InitUndefined(*value);
    return 0;
}
void ValueMakeText(RValue* value, const char* text) { RValue_FromText(*value, text); }
// Writes a new array over *value without releasing what was there, so the target must be
// uninitialised or already cleared with ValueClear. With a count of zero or less, reals is not
// read and may be null.
void ValueMakeRealArray(RValue* value, int32_t count, const double* reals) {
    RefDynamicArrayOfRValue* array = Array_New();
    if (count > 0 && array->SetLength(count)) {
        for (int32_t i = 0; i < count; ++i) RValue_FromReal(*array->ElementAt(i), reals[i]);
    }
    value->array = array;
    value->flags = 0;
    value->kind = VALUE_ARRAY;
}
const char* KindName(const RValue* value) { return RValue_KindName(*value); }
// The result -1 separates a value that is no array from an empty array, which gives 0. An array
// value with a null pointer also gives 0.
int32_t ArrayLength(const RValue* value) {
    if (RValue_Kind(*value) != VALUE_ARRAY) return -1;
    return value->array != nullptr ? value->array->Length() : 0;
}

// ---- names ----

int32_t ScriptIdByName(const char* name) { return Script_FindByShortName(name); }
bool FunctionIdByName(const char* name, int32_t* id) { return Builtin_FindId(name, id); }

// ---- HTTP and downloaded sprites ----

void StartWebGet(const char* url, int32_t flags, QPHttpCompletionFn completion, QPHttpCleanupFn cleanup,
                 void* context) {
    Http_Get(url, flags, completion, cleanup, context);
}
void StartWebPost(const char* url, const char* body, QPHttpCompletionFn completion, QPHttpCleanupFn cleanup,
                  void* context) {
    Http_Post(url, body, completion, cleanup, context);
}
void StartWebRequest(const char* url, const char* method, const char* headers, const void* body,
                     QPHttpCompletionFn completion, QPHttpCleanupFn cleanup, void* context, int32_t length) {
    Http_Request(url, method, headers, body, completion, cleanup, context, length, 0);
}

// ---- time and locks ----

int64_t ClockMicros() { return Platform_TimeMicros(); }
void SleepMicros(int64_t micros, bool precise) { Platform_SleepMicros(micros, precise); }
// The caller owns the returned lock and has to end it with LockDestroy.
void* LockCreate(const char* name) { return new Mutex(name != nullptr ? name : "extension"); }
// The cast restores the type LockCreate allocated, so pointers from elsewhere must not come here.
// Null is allowed, since deleting it does nothing.
void LockDestroy(void* lock) { delete static_cast<Mutex*>(lock); }
// False means the lock is not held, either because it is null or because Lock failed, and
// LockLeave must then not be called.
bool LockEnter(void* lock) { return lock != nullptr && static_cast<Mutex*>(lock)->Lock(); }
void LockLeave(void* lock) {
    if (lock != nullptr) static_cast<Mutex*>(lock)->Unlock();
}

// ---- async events, maps and lists ----

void AsyncPostMap(int32_t map, int32_t kind) { AsyncEvent_Queue(map, kind); }
void AsyncPostMapBuffer(int32_t map, int32_t kind, int32_t buffer) { AsyncEvent_QueueWithBuffer(map, kind, buffer); }
void MapPutValue(int32_t map, const char* key, const RValue* value) {
    // The map function takes a reference, so a null pointer has to be caught before it is
    // dereferenced.
    if (value != nullptr) DsMap_AddValueIfValid(map, key, *value);
}

// ---- buffers ----

bool BufferCopyOut(int32_t index, void** block, int32_t* size) {
    // Held from the lookup to the end of the copy, so the size read below still fits the data when
    // memcpy runs, as long as other users take the same mutex.
    MutexLock lock(Buffer_FrameMutex());
    IBuffer* buffer = Buffer_Get(index);
    // On failure *block and *size stay untouched, so the caller must test the result before using
    // them.
    if (buffer == nullptr) return false;
    const int32_t used = Buffer_UsedSize(buffer);
    void* copy = nullptr;
    // An empty buffer is a success with a null block and size 0. Otherwise the copy belongs to the
    // caller, who frees it with the table's memFree.
    if (used > 0) {
        copy = MemAlloc(static_cast<size_t>(used));
        std::memcpy(copy, Buffer_Data(buffer), static_cast<size_t>(used));
    }
    *block = copy;
    *size = used > 0 ? used : 0;
    return true;
}

int32_t BufferCopyIn(int32_t buffer, int32_t offset, const void* source, int32_t count, bool grow, bool wrap) {
    // The same mutex as in BufferCopyOut, so a copy into a buffer cannot run in the middle of a
    // copy out of it.
    MutexLock lock(Buffer_FrameMutex());
    return Buffer_CopyMemoryIn(buffer, source, count, 0, count, offset, grow, wrap, false);
}

// Hands the buffer out as an untyped pointer. BufferTell and BufferData cast it straight back, so
// they must be given a pointer from here and nothing else.
void* BufferByIndex(int32_t index) { return Buffer_Get(index); }
int32_t BufferTell(void* buffer) { return Buffer_Tell(static_cast<IBuffer*>(buffer)); }
void* BufferData(void* buffer) { return Buffer_Data(static_cast<IBuffer*>(buffer)); }

// ---- files in the sandbox ----

bool FileExists(const char* path) { return File_Exists(path); }
bool SaveFileExists(const char* name) { return LoadSave_SaveFileExists(name); }
// The size test has to come first: a negative size would become a huge size_t, and with size 0
// there is no out[0] to look at. A mapping that succeeds but leaves an empty path counts as
// failure.
bool BundlePath(char* out, int32_t size, const char* name) {
    return size > 0 && LoadSave_MapBundlePath(out, static_cast<size_t>(size), name) == 0 && out[0] != '\0';
}
bool SavePath(char* out, int32_t size, const char* name) {
    return size > 0 && LoadSave_MapSavePath(out, static_cast<size_t>(size), name) == 0 && out[0] != '\0';
}
const char* SaveDirectory() { return Win32_GetSaveDirectory().c_str(); }
bool DirectoryExists(const char* path) { return path != nullptr && File_DirectoryExists(path); }

// The lookup uses the full path, while the entry is added with the path as given. The result says
// only that the path was not null; it is also true when the directory was already listed.
bool AllowDirectory(FileSandboxList& list, const char* path) {
    if (path == nullptr) return false;
    if (!FileSandbox_HasDirectory(list, LoadSave_FullPath(path))) FileSandbox_AddEntry(list, path, kFileSandboxDirectory);
    return true;
}
// Asks whether the list permits the file, not whether it has an entry for it, so a file that is
// already allowed for another reason gets no entry of its own.
bool AllowFile(FileSandboxList& list, const char* path) {
    if (path == nullptr) return false;
    if (!FileSandbox_IsAllowed(list, LoadSave_FullPath(path))) FileSandbox_AddEntry(list, path, kFileSandboxFile);
    return true;
}
// Read permission lives in the bundle list and write permission in the save list. The four Allow
// functions differ only in that list and in the kind of entry.
bool AllowReadDir(const char* path) { return AllowDirectory(FileSandbox_BundleList(), path); }
bool AllowReadFile(const char* path) { return AllowFile(FileSandbox_BundleList(), path); }
bool AllowWriteDir(const char* path) { return AllowDirectory(FileSandbox_SaveList(), path); }
bool AllowWriteFile(const char* path) { return AllowFile(FileSandbox_SaveList(), path); }
bool ReadDirAllowed(const char* path) {
    return path != nullptr && FileSandbox_HasDirectory(FileSandbox_BundleList(), LoadSave_FullPath(path));
}
bool WriteAllowed(const char* path) {
    return path != nullptr && FileSandbox_IsAllowed(FileSandbox_SaveList(), LoadSave_FullPath(path));
}
// Adds the entry without the check for an existing one that AllowReadDir and AllowReadFile make,
// and leaves the entry kind to the caller.
void ReadListAdd(const char* path, int32_t kind) {
    if (path != nullptr) FileSandbox_AddEntry(FileSandbox_BundleList(), path, kind);
}

bool Base64EncodeInto(const void* bytes, int32_t count, char* out, int32_t size) {
    if (count < 0 || size < 4) return false;
    // Base64 writes four characters for each started group of three bytes: 4 bytes make (4 + 2) /
    // 3 = 2 groups, so 8 characters. The 64-bit sum cannot overflow for a count near the int32_t
    // limit.
    const int64_t groups = (int64_t(count) + 2) / 3;
    // Demands one group of four beyond the text, which leaves room for a terminating zero. For 2
    // groups a size of 12 passes, since 12 / 4 - 1 = 2, while 11 gives 1 and is refused.
    if (int64_t(size) / 4 - 1 < groups) return false;
    return Base64_EncodeBuffer(bytes, count, out, size);
}

// ---- structs ----

QPObjectBase* StructOf(RValue* value) {
    // Guards the struct functions: a null pointer or a value of another kind gives null, and the
    // StructPut functions then do nothing. The object is borrowed; no reference is taken here.
    return value != nullptr && RValue_Kind(*value) == VALUE_OBJECT ? value->object : nullptr;
}
void StructNew(RValue* out) {
    RValue_FromNewStruct(*out);
    JS_MakePlainObject(out);
}
void StructPutBool(RValue* s, const char* name, bool value) {
    if (QPObjectBase* object = StructOf(s)) QPObjectBase::SetNamedBool(object, name, value ? 1 : 0, kPropertyFlags);
}
void StructPutReal(RValue* s, const char* name, double value) {
    if (QPObjectBase* object = StructOf(s)) QPObjectBase::SetNamedReal(object, name, value, kPropertyFlags);
}
// Stored as a real, which loses nothing because a double holds every int32_t exactly. It is exact
// for all integers only up to 2^53, so 64-bit values need StructPutInt64.
void StructPutInt(RValue* s, const char* name, int32_t value) {
    if (QPObjectBase* object = StructOf(s)) {
        QPObjectBase::SetNamedReal(object, name, static_cast<double>(value), kPropertyFlags);
    }
}
void StructPutInt64(RValue* s, const char* name, int64_t value) {
    if (QPObjectBase* object = StructOf(s)) QPObjectBase::SetNamedInt64(object, name, value, kPropertyFlags);
}
void StructPutValue(RValue* s, const char* name, const RValue* value) {
    if (QPObjectBase* object = StructOf(s); object != nullptr && value != nullptr) {
        QPObjectBase::SetNamedValue(object, name, *value, kPropertyFlags);
    }
}
void StructPutText(RValue* s, const char* name, const char* text) {
    if (QPObjectBase* object = StructOf(s)) QPObjectBase::SetNamedString(object, name, text, kPropertyFlags);
}
// Null for a value that is no struct and for a null name; otherwise the answer is the one
// FindSlotByName gives.
RValue* StructGetSlot(RValue* s, const char* name) {
    QPObjectBase* object = StructOf(s);
    return object != nullptr && name != nullptr ? QPObjectBase::FindSlotByName(object, name) : nullptr;
}
// count enters as the capacity of names and leaves as the number of names written, while the
// result is the total number of members. With 5 members and a capacity of 3, three names are
// written, *count is 3 and 5 is returned, which tells the caller to retry with a larger array.
int32_t StructKeys(RValue* s, const char** names, int32_t* count) {
    QPObjectBase* object = StructOf(s);
    if (object == nullptr || object->propertyMap == nullptr) {
        if (count != nullptr) *count = 0;
        return 0;
    }
    // A null count means capacity zero: names is not touched and the call only reports the total.
    const int32_t room = count != nullptr ? *count : 0;
    int32_t written = 0;
    for (const PropertyMap::Entry& entry : *object->propertyMap) {
        if (written >= room) break;
        names[written++] = Variable_GetName(0, entry.key);
    }
    if (count != nullptr) *count = written;
    return object->propertyMap->Count();
}

// ---- package options and the header ----

void OptionValue(RValue* out, const char* package, const char* option) {
    Extension_FindOptionValue(*out, package, option);
}
bool HeaderFlag() { return GameData_State().extensionHeaderFlag; }

std::string ProgramDirectory() { return Win32_GetGameFileDirectory(); }

void PreGraphicsInitialise(const char* libraries, const char* argument) {
    DLL_CallFirstAvailable(libraries, "PreGraphicsInitialisation", argument);
}

}  // namespace

// The reset comes first, so a member without an assignment below is null. Extensions rely on the
// layout of the table type, so the order of its members decides where a routine is found, not the
// order of these lines.
void RunnerInterface_Fill(QPRunnerInterface* t) {
    *t = QPRunnerInterface{};
    t->printError = PrintError;
    t->printOutput = PrintOutput;
    t->messageBox = MessageBox;
    t->raiseError = RaiseError;
    t->memAlloc = MemAlloc;
    t->memRealloc = MemRealloc;
    t->memFree = MemFree;
    t->textDup = TextDup;
    t->argAsBool = ArgAsBool;
    t->argAsFloat = ArgAsFloat;
    t->argAsReal = ArgAsReal;
    t->argAsInt32 = ArgAsInt32;
    t->argAsUInt32 = ArgAsUInt32;
    t->argAsInt64 = ArgAsInt64;
    t->argAsPointer = ArgAsPointer;
    t->argAsNumberOrPointer = ArgAsNumberOrPointer;
    t->argAsText = ArgAsText;
    t->valueToBool = ValueToBool;
    t->valueToReal = ValueToReal;
    t->valueToPointer = ValueToPointer;
    t->valueToInt64 = ValueToInt64;
    t->valueToInt32 = ValueToInt32;
    t->valueHash = ValueHash;
    t->valueStoreIndexed = ValueStoreIndexed;
    t->valueAccessIndexed = ValueAccessIndexed;
    t->valueCopy = ValueCopy;
    t->valueKindOf = ValueKindOf;
    t->valueClear = ValueClear;
    t->valueMakeText = ValueMakeText;
    t->valueMakeRealArray = ValueMakeRealArray;
    t->scriptIdByName = ScriptIdByName;
    t->reserved31 = nullptr;
    t->functionIdByName = FunctionIdByName;
    t->startWebGet = StartWebGet;
    t->startWebPost = StartWebPost;
    t->startWebRequest = StartWebRequest;
    t->spriteFromDownload = Sprite_DownloadComplete;
    t->spriteDownloadFree = Sprite_DownloadContextFree;
    t->spriteDownloadBegin = Sprite_CreateForDownload;
    t->clockMicros = ClockMicros;
    t->sleepMicros = SleepMicros;
    t->lockCreate = LockCreate;
    t->lockDestroy = LockDestroy;
    t->lockEnter = LockEnter;
    t->lockLeave = LockLeave;
    t->asyncPostMap = AsyncPostMap;
    t->asyncPostMapBuffer = AsyncPostMapBuffer;
    t->mapNewFrom = DsMap_CreateWith;
    t->mapPutReal = DsMap_AddReal;
    t->mapPutText = DsMap_AddString;
    t->mapPutInt64 = DsMap_AddInt64;
    t->bufferCopyOut = BufferCopyOut;
    t->bufferCopyIn = BufferCopyIn;
    t->bufferNew = Buffer_Create;
    t->spareWord = &g_spareWord;
    // Stores the address of the runner's own counter, so extensions and the runner can take
    // request ids from one sequence.
    t->asyncIdCounter = &AsyncRequest_NextId();
    t->listNew = ExtDsList_Create;
    t->mapPutList = ExtDsMap_AddList;
    t->listAddMap = ExtDsList_AddMap;
    t->mapClear = ExtDsMap_Clear;
    t->listClear = ExtDsList_Clear;
    t->fileExists = FileExists;
    t->bundlePath = BundlePath;
    t->saveFileExists = SaveFileExists;
    t->savePath = SavePath;
    t->base64EncodeInto = Base64EncodeInto;
    t->listAddInt64 = ExtDsList_AddInt64;
    t->allowReadDir = AllowReadDir;
    t->allowReadFile = AllowReadFile;
    t->allowWriteDir = AllowWriteDir;
    t->allowWriteFile = AllowWriteFile;
    t->kindName = KindName;
    t->mapPutBool = DsMap_AddBoolIfValid;
    t->mapPutValue = MapPutValue;
    t->mapDestroy = DsMap_Destroy;
    t->structNew = StructNew;
    t->structPutBool = StructPutBool;
    t->structPutReal = StructPutReal;
    t->structPutInt = StructPutInt;
    t->structPutValue = StructPutValue;
    t->structPutText = StructPutText;
    t->readDirAllowed = ReadDirAllowed;
    t->writeAllowed = WriteAllowed;
    t->readListAdd = ReadListAdd;
    t->directoryExists = DirectoryExists;
    t->bufferByIndex = BufferByIndex;
    t->bufferTell = BufferTell;
    t->bufferData = BufferData;
    t->saveDirectory = SaveDirectory;
    // A separate member with the same routine as structPutInt; both places in the table have to
    // stay filled.
    t->structPutIntAgain = StructPutInt;
    t->structPutInt64 = StructPutInt64;
    t->structGetSlot = StructGetSlot;
    t->structKeys = StructKeys;
    t->argAsStruct = ArgAsStruct;
    t->optionValue = OptionValue;
    t->optionText = Extension_FindOptionString;
    t->optionReal = Extension_FindOptionReal;
    t->headerFlag = HeaderFlag;
    t->arrayLength = ArrayLength;
}

void Runner_InstallExtensionServices() {
    Extension_SetInterfaceFiller(RunnerInterface_Fill);
    // Passes the function and not its result, so nothing here depends on the game file having been
    // chosen yet.
    DLL_SetProgramDirectorySource(ProgramDirectory);
    DLL_SetCallsStubbed(Runner_Settings().extensionCallsStubbed);
    OptionsIni_SetPreGraphicsInitCall(PreGraphicsInitialise);
}

// The runner-interface table: the services a native extension library reaches the runner through.
//
// The table is a binary interface shared with libraries built apart from the runner: 99 slots of 8
// bytes (792 bytes), each the address of a routine, except slot 31, which is null, and slots 54 and 55,
// which hold the addresses of 32-bit runner variables. The runner fills a fresh table immediately
// before each call of a library's initialisation export `QPExtensionInitialise` (a C-linkage function
// taking the table's address and its size, 792) and the table is valid only during that call, so a
// library keeps its own copy.
//
// This header depends on nothing but the C++ standard headers, so a library includes it as it is.
// Values are the runner's 16-byte script values (RValue); map, list and buffer arguments are the
// integer indices of ds_maps, ds_lists and buffers.
#pragma once

#include <cstddef>
#include <cstdint>

struct RValue;
class QPObjectBase;
struct HTTP_REQ_CONTEXT;

// The routines an asynchronous HTTP request calls when it ends: the completion routine builds the
// event's map (its index through outMap) and answers the async event kind to post; the clean-up
// routine then frees the context.
using QPHttpCompletionFn = int32_t (*)(HTTP_REQ_CONTEXT* request, void* context, int32_t* outMap);
using QPHttpCleanupFn = void (*)(void* context);

struct QPRunnerInterface {
    // 0-3: consoles, message box, script errors (printf-style formats).
    void (*printError)(const char* format, ...);   // at most 1023 characters, on the error console
    void (*printOutput)(const char* format, ...);  // any length, on the output console
    void (*messageBox)(const char* text);
    void (*raiseError)(const char* format, ...);
    // 4-7: engine memory.
    void* (*memAlloc)(size_t size);
    void* (*memRealloc)(void* block, size_t size);
    void (*memFree)(void* block);
    char* (*textDup)(const char* text);  // null stays null
    // 8-16: argument conversions, with the type errors naming the running built-in.
    bool (*argAsBool)(RValue* args, int index);
    float (*argAsFloat)(RValue* args, int index);
    double (*argAsReal)(RValue* args, int index);
    int32_t (*argAsInt32)(RValue* args, int index);
    uint32_t (*argAsUInt32)(RValue* args, int index);
    int64_t (*argAsInt64)(RValue* args, int index);
    void* (*argAsPointer)(RValue* args, int index);
    int64_t (*argAsNumberOrPointer)(RValue* args, int index);
    const char* (*argAsText)(RValue* args, int index);
    // 17-22: value conversions and the value hash.
    bool (*valueToBool)(const RValue* value);
    double (*valueToReal)(const RValue* value);
    void* (*valueToPointer)(const RValue* value);
    int64_t (*valueToInt64)(const RValue* value);
    int32_t (*valueToInt32)(const RValue* value);
    int32_t (*valueHash)(const RValue* value);
    // 23-29: indexed access and value construction.
    void (*valueStoreIndexed)(RValue* target, const RValue* source, QPObjectBase* self, int32_t index);
    bool (*valueAccessIndexed)(RValue* result, RValue* target, QPObjectBase* self, int32_t index, int mode,
                               bool grow);
    void (*valueCopy)(RValue* target, const RValue* source);
    int32_t (*valueKindOf)(const RValue* value);
    int32_t (*valueClear)(RValue* value);
    void (*valueMakeText)(RValue* value, const char* text);
    void (*valueMakeRealArray)(RValue* value, int32_t count, const double* reals);
    // 30-32: names to ids (slot 31 is null).
    int32_t (*scriptIdByName)(const char* name);
    void* reserved31;
    bool (*functionIdByName)(const char* name, int32_t* outId);
    // 33-38: asynchronous HTTP requests and downloaded sprites.
    void (*startWebGet)(const char* url, int32_t flags, QPHttpCompletionFn completion, QPHttpCleanupFn cleanup,
                        void* context);
    void (*startWebPost)(const char* url, const char* body, QPHttpCompletionFn completion, QPHttpCleanupFn cleanup,
                         void* context);
    void (*startWebRequest)(const char* url, const char* method, const char* headers, const void* body,
                            QPHttpCompletionFn completion, QPHttpCleanupFn cleanup, void* context, int32_t length);
    int32_t (*spriteFromDownload)(HTTP_REQ_CONTEXT* request, void* context, int32_t* outMap);
    void (*spriteDownloadFree)(void* context);
    void* (*spriteDownloadBegin)(int32_t* outSprite, int32_t xOrigin, int32_t yOrigin, int32_t frames,
                                 int32_t flags);
    // 39-44: time and locks.
    int64_t (*clockMicros)();
    void (*sleepMicros)(int64_t micros, bool precise);
    void* (*lockCreate)(const char* name);
    void (*lockDestroy)(void* lock);
    bool (*lockEnter)(void* lock);
    void (*lockLeave)(void* lock);
    // 45-53: async events, ds_maps and buffers.
    void (*asyncPostMap)(int32_t map, int32_t kind);
    void (*asyncPostMapBuffer)(int32_t map, int32_t kind, int32_t buffer);
    int32_t (*mapNewFrom)(int32_t count, ...);  // count triples: key text, double, text or null
    bool (*mapPutReal)(int32_t map, const char* key, double value);
    bool (*mapPutText)(int32_t map, const char* key, const char* value);
    bool (*mapPutInt64)(int32_t map, const char* key, int64_t value);
    bool (*bufferCopyOut)(int32_t buffer, void** outBlock, int32_t* outSize);
    int32_t (*bufferCopyIn)(int32_t buffer, int32_t offset, const void* source, int32_t count, bool grow, bool wrap);
    int32_t (*bufferNew)(int32_t size, int32_t type, int32_t alignment);
    // 54-55: addresses of 32-bit runner variables.
    int32_t* spareWord;
    int32_t* asyncIdCounter;
    // 56-60: ds_lists and map clearing.
    int32_t (*listNew)();
    void (*mapPutList)(int32_t map, const char* key, int32_t list);
    void (*listAddMap)(int32_t list, int32_t map);
    void (*mapClear)(int32_t map);
    void (*listClear)(int32_t list);
    // 61-65: files in the sandbox, base64.
    bool (*fileExists)(const char* path);
    bool (*bundlePath)(char* out, int32_t size, const char* name);
    bool (*saveFileExists)(const char* name);
    bool (*savePath)(char* out, int32_t size, const char* name);
    bool (*base64EncodeInto)(const void* bytes, int32_t count, char* out, int32_t size);
    // 66-74: lists, allow-lists, kinds, maps.
    void (*listAddInt64)(int32_t list, int64_t value);
    bool (*allowReadDir)(const char* path);
    bool (*allowReadFile)(const char* path);
    bool (*allowWriteDir)(const char* path);
    bool (*allowWriteFile)(const char* path);
    const char* (*kindName)(const RValue* value);
    bool (*mapPutBool)(int32_t map, const char* key, bool value);
    void (*mapPutValue)(int32_t map, const char* key, const RValue* value);
    void (*mapDestroy)(int32_t map);
    // 75-80: structs.
    void (*structNew)(RValue* out);
    void (*structPutBool)(RValue* structValue, const char* name, bool value);
    void (*structPutReal)(RValue* structValue, const char* name, double value);
    void (*structPutInt)(RValue* structValue, const char* name, int32_t value);
    void (*structPutValue)(RValue* structValue, const char* name, const RValue* value);
    void (*structPutText)(RValue* structValue, const char* name, const char* text);
    // 81-88: allow-list tests, directories, buffer objects, the save area.
    bool (*readDirAllowed)(const char* path);
    bool (*writeAllowed)(const char* path);
    void (*readListAdd)(const char* path, int32_t kind);
    bool (*directoryExists)(const char* path);
    void* (*bufferByIndex)(int32_t buffer);
    int32_t (*bufferTell)(void* buffer);
    void* (*bufferData)(void* buffer);
    const char* (*saveDirectory)();
    // 89-98: more struct access, package options, the header flag, array lengths.
    void (*structPutIntAgain)(RValue* structValue, const char* name, int32_t value);  // slot 78's routine
    void (*structPutInt64)(RValue* structValue, const char* name, int64_t value);
    RValue* (*structGetSlot)(RValue* structValue, const char* name);
    int32_t (*structKeys)(RValue* structValue, const char** outNames, int32_t* inOutCount);
    RValue* (*argAsStruct)(RValue* args, int index);
    void (*optionValue)(RValue* out, const char* package, const char* option);
    const char* (*optionText)(const char* package, const char* option);
    double (*optionReal)(const char* package, const char* option);
    bool (*headerFlag)();
    int32_t (*arrayLength)(const RValue* value);
};

constexpr uint64_t QP_RUNNER_INTERFACE_SIZE = 792;
constexpr int QP_RUNNER_INTERFACE_SLOTS = 99;

// The slot order is the binary contract: every slot sits at 8 times its number.
static_assert(sizeof(QPRunnerInterface) == QP_RUNNER_INTERFACE_SIZE, "99 slots of 8 bytes");
#define QP_PIN_SLOT(name, slot) \
    static_assert(offsetof(QPRunnerInterface, name) == (slot) * 8, #name " is slot " #slot)
QP_PIN_SLOT(printError, 0);
QP_PIN_SLOT(raiseError, 3);
QP_PIN_SLOT(memAlloc, 4);
QP_PIN_SLOT(textDup, 7);
QP_PIN_SLOT(argAsBool, 8);
QP_PIN_SLOT(argAsText, 16);
QP_PIN_SLOT(valueToBool, 17);
QP_PIN_SLOT(valueHash, 22);
QP_PIN_SLOT(valueStoreIndexed, 23);
QP_PIN_SLOT(valueMakeRealArray, 29);
QP_PIN_SLOT(scriptIdByName, 30);
QP_PIN_SLOT(reserved31, 31);
QP_PIN_SLOT(functionIdByName, 32);
QP_PIN_SLOT(startWebGet, 33);
QP_PIN_SLOT(spriteDownloadBegin, 38);
QP_PIN_SLOT(clockMicros, 39);
QP_PIN_SLOT(lockLeave, 44);
QP_PIN_SLOT(asyncPostMap, 45);
QP_PIN_SLOT(mapNewFrom, 47);
QP_PIN_SLOT(mapPutReal, 48);
QP_PIN_SLOT(mapPutText, 49);
QP_PIN_SLOT(mapPutInt64, 50);
QP_PIN_SLOT(bufferNew, 53);
QP_PIN_SLOT(spareWord, 54);
QP_PIN_SLOT(asyncIdCounter, 55);
QP_PIN_SLOT(listNew, 56);
QP_PIN_SLOT(listClear, 60);
QP_PIN_SLOT(fileExists, 61);
QP_PIN_SLOT(savePath, 64);
QP_PIN_SLOT(base64EncodeInto, 65);
QP_PIN_SLOT(listAddInt64, 66);
QP_PIN_SLOT(allowWriteFile, 70);
QP_PIN_SLOT(kindName, 71);
QP_PIN_SLOT(mapDestroy, 74);
QP_PIN_SLOT(structNew, 75);
QP_PIN_SLOT(structPutInt, 78);
QP_PIN_SLOT(structPutText, 80);
QP_PIN_SLOT(readDirAllowed, 81);
QP_PIN_SLOT(bufferByIndex, 85);
QP_PIN_SLOT(saveDirectory, 88);
QP_PIN_SLOT(structPutIntAgain, 89);
QP_PIN_SLOT(structGetSlot, 91);
QP_PIN_SLOT(argAsStruct, 93);
QP_PIN_SLOT(optionValue, 94);
QP_PIN_SLOT(optionText, 95);
QP_PIN_SLOT(optionReal, 96);
QP_PIN_SLOT(headerFlag, 97);
QP_PIN_SLOT(arrayLength, 98);
#undef QP_PIN_SLOT

// The initialisation export a library may define (C linkage): called once for each extension file
// that names the library, with the table and QP_RUNNER_INTERFACE_SIZE; its result is not used.
using QPExtensionInitialiseFn = void (*)(const QPRunnerInterface* runner, uint64_t size);

// The gamepad mapping database: for one hardware GUID, which raw button, axis or hat of a pad is the
// "a" button, the left stick's x axis and so on, in the common game-controller text format
// ("GUID,name,key:value,...,platform:Linux,").
//
// Raw button and axis numbers on Linux follow the Linux driver, so pads are looked up among the
// Linux lines (the running platform here), by a GUID built the way the Linux lines are written: bus,
// vendor, product and version, 16 bits each in little-endian order with a zero after each of the
// last three (GamepadMapping_LinuxGuid). The database is a list with the newest entry at its head, so
// a later mapping for the same GUID and platform wins. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int kMappingSlots = 29;

// Mapping input slots.
enum MappingSlot : int32_t {
    kMapA = 0,
    kMapB,
    kMapX,
    kMapY,
    kMapLeftShoulder,
    kMapRightShoulder,
    kMapLeftTrigger,
    kMapRightTrigger,
    kMapGuide,
    kMapStart,
    kMapLeftStick,
    kMapRightStick,
    kMapDpUp,
    kMapDpDown,
    kMapDpLeft,
    kMapDpRight,
    kMapLeftX,
    kMapLeftXPlus,
    kMapLeftXMinus,
    kMapLeftY,
    kMapLeftYPlus,
    kMapLeftYMinus,
    kMapRightX,
    kMapRightXPlus,
    kMapRightXMinus,
    kMapRightY,
    kMapRightYPlus,
    kMapRightYMinus,
    kMapBack,
};

enum MappingKind : int32_t { kBindNone = 0, kBindAxis = 1, kBindButton = 2, kBindHat = 3 };
enum MappingFlag : int32_t { kBindPositiveHalf = 1, kBindNegativeHalf = 2, kBindInverted = 4 };

enum MappingPlatform : int32_t {
    kPlatformWindows = 0,
    kPlatformMac = 1,
    kPlatformAndroid = 4,
    kPlatformLinux = 6,
};
// The platform whose lines this build looks pads up in.
constexpr int32_t kRunningPlatform = kPlatformLinux;

struct MappingBinding {
    int32_t kind = kBindNone;
    int32_t index = 0;
    int32_t hatMask = 0;
    int32_t flags = 0;
};

struct GamepadMapping {
    GamepadMapping* next = nullptr;
    std::string guid;  // as written in the line
    std::string name;
    int32_t platform = kRunningPlatform;
    bool inDatabase = false;  // owned by the database, never freed by a pad
    MappingBinding bindings[kMappingSlots];
};

// Where parse failures are logged.
enum class ConsoleChannel { Error, Output };

const char* GamepadMapping_SlotName(int slot);
// The 32 lower-case hexadecimal digits of a 16-byte GUID.
std::string GamepadMapping_GuidText(const uint8_t guid[16]);
// The GUID of a pad as the Linux lines write it.
void GamepadMapping_LinuxGuid(uint16_t bus, uint16_t vendor, uint16_t product, uint16_t version, uint8_t out[16]);

// One line as a new entry not added to the database, or null (malformed lines are logged on the
// channel: "Unable to parse mapping string - %s\n").
GamepadMapping* GamepadMapping_ParseLine(std::string_view line, ConsoleChannel channel);
// Adds every mapping line of a text to the database; the number added.
int GamepadMapping_ParseText(const char* text, size_t length);
// Reads a file (from the bundle area when it exists there, else from the save area) and parses it;
// the number added (0 when there is no such file).
int GamepadMapping_LoadFile(const char* name);
// Adds an entry at the head of the database (marking it as the database's).
void GamepadMapping_Add(GamepadMapping* entry);
// The first entry from the head with that GUID (case ignored) for the running platform, or null.
GamepadMapping* GamepadMapping_Find(const uint8_t guid[16]);
// Find, then, failing that, the same GUID with its version zeroed (the form of lines written for
// every version of a pad).
GamepadMapping* GamepadMapping_FindForPad(const uint8_t guid[16]);
// The mapping as text: GUID, name, platform, then each bound slot in slot order, each field
// followed by ","; half and inversion marks are written, so the text parses back to the same
// bindings.
std::string GamepadMapping_ToText(const GamepadMapping& entry);
// Sets flag i for every raw axis (or button) i below length that a binding uses.
void GamepadMapping_MarkUsedAxes(const GamepadMapping& entry, bool* used, int length);
void GamepadMapping_MarkUsedButtons(const GamepadMapping& entry, bool* used, int length);
// The value of a mapping input from a device's raw values.
float GamepadMapping_Evaluate(const GamepadMapping& entry, int slot, const float* axes, int axisCount,
                              const float* buttons, int buttonCount, const int32_t* hats, int hatCount);
// The database from its head (for the listing built-in).
GamepadMapping* GamepadMapping_Head();
// Frees every entry of the database.
void GamepadMapping_FreeAll();
// The compiled-in mapping text (a short table of well-known pads, Linux lines).
const char* GamepadMapping_BuiltinText();

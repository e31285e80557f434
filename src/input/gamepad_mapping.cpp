/*
 * Keeps the process-wide list of gamepad mappings, converts them from and to their comma-separated
 * text form, and turns raw pad readings into slot values. Text is cut into lines, each line
 * becomes a heap entry, and each entry is put at the front of the list, so a lookup from the head
 * finds the latest addition first. A pad's entry is found by GUID text and platform, then
 * evaluated slot by slot against the axis, button and hat arrays the caller passes in. The list
 * has no lock, so loading, lookup and freeing must not overlap between threads.
 */
#include "input/gamepad_mapping.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "files/load_save.h"

namespace {

// Owns every entry linked through next; GamepadMapping_FreeAll is where they are deleted.
GamepadMapping* g_head = nullptr;

// The position in this table is the slot number, so the order must agree with the kMap constants.
// Each stick axis must be followed by its "+" half and then its "-" half, because
// GamepadMapping_Evaluate reaches them as slot + 1 and slot + 2: leftx is 16, +leftx 17, -leftx
// 18.
constexpr const char* kSlotNames[kMappingSlots] = {
    "a",      "b",      "x",      "y",      "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
    "guide",  "start",  "leftstick", "rightstick", "dpup",  "dpdown",        "dpleft",      "dpright",
    "leftx",  "+leftx", "-leftx", "lefty",  "+lefty",       "-lefty",        "rightx",      "+rightx",
    "-rightx", "righty", "+righty", "-righty", "back"};

tagIConsole& Channel(ConsoleChannel channel) {
    return channel == ConsoleChannel::Error ? ErrorConsole() : OutputConsole();
}

// Folds only A to Z, so the outcome does not depend on the locale. The length test rules out
// prefix matches and keeps b[i] within bounds.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char ca = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        const char cb = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] - 'A' + 'a') : b[i];
        if (ca != cb) return false;
    }
    return true;
}

// The whole key must match, sign included, so "+leftx" finds its own slot and not that of "leftx".
// Returns -1 for an unknown key.
int FindSlot(std::string_view key) {
    for (int i = 0; i < kMappingSlots; ++i) {
        if (EqualNoCase(key, kSlotNames[i])) return i;
    }
    return -1;
}

// Text that names none of the four platforms counts as Windows.
int32_t PlatformFromText(std::string_view value) {
    if (EqualNoCase(value, "windows")) return kPlatformWindows;
    if (EqualNoCase(value, "mac os x")) return kPlatformMac;
    if (EqualNoCase(value, "linux")) return kPlatformLinux;
    if (EqualNoCase(value, "android")) return kPlatformAndroid;
    return kPlatformWindows;
}

// The spellings written here are read back by PlatformFromText, which ignores case.
const char* PlatformText(int32_t platform) {
    switch (platform) {
        case kPlatformMac:
            return "Mac OS X";
        case kPlatformLinux:
            return "linux";
        case kPlatformAndroid:
            return "android";
        default:
            return "Windows";
    }
}

// A non-negative decimal number at the start of the text; its end through `used`. Signs, overflow
// and missing digits are refused.
bool ReadIndex(std::string_view text, int32_t& out, size_t& used) {
    // The first character is checked by hand because from_chars would accept a leading minus sign.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    // Parsing stops at the first non-digit: "3~" gives 3 with used = 1 and leaves the "~" to the
    // caller.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    if (result.ec != std::errc{} || out < 0) return false;
    used = static_cast<size_t>(result.ptr - text.data());
    return true;
}

// One value ("+a3", "a2~", "b4", "h0.4") into a binding; false when it is none of those forms.
bool ParseValue(std::string_view value, MappingBinding& binding) {
    // Works on a local copy, so a value that fails halfway leaves the caller's binding as it was.
    // "h0.4" becomes a hat binding with index 0 and mask 4; "-a1~" becomes axis 1 with the
    // negative-half and inverted flags.
    MappingBinding b;
    size_t at = 0;
    if (at < value.size() && value[at] == '+') {
        b.flags |= kBindPositiveHalf;
        ++at;
    } else if (at < value.size() && value[at] == '-') {
        b.flags |= kBindNegativeHalf;
        ++at;
    }
    if (at >= value.size()) return false;
    const char kind = value[at++];
    size_t used = 0;
    if (kind == 'a') {
        if (!ReadIndex(value.substr(at), b.index, used)) return false;
        at += used;
        if (at < value.size() && value[at] == '~') {
            b.flags |= kBindInverted;
            ++at;
        }
        b.kind = kBindAxis;
    } else if (kind == 'b') {
        if (!ReadIndex(value.substr(at), b.index, used)) return false;
        at += used;
        b.kind = kBindButton;
    } else if (kind == 'h') {
        if (!ReadIndex(value.substr(at), b.index, used)) return false;
        at += used;
        if (at >= value.size() || value[at] != '.') return false;
        ++at;
        if (!ReadIndex(value.substr(at), b.hatMask, used)) return false;
        at += used;
        b.kind = kBindHat;
    } else {
        return false;
    }
    // Leftover characters refuse the whole value. "b4~" fails here, since "~" is consumed only
    // after an axis number.
    if (at != value.size()) return false;
    binding = b;
    return true;
}

// The candidates of a slot's evaluation and their output ranges.
bool IsStick(int slot) {
    return slot == kMapLeftX || slot == kMapLeftY || slot == kMapRightX || slot == kMapRightY;
}
bool IsMinusHalf(int slot) {
    return slot == kMapLeftXMinus || slot == kMapLeftYMinus || slot == kMapRightXMinus || slot == kMapRightYMinus;
}

// A binding's value in the slot's output range; false when its half is not accepted.
bool BindingValue(const MappingBinding& b, int slot, const float* axes, int axisCount, const float* buttons,
                  int buttonCount, const int32_t* hats, int hatCount, float& value) {
    // Sets the slot's output range: -1 to 1 for a stick, -1 to 0 for a "-" half, 0 to 1 for
    // everything else. Below, d is the position within that range, from 0 to 1.
    const bool minus = IsMinusHalf(slot);
    const float low = IsStick(slot) || minus ? -1.0f : 0.0f;
    const float high = minus ? 0.0f : 1.0f;
    float d = 0.0f;
    switch (b.kind) {
        case kBindAxis: {
            // An axis the device lacks reads as an axis at rest.
            float v = b.index < axisCount && axes != nullptr ? axes[b.index] : 0.0f;
            // Inversion comes before the half tests, so "+a2~" picks the raw axis's negative
            // travel: a raw -0.6 becomes 0.6 and is accepted.
            if ((b.flags & kBindInverted) != 0) v = -v;
            if ((b.flags & kBindPositiveHalf) != 0) {
                if (v < 0.0f) return false;
                d = v;
            } else if ((b.flags & kBindNegativeHalf) != 0) {
                if (v > 0.0f) return false;
                // For a slot ranging from 0 to 1, -0.7 gives d = 0.7. For a "-" half, -0.7 gives d
                // = 0.3, which the final scaling turns back into -1 + 1 * 0.3 = -0.7.
                d = low == 0.0f ? -v : v + 1.0f;
            } else {
                // Uses the full travel. On a stick slot 0.5 gives d = 0.75 and then -1 + 2 * 0.75
                // = 0.5, unchanged; on a trigger slot -1 becomes 0 and 1 stays 1.
                d = (v + 1.0f) / 2.0f;
            }
            break;
        }
        case kBindButton:
        case kBindHat: {
            if (b.kind == kBindButton) {
                d = b.index < buttonCount && buttons != nullptr ? buttons[b.index] : 0.0f;
            } else {
                // One shared bit is enough, so a hat at up-right (3) satisfies both the up mask
                // (1) and the right mask (2).
                d = b.index < hatCount && hats != nullptr && (hats[b.index] & b.hatMask) != 0 ? 1.0f : 0.0f;
            }
            // A "-" half driven by a button or hat rests at 0 and reaches -1 when pressed.
            if (minus) {
                // Returns before the common scaling, which would give -1 for a released button and
                // 0 for a pressed one.
                value = -d;
                return true;
            }
            break;
        }
        default:
            ErrorConsole().Output("Unhandled pEntry->type (%d) in getMappedPadValueForMappingInput()\n", b.kind);
            return false;
    }
    value = low + (high - low) * d;
    return true;
}

}  // namespace

const char* GamepadMapping_SlotName(int slot) {
    return slot >= 0 && slot < kMappingSlots ? kSlotNames[slot] : "";
}

// Writes the bytes in memory order, high digit first, as 32 lowercase characters.
std::string GamepadMapping_GuidText(const uint8_t guid[16]) {
    static const char kHex[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[size_t(2 * i)] = kHex[guid[i] >> 4];
        text[size_t(2 * i + 1)] = kHex[guid[i] & 15];
    }
    return text;
}

// Stores each word low byte first at offsets 0, 4, 8 and 12, with zeros between them: a vendor of
// 0x1234 puts 34 at byte 4 and 12 at byte 5.
void GamepadMapping_LinuxGuid(uint16_t bus, uint16_t vendor, uint16_t product, uint16_t version, uint8_t out[16]) {
    std::memset(out, 0, 16);
    const uint16_t words[4] = {bus, vendor, product, version};
    // bus, (name CRC: zero), vendor, 0, product, 0, version, 0
    const int at[4] = {0, 4, 8, 12};
    for (int i = 0; i < 4; ++i) {
        out[at[i]] = static_cast<uint8_t>(words[i]);
        out[at[i] + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
}

// Needs a GUID, a name and the two commas after them; otherwise it logs the line and returns null.
// The caller owns the new entry until GamepadMapping_Add takes it. The strings are copied, so the
// text may be freed afterwards.
GamepadMapping* GamepadMapping_ParseLine(std::string_view line, ConsoleChannel channel) {
    const size_t first = line.find(',');
    // Carries npos over when there is no first comma, since first + 1 would wrap to 0 and search
    // from the start.
    const size_t second = first == std::string_view::npos ? first : line.find(',', first + 1);
    if (second == std::string_view::npos) {
        Channel(channel).Output("Unable to parse mapping string - %.*s\n", static_cast<int>(line.size()), line.data());
        return nullptr;
    }
    auto* entry = new GamepadMapping;
    entry->guid = std::string(line.substr(0, first));
    entry->name = std::string(line.substr(first + 1, second - first - 1));
    std::string_view rest = line.substr(second + 1);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view field = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const size_t colon = field.find(':');
        // A field without a colon ends the line, and so does an empty field between two commas;
        // bindings read up to then are kept.
        if (colon == std::string_view::npos) break;
        const std::string_view key = field.substr(0, colon);
        const std::string_view value = field.substr(colon + 1);
        if (EqualNoCase(key, "platform")) {
            entry->platform = PlatformFromText(value);
            continue;
        }
        const int slot = FindSlot(key);
        // Unknown keys are skipped so that the rest of the line still loads.
        if (slot < 0 || value.empty()) continue;
        // A value that cannot be parsed costs only its own slot.
        if (!ParseValue(value, entry->bindings[slot])) {
            OutputConsole().Output("Unable to parse gamepad mapping value - %.*s", static_cast<int>(value.size()),
                                   value.data());
        }
    }
    return entry;
}

// Takes ownership and puts the entry in front. Duplicates are not removed: the older one stays in
// the list but is hidden from lookups. Null is ignored so that ParseLine's result can be passed
// directly.
void GamepadMapping_Add(GamepadMapping* entry) {
    if (entry == nullptr) return;
    entry->inDatabase = true;
    entry->next = g_head;
    g_head = entry;
}

// Works within the given length, so the text needs no terminating zero. Returns the number of
// entries added.
int GamepadMapping_ParseText(const char* text, size_t length) {
    if (text == nullptr) return 0;
    int added = 0;
    size_t at = 0;
    // Each round first skips a whole run of line breaks, so "\r\n" and blank lines produce no
    // lines of their own.
    while (at < length) {
        while (at < length && (text[at] == '\r' || text[at] == '\n')) ++at;
        size_t end = at;
        while (end < length && text[end] != '\r' && text[end] != '\n') ++end;
        const std::string_view line(text + at, end - at);
        at = end;
        // An empty line is left only when the text ends in line breaks. A "#" marks a comment only
        // in the first column.
        if (line.empty() || line[0] == '#') continue;
        if (GamepadMapping* entry = GamepadMapping_ParseLine(line, ConsoleChannel::Error)) {
            GamepadMapping_Add(entry);
            ++added;
        }
    }
    return added;
}

int GamepadMapping_LoadFile(const char* name) {
    if (name == nullptr || name[0] == '\0') return 0;
    size_t size = 0;
    uint8_t* data = LoadSave_ReadBundleFile(name, &size);
    // The save area is tried only when the bundle has no such file, so a bundled file wins over a
    // saved one of the same name.
    if (data == nullptr) data = LoadSave_ReadSaveFile(name, &size);
    if (data == nullptr) return 0;
    const int added = GamepadMapping_ParseText(reinterpret_cast<const char*>(data), size);
    // The buffer can go now because the entries hold their own copies of the text.
    MemoryManager_Deallocate(data);
    return added;
}

GamepadMapping* GamepadMapping_Find(const uint8_t guid[16]) {
    const std::string text = GamepadMapping_GuidText(guid);
    for (GamepadMapping* entry = g_head; entry != nullptr; entry = entry->next) {
        // Entries for other platforms stay in the list but do not match here.
        if (entry->platform == kRunningPlatform && EqualNoCase(entry->guid, text)) return entry;
    }
    return nullptr;
}

// An exact match wins even over a newer entry with a zero version. Only when there is none are
// bytes 12 and 13, the version in the GamepadMapping_LinuxGuid layout, cleared for a second
// search.
GamepadMapping* GamepadMapping_FindForPad(const uint8_t guid[16]) {
    if (GamepadMapping* exact = GamepadMapping_Find(guid)) return exact;
    uint8_t anyVersion[16];
    std::memcpy(anyVersion, guid, 16);
    anyVersion[12] = anyVersion[13] = 0;
    return GamepadMapping_Find(anyVersion);
}

// Writes the form ParseLine reads, with the sign before the kind letter and "~" after the axis
// number, for example "dpup:h0.1,". Unbound slots are left out.
std::string GamepadMapping_ToText(const GamepadMapping& entry) {
    std::string text = entry.guid + "," + entry.name + ",platform:" + PlatformText(entry.platform) + ",";
    for (int slot = 0; slot < kMappingSlots; ++slot) {
        const MappingBinding& b = entry.bindings[slot];
        if (b.kind == kBindNone) continue;
        text += kSlotNames[slot];
        text += ':';
        if ((b.flags & kBindPositiveHalf) != 0) text += '+';
        if ((b.flags & kBindNegativeHalf) != 0) text += '-';
        switch (b.kind) {
            case kBindAxis:
                text += "a" + std::to_string(b.index);
                if ((b.flags & kBindInverted) != 0) text += '~';
                break;
            case kBindButton:
                text += "b" + std::to_string(b.index);
                break;
            default:
                text += "h" + std::to_string(b.index) + "." + std::to_string(b.hatMask);
                break;
        }
        text += ',';
    }
    return text;
}

// Only sets flags and clears none, so the caller must zero the array first. Indices at or past
// length are skipped.
void GamepadMapping_MarkUsedAxes(const GamepadMapping& entry, bool* used, int length) {
    for (const MappingBinding& b : entry.bindings) {
        if (b.kind == kBindAxis && b.index < length) used[b.index] = true;
    }
}

void GamepadMapping_MarkUsedButtons(const GamepadMapping& entry, bool* used, int length) {
    for (const MappingBinding& b : entry.bindings) {
        if (b.kind == kBindButton && b.index < length) used[b.index] = true;
    }
}

float GamepadMapping_Evaluate(const GamepadMapping& entry, int slot, const float* axes, int axisCount,
                              const float* buttons, int buttonCount, const int32_t* hats, int hatCount) {
    if (slot < 0 || slot >= kMappingSlots) return 0.0f;
    // False covers both an unbound slot and a half binding whose axis is on the other side.
    auto evaluate = [&](int s, float& value) {
        const MappingBinding& b = entry.bindings[s];
        if (b.kind == kBindNone) return false;
        return BindingValue(b, s, axes, axisCount, buttons, buttonCount, hats, hatCount, value);
    };
    float value = 0.0f;
    // The slot's own binding comes first; the halves count only when it gives no value.
    if (evaluate(slot, value)) return value;
    if (!IsStick(slot)) return 0.0f;
    // A stick bound by halves: the "+" half's value and the "-" half's value (0 or below) combine,
    // so two buttons cancel and each moves the axis its own way.
    float plus = 0.0f, minus = 0.0f;
    // With "+leftx:+a0" and "-leftx:-a0", a raw -0.7 is refused by the "+" half, which counts as
    // 0, and gives -0.7 on the "-" half, so the sum is -0.7.
    if (!evaluate(slot + 1, plus)) plus = 0.0f;
    if (!evaluate(slot + 2, minus)) minus = 0.0f;
    return plus + minus;
}

GamepadMapping* GamepadMapping_Head() {
    return g_head;
}

// Pointers obtained from Find or Head are invalid after this. The next link is read before its
// entry is deleted.
void GamepadMapping_FreeAll() {
    while (g_head != nullptr) {
        GamepadMapping* next = g_head->next;
        delete g_head;
        g_head = next;
    }
}

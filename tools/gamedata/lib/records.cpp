/*
 * Writes the game header, the options and the code-related tables, one function per chunk. Fields
 * go out strictly in file order, so moving a line changes the layout. Scripts and code names use
 * an offset table followed by records; the other lists are stored inline, after a count or, for
 * variables, up to a zero entry. Script records, global scripts and game-end scripts refer to code
 * by its position in the code table. The flag name tables stand apart and turn bits into text.
 */
#include "records.h"

#include <bit>

#include "datafile/game_data_records.h"

namespace gamedata {

namespace {
constexpr uint32_t kHeaderFixedSize = 128;  // up to the room order count for bytecode version >= 14
constexpr uint32_t kOptionsNewLayoutMarker = 0x80000000u;
constexpr int32_t kOptionsLayoutVersion = 2;

// The bit number of a one-bit flag mask.
constexpr int BitOf(uint64_t mask) {
    // Counts the trailing zeros, so 0x10 gives 4. A mask of 0 would give 64, which is no bit of a
    // flag word.
    return std::countr_zero(mask);
}
}  // namespace

const std::vector<FlagName>& InfoFlagNames() {
    // Built on the first call and shared after that, so the returned reference stays valid for
    // callers that keep it.
    static const std::vector<FlagName> names = {
        {"full_screen", BitOf(kInfoFullScreen)},
        {"keep_aspect", BitOf(kInfoKeepAspect)},
        {"show_cursor", BitOf(kInfoShowCursor)},
        {"sizeable", BitOf(kInfoSizeable)},
        {"steam", BitOf(kInfoSteam)},
        {"roaming_save_area", BitOf(kInfoRoamingSaveArea)},
        {"borderless", BitOf(kInfoBorderless)},
        {"extension_flag", BitOf(kInfoExtensionFlag)},
    };
    return names;
}

// Some names, such as full_screen, are in both tables, so a flag word has to be described with its
// own table.
const std::vector<FlagName>& OptionFlagNames() {
    static const std::vector<FlagName> names = {
        {"full_screen", BitOf(kOptionFullScreen)},
        {"audio_groups", BitOf(kOptionAudioGroups)},
        {"show_cursor", BitOf(kOptionShowCursor)},
        {"alt_enter", BitOf(kOptionAltEnterFullScreen)},
        {"freeze_when_inactive", BitOf(kOptionFreezeWhenInactive)},
        {"abort_on_error", BitOf(kOptionAbortOnError)},
        {"collision_compatibility", BitOf(kOptionCollisionCompat)},
        {"unsandboxed_files", BitOf(kOptionLeaveSandbox)},
        {"copy_on_write_arrays", BitOf(kOptionArrayCopyOnWrite)},
    };
    return names;
}

// Goes from bit 0 up, so the text follows bit order and not table order. If the table names just
// bit 0, as "a", flags 0x1001 give "a bit12"; flags 0 give an empty text.
std::string FlagNames_Describe(const std::vector<FlagName>& names, uint64_t flags) {
    std::string text;
    for (int bit = 0; bit < 64; ++bit) {
        if ((flags >> bit & 1) == 0) continue;
        if (!text.empty()) text += ' ';
        const char* name = nullptr;
        for (const FlagName& entry : names) {
            // There is no break, so if two entries share a bit the later one wins.
            if (entry.bit == bit) name = entry.name;
        }
        text += name != nullptr ? std::string(name) : "bit" + std::to_string(bit);
    }
    return text;
}

// Has to follow changes to WriteHeader, whose own check covers just the first 128 bytes. Three
// rooms give 128 + 4 + 12 + 40 + 4 = 188.
uint32_t HeaderRecord_Size(const HeaderRecord& header) {
    return kHeaderFixedSize + 4 + 4 * static_cast<uint32_t>(header.roomOrder.size()) + 40 + 4;
}

void WriteHeader(GameDataBuilder& builder, const HeaderRecord& header) {
    ChunkWriter& w = builder.Chunk("GEN8");
    const uint32_t start = w.Position();
    w.U8(header.debugDisabled ? 1 : 0);
    w.U8(kBytecodeVersion);
    w.U16(0);
    w.String(header.name);
    if (header.config.empty()) {
        w.NoString();
    } else {
        w.String(header.config);
    }
    w.U32(header.lastInstanceId);
    w.U32(header.lastTileId);
    w.U32(header.gameId);
    w.Raw(header.guid, sizeof(header.guid));
    w.String(header.projectName);
    w.U32(kMajorVersion);
    w.Zeros(12);                   // 48: three values the runner does not read
    w.U32(header.windowWidth);     // 60
    w.U32(header.windowHeight);    // 64
    w.U32(header.infoFlags);       // 68
    w.Zeros(4 + 16 + 8);           // 72, 76, 92: not used
    w.String(header.displayName);  // 100
    w.U64(0);                      // 104: not used
    w.U64(header.featureMask);     // 112
    w.U32(0);                      // 120: not used
    w.U32(0);                      // 124: not used
    // Catches a field added, dropped or resized above. It comes before the room order because that
    // part varies in length.
    if (w.Position() - start != kHeaderFixedSize) builder.Fail("header layout is off");
    w.U32(static_cast<uint32_t>(header.roomOrder.size()));
    for (uint32_t room : header.roomOrder) w.U32(room);
    w.Zeros(40);  // five u64 values, not used
    w.F32(header.gameSpeed);
}

void WriteOptions(GameDataBuilder& builder, const OptionsRecord& options) {
    ChunkWriter& w = builder.Chunk("OPTN");
    // The offsets noted below count from this marker, which puts the flags at 8 and the constant
    // count at 60.
    w.U32(kOptionsNewLayoutMarker);
    w.I32(kOptionsLayoutVersion);
    w.U64(options.flags);
    w.I32(0);                     // 16: not used
    w.U32(options.windowColour);  // 20
    w.Zeros(12);                  // 24: not read
    w.I32(0);                     // 36: not used
    w.I32(0);                     // 40: not used
    w.Zeros(8);                   // 44: not read
    w.String("");                 // 52: a string the runner does not use; a text, not 0, since 0
                                  // means "no text" only where the runner says so
    w.I32(0);                     // 56: not used
    w.U32(static_cast<uint32_t>(options.constants.size()));
    for (const OptionConstant& constant : options.constants) {
        w.String(constant.name);
        w.String(constant.value);
    }
}

void WriteScripts(GameDataBuilder& builder, const std::vector<ScriptRecord>& scripts) {
    ChunkWriter& w = builder.Chunk("SCPT");
    w.U32(static_cast<uint32_t>(scripts.size()));
    std::vector<Label> records;
    for (const ScriptRecord& script : scripts) {
        // An empty position gets a default label, written as 0, so the scripts after it keep their
        // index.
        records.push_back(script.empty ? Label() : w.NewLabel());
        w.RefOrNull(records.back());
    }
    for (size_t i = 0; i < scripts.size(); ++i) {
        if (scripts[i].empty) continue;
        w.Align4();
        w.Place(records[i]);
        w.String(scripts[i].name);
        // The constructor mark takes the top bit, leaving 31 for the index: 5 is stored as 5 for a
        // plain script and as 0x80000005 for a constructor.
        w.U32((scripts[i].codeIndex & 0x7FFFFFFFu) | (scripts[i].constructor ? 0x80000000u : 0u));
    }
}

void WriteCodeNames(GameDataBuilder& builder, const std::vector<std::string>& names) {
    ChunkWriter& w = builder.Chunk("CODE");
    w.U32(static_cast<uint32_t>(names.size()));
    std::vector<Label> entries;
    // Unlike scripts, each position here gets an entry, so no offset is 0.
    for (size_t i = 0; i < names.size(); ++i) {
        entries.push_back(w.NewLabel());
        w.Ref(entries.back());
    }
    for (size_t i = 0; i < names.size(); ++i) {
        w.Align4();
        w.Place(entries[i]);
        w.String(names[i]);
        w.U32(0);  // no bytecode
    }
}

// The order is kept and duplicates are not removed; an empty list leaves just a count of 0.
void WriteGlobalScripts(GameDataBuilder& builder, const std::vector<uint32_t>& codeIndices) {
    ChunkWriter& w = builder.Chunk("GLOB");
    w.U32(static_cast<uint32_t>(codeIndices.size()));
    for (uint32_t index : codeIndices) w.U32(index);
}

void WriteGameEndScripts(GameDataBuilder& builder, const std::vector<uint32_t>& codeIndices) {
    ChunkWriter& w = builder.Chunk("CVEN");
    w.U32(static_cast<uint32_t>(codeIndices.size()));
    for (uint32_t index : codeIndices) w.U32(index);
}

void WriteFunctionReferences(GameDataBuilder& builder, const std::vector<CodeReference>& functions,
                             const std::vector<Label>* firstLabels) {
    ChunkWriter& w = builder.Chunk("FUNC");
    w.U32(static_cast<uint32_t>(functions.size()));
    for (size_t i = 0; i < functions.size(); ++i) {
        const CodeReference& function = functions[i];
        w.String(function.name);
        w.U32(function.occurrences);
        // With 2 labels and 3 functions, the third falls back to its own firstOccurrence.
        if (firstLabels != nullptr && i < firstLabels->size()) w.Ref((*firstLabels)[i]);
        else w.U32(function.firstOccurrence);
    }
    w.U32(0);  // no code-locals records
}

void WriteVariableReferences(GameDataBuilder& builder, uint32_t globalCount, uint32_t instanceCount,
                             const std::vector<VariableReference>& variables,
                             const std::vector<Label>* firstLabels) {
    ChunkWriter& w = builder.Chunk("VARI");
    w.U32(globalCount);
    w.U32(instanceCount);
    w.U32(0);
    // No entry count is stored. The head takes 12 bytes and each entry 20, so with the closing
    // zeros an empty list makes 32 bytes and two variables make 72.
    for (size_t i = 0; i < variables.size(); ++i) {
        const VariableReference& variable = variables[i];
        w.String(variable.name);
        w.I32(variable.instanceType);
        w.I32(variable.variableId);
        w.U32(variable.occurrences);
        if (firstLabels != nullptr && i < firstLabels->size()) w.Ref((*firstLabels)[i]);
        else w.U32(variable.firstOccurrence);
    }
    w.Zeros(20);  // a name of 0 ends the list
}

}  // namespace gamedata

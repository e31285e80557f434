// Writes game data files: a "FORM" container of tagged chunks (see datafile/game_data_container.h).
//
// Chunk writers append little-endian fields to a chunk's payload. Two kinds of u32 fields are filled
// in when the file is built, once every chunk has its place:
//   - strings: String("text") pools the text in the STRG chunk (one entry per distinct text) and the
//     field becomes the absolute offset of the text;
//   - references: Ref(label) becomes the absolute offset of the place where the label was put, in
//     any chunk, before or after the referring one.
// Records start on 4-byte boundaries (BeginRecord) and every typed chunk's payload is padded to a
// multiple of 4 bytes, so all records are 4-byte aligned in the file. Chunks are written in the
// order in which the runner dispatches them; tags it does not know come last.
//
// For reader tests the builder also writes what a correct file never holds: raw chunks with any
// tag, payload and declared size, placed anywhere in the order, and a wrong FORM size.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gamedata {

// What the builder writes into the header: the bytecode version byte and the major version field.
constexpr uint8_t kBytecodeVersion = 17;
constexpr uint32_t kMajorVersion = 2;

// A four-letter tag given as text; anything but four bytes is rejected by the builder.
uint32_t TagValue(std::string_view tag);

// The chunk order of the runner's dispatch table.
const std::vector<std::string>& ChunkDispatchOrder();

class GameDataBuilder;

// A place in some chunk that u32 fields can refer to. Create with GameDataBuilder::NewLabel or
// ChunkWriter::BeginRecord; a default Label is "no place" and is written as 0 by RefOrNull.
class Label {
public:
    Label() = default;
    bool Valid() const { return m_id != kNone; }

private:
    friend class GameDataBuilder;
    friend class ChunkWriter;
    static constexpr uint32_t kNone = UINT32_MAX;
    explicit Label(uint32_t id) : m_id(id) {}
    uint32_t m_id = kNone;
};

class ChunkWriter {
public:
    uint32_t Tag() const { return m_tag; }
    uint32_t Position() const { return static_cast<uint32_t>(m_bytes.size()); }  // within the payload
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

    void U8(uint8_t value);
    void U16(uint16_t value);
    void U32(uint32_t value);
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    void U64(uint64_t value);
    void F32(float value);
    void Raw(const void* data, size_t size);
    void Zeros(size_t count);
    void Align4();

    // Writes a u32 now and sets it later (counts known only after the entries).
    uint32_t ReserveU32();
    void SetU32(uint32_t position, uint32_t value);

    // A pooled string field: the absolute offset of the text (never 0, also for an empty text).
    void String(std::string_view text);
    // A string field written as 0: only for fields where 0 means "no text".
    void NoString() { U32(0); }

    // A reference field: the absolute offset of the label's place.
    void Ref(Label label);
    // As Ref, or 0 for a label that is not Valid.
    void RefOrNull(Label label);

    // Aligns to 4 bytes and returns a new label placed there.
    Label BeginRecord();
    // Places a label made by NewLabel at the current position (once).
    void Place(Label label);
    // A new label to place later (forward references).
    Label NewLabel();

private:
    friend class GameDataBuilder;
    ChunkWriter(GameDataBuilder* owner, uint32_t tag, uint32_t index, uint32_t sequence)
        : m_owner(owner), m_tag(tag), m_index(index), m_sequence(sequence) {}

    struct Fixup {
        uint32_t position;
        bool isString;
        uint32_t target;  // label id or string index
    };

    GameDataBuilder* m_owner;
    uint32_t m_tag;
    uint32_t m_index;     // index in the builder's chunk list
    uint32_t m_sequence;  // creation order among all chunks, typed and raw
    std::vector<uint8_t> m_bytes;
    std::vector<Fixup> m_fixups;
};

struct RawChunkOptions {
    // Size written in the chunk header instead of the payload's size (truncated or overlong chunks).
    std::optional<uint32_t> declaredSize;
    // Place the chunk just before the first chunk with this tag in the dispatch order (or, for a tag
    // the dispatcher does not know, among the unknown chunks in the order they were added). Empty:
    // after every other chunk.
    std::string before;
};

struct BuildOptions {
    // FORM size written instead of file size - 8.
    std::optional<uint32_t> formSize;
    // Leave out the STRG chunk (for files without strings in reader tests).
    bool omitStrings = false;
};

class GameDataBuilder {
public:
    GameDataBuilder();
    ~GameDataBuilder();
    GameDataBuilder(const GameDataBuilder&) = delete;
    GameDataBuilder& operator=(const GameDataBuilder&) = delete;

    // The writer of the chunk with this tag, created on first use. STRG is written by the builder.
    ChunkWriter& Chunk(std::string_view tag);
    bool HasChunk(std::string_view tag) const;

    // Adds a chunk of exactly these bytes (no padding, no fix-ups). Several raw chunks may share a tag
    // with each other and with a typed chunk.
    void AddRawChunk(std::string_view tag, std::vector<uint8_t> payload, RawChunkOptions options = {});

    Label NewLabel();

    // Puts a text in the string table without a field referring to it (texts the code indexes) and
    // returns its index in the table. Texts are pooled: the same text always has the same index.
    uint32_t AddString(std::string_view text);
    uint32_t StringCount() const { return static_cast<uint32_t>(m_strings.size()); }

    // Records a problem found while writing (for writers with no other way to fail); Build fails with
    // the first one recorded.
    void Fail(const std::string& message);

    // Lays out the chunks, pools the strings, fills in every fix-up and returns the file's bytes.
    bool Build(std::vector<uint8_t>* out, std::string* error, const BuildOptions& options = {}) const;
    // Build, then write the file (through a temporary beside it, renamed into place).
    bool WriteFile(const std::string& path, std::string* error, const BuildOptions& options = {}) const;

private:
    friend class ChunkWriter;
    struct RawChunk {
        uint32_t tag;
        std::vector<uint8_t> payload;
        RawChunkOptions options;
        uint32_t sequence;
    };
    struct LabelPlace {
        uint32_t chunk = UINT32_MAX;  // index into m_chunks; UINT32_MAX while unplaced
        uint32_t offset = 0;
    };

    uint32_t InternString(std::string_view text);

    std::vector<std::unique_ptr<ChunkWriter>> m_chunks;
    std::map<uint32_t, ChunkWriter*> m_chunkByTag;
    std::vector<RawChunk> m_raw;
    std::vector<LabelPlace> m_labels;
    std::vector<std::string> m_strings;
    std::unordered_map<std::string, uint32_t> m_stringIndex;
    uint32_t m_sequence = 0;
    std::string m_error;
};

}  // namespace gamedata

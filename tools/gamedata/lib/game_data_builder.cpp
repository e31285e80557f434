/*
 * Builds a game data file in memory from typed chunks, raw chunks and an interned string table,
 * then saves it. Writers append bytes and leave zero words where offsets belong, noting each as a
 * fixup against a string or label held by the builder. Build sorts the chunks, gives them absolute
 * positions and only then patches the fixups, so records may refer forward or into other chunks.
 * Mistakes made while writing do not stop the caller; the first is kept and makes Build refuse.
 */
#include "game_data_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace gamedata {

namespace {

constexpr uint32_t kNotPlaced = UINT32_MAX;

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8. The mask is 64 bits wide so that large
// sizes keep their upper half.
uint64_t AlignUp4(uint64_t value) {
    return (value + 3) & ~uint64_t{3};
}

// Writing byte by byte gives little-endian output on any host and needs no alignment of p.
void PutLE32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('\'');
    quoted.append(text);
    quoted.push_back('\'');
    return quoted;
}

// Rank of a chunk in the file: known tags in dispatch order (odd ranks), raw chunks placed before a
// known tag just ahead of it (even ranks), unknown tags after all known ones, unplaced raw chunks last.
int DispatchIndex(uint32_t tag) {
    const std::vector<std::string>& order = ChunkDispatchOrder();
    for (size_t i = 0; i < order.size(); ++i) {
        if (TagValue(order[i]) == tag) return static_cast<int>(i);
    }
    return -1;
}

// The 39 known tags take ranks 1, 3, 5 and so on up to 77, and unknown tags share 79. That leaves
// the even ranks free for raw chunks: one placed before "OPTN" gets 2, between "GEN8" at 1 and
// "OPTN" at 3.
int TypedRank(uint32_t tag) {
    const int index = DispatchIndex(tag);
    return index >= 0 ? 2 * index + 1 : 2 * static_cast<int>(ChunkDispatchOrder().size()) + 1;
}

}  // namespace

uint32_t TagValue(std::string_view tag) {
    // A tag of the wrong length gives 0; the callers that add chunks report it themselves.
    if (tag.size() != 4) return 0;
    uint32_t value = 0;
    // The first letter lands in the lowest byte, so PutLE32 writes the tag out in reading order:
    // "GEN8" is 0x384E4547. The cast through uint8_t stops a negative char from filling the upper
    // bits.
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(tag[i])) << (8 * i);
    return value;
}

const std::vector<std::string>& ChunkDispatchOrder() {
    // The position in this list sets the position in the file, so inserting or moving a tag
    // changes the layout of the files built.
    static const std::vector<std::string> order = {
        "GEN8", "OPTN", "LANG", "EXTN", "SOND", "AGRP", "SPRT", "BGND", "PATH", "SCPT",
        "GLOB", "SHDR", "FONT", "TMLN", "OBJT", "FEDS", "ACRV", "SEQN", "TAGS", "ROOM",
        "DAFL", "EMBI", "TPAG", "TGIN", "CODE", "VARI", "FUNC", "STRG", "TXTR", "AUDO",
        "NINE", "CVEN", "FEAT", "PSEM", "PSYS", "HELP", "RASP", "PSPS", "STAT",
    };
    return order;
}

// ---- ChunkWriter ----

void ChunkWriter::U8(uint8_t value) {
    m_bytes.push_back(value);
}

void ChunkWriter::U16(uint16_t value) {
    m_bytes.push_back(static_cast<uint8_t>(value));
    m_bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void ChunkWriter::U32(uint32_t value) {
    const size_t at = m_bytes.size();
    m_bytes.resize(at + 4);
    PutLE32(m_bytes.data() + at, value);
}

void ChunkWriter::U64(uint64_t value) {
    U32(static_cast<uint32_t>(value));
    U32(static_cast<uint32_t>(value >> 32));
}

void ChunkWriter::F32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    U32(bits);
}

void ChunkWriter::Raw(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

void ChunkWriter::Zeros(size_t count) {
    m_bytes.resize(m_bytes.size() + count, 0);
}

void ChunkWriter::Align4() {
    // Alignment counts from the start of the chunk's payload. It carries over to the file only
    // while the chunks before it have sizes that are multiples of 4, which Build ensures for typed
    // and string chunks but not for raw payloads.
    m_bytes.resize(AlignUp4(m_bytes.size()), 0);
}

// Holds a place for a value known only later, such as a size; hand the returned position to SetU32
// to fill it.
uint32_t ChunkWriter::ReserveU32() {
    const uint32_t at = Position();
    U32(0);
    return at;
}

void ChunkWriter::SetU32(uint32_t position, uint32_t value) {
    // The sum is done in 64 bits, so a position near the 32-bit limit cannot wrap round and pass
    // the test.
    if (static_cast<uint64_t>(position) + 4 > m_bytes.size()) {
        m_owner->Fail("SetU32 at " + std::to_string(position) + " lies outside chunk " +
                      Quoted(std::string_view(reinterpret_cast<const char*>(&m_tag), 4)));
        return;
    }
    PutLE32(m_bytes.data() + position, value);
}

void ChunkWriter::String(std::string_view text) {
    // The fixup must record the position before the placeholder word is appended. Build later
    // replaces that word with the offset of the text itself.
    m_fixups.push_back({Position(), true, m_owner->InternString(text)});
    U32(0);
}

void ChunkWriter::Ref(Label label) {
    if (!label.Valid() || label.m_id >= m_owner->m_labels.size()) {
        m_owner->Fail("reference to a label that the builder did not make");
        // The zero word is written even on failure, so the fields after it stay where the caller
        // expects them.
        U32(0);
        return;
    }
    m_fixups.push_back({Position(), false, label.m_id});
    U32(0);
}

void ChunkWriter::RefOrNull(Label label) {
    if (label.Valid()) {
        Ref(label);
    } else {
        U32(0);
    }
}

// Padding comes before the label is placed; the other way round the label would point at the
// padding instead of the record.
Label ChunkWriter::BeginRecord() {
    Align4();
    Label label = NewLabel();
    Place(label);
    return label;
}

// Binds a label to the current end of this chunk, once only. References may come before or after,
// and from other chunks too, since labels belong to the builder and not to one writer.
void ChunkWriter::Place(Label label) {
    if (!label.Valid() || label.m_id >= m_owner->m_labels.size()) {
        m_owner->Fail("placing a label that the builder did not make");
        return;
    }
    GameDataBuilder::LabelPlace& place = m_owner->m_labels[label.m_id];
    if (place.chunk != kNotPlaced) {
        m_owner->Fail("label " + std::to_string(label.m_id) + " placed twice");
        return;
    }
    place.chunk = m_index;
    place.offset = Position();
}

Label ChunkWriter::NewLabel() {
    return m_owner->NewLabel();
}

// ---- GameDataBuilder ----

GameDataBuilder::GameDataBuilder() = default;
GameDataBuilder::~GameDataBuilder() = default;

// Asking again for a tag returns the same writer, so separate callers can keep appending to one
// chunk. A bad tag is recorded as an error but still yields a writer, which lets the caller carry
// on until Build reports it. The writers are held by pointer, so earlier references stay valid as
// the list grows.
ChunkWriter& GameDataBuilder::Chunk(std::string_view tag) {
    uint32_t value = TagValue(tag);
    if (tag.size() != 4) Fail("chunk tag " + Quoted(tag) + " is not four bytes");
    if (tag == "STRG") Fail("the STRG chunk is written by the builder; use String or AddString");
    auto found = m_chunkByTag.find(value);
    if (found != m_chunkByTag.end()) return *found->second;
    const uint32_t index = static_cast<uint32_t>(m_chunks.size());
    m_chunks.push_back(std::unique_ptr<ChunkWriter>(new ChunkWriter(this, value, index, m_sequence++)));
    m_chunkByTag[value] = m_chunks.back().get();
    return *m_chunks.back();
}

bool GameDataBuilder::HasChunk(std::string_view tag) const {
    // Raw chunks are not in this map, so a tag added only through AddRawChunk gives false.
    return m_chunkByTag.count(TagValue(tag)) != 0;
}

void GameDataBuilder::AddRawChunk(std::string_view tag, std::vector<uint8_t> payload,
                                  RawChunkOptions options) {
    if (tag.size() != 4) Fail("raw chunk tag " + Quoted(tag) + " is not four bytes");
    if (!options.before.empty() && DispatchIndex(TagValue(options.before)) < 0) {
        Fail("raw chunk placed before " + Quoted(options.before) + ", which is not a dispatched tag");
    }
    // Raw chunks are never merged: adding the same tag twice gives two chunks. They draw on the
    // same sequence counter as typed chunks, which settles their order at equal rank.
    m_raw.push_back({TagValue(tag), std::move(payload), std::move(options), m_sequence++});
}

Label GameDataBuilder::NewLabel() {
    m_labels.emplace_back();
    return Label(static_cast<uint32_t>(m_labels.size() - 1));
}

// Equal texts share one entry, and the index follows the order of first use. A text with a zero
// byte is refused because entries end in a zero, and a reader that stops there would see it cut
// short.
uint32_t GameDataBuilder::InternString(std::string_view text) {
    auto found = m_stringIndex.find(std::string(text));
    if (found != m_stringIndex.end()) return found->second;
    if (text.find('\0') != std::string_view::npos) {
        Fail("string " + Quoted(text.substr(0, text.find('\0'))) + "... holds a zero byte");
    }
    const uint32_t index = static_cast<uint32_t>(m_strings.size());
    m_strings.emplace_back(text);
    m_stringIndex.emplace(std::string(text), index);
    return index;
}

uint32_t GameDataBuilder::AddString(std::string_view text) {
    return InternString(text);
}

void GameDataBuilder::Fail(const std::string& message) {
    // Only the first message is kept, as later ones are often consequences of it.
    if (m_error.empty()) m_error = message;
}

// Changes nothing in the builder, so it can be called again, for instance with other options. On
// failure *out is left empty and *error is set, so error must not be null.
bool GameDataBuilder::Build(std::vector<uint8_t>* out, std::string* error,
                            const BuildOptions& options) const {
    out->clear();
    if (!m_error.empty()) {
        *error = m_error;
        return false;
    }

    // Every chunk of the file, in the order it will be written.
    struct Planned {
        uint32_t tag;
        int rank;
        uint32_t sequence;
        const ChunkWriter* writer;  // typed chunk, or
        const RawChunk* raw;        // raw chunk, or neither: the string chunk
        uint64_t payloadSize;       // bytes written after the header
        // Kept apart from payloadSize because a raw chunk may declare a size that differs from its
        // bytes. The layout goes by payloadSize.
        uint32_t declaredSize;      // size field of the header
        uint64_t headerOffset = 0;
    };
    std::vector<Planned> plan;
    for (const auto& writer : m_chunks) {
        // The padding counts towards the declared size of a typed chunk, so 10 bytes of content
        // are declared as 12.
        const uint64_t size = AlignUp4(writer->m_bytes.size());
        plan.push_back({writer->m_tag, TypedRank(writer->m_tag), writer->m_sequence, writer.get(), nullptr,
                        size, static_cast<uint32_t>(size)});
    }
    // The string chunk: count, the offset of each entry, then the entries {u32 length, text, 0},
    // each padded to 4 bytes.
    uint64_t stringsSize = 4 + 4 * static_cast<uint64_t>(m_strings.size());
    // Each entry counts its length word, text and closing zero: "abc" takes 8 bytes, and "abcd"
    // needs 9 and takes 12.
    for (const std::string& text : m_strings) stringsSize += AlignUp4(4 + text.size() + 1);
    if (!options.omitStrings) {
        plan.push_back({TagValue("STRG"), TypedRank(TagValue("STRG")), 0, nullptr, nullptr, stringsSize,
                        static_cast<uint32_t>(stringsSize)});
    } else if (!m_strings.empty()) {
        *error = "the string chunk was left out but " + std::to_string(m_strings.size()) +
                 " strings are referenced";
        return false;
    }
    for (const RawChunk& raw : m_raw) {
        // Without a named successor the rank is 80, behind the 79 of unknown typed tags.
        const int rank = raw.options.before.empty() ? 2 * static_cast<int>(ChunkDispatchOrder().size()) + 2
                                                    : 2 * DispatchIndex(TagValue(raw.options.before));
        plan.push_back({raw.tag, rank, raw.sequence, nullptr, &raw, raw.payload.size(),
                        raw.options.declaredSize.value_or(static_cast<uint32_t>(raw.payload.size()))});
    }
    std::stable_sort(plan.begin(), plan.end(), [](const Planned& a, const Planned& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.sequence < b.sequence;
    });

    // Lay out: absolute offsets of every chunk.
    uint64_t offset = 8;
    std::vector<uint64_t> payloadOffsetOfChunk(m_chunks.size(), 0);
    uint64_t stringsOffset = 0;
    for (Planned& chunk : plan) {
        chunk.headerOffset = offset;
        // Label offsets count from the payload, so the 8 bytes of the chunk header are stepped
        // over here.
        if (chunk.writer != nullptr) payloadOffsetOfChunk[chunk.writer->m_index] = offset + 8;
        if (chunk.writer == nullptr && chunk.raw == nullptr) stringsOffset = offset + 8;
        offset += 8 + chunk.payloadSize;
    }
    const uint64_t fileSize = offset;
    // Past this test the positions in the file fit in 32 bits, so the offset casts below lose
    // nothing.
    if (fileSize > UINT32_MAX) {
        *error = "data file of " + std::to_string(fileSize) + " bytes is too large: offsets are 32-bit";
        return false;
    }

    // Absolute offsets of the string entries and of their texts.
    std::vector<uint32_t> entryOffsets(m_strings.size());
    {
        // This walk must use the same entry size as the sum in stringsSize; if the two differed,
        // entries would run into the next chunk or leave gaps.
        uint64_t at = stringsOffset + 4 + 4 * static_cast<uint64_t>(m_strings.size());
        for (size_t i = 0; i < m_strings.size(); ++i) {
            entryOffsets[i] = static_cast<uint32_t>(at);
            at += AlignUp4(4 + m_strings[i].size() + 1);
        }
    }

    // Filling with zeros supplies the chunk padding and the zero after each string, neither of
    // which is written explicitly below.
    out->assign(fileSize, 0);
    uint8_t* file = out->data();
    std::memcpy(file, "FORM", 4);
    // The default size leaves out the 8 bytes of the FORM header itself.
    PutLE32(file + 4, options.formSize.value_or(static_cast<uint32_t>(fileSize - 8)));
    for (const Planned& chunk : plan) {
        uint8_t* header = file + chunk.headerOffset;
        PutLE32(header, chunk.tag);
        PutLE32(header + 4, chunk.declaredSize);
        uint8_t* payload = header + 8;
        if (chunk.raw != nullptr) {
            if (!chunk.raw->payload.empty()) {
                std::memcpy(payload, chunk.raw->payload.data(), chunk.raw->payload.size());
            }
        } else if (chunk.writer != nullptr) {
            const ChunkWriter& writer = *chunk.writer;
            if (!writer.m_bytes.empty()) std::memcpy(payload, writer.m_bytes.data(), writer.m_bytes.size());
            for (const ChunkWriter::Fixup& fixup : writer.m_fixups) {
                uint32_t value;
                if (fixup.isString) {
                    // A reference points at the text, not at the entry, so the length word in
                    // front is skipped. The string chunk's own table holds the entry offsets
                    // instead.
                    value = entryOffsets[fixup.target] + 4;
                } else {
                    const LabelPlace& place = m_labels[fixup.target];
                    if (place.chunk == kNotPlaced) {
                        *error = "chunk " +
                                 Quoted(std::string_view(reinterpret_cast<const char*>(&writer.m_tag), 4)) +
                                 " refers at payload offset " + std::to_string(fixup.position) +
                                 " to a label that was never placed";
                        // The buffer is partly written by now, so it is emptied to keep a broken
                        // file from being used.
                        out->clear();
                        return false;
                    }
                    // With the target chunk's payload at 16 and the label 20 bytes into it, the
                    // stored offset is 36.
                    value = static_cast<uint32_t>(payloadOffsetOfChunk[place.chunk] + place.offset);
                }
                PutLE32(payload + fixup.position, value);
            }
        } else {
            PutLE32(payload, static_cast<uint32_t>(m_strings.size()));
            for (size_t i = 0; i < m_strings.size(); ++i) {
                PutLE32(payload + 4 + 4 * i, entryOffsets[i]);
                uint8_t* entry = file + entryOffsets[i];
                PutLE32(entry, static_cast<uint32_t>(m_strings[i].size()));
                if (!m_strings[i].empty()) std::memcpy(entry + 4, m_strings[i].data(), m_strings[i].size());
            }
        }
    }
    return true;
}

bool GameDataBuilder::WriteFile(const std::string& path, std::string* error,
                                const BuildOptions& options) const {
    std::vector<uint8_t> bytes;
    // Building comes first, so a failure here leaves the disk untouched.
    if (!Build(&bytes, error, options)) return false;
    const std::string temp = path + ".tmp";
    {
        std::ofstream stream(temp, std::ios::binary | std::ios::trunc);
        if (!stream) {
            *error = "cannot open " + temp + " for writing";
            return false;
        }
        stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffered bytes, so the test below also catches errors that appear
        // only at that point, such as a full disk.
        stream.close();
        if (!stream) {
            *error = "cannot write " + temp;
            std::remove(temp.c_str());
            return false;
        }
    }
    std::error_code ec;
    // The finished file takes the target's name in one step, so an existing file at path stays
    // intact until the new one is complete. The temporary file lies in the same directory, which
    // keeps the rename within one file system.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        *error = "cannot rename " + temp + " to " + path + ": " + ec.message();
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace gamedata

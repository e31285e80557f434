// Assets of one kind, in the order of their chunk's offset list. The game's code refers to many
// assets by number, so an asset may be pinned to a fixed index; the others take the free indices
// from 0 upwards in the order they were added, and indices that stay free are written as null
// entries (offset 0) in the chunk's offset list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game_data_builder.h"

namespace gamedata {

// The largest index an asset may be pinned to; the offset list holds every index up to it.
constexpr uint32_t kMaxAssetIndex = (1u << 20) - 1;

// Gives every asset its index. pins[i] is asset i's pinned index, if any. On success *indices holds
// each asset's index and *slotCount the length of the offset list (highest index + 1). Fails on
// two assets pinned to one index and on pins above kMaxAssetIndex.
bool AssignAssetIndices(const std::vector<std::optional<uint32_t>>& pins, std::vector<uint32_t>* indices,
                        uint32_t* slotCount, std::string* error);

template <typename T>
class AssetTable {
public:
    struct Entry {
        std::string name;
        T value;
        std::optional<uint32_t> pinned;
        uint32_t index = 0;
    };

    explicit AssetTable(std::string kind) : m_kind(std::move(kind)) {}

    // Adds an asset; names are unique within the table.
    bool Add(std::string name, T value, std::optional<uint32_t> pinnedIndex, std::string* error) {
        if (m_byName.count(name) != 0) {
            *error = m_kind + " '" + name + "' is defined twice";
            return false;
        }
        m_byName.emplace(name, static_cast<uint32_t>(m_entries.size()));
        m_entries.push_back({std::move(name), std::move(value), pinnedIndex, 0});
        m_resolved = false;
        return true;
    }

    // Assigns the indices; call after the last Add.
    bool Resolve(std::string* error) {
        std::vector<std::optional<uint32_t>> pins;
        pins.reserve(m_entries.size());
        for (const Entry& entry : m_entries) pins.push_back(entry.pinned);
        std::vector<uint32_t> indices;
        if (!AssignAssetIndices(pins, &indices, &m_slotCount, error)) {
            *error = m_kind + ": " + *error;
            return false;
        }
        m_slots.assign(m_slotCount, kGap);
        for (size_t i = 0; i < m_entries.size(); ++i) {
            m_entries[i].index = indices[i];
            m_slots[indices[i]] = static_cast<uint32_t>(i);
        }
        m_resolved = true;
        return true;
    }

    bool Resolved() const { return m_resolved; }
    uint32_t SlotCount() const { return m_slotCount; }
    size_t Size() const { return m_entries.size(); }
    // The asset at an index, or null for a free index (or before Resolve).
    const Entry* At(uint32_t index) const {
        if (!m_resolved || index >= m_slots.size() || m_slots[index] == kGap) return nullptr;
        return &m_entries[m_slots[index]];
    }
    std::optional<uint32_t> IndexOf(std::string_view name) const {
        auto found = m_byName.find(std::string(name));
        if (!m_resolved || found == m_byName.end()) return std::nullopt;
        return m_entries[found->second].index;
    }
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    static constexpr uint32_t kGap = UINT32_MAX;
    std::string m_kind;
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, uint32_t> m_byName;
    std::vector<uint32_t> m_slots;
    uint32_t m_slotCount = 0;
    bool m_resolved = false;
};

// Writes the usual asset chunk layout: {u32 count, count x u32 offset of the record (0 for a free
// index)}, then each record, 4-byte aligned, in index order. writeRecord(writer, entry) writes one.
template <typename T, typename WriteRecord>
bool WriteAssetList(ChunkWriter& writer, const AssetTable<T>& table, WriteRecord writeRecord,
                    std::string* error) {
    if (!table.Resolved()) {
        *error = "asset table written before its indices were assigned";
        return false;
    }
    writer.Align4();
    writer.U32(table.SlotCount());
    std::vector<Label> labels(table.SlotCount());
    for (uint32_t i = 0; i < table.SlotCount(); ++i) {
        if (table.At(i) != nullptr) labels[i] = writer.NewLabel();
        writer.RefOrNull(labels[i]);
    }
    for (uint32_t i = 0; i < table.SlotCount(); ++i) {
        const auto* entry = table.At(i);
        if (entry == nullptr) continue;
        writer.Align4();
        writer.Place(labels[i]);
        writeRecord(writer, *entry);
    }
    return true;
}

}  // namespace gamedata

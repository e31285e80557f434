/*
 * Turns the boards into JSON text and back, and keeps each board's rows ranked while they are in
 * memory. Parse builds a separate map and moves it into the store at the end; Add inserts a row at
 * its rank, and Range reads a rank straight from a row's position, so both depend on each list
 * staying sorted by Ranks. The member m_next ties uploads to saves: Add hands it out as a row's
 * order, Serialise writes it, and Parse restores it. Reading and writing the file is left to the
 * caller, which passes text in and takes text out.
 */
#include "score_store.h"

#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace leaderboard {

namespace {

// Only a root is held this way. Objects fetched from inside it are borrowed, so they must not be
// put, and they die with the root.
struct JsonFree {
    void operator()(json_object* object) const { json_object_put(object); }
};
using Json = std::unique_ptr<json_object, JsonFree>;

// Upload orders stay far below where counting on could overflow.
constexpr int64_t kOrderLimit = int64_t(1) << 53;

// A strict ordering, as the sort in Parse and the binary search in Add require. It holds because
// both refuse scores that are not finite: a NaN compares false with everything. A 1200 of order 3
// ranks before a 1200 of order 5, and both come after a 1500 of order 9.
bool Ranks(const ScoreRow& a, const ScoreRow& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.order < b.order;
}

// Finding all three keys in an object of exactly three members also rules out extra ones. On
// failure the row may already be partly filled, so the caller must drop it.
bool ReadRow(json_object* item, ScoreRow* row, std::string* error) {
    json_object* name = nullptr;
    json_object* score = nullptr;
    json_object* order = nullptr;
    if (!json_object_is_type(item, json_type_object) || !json_object_object_get_ex(item, "name", &name) ||
        !json_object_object_get_ex(item, "score", &score) || !json_object_object_get_ex(item, "order", &order) ||
        json_object_object_length(item) != 3) {
        *error = "a row needs exactly \"name\", \"score\" and \"order\"";
        return false;
    }
    if (!json_object_is_type(name, json_type_string) || size_t(json_object_get_string_len(name)) > kNameBytes) {
        *error = "a row's name must be a text of at most 64 bytes";
        return false;
    }
    // A score written without a decimal point, such as 1200, parses as an int, so both kinds are
    // accepted and read as a double.
    if (!json_object_is_type(score, json_type_double) && !json_object_is_type(score, json_type_int)) {
        *error = "a row's score must be a number";
        return false;
    }
    if (!json_object_is_type(order, json_type_int) || json_object_get_int64(order) < 0 ||
        json_object_get_int64(order) >= kOrderLimit) {
        *error = "a row's order must be a whole number from 0 below 2^53";
        return false;
    }
    row->name.assign(json_object_get_string(name), static_cast<size_t>(json_object_get_string_len(name)));
    row->score = json_object_get_double(score);
    row->order = json_object_get_int64(order);
    // The kind check does not cover this: a literal such as 1e999 is a number in the text but
    // overflows to infinity as a double.
    if (!std::isfinite(row->score)) {
        *error = "a row's score must be finite";
        return false;
    }
    return true;
}

}  // namespace

bool ScoreStore::Parse(std::string_view text, std::string* error) {
    // Checked before parsing, which also keeps the size well inside the int that the tokener
    // takes.
    if (text.size() > (1u << 24)) {
        *error = "the file is larger than 16 MiB";
        return false;
    }
    json_tokener* tokener = json_tokener_new();
    Json root(json_tokener_parse_ex(tokener, text.data(), static_cast<int>(text.size())));
    // The tokener stops after the first value, so success alone would let "{}{}" through with its
    // end at 2 of 4 bytes. Text that is cut short ends in a state other than success. Both answers
    // must be read before the tokener is freed.
    const bool complete = json_tokener_get_error(tokener) == json_tokener_success &&
                          json_tokener_get_parse_end(tokener) == text.size();
    json_tokener_free(tokener);
    if (root == nullptr || !complete) {
        *error = "the text is not one whole JSON value";
        return false;
    }
    json_object* version = nullptr;
    json_object* next = nullptr;
    json_object* boards = nullptr;
    if (!json_object_is_type(root.get(), json_type_object) || !json_object_object_get_ex(root.get(), "version", &version) ||
        !json_object_object_get_ex(root.get(), "next", &next) ||
        !json_object_object_get_ex(root.get(), "boards", &boards)) {
        *error = "the file needs \"version\", \"next\" and \"boards\"";
        return false;
    }
    if (!json_object_is_type(version, json_type_int) || json_object_get_int64(version) != 1) {
        *error = "unknown version (this library reads version 1)";
        return false;
    }
    if (!json_object_is_type(next, json_type_int) || json_object_get_int64(next) < 1 ||
        json_object_get_int64(next) > kOrderLimit) {
        *error = "\"next\" must be a whole number from 1 to 2^53";
        return false;
    }
    if (!json_object_is_type(boards, json_type_object)) {
        *error = "\"boards\" must be an object";
        return false;
    }
    // Filled on the side: each early return below drops it and leaves the store as it was.
    std::map<std::string, std::vector<ScoreRow>> read;
    int64_t highestOrder = 0;
    json_object_object_foreach(boards, key, value) {
        const std::string board = key;
        if (board.empty() || board.size() > kBoardBytes) {
            *error = "a board name must have 1 to 128 bytes";
            return false;
        }
        if (!json_object_is_type(value, json_type_array) || json_object_array_length(value) > kRowsKept) {
            *error = "board \"" + board + "\" must be a list of at most 100 rows";
            return false;
        }
        std::vector<ScoreRow>& rows = read[board];
        for (size_t i = 0; i < json_object_array_length(value); ++i) {
            ScoreRow row;
            std::string why;
            if (!ReadRow(json_object_array_get_idx(value, i), &row, &why)) {
                *error = "board \"" + board + "\" row " + std::to_string(i) + ": " + why;
                return false;
            }
            highestOrder = std::max(highestOrder, row.order);
            rows.push_back(std::move(row));
        }
        // The file's rows may come in any order; sorting here restores what Add and Range rely on.
        std::stable_sort(rows.begin(), rows.end(), Ranks);
    }
    // Nothing can be refused from here on, so the boards and the counter change together.
    m_boards = std::move(read);
    // A "next" at or below a stored order would give two uploads one order: move it past them.
    m_next = std::max<int64_t>(json_object_get_int64(next), highestOrder + 1);
    return true;
}

// Adding an object to a parent hands over its ownership, so releasing the root frees the whole
// tree. The text returned by json-c belongs to the root too; it is copied into the returned string
// before the root goes.
std::string ScoreStore::Serialise() const {
    Json root(json_object_new_object());
    json_object_object_add(root.get(), "version", json_object_new_int(1));
    json_object_object_add(root.get(), "next", json_object_new_int64(m_next));
    json_object* boards = json_object_new_object();
    for (const auto& [board, rows] : m_boards) {
        json_object* list = json_object_new_array();
        for (const ScoreRow& row : rows) {
            json_object* item = json_object_new_object();
            json_object_object_add(item, "name", json_object_new_string_len(row.name.data(), int(row.name.size())));
            json_object_object_add(item, "score", json_object_new_double(row.score));
            json_object_object_add(item, "order", json_object_new_int64(row.order));
            json_object_array_add(list, item);
        }
        json_object_object_add(boards, board.c_str(), list);
    }
    json_object_object_add(root.get(), "boards", boards);
    return json_object_to_json_string_ext(root.get(), JSON_C_TO_STRING_PLAIN);
}

// The new row has the highest order so far, so it lands behind rows of equal score. With 1500,
// 1200, 1200 and 900 stored, another 1200 gets index 3 and rank 4.
int32_t ScoreStore::Add(const std::string& board, const std::string& name, double score) {
    if (board.empty() || board.size() > kBoardBytes || !std::isfinite(score)) return 0;
    std::vector<ScoreRow>& rows = m_boards[board];
    const ScoreRow row{CutName(name), score, m_next++};
    const auto at = std::upper_bound(rows.begin(), rows.end(), row, Ranks);
    const size_t index = static_cast<size_t>(at - rows.begin());
    // Reached on a full board when the score does not beat the last row. The order number is used
    // up all the same, which leaves a harmless gap.
    if (index >= kRowsKept) return 0;
    rows.insert(at, row);
    if (rows.size() > kRowsKept) rows.resize(kRowsKept);
    return static_cast<int32_t>(index + 1);
}

// On a board of 3 rows, 0 to 10 becomes ranks 1 to 3, while 5 to 10 becomes 5 to 3 and gives
// nothing. An unknown board also gives an empty list.
std::vector<RankedRow> ScoreStore::Range(const std::string& board, int64_t first, int64_t last) const {
    std::vector<RankedRow> out;
    const auto found = m_boards.find(board);
    if (found == m_boards.end()) return out;
    const std::vector<ScoreRow>& rows = found->second;
    first = std::max<int64_t>(first, 1);
    last = std::min<int64_t>(last, static_cast<int64_t>(rows.size()));
    for (int64_t rank = first; rank <= last; ++rank) {
        out.push_back(RankedRow{rows[static_cast<size_t>(rank - 1)], static_cast<int32_t>(rank)});
    }
    return out;
}

// Looks the board up with find, so asking about an unknown one does not create an empty entry that
// Serialise would write.
size_t ScoreStore::RowCount(const std::string& board) const {
    const auto found = m_boards.find(board);
    return found == m_boards.end() ? 0 : found->second.size();
}

void ScoreStore::Clear() {
    m_boards.clear();
    m_next = 1;
}

// With no rows the reply still carries an empty "entries" array.
std::string EntriesJson(const std::vector<RankedRow>& rows) {
    Json root(json_object_new_object());
    json_object* entries = json_object_new_array();
    for (const RankedRow& ranked : rows) {
        json_object* item = json_object_new_object();
        json_object_object_add(item, "name",
                               json_object_new_string_len(ranked.row.name.data(), int(ranked.row.name.size())));
        json_object_object_add(item, "score", json_object_new_double(ranked.row.score));
        json_object_object_add(item, "rank", json_object_new_int(ranked.rank));
        json_object_array_add(entries, item);
    }
    json_object_object_add(root.get(), "entries", entries);
    return json_object_to_json_string_ext(root.get(), JSON_C_TO_STRING_PLAIN);
}

std::string CutName(std::string_view name) {
    if (name.size() <= kNameBytes) return std::string(name);
    // The byte at the cut exists, since the name is longer than the limit. While it is a
    // continuation byte the cut moves back to the character's first byte: a three-byte character
    // at bytes 63 to 65 is dropped whole, leaving 63 bytes.
    size_t end = kNameBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return std::string(name.substr(0, end));
}

}  // namespace leaderboard

// The leaderboard library's score store: every board's best rows, kept in one JSON file.
//
//   { "version": 1, "next": 7,
//     "boards": { "StellaneTopScore": [ { "name": "PLAYER", "score": 1200, "order": 3 }, ... ] } }
//
// Each upload is one row. A board keeps its best 100 rows, highest score first; among equal scores
// the earlier upload ("order") ranks first. Reading checks the whole text (shape, kinds, sizes and
// finite scores) before anything is kept, so a damaged file never half-loads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace leaderboard {

constexpr size_t kRowsKept = 100;
constexpr size_t kNameBytes = 64;    // longer names are cut (at a character boundary)
constexpr size_t kBoardBytes = 128;  // longer board names are refused

struct ScoreRow {
    std::string name;
    double score = 0;
    int64_t order = 0;
};

struct RankedRow {
    ScoreRow row;
    int32_t rank = 0;  // from 1
};

class ScoreStore {
public:
    // Replaces the content with the text's; false (content unchanged) with *error naming the fault.
    bool Parse(std::string_view text, std::string* error);
    std::string Serialise() const;

    // Adds an upload as a row; its rank, or 0 when it fell outside the kept rows (or the board name
    // or score is unusable).
    int32_t Add(const std::string& board, const std::string& name, double score);
    // Rows ranked first..last (from 1, inclusive), clipped to the board.
    std::vector<RankedRow> Range(const std::string& board, int64_t first, int64_t last) const;
    size_t RowCount(const std::string& board) const;
    void Clear();

private:
    std::map<std::string, std::vector<ScoreRow>> m_boards;
    int64_t m_next = 1;  // the order of the next upload
};

// The download reply's text: {"entries": [{"name": ..., "score": ..., "rank": ...}, ...]}.
std::string EntriesJson(const std::vector<RankedRow>& rows);
// A name cut to kNameBytes without splitting a UTF-8 character.
std::string CutName(std::string_view name);

}  // namespace leaderboard

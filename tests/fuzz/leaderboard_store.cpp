// Fuzzes the leaderboard library's score file reader: the input is the file's text.
//
// Besides "no crash", it checks what the library relies on: a refused text gives an error and leaves
// the store as it was; an accepted one keeps at most 100 rows per board, in rank order, and its
// saved text reads back to the same store.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "score_store.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_leaderboard_store: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    leaderboard::ScoreStore store;
    store.Add("kept", "before", 5);
    const std::string before = store.Serialise();
    std::string error;
    if (!store.Parse(text, &error)) {
        Check(!error.empty(), "text refused without an error");
        Check(store.Serialise() == before, "a refused text changed the store");
        return 0;
    }
    const std::string saved = store.Serialise();
    leaderboard::ScoreStore again;
    Check(again.Parse(saved, &error), "the saved text does not read back");
    Check(again.Serialise() == saved, "the saved text reads back to another store");
    for (const char* board : {"kept", "StellaneTopScore"}) {
        Check(store.RowCount(board) <= leaderboard::kRowsKept, "more rows than a board keeps");
        const auto rows = store.Range(board, 1, 1000);
        for (size_t i = 1; i < rows.size(); ++i) {
            Check(rows[i - 1].row.score >= rows[i].row.score, "rows out of rank order");
        }
    }
    store.Add("StellaneTopScore", std::string(100, 'x'), 1e300);
    Check(store.Range("StellaneTopScore", 1, 1).size() == 1, "an upload above every row is not ranked first");
    return 0;
}

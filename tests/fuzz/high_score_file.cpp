// Fuzzes the high-score file reader with any bytes. Checked besides "no crash": the table read is
// written back in the file's layout and reads back as the same table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/high_score.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_high_score_file: broken invariant: %s\n", what);
    std::abort();
}

std::vector<std::string> Table() {
    std::vector<std::string> table;
    for (int p = 1; p <= kHighScorePlaces; ++p) {
        table.push_back(std::string(HighScore_GetName(p)) + '\n' + std::to_string(HighScore_GetValue(p)));
    }
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HighScore_Clear();
    HighScore_ReadFrom(data, size);
    const std::vector<std::string> table = Table();
    const std::vector<uint8_t> written = HighScore_Serialize();
    HighScore_Clear();
    Check(HighScore_ReadFrom(written.data(), written.size()), "a written table is refused");
    Check(Table() == table, "a written table reads back differently");
    return 0;
}

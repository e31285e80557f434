// The leaderboard extension: a native library the game reaches through the engine's extension
// packages. Scores stay on this machine, in one file of the save area; every upload is a row, and
// each board keeps its best 100. Replies arrive as async events of kind 69 built with the runner's
// map routines, as the game's leaderboard code expects them.
//
// The runner hands over its interface table once per package file at load; the table is valid only
// during that call, so the library keeps a copy.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "extension/extension_interface.h"
#include "core/runtime/rvalue.h"
#include "score_store.h"

#define LEADERBOARD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kPackage = "leaderboard";
constexpr const char* kStoreName = "leaderboard_scores.json";
constexpr int32_t kAsyncSteam = 69;

QPRunnerInterface g_runner{};
bool g_haveRunner = false;
leaderboard::ScoreStore g_store;
std::string g_storePath;
bool g_open = false;
int32_t g_nextRequest = 1;

void Report(const char* format, const char* a, const char* b = "") {
    if (g_haveRunner && g_runner.printError != nullptr) {
        g_runner.printError(format, a, b);
    } else {
        std::fprintf(stderr, format, a, b);
    }
}

bool ReadFile(const std::string& path, std::string* text, bool* missing) {
    *missing = false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *missing = errno == ENOENT;
        return false;
    }
    char buffer[4096];
    size_t got = 0;
    text->clear();
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text->append(buffer, got);
        if (text->size() > (1u << 24) + 1) break;  // the store refuses anything this large
    }
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// Writes the whole store beside its file and renames it into place, so the file is always either
// the old store or the new one.
bool Save() {
    if (g_storePath.empty()) return false;
    const std::string text = g_store.Serialise();
    const std::string temporary = g_storePath + ".tmp";
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(g_storePath).parent_path(), ignored);
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        Report("leaderboard: cannot write %s: %s\n", temporary.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), g_storePath.c_str()) != 0) {
        Report("leaderboard: cannot write %s: %s\n", g_storePath.c_str(), std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Opens the store: a missing file is an empty table; a damaged one is moved aside (".bad") and
// replaced by an empty table, with a line on the error console.
void OpenStore() {
    g_open = false;
    g_store.Clear();
    g_storePath.clear();
    if (g_runner.savePath == nullptr) return;
    char path[1024] = "";
    if (!g_runner.savePath(path, static_cast<int32_t>(sizeof path), kStoreName)) {
        Report("leaderboard: no save area for %s%s\n", kStoreName);
        return;
    }
    g_storePath = path;
    std::string text;
    bool missing = false;
    if (!ReadFile(g_storePath, &text, &missing)) {
        if (!missing) {
            Report("leaderboard: cannot read %s: %s\n", g_storePath.c_str(), std::strerror(errno));
            return;
        }
    } else {
        std::string error;
        if (!g_store.Parse(text, &error)) {
            Report("leaderboard: the score file %s is damaged (%s); it is kept as .bad and a new table starts\n",
                   g_storePath.c_str(), error.c_str());
            std::rename(g_storePath.c_str(), (g_storePath + ".bad").c_str());
            g_store.Clear();
            Save();
        }
    }
    g_open = true;
}

std::string PlayerName() {
    std::string name = "PLAYER";
    if (g_runner.optionValue == nullptr || g_runner.valueKindOf == nullptr) return name;
    RValue value;
    RValue_InitUndefined(value);
    g_runner.optionValue(&value, kPackage, "player_name");
    if (g_runner.valueKindOf(&value) == VALUE_STRING && g_runner.argAsText != nullptr) {
        const char* text = g_runner.argAsText(&value, 0);
        if (text != nullptr && text[0] != '\0') name = text;
    }
    if (g_runner.valueClear != nullptr) g_runner.valueClear(&value);
    return name;
}

void Post(int32_t map) {
    if (g_runner.asyncPostMap != nullptr) g_runner.asyncPostMap(map, kAsyncSteam);
}

}  // namespace

LEADERBOARD_EXPORT void QPExtensionInitialise(const QPRunnerInterface* runner, uint64_t size) {
    g_runner = QPRunnerInterface{};
    if (runner != nullptr) {
        std::memcpy(&g_runner, runner, size < sizeof g_runner ? size : sizeof g_runner);
        g_haveRunner = true;
    }
    OpenStore();
}

LEADERBOARD_EXPORT double steam_initialised() { return g_open ? 1.0 : 0.0; }
LEADERBOARD_EXPORT double steam_stats_ready() { return g_open ? 1.0 : 0.0; }
LEADERBOARD_EXPORT double steam_is_overlay_enabled() { return 0.0; }
LEADERBOARD_EXPORT double steam_is_overlay_activated() { return 0.0; }
// Every reply is queued when its call is made: there is nothing left to process.
LEADERBOARD_EXPORT double steam_update() { return 0.0; }

// Adds the score as a row of the board and queues the "leaderboard_upload" reply; the post id (from
// 1), or 0 when the store is not open or the board name is unusable.
LEADERBOARD_EXPORT double steam_upload_score_ext(const char* board, double score, double /*forceUpdate*/) {
    if (!g_open || board == nullptr || board[0] == '\0' || std::strlen(board) > leaderboard::kBoardBytes) return 0.0;
    const int32_t id = g_nextRequest++;
    const int32_t rank = g_store.Add(board, PlayerName(), score);
    const bool saved = Save();
    if (g_runner.mapNewFrom != nullptr) {
        Post(g_runner.mapNewFrom(6, "event_type", 0.0, "leaderboard_upload", "post_id", double(id), nullptr, "lb_name",
                                 0.0, board, "score", score, nullptr, "success", saved ? 1.0 : 0.0, nullptr,
                                 "updated", rank > 0 ? 1.0 : 0.0, nullptr));
    }
    return double(id);
}

// Queues the "leaderboard_download" reply holding ranks first..last as JSON under "entries"; the
// request id (from 1), or 0 when the store is not open.
LEADERBOARD_EXPORT double steam_download_scores(const char* board, double first, double last) {
    if (!g_open || board == nullptr) return 0.0;
    const int32_t id = g_nextRequest++;
    const auto clamp = [](double value) {
        return value != value ? 0 : value < -1e9 ? int64_t(-1e9) : value > 1e9 ? int64_t(1e9) : int64_t(value);
    };
    const std::vector<leaderboard::RankedRow> rows = g_store.Range(board, clamp(first), clamp(last));
    const std::string entries = leaderboard::EntriesJson(rows);
    if (g_runner.mapNewFrom != nullptr) {
        Post(g_runner.mapNewFrom(5, "event_type", 0.0, "leaderboard_download", "id", double(id), nullptr, "lb_name",
                                 0.0, board, "entries", 0.0, entries.c_str(), "num_entries", double(rows.size()),
                                 nullptr));
    }
    return double(id);
}

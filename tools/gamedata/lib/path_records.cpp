/*
 * Reads path assets from JSON and writes them as one chunk. SourceTree_ReadPaths passes each file
 * to SourceTree_ParsePath, which fills a PathRecord field by field and adds it to the table;
 * SourceTree_WritePaths hands that table to WritePaths. The field helpers report problems to one
 * shared JsonObjectReader, whose Ok state decides whether the path is kept. An index may stay open
 * while reading and is settled before the chunk is written.
 */
#include "path_records.h"

#include <json-c/json.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "json_source.h"

namespace gamedata {

namespace {

// json-c converts strings and booleans when asked for a double, so the type is tested first to
// keep "12" from passing as a number.
bool IsNumber(json_object* item) {
    return json_object_is_type(item, json_type_int) || json_object_is_type(item, json_type_double);
}

// A whole number within [min, max] under the key, when present.
bool WholeNumber(JsonObjectReader& r, const char* key, double min, double max, int32_t* out) {
    double value = 0;
    if (!r.Number(key, &value, false)) return false;
    // NaN would fail the first test and an infinity a bound, so the cast below stays in range. For
    // precision, 4.0 passes while 4.5 and 9 fail.
    if (value != std::floor(value) || value < min || value > max) {
        r.Fail(r.PathOf(key), "expected a whole number from " + std::to_string(int64_t(min)) + " to " +
                                  std::to_string(int64_t(max)));
        return false;
    }
    *out = int32_t(value);
    return true;
}

// A missing key keeps the default kind of 0; a number need not be one of the two named kinds.
void ReadKind(JsonObjectReader& r, json_object* object, PathRecord* path) {
    json_object* kind = nullptr;
    if (!json_object_object_get_ex(object, "kind", &kind)) return;
    if (json_object_is_type(kind, json_type_string)) {
        const std::string_view name = json_object_get_string(kind);
        if (name == "straight") {
            path->kind = 0;
        } else if (name == "smooth") {
            path->kind = 1;
        } else {
            r.Fail(r.PathOf("kind"), "expected \"straight\", \"smooth\" or a number");
        }
        return;
    }
    WholeNumber(r, "kind", INT32_MIN, INT32_MAX, &path->kind);
}

void ReadPoints(JsonObjectReader& r, PathRecord* path) {
    json_object* points = r.Array("points", false);
    if (points == nullptr) return;
    const size_t count = json_object_array_length(points);
    for (size_t i = 0; i < count && r.Ok(); ++i) {
        json_object* point = json_object_array_get_idx(points, i);
        // A point that is not an array counts as 0 fields and so fails the length test.
        const size_t fields = json_object_is_type(point, json_type_array) ? json_object_array_length(point) : 0;
        bool ok = fields == 2 || fields == 3;
        // The third default is the speed: [10, 20] gives speed 100, and [10, 20, 50] replaces it
        // with 50.
        double values[3] = {0, 0, 100};
        for (size_t k = 0; ok && k < fields; ++k) {
            json_object* item = json_object_array_get_idx(point, k);
            ok = IsNumber(item) && std::isfinite(json_object_get_double(item));
            if (ok) values[k] = json_object_get_double(item);
        }
        if (!ok) {
            r.Fail(r.PathOf("points", i), "expected [x, y] or [x, y, speed] as finite numbers");
            return;
        }
        path->points.push_back({float(values[0]), float(values[1]), float(values[2])});
    }
}

}  // namespace

bool WritePaths(GameDataBuilder& builder, const AssetTable<PathRecord>& paths, std::string* error) {
    // Resolving changes the table, so it is done on a copy and the caller's table keeps its open
    // indices. A failed resolve returns before the chunk is opened.
    AssetTable<PathRecord> resolved = paths;
    if (!resolved.Resolved() && !resolved.Resolve(error)) return false;
    return WriteAssetList(builder.Chunk("PATH"), resolved,
                          [](ChunkWriter& w, const AssetTable<PathRecord>::Entry& entry) {
                              const PathRecord& path = entry.value;
                              w.String(entry.name);
                              w.I32(path.kind);
                              w.U32(path.closed ? 1 : 0);
                              w.I32(path.precision);
                              w.U32(static_cast<uint32_t>(path.points.size()));
                              for (const PathPointRecord& p : path.points) {
                                  w.F32(p.x);
                                  w.F32(p.y);
                                  w.F32(p.speed);
                              }
                          },
                          error);
}

bool SourceTree_ParsePath(std::string_view text, const std::string& fileName, const std::string& name,
                          AssetTable<PathRecord>* paths, std::string* error) {
    JsonPtr root;
    if (!Json_Parse(text, fileName, &root, error)) return false;
    JsonObjectReader r(root.get(), fileName, "", error);
    r.AllowOnly({"index", "kind", "closed", "precision", "points"});
    std::optional<uint32_t> index;
    uint64_t value = 0;
    if (r.Unsigned("index", kMaxAssetIndex, &value, false)) index = uint32_t(value);
    PathRecord path;
    ReadKind(r, root.get(), &path);
    r.Bool("closed", &path.closed, false);
    WholeNumber(r, "precision", 0, 8, &path.precision);
    ReadPoints(r, &path);
    // One check covers the fields read above, so a file with a bad field adds nothing to the
    // table.
    if (!r.Ok()) return false;
    return paths->Add(name, std::move(path), index, error);
}

// Stops at the first failing file; paths added from earlier files stay in the table.
bool SourceTree_ReadPaths(const std::string& root, AssetTable<PathRecord>* paths, std::string* error) {
    for (const auto& file : Json_FilesOf(std::filesystem::path(root) / "paths")) {
        std::string text;
        {
            std::ifstream stream(file, std::ios::binary);
            if (!stream) {
                *error = file.string() + ": cannot open the file";
                return false;
            }
            text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        }
        // The file's stem becomes the asset name: paths/route.json gives "route".
        if (!SourceTree_ParsePath(text, file.string(), file.stem().string(), paths, error)) return false;
    }
    return true;
}

// An empty table counts as success and creates no chunk.
bool SourceTree_WritePaths(const AssetTable<PathRecord>& paths, GameDataBuilder& builder, std::string* error) {
    return paths.Size() == 0 || WritePaths(builder, paths, error);
}

}  // namespace gamedata

/*
 * Reads timelines from JSON into the source tree and writes them as a chunk. Parsing from text and
 * reading from a directory meet in ReadTimeline, which validates, sorts and adds one timeline.
 * Writing resolves the asset table on a copy, then turns code names into code table indices before
 * the chunk is opened. Failures return false with a message in the shared error string, and
 * reading stops at the first one.
 */
#include "timeline_records.h"

#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "json_source.h"
#include "source_tree.h"

namespace gamedata {

bool WriteTimelines(GameDataBuilder& builder, const AssetTable<TimelineRecord>& timelines,
                    const CodeNameTable& code, std::string* error) {
    // Resolve every code name first, so that a bad name fails before anything is written.
    std::vector<std::vector<int32_t>> codeIndices;
    for (const auto& entry : timelines.Entries()) {
        std::vector<int32_t>& indices = codeIndices.emplace_back();
        for (const TimelineMomentRecord& moment : entry.value.moments) {
            // A moment without code keeps -1, so the lists stay in step with the moments.
            int32_t index = -1;
            if (!moment.code.empty()) {
                const std::optional<uint32_t> found = code.IndexOf(moment.code);
                if (!found) {
                    *error = "timeline '" + entry.name + "' moment at time " + std::to_string(moment.time) +
                             ": code '" + moment.code + "' is not in the code table";
                    return false;
                }
                index = int32_t(*found);
            }
            indices.push_back(index);
        }
    }
    ChunkWriter& w = builder.Chunk("TMLN");
    return WriteAssetList(
        w, timelines,
        [&](ChunkWriter& out, const AssetTable<TimelineRecord>::Entry& entry) {
            // The entry's position is found from its address, so WriteAssetList has to pass a
            // reference into timelines.Entries(); a copy would give a meaningless index.
            const std::vector<int32_t>& indices = codeIndices[size_t(&entry - timelines.Entries().data())];
            const std::vector<TimelineMomentRecord>& moments = entry.value.moments;
            out.String(entry.name);
            out.I32(int32_t(moments.size()));
            std::vector<Label> records(moments.size());
            // All times and references come first, then the event records in the same order, so
            // the moment table has a fixed stride.
            for (size_t i = 0; i < moments.size(); ++i) {
                out.I32(moments[i].time);
                records[i] = out.NewLabel();
                out.Ref(records[i]);
            }
            for (size_t i = 0; i < moments.size(); ++i) {
                out.Place(records[i]);
                WriteEventRecord(out, 0, indices[i]);
            }
        },
        error);
}

namespace {

bool ReadTimeline(json_object* root, const std::string& fileName, const std::string& name, SourceTree* tree,
                  std::string* error) {
    JsonObjectReader r(root, fileName, "", error);
    r.AllowOnly({"index", "moments"});
    // Stays unset when the file gives no index, and Add is then told that there is none.
    std::optional<uint32_t> index;
    uint64_t value = 0;
    if (r.Unsigned("index", kMaxAssetIndex, &value, false)) index = uint32_t(value);
    TimelineRecord timeline;
    if (json_object* moments = r.Array("moments", false)) {
        // Both readers report into the same error string, and the loop ends once r is no longer
        // Ok, so later moments are not read after a failure.
        for (size_t i = 0; i < json_object_array_length(moments) && r.Ok(); ++i) {
            const std::string path = r.PathOf("moments", i);
            JsonObjectReader m(json_object_array_get_idx(moments, i), fileName, path, error);
            m.AllowOnly({"time", "code"});
            TimelineMomentRecord moment;
            double time = 0;
            if (m.Number("time", &time, true)) {
                // JSON numbers arrive as double, so 30.0 is accepted while 30.5 and -1 are
                // refused.
                if (time != std::floor(time) || time < 0 || time > double(INT32_MAX)) {
                    m.Fail(m.PathOf("time"), "expected a whole number of steps from 0 to " + std::to_string(INT32_MAX));
                }
                moment.time = int32_t(time);
            }
            m.String("code", &moment.code, false);
            timeline.moments.push_back(std::move(moment));
        }
    }
    if (!r.Ok()) return false;
    // Sorting also brings equal times together, so the check below only compares neighbours: 30,
    // 0, 30 becomes 0, 30, 30 and is refused.
    std::stable_sort(timeline.moments.begin(), timeline.moments.end(),
                     [](const TimelineMomentRecord& a, const TimelineMomentRecord& b) { return a.time < b.time; });
    for (size_t i = 1; i < timeline.moments.size(); ++i) {
        if (timeline.moments[i].time == timeline.moments[i - 1].time) {
            *error = fileName + ": moments: time " + std::to_string(timeline.moments[i].time) + " is given twice";
            return false;
        }
    }
    return tree->timelines.Add(name, std::move(timeline), index, error);
}

}  // namespace

bool SourceTree_ParseTimeline(std::string_view text, const std::string& fileName, const std::string& name,
                              SourceTree* tree, std::string* error) {
    // Clears any message left by an earlier call before the readers start using the string.
    error->clear();
    JsonPtr root;
    return Json_Parse(text, fileName, &root, error) && ReadTimeline(root.get(), fileName, name, tree, error);
}

bool SourceTree_ReadTimelines(const std::string& root, SourceTree* tree, std::string* error) {
    for (const auto& path : Json_FilesOf(std::filesystem::path(root) / "timelines")) {
        JsonPtr json;
        if (!Json_ReadFile(path.string(), &json, error) ||
            !ReadTimeline(json.get(), path.string(), path.stem().string(), tree, error)) {
            return false;
        }
    }
    return true;
}

bool SourceTree_WriteTimelines(const SourceTree& tree, GameDataBuilder& builder, std::string* error) {
    // Having no timelines is a success, and no chunk is created.
    if (tree.timelines.Size() == 0) return true;
    // The tree is const, so indices are resolved on a copy and the source stays as it was read.
    AssetTable<TimelineRecord> timelines = tree.timelines;
    if (!timelines.Resolve(error)) return false;
    return WriteTimelines(builder, timelines, tree.code, error);
}

}  // namespace gamedata

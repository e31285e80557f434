// Timeline (TMLN) records that the builder writes, and their source form.
//
//   TMLN: {u32 count, count x u32 record offset (0 for a free index)}, each record
//         {u32 name, i32 moment count, moment count x {i32 time, u32 event record offset}}, the
//         event records written as objects' are (object_room_records.h: WriteEventRecord), their
//         code naming entries of the code table.
//
//   <root>/timelines/NAME.json   one timeline, named by its file:
//     { "index": 0, "moments": [ { "time": 0, "code": "cvx_Timeline_tl_intro_0" },
//                                { "time": 30 } ] }
//     a moment without "code" performs nothing; times are whole steps, each used once, in any
//     order (written in ascending order).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asset_table.h"
#include "game_data_builder.h"
#include "object_room_records.h"

namespace gamedata {

struct SourceTree;

struct TimelineMomentRecord {
    int32_t time = 0;
    std::string code;  // compiled function name; empty: no code (index -1)
};

struct TimelineRecord {
    std::vector<TimelineMomentRecord> moments;  // written in this order
};

// Writes the TMLN chunk, the moments in the order given (reader tests write them out of order).
// Fails on a moment's code name that the code table lacks, naming the timeline and time.
bool WriteTimelines(GameDataBuilder& builder, const AssetTable<TimelineRecord>& timelines,
                    const CodeNameTable& code, std::string* error);

// Parses one timeline file's text (name is the asset's name, fileName names it in errors): the
// moments sorted by time, a time given twice refused.
bool SourceTree_ParseTimeline(std::string_view text, const std::string& fileName, const std::string& name,
                              SourceTree* tree, std::string* error);
// Reads timelines/ when present.
bool SourceTree_ReadTimelines(const std::string& root, SourceTree* tree, std::string* error);
// Writes the TMLN chunk when the tree has timelines.
bool SourceTree_WriteTimelines(const SourceTree& tree, GameDataBuilder& builder, std::string* error);

}  // namespace gamedata

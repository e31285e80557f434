// Fuzzes the timeline reader: the input is a whole data file image whose "TMLN" chunk (found by the
// container walk) is loaded. A refused chunk leaves an empty table with an error; a kept table has a
// slot per offset, moments in ascending time, and survives the edits scripts make.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datafile/game_data_container.h"
#include "objects/timeline.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_timeline_chunk: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const GameDataImage image(data, size);
    std::vector<DataChunk> chunks;
    std::string error;
    if (!image.WalkChunks(&chunks, &error)) return 0;
    for (const DataChunk& chunk : chunks) {
        if (chunk.tag != DataTag("TMLN")) continue;
        TimeLine_Init();
        error.clear();
        if (!TimeLine_Load(image, chunk, &error)) {
            Check(!error.empty(), "a chunk refused without an error");
            Check(TimeLine_Count() == 0, "a refused chunk left timelines");
            continue;
        }
        Check(chunk.size >= 4 && uint32_t(TimeLine_Count()) == ReadLE32(data + chunk.payloadOffset),
              "the table does not have a slot per offset");
        for (int32_t i = 0; i < TimeLine_Count(); ++i) {
            CTimeLine* timeline = TimeLine_Get(i);
            if (timeline == nullptr) continue;
            Check(TimeLine_GetName(i) != nullptr, "a timeline without a name text");
            for (int32_t m = 1; m < timeline->MomentCount(); ++m) {
                Check(timeline->GetMomentTime(m - 1) <= timeline->GetMomentTime(m), "moments out of order");
            }
            const int32_t first = timeline->GetMomentTime(0);
            timeline->AddMomentScript(first < INT32_MAX ? first + 1 : first - 1, 3);
            timeline->ClearMoment(timeline->GetMomentTime(0));
        }
        TimeLine_Delete(TimeLine_Add());
        TimeLine_Delete(0);
    }
    TimeLine_Free();
    return 0;
}

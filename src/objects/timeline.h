// Timelines: resources made of moments, each a step time with an event, and the table that holds
// them by index with their names. An instance running a timeline has its position advanced every
// frame by its speed; every moment the position passes is performed on the instance
// (TimeLine_Step, called by the frame's update stage). Loaded from the TMLN chunk or added at run
// time; script built-ins reach them through the table operations below.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CEvent;
class GameDataImage;
struct DataChunk;

// One timeline: the moments' times, ascending, and a parallel array of event slots. A slot is 0
// (nothing to perform), a CEvent pointer (a moment loaded from the data file), or a script
// reference written as script index * 2 + 1 (odd, so never a pointer).
class CTimeLine {
public:
    CTimeLine();
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    static uintptr_t ScriptSlot(int32_t script) { return (uintptr_t(uint32_t(script)) << 1) | 1u; }
    static bool SlotIsScript(uintptr_t slot) { return (slot & 1u) != 0; }
    static int32_t SlotScript(uintptr_t slot) { return int32_t(uint32_t(slot >> 1)); }

    int32_t MomentCount() const { return int32_t(m_times.size()); }
    // Replaces every moment with these (time, event) pairs, taking the events.
    void SetMoments(const std::vector<std::pair<int32_t, CEvent*>>& moments);
    // Removes every moment (script references dropped, events deleted).
    void Clear();
    // Inserts a moment running the script at that time, in time order; nothing when a moment
    // already has exactly that time.
    void AddMomentScript(int32_t time, int32_t script);
    // The moment at exactly that time runs the script from now on (its event, if any, deleted).
    void SetMomentScript(int32_t time, int32_t script);
    // Removes the moment at exactly that time; nothing when there is none.
    void ClearMoment(int32_t time);
    // Index of the moment at exactly that time, or -1.
    int32_t FindMoment(int32_t time) const;
    // Index of the first moment with time >= t; the moment count when none.
    int32_t FindMomentAtOrAfter(double t) const;
    // Index of the last moment with time <= t; -1 when none.
    int32_t FindMomentAtOrBefore(double t) const;
    // The event slot of a moment, or 0 outside the moments.
    uintptr_t GetMomentEvent(int32_t index) const;
    // The time of a moment, or 0 outside the moments.
    int32_t GetMomentTime(int32_t index) const;

    // Changes whenever moments are added, removed or replaced; unique across every timeline made,
    // so the frame step can tell that a moment changed the timeline it runs from.
    uint64_t Revision() const { return m_revision; }

private:
    void Touch();
    static void FreeSlot(uintptr_t slot);

    std::vector<uintptr_t> m_events;
    std::vector<int32_t> m_times;
    uint64_t m_revision = 0;
};

// ---- the table

// An empty table, deleting any timelines and names there were.
void TimeLine_Init();
// Reads the TMLN chunk: a slot count, a record offset per slot (0: empty slot), each record a name
// (0: none), a moment count and the moments (time, event record offset), the event records read as
// objects' are. Every count, offset and text is checked against the chunk and moments out of
// ascending time are refused, naming the timeline; on malformed input *error says what and where,
// and the table is left empty.
bool TimeLine_Load(const GameDataImage& image, const DataChunk& chunk, std::string* error);
// The chunk as TimeLine_Load reads it, without changing the table: the used slots in order, and the
// slot count.
struct TimelineChunkRecord {
    struct Moment {
        int32_t time;
        int32_t codeIndex;
    };
    uint32_t slot = 0;
    bool hasName = false;
    std::string name;
    std::vector<Moment> moments;
};
bool TimeLine_ParseChunk(const GameDataImage& image, const DataChunk& chunk, std::vector<TimelineChunkRecord>* out,
                         uint32_t* slotCount, std::string* error);
// Start-up preparation of the moments' code, each moment visited as the current event; true.
bool TimeLine_Prepare();
// Deletes the table, its timelines and names (shutdown).
void TimeLine_Free();

int32_t TimeLine_Count();
// The timeline, or null when the index is outside the table or its slot is empty.
CTimeLine* TimeLine_Get(int32_t index);
bool TimeLine_Exists(int32_t index);
// The name, or "<undefined>" when there is no timeline (or it has no name).
const char* TimeLine_GetName(int32_t index);
// Index of the first timeline whose name equals the text exactly, or -1.
int32_t TimeLine_Find(const char* name);
// Appends a new empty timeline named "__newtimeline<index>"; its index.
int32_t TimeLine_Add();
// Deletes the timeline; later timelines move down one index, the table keeps its length and its
// last slot is emptied. False when there is no timeline at the index.
bool TimeLine_Delete(int32_t index);

// ---- the frame step

// Advances every running timeline of the current room's active instances by its speed and
// performs the moments passed, in time order (descending for a negative speed); looping
// timelines wrap. Instances made during the step wait for the next one.
void TimeLine_Step();

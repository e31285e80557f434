/*
 * Keeps the timelines in a table addressed by index and, once a frame, performs on each running
 * instance the moments its position passes. Loading parses the whole chunk into plain records
 * before it makes any event or timeline, so malformed input leaves nothing half built. Stepping
 * runs code that may edit or delete the very timeline being walked. Two things cover this: a
 * revision number that changes with each edit and is compared after every moment, and a holding
 * list that keeps removed events alive until the outermost moment has returned.
 */
#include "objects/timeline.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/runtime/current_event.h"
#include "datafile/game_data_container.h"
#include "core/runtime/instance.h"
#include "core/runtime/script_error.h"
#include "objects/event_dispatch.h"
#include "objects/instance_services.h"
#include "objects/object_def.h"
#include "rooms/room.h"

namespace {

// The table owns its timelines through raw pointers, which ClearTable and TimeLine_Delete free.
// Both vectors must keep the same length, since TimeLine_Find reads a name at the index of its
// timeline without a check of its own.
struct TimelineTable {
    std::vector<CTimeLine*> timelines;                // by index; null: an empty slot
    std::vector<std::unique_ptr<std::string>> names;  // parallel; null: no name
};

TimelineTable& Table() {
    static TimelineTable table;
    return table;
}

// One counter serves all timelines and only goes up, so a different timeline that lands at the
// same index can never match the revision a running step remembered.
uint64_t g_revisionCounter = 0;

// While a moment runs, the code running may be a moment's own event: events that the moment
// removes (clearing or deleting its timeline) are kept here until the outermost moment returns.
int32_t g_momentDepth = 0;
std::vector<CEvent*> g_retiredEvents;

// At depth 0 the step is performing no moment, so the event can go at once. Deeper, deleting it
// could free the event whose code is still executing.
void RetireEvent(CEvent* event) {
    if (g_momentDepth > 0) {
        g_retiredEvents.push_back(event);
    } else {
        delete event;
    }
}

// The swap empties the shared list before the first deletion, so nothing that runs during the
// deletions can change the vector being walked.
void FreeRetiredEvents() {
    std::vector<CEvent*> retired;
    retired.swap(g_retiredEvents);
    for (CEvent* event : retired) delete event;
}

void ClearTable() {
    TimelineTable& table = Table();
    for (CTimeLine* timeline : table.timelines) delete timeline;
    table.timelines.clear();
    table.names.clear();
}

}  // namespace

// ---------------------------------------------------------------- CTimeLine

CTimeLine::CTimeLine() { Touch(); }

CTimeLine::~CTimeLine() { Clear(); }

void CTimeLine::Touch() { m_revision = ++g_revisionCounter; }

// Only a non-zero, even slot is a pointer to free. Script 5, for example, is stored as 11: its low
// bit is set, so it is skipped, and 11 >> 1 gives 5 back.
void CTimeLine::FreeSlot(uintptr_t slot) {
    if (slot != 0 && !SlotIsScript(slot)) RetireEvent(reinterpret_cast<CEvent*>(slot));
}

// The pairs are stored in the order given, and the searches rely on ascending time, so the caller
// must pass them sorted. The events must not be ones this timeline already holds, because Clear
// disposes of those first.
void CTimeLine::SetMoments(const std::vector<std::pair<int32_t, CEvent*>>& moments) {
    Clear();
    m_times.reserve(moments.size());
    m_events.reserve(moments.size());
    for (const auto& [time, event] : moments) {
        m_times.push_back(time);
        m_events.push_back(reinterpret_cast<uintptr_t>(event));
    }
    Touch();
}

void CTimeLine::Clear() {
    // Script references first, then the events.
    for (uintptr_t& slot : m_events) {
        if (SlotIsScript(slot)) slot = 0;
    }
    for (uintptr_t slot : m_events) FreeSlot(slot);
    m_events.clear();
    m_times.clear();
    Touch();
}

// Inserts after the last moment that is not later. With times 0, 10, 20 and a new time 15, before
// is 1 and the moment goes in at index 2; a time below all others gives before = -1 and index 0.
void CTimeLine::AddMomentScript(int32_t time, int32_t script) {
    const int32_t before = FindMomentAtOrBefore(time);
    if (before >= 0 && m_times[size_t(before)] == time) return;
    const size_t at = size_t(before + 1);
    m_times.insert(m_times.begin() + ptrdiff_t(at), time);
    m_events.insert(m_events.begin() + ptrdiff_t(at), ScriptSlot(script));
    Touch();
}

void CTimeLine::SetMomentScript(int32_t time, int32_t script) {
    // Loaded data may hold several moments with the same time; FindMoment gives the first of them,
    // so only that one is changed.
    const int32_t index = FindMoment(time);
    if (index < 0) return;
    FreeSlot(m_events[size_t(index)]);
    m_events[size_t(index)] = ScriptSlot(script);
    Touch();
}

void CTimeLine::ClearMoment(int32_t time) {
    const int32_t index = FindMoment(time);
    if (index < 0) return;
    FreeSlot(m_events[size_t(index)]);
    // Both vectors lose the same index, which keeps each time paired with its slot.
    m_events.erase(m_events.begin() + index);
    m_times.erase(m_times.begin() + index);
    Touch();
}

int32_t CTimeLine::FindMoment(int32_t time) const {
    const int32_t index = FindMomentAtOrAfter(time);
    return index < MomentCount() && m_times[size_t(index)] == time ? index : -1;
}

// Takes a double so that fractional positions compare without rounding: with moments at 10 and 11,
// a position of 10.5 finds 11. Scanning from the front gives the first of several equal times.
int32_t CTimeLine::FindMomentAtOrAfter(double t) const {
    const auto it = std::find_if(m_times.begin(), m_times.end(), [t](int32_t time) { return double(time) >= t; });
    return int32_t(it - m_times.begin());
}

// Scanning from the back gives the last of several equal times, so a backward step starts with
// that one and reaches the others after it.
int32_t CTimeLine::FindMomentAtOrBefore(double t) const {
    for (int32_t i = MomentCount() - 1; i >= 0; --i) {
        if (double(m_times[size_t(i)]) <= t) return i;
    }
    return -1;
}

uintptr_t CTimeLine::GetMomentEvent(int32_t index) const {
    return index >= 0 && index < MomentCount() ? m_events[size_t(index)] : 0;
}

int32_t CTimeLine::GetMomentTime(int32_t index) const {
    return index >= 0 && index < MomentCount() ? m_times[size_t(index)] : 0;
}

// ---------------------------------------------------------------- the table

void TimeLine_Init() { ClearTable(); }

void TimeLine_Free() {
    ClearTable();
    // Events removed while a moment was running can no longer be reached from the table, so they
    // need a release of their own.
    FreeRetiredEvents();
}

namespace {

struct ParsedMoment {
    int32_t time;
    int32_t codeIndex;
};
// Holds code indices instead of CEvent objects, so a parse that fails midway has no events to
// dispose of.
struct ParsedTimeline {
    uint32_t slot;
    std::unique_ptr<std::string> name;
    std::vector<ParsedMoment> moments;
};

bool ParseRecord(DataChunkReader& r, uint32_t slot, uint32_t offset, ParsedTimeline* out) {
    if (!r.Seek(offset, "timeline record")) return false;
    bool hasName = false;
    const std::string_view name = r.String("timeline name", true, &hasName);
    if (hasName) out->name = std::make_unique<std::string>(name);
    const uint32_t countAt = r.Position();
    const int32_t count = r.I32("timeline moment count");
    if (!r.Ok()) return false;
    // Tested before the cast to unsigned below, where -1 would turn into 4294967295.
    if (count < 0) {
        r.Fail("timeline moment count " + std::to_string(count) + " is negative at " + r.Where(countAt));
        return false;
    }
    // Each entry takes 8 bytes, 4 for the time and 4 for the record offset. The check comes before
    // the count is used to size the vector.
    if (!r.CheckCount(uint32_t(count), 8, "timeline moment count", countAt)) return false;
    std::vector<std::pair<int32_t, uint32_t>> moments(static_cast<size_t>(count));
    // The whole list is read in one run before any event record is followed, because those records
    // lie at offsets of their own.
    for (auto& [time, record] : moments) {
        time = r.I32("moment time");
        record = r.U32("moment event offset");
    }
    const std::string which = "timeline " + std::to_string(slot) + (hasName ? " (" + std::string(name) + ")" : "");
    // Equal times pass; only a drop is refused, since the searches and the step need ascending
    // order. For moment 2 the error points at countAt + 20: the 4-byte count, then two entries of
    // 8 bytes.
    for (size_t i = 1; i < moments.size(); ++i) {
        if (moments[i].first < moments[i - 1].first) {
            r.Fail(which + ": moment " + std::to_string(i) + " at time " + std::to_string(moments[i].first) +
                   " comes after time " + std::to_string(moments[i - 1].first) +
                   " (moments must be in ascending time) at " + r.Where(countAt + 4 + uint32_t(i) * 8));
            return false;
        }
    }
    for (const auto& [time, record] : moments) {
        int32_t subtype = 0, code = -1;
        if (!Object_ReadEventRecord(r, record, &subtype, &code)) return false;
        out->moments.push_back({time, code});
    }
    return r.Ok();
}

}  // namespace

bool TimeLine_ParseChunk(const GameDataImage& image, const DataChunk& chunk, std::vector<TimelineChunkRecord>* out,
                         uint32_t* slotCount, std::string* error) {
    DataChunkReader r(image, chunk);
    const uint32_t count = r.U32("timeline count");
    std::vector<ParsedTimeline> parsed;
    if (r.CheckCount(count, 4, "timeline count", chunk.payloadOffset)) {
        std::vector<uint32_t> offsets(count);
        for (uint32_t& offset : offsets) offset = r.U32("timeline offset");
        for (uint32_t i = 0; i < count && r.Ok(); ++i) {
            // An empty slot yields no record but still counts in the slot count, so the indices of
            // later timelines do not shift.
            if (offsets[i] == 0) continue;
            ParsedTimeline timeline;
            timeline.slot = i;
            if (ParseRecord(r, i, offsets[i], &timeline)) parsed.push_back(std::move(timeline));
        }
    }
    if (!r.Ok()) {
        if (error != nullptr) *error = r.Error();
        return false;
    }
    // Outputs are written only from here on, so a failed parse leaves *out and *slotCount as they
    // were.
    out->clear();
    for (ParsedTimeline& p : parsed) {
        TimelineChunkRecord record;
        record.slot = p.slot;
        record.hasName = p.name != nullptr;
        if (p.name != nullptr) record.name = *p.name;
        for (const ParsedMoment& m : p.moments) record.moments.push_back({m.time, m.codeIndex});
        out->push_back(std::move(record));
    }
    *slotCount = count;
    return true;
}

bool TimeLine_Load(const GameDataImage& image, const DataChunk& chunk, std::string* error) {
    // Clearing before the parse is what leaves the table empty when the parse fails.
    ClearTable();
    std::vector<TimelineChunkRecord> parsed;
    uint32_t count = 0;
    if (!TimeLine_ParseChunk(image, chunk, &parsed, &count, error)) return false;
    TimelineTable& table = Table();
    // All slots start null and only the parsed ones are filled: three slots with the middle offset
    // 0 give a timeline, null, a timeline.
    table.timelines.assign(count, nullptr);
    table.names.resize(count);
    for (TimelineChunkRecord& p : parsed) {
        std::vector<std::pair<int32_t, CEvent*>> moments;
        moments.reserve(p.moments.size());
        for (const TimelineChunkRecord::Moment& m : p.moments) {
            auto* event = new CEvent(int32_t(p.slot), m.codeIndex);
            event->Bind();
            moments.emplace_back(m.time, event);
        }
        auto* timeline = new CTimeLine();
        // From here the timeline owns the events and disposes of them when its moments are
        // removed.
        timeline->SetMoments(moments);
        table.timelines[p.slot] = timeline;
        if (p.hasName) table.names[p.slot] = std::make_unique<std::string>(std::move(p.name));
    }
    return true;
}

bool TimeLine_Prepare() {
    // Each moment is visited as the event that error texts would name while its code is readied;
    // compiled moment code needs nothing more.
    const CurrentEventRecord saved = CurrentEvent();
    const ErrorContext savedContext = Error_Context();
    for (int32_t index = 0; index < TimeLine_Count(); ++index) {
        const CTimeLine* timeline = TimeLine_Get(index);
        if (timeline == nullptr) continue;
        for (int32_t m = 0; m < timeline->MomentCount(); ++m) {
            CurrentEvent() = {index, EVENT_TIMELINE, timeline->GetMomentTime(m)};
            Error_Context().objectIndex = index;
            Error_Context().eventType = ERROR_EVENT_TIMELINE;
            Error_Context().eventSubtype = timeline->GetMomentTime(m);
        }
    }
    CurrentEvent() = saved;
    // Only the three fields the loop overwrites are put back; the rest of the error context was
    // not touched.
    Error_Context().objectIndex = savedContext.objectIndex;
    Error_Context().eventType = savedContext.eventType;
    Error_Context().eventSubtype = savedContext.eventSubtype;
    return true;
}

int32_t TimeLine_Count() { return int32_t(Table().timelines.size()); }

CTimeLine* TimeLine_Get(int32_t index) {
    const TimelineTable& table = Table();
    return index >= 0 && index < int32_t(table.timelines.size()) ? table.timelines[size_t(index)] : nullptr;
}

bool TimeLine_Exists(int32_t index) { return TimeLine_Get(index) != nullptr; }

// The pointer refers to the table's own string and lasts until that timeline is deleted or the
// table is cleared. Each string has its own allocation, so growth or shifting of the vector does
// not move it.
const char* TimeLine_GetName(int32_t index) {
    if (!TimeLine_Exists(index)) return "<undefined>";
    const std::unique_ptr<std::string>& name = Table().names[size_t(index)];
    return name != nullptr ? name->c_str() : "<undefined>";
}

int32_t TimeLine_Find(const char* name) {
    if (name == nullptr) return -1;
    const TimelineTable& table = Table();
    for (size_t i = 0; i < table.timelines.size(); ++i) {
        if (table.timelines[i] != nullptr && table.names[i] != nullptr && *table.names[i] == name) return int32_t(i);
    }
    return -1;
}

// Always appends, even when a deletion has left the last slot empty: a table of five slots gives
// index 5 and the name "__newtimeline5".
int32_t TimeLine_Add() {
    TimelineTable& table = Table();
    const int32_t index = int32_t(table.timelines.size());
    table.names.push_back(std::make_unique<std::string>("__newtimeline" + std::to_string(index)));
    table.timelines.push_back(new CTimeLine());
    return index;
}

bool TimeLine_Delete(int32_t index) {
    if (!TimeLine_Exists(index)) return false;
    TimelineTable& table = Table();
    // The destructor passes the events through RetireEvent, so a moment can delete the timeline it
    // is running from.
    delete table.timelines[size_t(index)];
    table.timelines.erase(table.timelines.begin() + index);
    // Slots A, B, C, D become A, C, D, null when index 1 is deleted. An instance keeps its index
    // number, so one that ran C at index 2 now finds D there.
    table.timelines.push_back(nullptr);
    table.names.erase(table.names.begin() + index);
    table.names.emplace_back();
    return true;
}

// ---------------------------------------------------------------- the moments an instance runs

bool Timeline_GetMoment(int32_t timeline, int32_t moment, int32_t* time, bool* isScript, int32_t* script,
                        CEvent** event) {
    const CTimeLine* line = TimeLine_Get(timeline);
    if (line == nullptr || moment < 0 || moment >= line->MomentCount()) return false;
    // A slot of 0 is reported like a missing moment. No output is written on any false return, so
    // callers may read them only after true.
    const uintptr_t slot = line->GetMomentEvent(moment);
    if (slot == 0) return false;
    *time = line->GetMomentTime(moment);
    *isScript = CTimeLine::SlotIsScript(slot);
    *script = *isScript ? CTimeLine::SlotScript(slot) : -1;
    *event = *isScript ? nullptr : reinterpret_cast<CEvent*>(slot);
    return true;
}

namespace {

// Performs one moment on the instance. False when the moment changed what the step runs from: the
// instance's timeline index, the timeline at that index, or that timeline's moments.
bool PerformMoment(CInstance* instance, int32_t index, uint64_t revision, int32_t moment) {
    {
        // A script error leaves the moment by an exception: the depth is restored all the same.
        struct Depth {
            Depth() { ++g_momentDepth; }
            ~Depth() {
                // A nested moment only lowers the count, because an event further out may still be
                // executing.
                if (--g_momentDepth == 0) FreeRetiredEvents();
            }
        } depth;
        TimeLine_PerformMoment(instance, instance, index, moment);
    }
    // Looks the timeline up again by index, since the earlier pointer may have been deleted. The
    // revision also catches another timeline having moved into this slot.
    const CTimeLine* now = TimeLine_Get(index);
    return instance->PathTimeline().timelineIndex == index && now != nullptr && now->Revision() == revision;
}

void StepInstance(CInstance* instance) {
    const int32_t index = instance->PathTimeline().timelineIndex;
    CTimeLine* timeline = TimeLine_Get(index);
    if (timeline == nullptr && index >= 0 && index < TimeLine_Count()) {
        // Its timeline was deleted (the slot emptied): the instance stops running it.
        instance->flags &= ~uint32_t(INSTANCE_FLAG_TIMELINE_RUNNING);
        return;
    }
    // An index outside the table, such as -1, ends here with the running flag still set; a
    // timeline without moments does not advance its position either.
    if (timeline == nullptr || timeline->MomentCount() == 0) return;
    const uint64_t revision = timeline->Revision();
    const CInstancePathTimeline& state = instance->PathTimeline();
    // Position, speed and previous position are copied before any moment runs, because moment code
    // may change them; the range and the later comparison need the starting values.
    const float p = state.timelinePosition;
    const float s = state.timelineSpeed;
    const float q = state.timelinePositionPrevious;
    // The next position bounds the moments run now, so that the next step starts exactly where
    // this one stopped: no moment is run twice or skipped.
    const float next = p + s;
    if (s >= 0) {
        // Runs the moments in [p, next): from 0 at speed 2.5 these are times 0, 1 and 2, and the
        // following step begins with 3. At speed 0 the range is [q, p), so a position moved by
        // hand from 3 to 6 still performs 3, 4 and 5.
        const int32_t from = timeline->FindMomentAtOrAfter(s == 0 ? q : p);
        const int32_t to = timeline->FindMomentAtOrAfter(s == 0 ? p : next);
        for (int32_t i = from; i < to; ++i) {
            if (!PerformMoment(instance, index, revision, i)) break;
        }
    } else {
        // Backward the range is (next, p], walked downwards: from 5 at speed -2 the moments at 5
        // and 4 run, and 3 is left for the next step.
        const int32_t from = timeline->FindMomentAtOrBefore(p);
        const int32_t to = timeline->FindMomentAtOrBefore(next);
        for (int32_t i = from; i > to; --i) {
            if (!PerformMoment(instance, index, revision, i)) break;
        }
    }
    // A moment that set the position keeps it.
    CInstancePathTimeline& after = instance->PathTimelineForWrite();
    if (after.timelinePosition == p) after.timelinePosition = next;
    // Records where this step began. At speed 0 this makes the next range empty unless the
    // position is moved again, so the same moments are not repeated.
    after.timelinePositionPrevious = p;
    if ((instance->flags & INSTANCE_FLAG_TIMELINE_LOOP) == 0) return;
    // A moment may have switched the instance to another timeline, so the wrap uses the last time
    // of the one it has now.
    const CTimeLine* current = TimeLine_Get(after.timelineIndex);
    if (current == nullptr || current->MomentCount() == 0) return;
    const float last = float(current->GetMomentTime(current->MomentCount() - 1));
    if (s >= 0) {
        // The test is > and not >=, because a moment at the position runs only in the following
        // step. With the last moment at 10 and speed 1, the position stops at 10, the next step
        // performs that moment and reaches 11, and only then wraps to 0. The overshoot is dropped.
        if (after.timelinePosition > last) after.timelinePosition = 0;
    } else if (after.timelinePosition < 0) {
        // Likewise a position of exactly 0 does not wrap yet, so a moment at time 0 still gets its
        // turn.
        after.timelinePosition = last;
    }
}

}  // namespace

void TimeLine_Step() {
    // Taken before the walk, so an instance created by a moment gets a later stamp and fails the
    // eventStamp test below.
    const int64_t stamp = InstancePassCounter_Advance();
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    for (CInstance* instance = room->active.first; instance != nullptr;) {
        // Read before the step, because moment code may change the list links of this instance.
        CInstance* next = instance->nextActive;
        // HasPathTimeline must hold before StepInstance, which reads the instance's path and
        // timeline state straight away.
        if (instance->IsAlive() && instance->eventStamp <= stamp &&
            (instance->flags & INSTANCE_FLAG_TIMELINE_RUNNING) != 0 && instance->HasPathTimeline()) {
            StepInstance(instance);
        }
        instance = next;
    }
}

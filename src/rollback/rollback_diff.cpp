/*
 * Prints saved rollback states to the debug console, either a summary of one or the differences
 * between an original and its re-simulated counterpart. Both entry points copy the bytes and read
 * them in the order they were written: frame, room, instances, then inputs and random state. The
 * instances are rebuilt as detached objects, which the entry point must free again. For a diff,
 * StateDiff pairs them by position and walks down through fields, variables, arrays and structs,
 * printing a line for each mismatch it meets. Inputs and random state are not compared by value; a
 * difference there shows only in the reported byte position.
 */
#include "rollback/rollback_diff.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/variable_names.h"
#include "objects/object_def.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_state.h"
#include "rollback/rollback_values.h"
#include "sequences/anim_curves.h"

namespace {

// These three must match the objectKind stored in curve, channel and point objects, because
// CompareObjects picks its static_cast by them. A wrong number would make it read one type as
// another.
constexpr int32_t kObjectKindCurve = 11;
constexpr int32_t kObjectKindChannel = 12;
constexpr int32_t kObjectKindPoint = 13;

// A short name for the console. All output goes through it, often in two calls per line.
tagIConsole& Out() { return DebugConsole(); }

// One diff: the instance being compared (its position and its original's object name) and the
// arrays and objects already compared, so shared and cyclic structures are compared once.
class StateDiff {
public:
    // Compares the built-in fields first, then the optional path and timeline block, then the
    // script variables. The same StateDiff is used for all pairs and its visited set is not
    // cleared between them, so a struct shared by instances 0 and 3 is reported under instance 0
    // only.
    void CompareInstances(int32_t position, CInstance* a, CInstance* b) {
        // Position and name are set before any comparison because Head and the other messages put
        // them in front of each line. The name comes from the original's object, even if the
        // counterpart's object index differs.
        m_position = position;
        m_name = Object_GetName(a->objectIndex);
        Unsigned("m_Instflags", a->flags, b->flags);
        Int("i_objectindex", a->objectIndex, b->objectIndex);
        Int("i_spriteindex", a->spriteIndex, b->spriteIndex);
        Float("i_sequencePos", a->sequenceFramePosition, b->sequenceFramePosition);
        Float("i_lastSequencePos", a->previousSequenceFramePosition, b->previousSequenceFramePosition);
        Float("i_sequenceDir", a->sequenceSpeedScale, b->sequenceSpeedScale);
        Float("i_imageindex", a->imageIndex, b->imageIndex);
        Float("i_imagespeed", a->imageSpeed, b->imageSpeed);
        Float("i_imagescalex", a->imageXScale, b->imageXScale);
        Float("i_imagescaley", a->imageYScale, b->imageYScale);
        Float("i_imageangle", a->imageAngle, b->imageAngle);
        Float("i_imagealpha", a->imageAlpha, b->imageAlpha);
        Unsigned("i_imageblend", a->imageBlend, b->imageBlend);
        Int("i_maskindex", a->maskIndex, b->maskIndex);
        Float("i_depth", a->depth, b->depth);
        Float("i_x", a->x, b->x);
        Float("i_y", a->y, b->y);
        Float("i_xstart", a->xstart, b->xstart);
        Float("i_ystart", a->ystart, b->ystart);
        Float("i_xprevious", a->xprevious, b->xprevious);
        Float("i_yprevious", a->yprevious, b->yprevious);
        Float("i_direction", a->direction, b->direction);
        Float("i_speed", a->speed, b->speed);
        Float("i_friction", a->friction, b->friction);
        Float("i_gravitydir", a->gravityDirection, b->gravityDirection);
        Float("i_gravity", a->gravity, b->gravity);
        Float("i_hspeed", a->hspeed, b->hspeed);
        Float("i_vspeed", a->vspeed, b->vspeed);
        // The array holds left, top, right, bottom, while the lines are printed as left, right,
        // top, bottom, hence the indexes 0, 2, 1, 3.
        Float("i_bbox.left", a->bbox[0], b->bbox[0]);
        Float("i_bbox.right", a->bbox[2], b->bbox[2]);
        Float("i_bbox.top", a->bbox[1], b->bbox[1]);
        Float("i_bbox.bottom", a->bbox[3], b->bbox[3]);
        // The persistent bit is also part of the flags compared above. If only that bit differs,
        // two lines appear: one with the whole flag words and this one with 0 and 1.
        Int("persistent", (a->flags & INSTANCE_FLAG_PERSISTENT) != 0, (b->flags & INSTANCE_FLAG_PERSISTENT) != 0);
        for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) Int("timer[]", a->alarms[i], b->alarms[i]);
        // The block is optional and null when an instance has none. Its fields can be compared
        // only when both sides have it; if one has it, a single line says which, and if neither
        // has it there is nothing to print.
        if (a->pathTimeline != nullptr && b->pathTimeline != nullptr) {
            const CInstancePathTimeline& p = *a->pathTimeline;
            const CInstancePathTimeline& q = *b->pathTimeline;
            Int("pPath->i_pathindex", p.pathIndex, q.pathIndex);
            Float("pPath->i_pathposition", p.pathPosition, q.pathPosition);
            Float("pPath->i_pathpositionprevious", p.pathPositionPrevious, q.pathPositionPrevious);
            Float("pPath->i_pathspeed", p.pathSpeed, q.pathSpeed);
            Float("pPath->i_pathscale", p.pathScale, q.pathScale);
            Float("pPath->i_pathorientation", p.pathOrientation, q.pathOrientation);
            Int("pPath->i_pathend", p.pathEndAction, q.pathEndAction);
            Float("pPath->i_pathxstart", p.pathOriginX, q.pathOriginX);
            Float("pPath->i_pathystart", p.pathOriginY, q.pathOriginY);
            Int("pPath->i_timelineindex", p.timelineIndex, q.timelineIndex);
            Float("pPath->i_timelineprevposition", p.timelinePositionPrevious, q.timelinePositionPrevious);
            Float("pPath->i_timelineposition", p.timelinePosition, q.timelinePosition);
            Float("pPath->i_timelinespeed", p.timelineSpeed, q.timelineSpeed);
        } else if (a->pathTimeline != nullptr || b->pathTimeline != nullptr) {
            Out().Output("Diff in paths %d: orig path exists: %d rollback path exists: %d\n", position,
                         a->pathTimeline != nullptr ? 1 : 0, b->pathTimeline != nullptr ? 1 : 0);
        }
        Int("m_nMouseOver", a->mouseOverState, b->mouseOverState);
        Float("i_lastImageNumber", a->cachedFrameCount, b->cachedFrameCount);
        // Variables follow the same pattern as the path block: compared when both sides have
        // storage for them, one line when only one has.
        const bool mapA = HasVariables(a);
        const bool mapB = HasVariables(b);
        if (mapA && mapB) {
            CompareVariables("varMap", a, b);
        } else if (mapA || mapB) {
            Out().Output("Diff in varMaps [%d]: orig varMap exists: %u rollback varMap exists: %u\n", position,
                         mapA ? 1u : 0u, mapB ? 1u : 0u);
        }
    }

private:
    // Variables can live in a hash map or in dense slots, and either one counts. Two objects that
    // use different storage are therefore still compared by their variables.
    static bool HasVariables(const QPObjectBase* object) {
        return object->propertyMap != nullptr || object->denseSlots != nullptr;
    }

    // Leaves the line open. The caller must print the two values and the line break right after
    // it, which Int, Unsigned, Float and Text do.
    void Head(const std::string& path) { Out().Output("Instance %d (%s) diff in %s: ", m_position, m_name, path.c_str()); }
    void Int(const std::string& path, int32_t a, int32_t b) {
        if (a == b) return;
        Head(path);
        Out().Output("%d %d\n", a, b);
    }
    void Unsigned(const std::string& path, uint32_t a, uint32_t b) {
        if (a == b) return;
        Head(path);
        Out().Output("%u %u\n", a, b);
    }
    void Float(const std::string& path, double a, double b) {
        // There is no tolerance, since a re-simulated frame is expected to give exactly the same
        // numbers. A NaN on either side is always printed, even when both are NaN. Zero and minus
        // zero count as equal although their bytes differ, so such a pair shows only in the byte
        // position.
        if (a == b && !std::isnan(a) && !std::isnan(b)) return;
        Head(path);
        // Six decimals are printed, so a small difference can show as two equal numbers: 0.1234567
        // and 0.1234568 both appear as 0.123457. The line still means that the values differ.
        Out().Output("%f %f\n", a, b);
    }
    void Text(const std::string& path, const char* a, const char* b) {
        // Both pointers must be valid strings. Callers turn a missing name or text into an empty
        // string first.
        if (std::strcmp(a, b) == 0) return;
        Head(path);
        Out().Output("%s %s\n", a, b);
    }

    // Pairs the k-th member of each (ascending ids, as the states were written).
    void CompareVariables(const std::string& path, QPObjectBase* a, QPObjectBase* b) {
        std::vector<RollbackMember> left, right;
        RollbackValues_SortedMembers(a, left);
        RollbackValues_SortedMembers(b, right);
        if (left.empty()) return;
        for (size_t k = 0;; ++k) {
            const bool hasA = k < left.size();
            const bool hasB = k < right.size();
            if (!hasA && !hasB) return;
            if (hasA != hasB) {
                Out().Output("Diff in number of hashmap elements [%d]: orig iter state: %u rollback iter state: %u\n",
                             m_position, hasA ? 1u : 0u, hasB ? 1u : 0u);
                return;
            }
            // The path grows with each level and takes the name from the original's member, giving
            // for example varMap.list[2].size for a struct inside an array.
            const std::string at = path + "." + Variable_GetName(-1, left[k].id);
            if (left[k].id != right[k].id) {
                Out().Output("Instance %d (%s) diff in variable ids %s: %d %d\n", m_position, m_name, at.c_str(),
                             left[k].id, right[k].id);
                // Values of two different variables are not compared, but the walk goes on, as
                // later ranks may match again.
                continue;
            }
            CompareValues(at, *left[k].value, *right[k].value);
        }
    }

    // True when the pair was compared before (or only one of them was: the shapes differ).
    bool SeenBefore(const std::string& path, const void* a, const void* b) {
        // Both addresses are inserted before either result is tested, so each side is recorded
        // whatever the other gives. This happens before the caller descends, which is what ends
        // the recursion in a structure that contains itself.
        const bool seenA = !m_visited.insert(a).second;
        const bool seenB = !m_visited.insert(b).second;
        if (seenA && seenB) return true;
        if (seenA || seenB) {
            Out().Output("Instance %d (%s) diff in graph structure: orig instance seen: %u rollback instance seens: %u\n",
                         m_position, m_name, seenA ? 1u : 0u, seenB ? 1u : 0u);
            (void)path;
            return true;
        }
        return false;
    }

    // The centre of the recursion: variables, array elements and bound selves all come through
    // here, and arrays and objects lead back to it. The kind from RValue_Kind decides how to
    // compare, while the mismatch message prints the raw kind fields.
    void CompareValues(const std::string& path, const RValue& a, const RValue& b) {
        const uint32_t kind = RValue_Kind(a);
        if (kind != RValue_Kind(b)) {
            Out().Output("Instance %d (%s) diff in kind of rvalues of %s: %d %d\n", m_position, m_name, path.c_str(),
                         static_cast<int>(a.kind), static_cast<int>(b.kind));
            return;  // the payloads of two kinds cannot be compared
        }
        switch (kind) {
            case VALUE_REAL:
                // Both sides are narrowed to float first, so reals that round to the same float
                // count as equal. 16777216 and 16777217 give no line, for example.
                Float(path, static_cast<float>(a.real), static_cast<float>(b.real));
                return;
            case VALUE_STRING:
                Text(path, RValue_TextOrEmpty(a), RValue_TextOrEmpty(b));
                return;
            case VALUE_ARRAY:
                CompareArrays(path, a.array, b.array);
                return;
            case VALUE_PTR:
            case VALUE_INT64:
            case VALUE_REF:
                // These kinds are compared by their whole payload, without interpreting it. What a
                // pointer or reference leads to is not followed.
                if (a.bits != b.bits) {
                    Head(path);
                    Out().Output("%lu %lu\n", static_cast<unsigned long>(a.bits), static_cast<unsigned long>(b.bits));
                }
                return;
            // These kinds carry no payload, so two values of the same kind are equal.
            case VALUE_UNDEFINED:
            case VALUE_NULL:
                return;
            case VALUE_OBJECT:
                CompareObjects(path, a.object, b.object);
                return;
            case VALUE_INT32:
                Int(path, a.i32, b.i32);
                return;
            case VALUE_BOOL:
                // A bool keeps its value in the real field, so it is read from there and printed
                // as a whole number.
                Int(path, static_cast<int32_t>(a.real), static_cast<int32_t>(b.real));
                return;
            default:
                Error_Raise("Type unknown\n");
                return;
        }
    }

    void CompareArrays(const std::string& path, RefDynamicArrayOfRValue* a, RefDynamicArrayOfRValue* b) {
        // Two null arrays are equal, and one null against an array prints a line. Only after this
        // may the arrays be marked as visited and read.
        if (a == nullptr || b == nullptr) {
            if (a != b)
                Out().Output("Instance %d (%s) diff in %s arrays: %d %d\n", m_position, m_name, path.c_str(),
                             a != nullptr ? 1 : 0, b != nullptr ? 1 : 0);
            return;
        }
        if (SeenBefore(path, a, b)) return;
        if (a->Length() != b->Length()) {
            Out().Output("Instance %d (%s) diff in %s array lengths: %d %d\n", m_position, m_name, path.c_str(),
                         a->Length(), b->Length());
            // With different lengths no element is compared, so the loop below can index both
            // arrays with the one counter.
            return;
        }
        for (int32_t i = 0; i < a->Length(); ++i)
            CompareValues(path + "[" + std::to_string(i) + "]", *a->ElementAt(i), *b->ElementAt(i));
    }

    // Used for the channels of a curve and for a channel held directly in a variable. Name, type,
    // iterations and point count are all printed under the same path, so the values have to tell
    // them apart. Neither pointer may be null.
    void CompareChannels(const std::string& path, const CAnimCurveChannel* a, const CAnimCurveChannel* b) {
        Text(path, a->name ? a->name->c_str() : "", b->name ? b->name->c_str() : "");
        Int(path, a->type, b->type);
        Int(path, a->iterations, b->iterations);
        const auto countA = static_cast<int32_t>(a->points.size());
        const auto countB = static_cast<int32_t>(b->points.size());
        Int(path, countA, countB);
        // The points are walked with one index into both lists, which needs equal counts. The
        // mismatch has already been printed by the line above.
        if (countA != countB) return;
        for (int32_t i = 0; i < countA; ++i)
            ComparePoints(path + ".points[" + std::to_string(i) + "]", a->points[size_t(i)], b->points[size_t(i)]);
    }

    // The six numbers share one path, which names the point but not the coordinate. The lines come
    // out in the order used here: position, value, incoming handle, outgoing handle.
    void ComparePoints(const std::string& path, const CCurvePoint* a, const CCurvePoint* b) {
        Float(path, a->posx, b->posx);
        Float(path, a->value, b->value);
        Float(path, a->inHandleX, b->inHandleX);
        Float(path, a->inHandleY, b->inHandleY);
        Float(path, a->outHandleX, b->outHandleX);
        Float(path, a->outHandleY, b->outHandleY);
    }

    // The checks run from cheap to deep: null, kind, instance identity, visited, then the contents
    // by kind, and last the variables any of these objects may carry.
    void CompareObjects(const std::string& path, QPObjectBase* a, QPObjectBase* b) {
        if (a == nullptr || b == nullptr) {
            if (a != b)
                Out().Output("Instance %d (%s) diff in %s ojbs: %d %d\n", m_position, m_name, path.c_str(),
                             a != nullptr ? 1 : 0, b != nullptr ? 1 : 0);
            return;
        }
        // Testing the kinds for equality first means that the one switch on a's kind below is
        // enough to justify the casts of both objects.
        if (a->objectKind != b->objectKind) {
            Out().Output("Instance %d (%s) diff in %s kind: %u %u\n", m_position, m_name, path.c_str(),
                         static_cast<unsigned>(a->objectKind), static_cast<unsigned>(b->objectKind));
            return;
        }
        // This returns before SeenBefore, so instances are never put in the visited set, and a
        // variable that refers to an instance does not start a walk through that instance's
        // fields.
        if (a->objectKind == OBJECT_KIND_INSTANCE) {
            // An instance held in a variable is compared by who it is, not field by field.
            Int(path, static_cast<CInstance*>(a)->id, static_cast<CInstance*>(b)->id);
            return;
        }
        if (SeenBefore(path, a, b)) return;
        switch (a->objectKind) {
            case OBJECT_KIND_METHOD: {
                RValue selfA, selfB;
                const RValue& boundA = static_cast<CScriptRef*>(a)->boundSelf;
                const RValue& boundB = static_cast<CScriptRef*>(b)->boundSelf;
                // An unset bound self is treated as undefined, because CompareValues has no case
                // for VALUE_UNSET and would raise "Type unknown". Unset on one side and undefined
                // on the other therefore counts as no difference.
                if (RValue_Kind(boundA) == VALUE_UNSET) RValue_InitUndefined(selfA); else selfA = boundA;
                if (RValue_Kind(boundB) == VALUE_UNSET) RValue_InitUndefined(selfB); else selfB = boundB;
                CompareValues(path, selfA, selfB);
                break;
            }
            case kObjectKindCurve: {
                auto* curveA = static_cast<CAnimCurve*>(a);
                auto* curveB = static_cast<CAnimCurve*>(b);
                Text(path, curveA->name ? curveA->name->c_str() : "", curveB->name ? curveB->name->c_str() : "");
                const auto countA = static_cast<int32_t>(curveA->channels.size());
                const auto countB = static_cast<int32_t>(curveB->channels.size());
                Int(path, countA, countB);
                Int(path, curveA->fromDataFile, curveB->fromDataFile);
                // Channels are compared only when the counts agree. They are reached directly and
                // not through CompareObjects, so they are not entered in the visited set, and a
                // channel that is also held in a variable is compared again there.
                if (countA == countB) {
                    for (int32_t i = 0; i < countA; ++i)
                        CompareChannels(path + ".channels[" + std::to_string(i) + "]", curveA->channels[size_t(i)],
                                        curveB->channels[size_t(i)]);
                }
                break;
            }
            case kObjectKindChannel:
                CompareChannels(path, static_cast<CAnimCurveChannel*>(a), static_cast<CAnimCurveChannel*>(b));
                break;
            case kObjectKindPoint:
                ComparePoints(path, static_cast<CCurvePoint*>(a), static_cast<CCurvePoint*>(b));
                break;
            default:
                break;
        }
        // Reached by every kind that was not returned early. For a plain struct, which takes the
        // default case above, this is the whole comparison.
        const bool mapA = HasVariables(a);
        const bool mapB = HasVariables(b);
        if (mapA && mapB) {
            CompareVariables(path + ".varMap", a, b);
        } else if (mapA || mapB) {
            Out().Output("Instance %d (%s) diff in %s obj varmaps: 0x%x 0x%x\n", m_position, m_name, path.c_str(),
                         mapA ? 1u : 0u, mapB ? 1u : 0u);
        }
    }

    int32_t m_position = 0;
    // Borrowed from the object's definition and not freed here. It is replaced for each pair.
    const char* m_name = "";
    // Holds bare addresses from both states. They identify an object only while it is alive, so a
    // StateDiff must not be used once the detached instances have been freed.
    std::unordered_set<const void*> m_visited;
};

}  // namespace

void Rollback_PrintStateSummary(const uint8_t* state, size_t size) {
    // The reader works on this private copy, so the copy has to live as long as the reader is
    // used.
    const std::vector<uint8_t> copy(state, state + size);
    RollbackReader in(copy.data(), copy.size());
    const uint64_t frame = in.U64();
    const int32_t room = in.S32();
    Out().Output("** state summary **\n");
    Out().Output("current frame: %d, current room: %d\n", static_cast<int>(frame), room);
    Out().Output("size: %d bytes\n\n", static_cast<int>(size));
    std::vector<CInstance*> instances;
    // A failed read may leave some instances in the list, so they are freed here too. The summary
    // stops, because inputs and random state come after the instances and their place is then
    // unknown.
    if (!Rollback_ReadDetachedInstances(in, instances)) {
        Rollback_FreeDetachedInstances(instances);
        return;
    }
    Out().Output("number of instances: %d\n", static_cast<int>(instances.size()));
    for (CInstance* instance : instances)
        Out().Output("- %s, x: %4f, y: %4f\n", Object_GetName(instance->objectIndex), instance->x, instance->y);
    Out().Output("\n");
    // The size comes from the current input setup and not from the state itself. It must be the
    // size used when the state was written, or the random state below would be read from the wrong
    // place.
    std::vector<uint8_t> inputs(static_cast<size_t>(RollbackInput_LastFrameInputsSize()));
    in.Bytes(inputs.data(), inputs.size());
    Out().Output("\ninput data:\n");
    for (uint8_t byte : inputs) Out().Output("%02x ", byte);
    Out().Output("\n");
    // The state stores the sixteen words first, then the index, then the seed. They must be read
    // in that order, though the seed and index are printed before the words.
    uint32_t words[16];
    for (uint32_t& word : words) word = in.U32();
    const uint32_t index = in.U32();
    const uint32_t seed = in.U32();
    Out().Output("random state:\n");
    Out().Output("seed: %d\n", static_cast<int>(seed));
    Out().Output("index: %d\n", static_cast<int>(index));
    Out().Output("state: ");
    for (uint32_t word : words) Out().Output("%04x ", word);
    Out().Output("\n");
    Rollback_FreeDetachedInstances(instances);
}

void Rollback_PrintStateDiff(const uint8_t* original, size_t originalSize, const uint8_t* rollback,
                             size_t rollbackSize) {
    Out().Output("============= Diff =============\n");
    // The search stops at the end of the shorter state. If 100 bytes are the start of 120, the
    // position reported is 100; for two identical states it is their full size.
    const size_t shorter = originalSize < rollbackSize ? originalSize : rollbackSize;
    size_t at = 0;
    while (at < shorter && original[at] == rollback[at]) ++at;
    Out().Output("Diff at byte position %d\n", static_cast<int>(at));
    // Each reader has its own copy of its state, and both move forward in step: each field is read
    // from both sides before the next one.
    const std::vector<uint8_t> copyA(original, original + originalSize);
    const std::vector<uint8_t> copyB(rollback, rollback + rollbackSize);
    RollbackReader a(copyA.data(), copyA.size());
    RollbackReader b(copyB.data(), copyB.size());
    const uint64_t frameA = a.U64();
    const uint64_t frameB = b.U64();
    if (frameA != frameB)
        Out().Output("Diff in current frame: base: %llu rollback: %llu\n", static_cast<unsigned long long>(frameA),
                     static_cast<unsigned long long>(frameB));
    if (originalSize != rollbackSize)
        Out().Output("Diff in state len: base: %d rollback: %d\n", static_cast<int>(originalSize),
                     static_cast<int>(rollbackSize));
    // The room is read only to move past it to the instances, and it is not compared here.
    a.S32();
    b.S32();
    std::vector<CInstance*> instancesA, instancesB;
    // A failed read prints its line and the function goes on. Whatever was read up to then is
    // still counted and is freed at the end.
    if (!Rollback_ReadDetachedInstances(a, instancesA)) Out().Output("Couldn't deserialize orig instances\n");
    if (!Rollback_ReadDetachedInstances(b, instancesB)) Out().Output("Couldn't deserialize rollback instances\n");
    // With different counts the positions no longer say which instances belong together, so only
    // the two numbers are printed.
    if (instancesA.size() != instancesB.size()) {
        Out().Output("Diff in number of instances: %d != %d\n", static_cast<int>(instancesA.size()),
                     static_cast<int>(instancesB.size()));
    } else {
        // One StateDiff serves all pairs so that sharing across instances is noticed. It goes out
        // of scope at the end of this branch, before the objects whose addresses it holds are
        // freed.
        StateDiff diff;
        for (size_t i = 0; i < instancesA.size(); ++i)
            diff.CompareInstances(static_cast<int32_t>(i), instancesA[i], instancesB[i]);
    }
    Rollback_FreeDetachedInstances(instancesA);
    Rollback_FreeDetachedInstances(instancesB);
    Out().Output("=========== End Diff ===========\n");
}

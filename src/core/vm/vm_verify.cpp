// The slot-type check of bytecode: an abstract run over every path from the entry that follows the
// operand stack as a list of typed slots, so that no instruction can read the bytes of one kind of
// slot as another (an integer as a string record or a value, a `with` record as a value, a value as
// an element reference).
//
// Slot kinds: 4-byte and 8-byte numbers (int, bool, float / double, int64: reading one as another of
// its size is harmless), full values, string records, `with` records (laid out by pushenv, read
// only by popenv) and element references (made by pushac, read by pushaf and popaf). Integers pushed
// as constants keep their value, so that a scope taken from the stack and the handler positions
// given to the try hook are known. Every instruction checks what it pops against the types its word
// declares and pushes its result; where paths meet (branch targets, `with` loops, handlers) the
// stacks must hold the same kinds. A try handler starts at the try hook's stack plus the exception
// value, and while its record is live no instruction may pop below that stack.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/vm/vm.h"

namespace {

// Float and int64 get no kind of their own because the check goes by slot size: a float and an int
// are both K_S4, a double and an int64 both K_S8. K_ENV and K_AREF match none of the operand types
// in KindOfType, so they arise from pushenv and pushac alone.
enum Kind : uint8_t { K_S4, K_S8, K_VAR, K_STR, K_ENV, K_AREF };

// The fields are filled by position in `Slot{kind, known, value}`, so their order must not change.
struct Slot {
    Kind kind;
    bool known;  // an integer (or a value made from one) of known value
    int32_t value;
    // The value counts only when known, because a slot that has lost its constant keeps a stale
    // number in `value`. Comparing that number would make equal states look different and queue
    // offsets again for nothing.
    bool operator==(const Slot& o) const { return kind == o.kind && known == o.known && (!known || value == o.value); }
};

// What is known just before one instruction runs. Two paths may meet only if both the slot kinds
// and the whole list of try depths agree; differing constants are merged instead.
struct AbstractState {
    std::vector<Slot> stack;
    std::vector<int32_t> tries;  // stack depths of the live try records, innermost last
    bool operator==(const AbstractState& o) const { return stack == o.stack && tries == o.tries; }
};

// Counted in slots, not bytes. A loop that grows the stack already fails in Join because the sizes
// differ, so this limit bounds straight runs of pushes and keeps the copied states small.
constexpr size_t kMaxDepth = 8192;

const char* KindName(Kind k) {
    switch (k) {
        case K_S4: return "a 4-byte number";
        case K_S8: return "an 8-byte number";
        case K_VAR: return "a value";
        case K_STR: return "a string";
        case K_ENV: return "a with record";
        default: return "an element reference";
    }
}

// The slot kind of an operand type; false for the types that take no slot.
bool KindOfType(int32_t type, Kind* out) {
    // Bool and short occupy a full 4-byte slot. `out` is left unset when the result is false, so
    // callers must test the result before they use it.
    switch (type) {
        case VM_T_DOUBLE: case VM_T_LONG: *out = K_S8; return true;
        case VM_T_FLOAT: case VM_T_INT: case VM_T_BOOL: case VM_T_SHORT: *out = K_S4; return true;
        case VM_T_VAR: *out = K_VAR; return true;
        case VM_T_STRING: case VM_T_DSTRING: *out = K_STR; return true;
        default: return false;
    }
}

// Number classes of the typed operators (as the operator handlers resolve them).
enum Cls { C_D, C_I, C_L, C_B, C_S, C_V };
// Float counts as double here although its slot is 4 bytes wide, and whatever is not listed, int
// and short included, falls to C_I.
Cls ClassOf(int32_t type) {
    switch (type) {
        case VM_T_DOUBLE: case VM_T_FLOAT: return C_D;
        case VM_T_LONG: return C_L;
        case VM_T_BOOL: return C_B;
        case VM_T_STRING: case VM_T_DSTRING: return C_S;
        case VM_T_VAR: return C_V;
        default: return C_I;
    }
}

}  // namespace

// The result is a size code: 16 a full value, 8 or 4 a number, and -8 a string record, negative
// because a record also takes 8 bytes and must not be confused with a number. The right operand's
// type comes first, matching Step, which passes the type popped first.
int32_t VM_TypedBinaryResultSize(uint8_t opcode, int32_t rightType, int32_t leftType) {
    Cls r = ClassOf(rightType), l = ClassOf(leftType);
    // The order of the tests matters: a value on either side decides before the string cases, and
    // those come before strings and bools are turned into doubles below, after which the classes
    // can no longer be told apart.
    if (r == C_V || l == C_V) return 16;
    if (opcode == VM_OP_ADD && l == C_S && r == C_S) return -8;  // a string record
    // Only a string on the right gives a string. With the string on the left and an int on the
    // right, the left class becomes double further down and the result is 8.
    if (opcode == VM_OP_MUL && r == C_S && l != C_S) return -8;
    if (opcode == VM_OP_ADD && r == C_S && l != C_S) return l == C_D || l == C_L ? 8 : 4;
    if (l == C_S) l = C_D;
    if (r == C_S) r = C_D;
    const bool bitwise = opcode == VM_OP_AND || opcode == VM_OP_OR || opcode == VM_OP_XOR;
    // Bool with bool stays 4 bytes for and, or and xor. For other operators both classes become
    // double, so adding two bools gives 8.
    if (l == C_B && r == C_B && bitwise) return 4;
    if (l == C_B) l = C_D;
    if (r == C_B) r = C_D;
    const bool dbl = l == C_D || r == C_D;
    const bool wide = l == C_L || r == C_L;
    // An int shifted by an int gives 4, and an int shifted by a double gives 8. A bool or string
    // count has become a double by now, so it also gives 8, as does any left side that is not an
    // int.
    if (opcode == VM_OP_SHL || opcode == VM_OP_SHR) {
        if (l == C_I && (r == C_I || r == C_D)) return r == C_D ? 8 : 4;
        return 8;
    }
    // Two ints give 4, int with int64 gives 8, and float with float gives 8 too, since ClassOf has
    // made both of them doubles.
    return dbl || wide ? 8 : 4;
}

namespace {

// A worklist run to a fixed point, followed by one recording pass. Step applies a single
// instruction to a copy of its incoming state and hands the results to Join, which keeps one
// merged state per offset and queues an offset again when its state has changed.
class Verifier {
public:
    // The pointers are borrowed and must outlive the object. `index` holds a negative entry for a
    // word where no instruction starts, and `flags` must be zeroed beforehand because bits are
    // only ever or-ed in.
    Verifier(const uint8_t* code, int32_t size, const int32_t* index, uint8_t* flags)
        : m_code(code), m_size(size), m_index(index), m_flags(flags) {
        Builtin_FindId("@@try_hook@@", &m_tryHook);
        Builtin_FindId("@@try_unhook@@", &m_tryUnhook);
    }

    // Where the final pass writes the release layouts (VMReleaseLayouts); null: none are made.
    void RecordLayouts(VMReleaseLayouts* layouts) { m_layouts = layouts; }

    // Returns false with `*error` set at the first broken rule. The first loop ends because kinds
    // and depths at an offset are fixed by its first state, and later visits can only turn known
    // constants into unknown ones, so an offset is queued again at most once per known slot.
    bool Run(int32_t entry, std::string* error) {
        const int32_t words = m_size / 4;
        m_in.assign(size_t(words), nullptr);
        m_owned.clear();
        if (entry < 0 || entry > m_size || (entry < m_size && m_index[entry / 4] < 0)) {
            *error = "entry offset " + std::to_string(entry) + " is not an instruction";
            return false;
        }
        // An entry right at the end has nothing to execute. It passes before the layouts are
        // touched, so they stay as the caller handed them over.
        if (entry == m_size) return true;
        AbstractState start;
        if (!Join(entry, start, error)) return false;
        while (!m_work.empty()) {
            const int32_t pc = m_work.back();
            m_work.pop_back();
            // Cleared before Step runs, so that an instruction that branches back to itself with a
            // changed state can be queued again.
            m_queued[size_t(pc / 4)] = false;
            // A copy, because Step changes the state in place while Join may be updating the
            // stored one for the same offset.
            AbstractState state = *m_in[size_t(pc / 4)];
            if (!Step(pc, state, false, error)) return false;
        }
        // The final states are known: the flags of single instructions come from them.
        if (m_layouts != nullptr) {
            // -1 stands for nothing to release, and it also remains for words that no path reaches
            // and for words where no run ends.
            m_layouts->entry.assign(size_t(words), -1);
            m_layouts->end.assign(size_t(words), -1);
            m_layouts->anyEnd = -1;
            m_anyEndSeen = false;
        }
        // Nothing can change any more in this pass, so the offsets can be taken in plain order.
        // Flags wait until now because a constant seen on an early visit may have become unknown
        // when another path joined.
        for (int32_t pc = 0; pc < m_size; pc += 4) {
            if (m_in[size_t(pc / 4)] == nullptr) continue;
            AbstractState state = *m_in[size_t(pc / 4)];
            if (m_layouts != nullptr) m_layouts->entry[size_t(pc / 4)] = LayoutOf(state);
            if (!Step(pc, state, true, error)) return false;
        }
        return true;
    }

private:
    const uint8_t* m_code;
    int32_t m_size;
    const int32_t* m_index;
    uint8_t* m_flags;
    int32_t m_tryHook = -1;
    int32_t m_tryUnhook = -1;
    std::vector<AbstractState*> m_in;
    // Owns the states that m_in points to. Each sits in its own allocation, so those pointers stay
    // valid while this vector grows.
    std::vector<std::unique_ptr<AbstractState>> m_owned;
    std::vector<int32_t> m_work;
    // Marks offsets already waiting in m_work, which keeps an offset from being listed twice. Join
    // sizes it on first use.
    std::vector<bool> m_queued;
    VMReleaseLayouts* m_layouts = nullptr;
    // Maps a complete layout to its start in the layouts' data, so that equal stacks share one
    // entry.
    std::map<std::vector<int32_t>, int32_t> m_layoutIds;
    bool m_recording = false;

    // ---- per instruction ----
    int32_t m_pc = 0;
    uint32_t m_word = 0;
    std::string* m_error = nullptr;
    AbstractState* m_state = nullptr;
    size_t m_low = 0;  // the lowest depth the instruction popped to

    // Always returns false, so a caller can report and leave in one statement. The text uses
    // m_word, m_pc and m_error, which Step sets before anything can fail.
    bool Fail(const std::string& what) {
        char head[96];
        std::snprintf(head, sizeof head, "instruction %08x at offset %d: ", m_word, m_pc);
        *m_error = head + what;
        return false;
    }

    // The layout of a stack (VMReleaseLayouts::data): -1 when it holds nothing to release.
    int32_t LayoutOf(const AbstractState& state) {
        // The format is total bytes, number of entries, then a pair per entry: the depth in bytes
        // from the bottom up to and including the slot, and how to release it. An int, a string
        // and a value, bottom first, end at 4, 12 and 28, which gives 28, 2, 12,
        // VM_RELEASE_STRING, 28, VM_RELEASE_VALUE.
        std::vector<int32_t> layout{0, 0};
        int32_t depth = 0;
        for (const Slot& slot : state.stack) {
            depth += slot.kind == K_S4                          ? 4
                     : slot.kind == K_S8 || slot.kind == K_STR ? 8
                     : slot.kind == K_ENV                      ? VM_WITH_RECORD_BYTES
                                                               : 16;
            // Numbers and element references need no release, but their bytes have been added to
            // the depth above, so the positions of later entries stay right.
            if (slot.kind == K_VAR || slot.kind == K_STR || slot.kind == K_ENV) {
                layout.push_back(depth);
                layout.push_back(slot.kind == K_VAR   ? VM_RELEASE_VALUE
                                 : slot.kind == K_STR ? VM_RELEASE_STRING
                                                      : VM_RELEASE_WITH);
                ++layout[1];
            }
        }
        if (layout[1] == 0) return -1;
        layout[0] = depth;
        auto found = m_layoutIds.find(layout);
        if (found != m_layoutIds.end()) return found->second;
        // The id is the index in `data` where this layout begins, not a running number.
        const auto id = int32_t(m_layouts->data.size());
        m_layouts->data.insert(m_layouts->data.end(), layout.begin(), layout.end());
        m_layoutIds.emplace(std::move(layout), id);
        return id;
    }

    // The stack a run ends with after the current instruction (the end of the code, exit, ret).
    void RecordEnd(const AbstractState& state) {
        // Join also comes here during the first loop, when states are not final yet, so nothing is
        // stored until the recording pass.
        if (m_layouts == nullptr || !m_recording) return;
        int32_t& end = m_layouts->end[size_t(m_pc / 4)];
        const int32_t layout = LayoutOf(state);
        // Two different stacks (a popenv that loops or leaves past the end): neither is known.
        if (m_endSeen && end != layout) end = VM_RELEASE_UNKNOWN;
        else end = layout;
        m_endSeen = true;
        // The same merge over the whole code: anyEnd names a layout only while all the ends
        // recorded so far agree on it.
        if (m_anyEndSeen && m_layouts->anyEnd != layout) m_layouts->anyEnd = VM_RELEASE_UNKNOWN;
        else m_layouts->anyEnd = layout;
        m_anyEndSeen = true;
    }
    // Reset by Step for each instruction, since one instruction can reach an end by more than one
    // successor, while m_anyEndSeen lasts for the whole recording pass.
    bool m_endSeen = false;
    bool m_anyEndSeen = false;

    // Merges a state into the one stored for `target` and queues the target if that taught it
    // something new. A first arrival is stored as it is. Later ones must match it in kinds and try
    // depths, and can only weaken its constants.
    bool Join(int32_t target, const AbstractState& state, std::string* error) {
        if (target >= m_size) {  // the end of the code
            RecordEnd(state);
            return true;
        }
        const size_t at = size_t(target / 4);
        if (m_queued.size() != m_in.size()) m_queued.assign(m_in.size(), false);
        AbstractState*& in = m_in[at];
        if (in == nullptr) {
            m_owned.push_back(std::make_unique<AbstractState>(state));
            in = m_owned.back().get();
        } else {
            if (*in == state) return true;
            // Constants are left out of this comparison on purpose: a path that pushed 3 may meet
            // one that pushed 5. Different try depths are an error, as the rule about popping
            // below a live record would otherwise depend on the path taken.
            bool same = in->tries == state.tries && in->stack.size() == state.stack.size();
            for (size_t i = 0; same && i < state.stack.size(); ++i) same = in->stack[i].kind == state.stack[i].kind;
            if (!same) {
                *error = "the stack at offset " + std::to_string(target) +
                         " differs between the paths that reach it (stack underflow or mismatch)";
                return false;
            }
            // Constants that differ between the paths are no longer known.
            bool changed = false;
            for (size_t i = 0; i < state.stack.size(); ++i) {
                Slot& s = in->stack[i];
                // With 3 stored and 5 arriving, the slot becomes unknown and the target must be
                // stepped again. A slot already unknown stays so even if a constant arrives, which
                // is what makes the first loop end.
                if (s.known && !(s == state.stack[i])) {
                    s.known = false;
                    changed = true;
                }
            }
            if (!changed) return true;
        }
        if (!m_queued[at]) {
            m_queued[at] = true;
            m_work.push_back(target);
        }
        return true;
    }

    // ---- stack helpers ----
    bool Pop(Slot* out = nullptr) {
        // Every removal goes through here so that m_low sees the deepest point. Slots pushed back
        // later do not raise it again, so a swap or copy that reaches below a live try record is
        // caught even though the final depth is unchanged.
        std::vector<Slot>& stack = m_state->stack;
        if (stack.empty()) return Fail("stack underflow");
        if (out != nullptr) *out = stack.back();
        stack.pop_back();
        if (stack.size() < m_low) m_low = stack.size();
        return true;
    }
    bool PopKind(Kind kind, Slot* out = nullptr) {
        // `out` is written only on a match, while the slot is gone from the stack either way. A
        // failure ends the whole check, so nothing needs restoring.
        Slot s{};
        if (!Pop(&s)) return false;
        if (s.kind != kind) return Fail(std::string("expects ") + KindName(kind) + " on the stack, finds " + KindName(s.kind));
        if (out != nullptr) *out = s;
        return true;
    }
    bool PopType(int32_t type, Slot* out = nullptr) {
        Kind kind;
        if (!KindOfType(type, &kind)) return Fail("operand type " + std::to_string(type) + " takes no stack slot");
        return PopKind(kind, out);
    }
    bool Push(Kind kind, bool known = false, int32_t value = 0) {
        // Full at exactly kMaxDepth slots, so the push that would make one more fails.
        if (m_state->stack.size() >= kMaxDepth) return Fail("the stack grows beyond " + std::to_string(kMaxDepth) + " slots");
        m_state->stack.push_back(Slot{kind, known, value});
        return true;
    }
    bool PushType(int32_t type) {
        Kind kind;
        if (!KindOfType(type, &kind)) return Fail("operand type " + std::to_string(type) + " takes no stack slot");
        return Push(kind);
    }
    // Turns a size code from VM_TypedBinaryResultSize into a kind. Codes other than 16, -8 and 8
    // become a 4-byte number.
    bool PushSize(int32_t size) { return Push(size == 16 ? K_VAR : size == -8 ? K_STR : size == 8 ? K_S8 : K_S4); }
    // Takes whole slots making up exactly `bytes` (top first); none of them a with record.
    bool TakeBytes(int32_t bytes, std::vector<Slot>* out) {
        // Asking for 8 bytes takes two ints or one double. With an int above a double it would
        // take 4 and then 8, ending at -4, and fail, because half a slot cannot be moved.
        while (bytes > 0) {
            Slot s{};
            if (!Pop(&s)) return false;
            if (s.kind == K_ENV) return Fail("moves a with record");
            bytes -= s.kind == K_S4 ? 4 : s.kind == K_S8 ? 8 : s.kind == K_STR ? 8 : 16;
            out->push_back(s);
        }
        if (bytes < 0) return Fail("splits a stack slot");
        return true;
    }
    void PutBack(const std::vector<Slot>& slots) {
        // The list is top first, so it is walked from its end to restore the original order. No
        // depth check is made here: callers either return slots they have just taken or test the
        // limit themselves.
        for (size_t i = slots.size(); i-- > 0;) m_state->stack.push_back(slots[i]);
    }
    uint32_t Operand32() const {
        uint32_t v;
        // The operand is the word right after the instruction, copied with memcpy so that no
        // alignment is assumed.
        std::memcpy(&v, m_code + m_pc + 4, 4);
        return v;
    }

    // Pops what a variable reference takes from the stack (index, scope, targets); *scope the
    // effective scope, *known whether it is known.
    bool Reference(bool record, int32_t* scope, bool* known) {
        // The pops follow the order on the stack: first an index, if the operand's top bit is
        // clear or the array bit 0x10000000 is set, then the scope, unless 0x20000000 says that
        // the instruction word holds it, and last the targets that the scope asks for.
        const uint32_t bits = Operand32();
        const bool arrayFlag = (bits & 0x10000000u) != 0;
        if ((bits & 0x80000000u) == 0 || arrayFlag) {
            if (!PopKind(K_S4)) return false;
        }
        *known = true;
        if ((bits & 0x20000000u) != 0) {
            *scope = VMWord_Short(m_word);
        } else {
            Slot s{};
            if (!PopKind(K_S4, &s)) return false;
            *known = s.known;
            *scope = s.value;
            // A scope taken from the stack cannot be seen in the instruction word itself, so the
            // fact that targets lie on the stack is noted in the flags, and only in the recording
            // pass.
            if (s.known && (s.value == -9 || s.value == -10) && (bits & 0x40000000u) == 0 && record)
                m_flags[m_pc / 4] |= VM_WORD_STACK_TARGET;
        }
        // The shift moves the scope out of the range of the special values: -9 becomes 99991, so
        // no target is popped for it. The flag test above skips the same case.
        if ((bits & 0x40000000u) != 0) *scope += 100000;
        if (*known && *scope == -9) return PopKind(K_VAR);
        if (*known && *scope == -10) return PopKind(K_VAR) && PopKind(K_VAR);
        return true;
    }

    // Applies one instruction to `state`, which ends up as the stack for the following
    // instruction, then joins all successors. With `record` false nothing but the incoming states
    // changes; with it true, flags and end layouts are written as well.
    bool Step(int32_t pc, AbstractState& state, bool record, std::string* error) {
        m_pc = pc;
        std::memcpy(&m_word, m_code + pc, 4);
        m_error = error;
        m_state = &state;
        m_low = state.stack.size();
        m_recording = record;
        m_endSeen = false;
        const uint32_t word = m_word;
        const uint8_t op = VMWord_Opcode(word);
        const int32_t t1 = VMWord_Type1(word);
        const int32_t t2 = VMWord_Type2(word);
        const int32_t next = pc + VM_InstructionSize(word);
        // The branch offset counts words from the branch itself: an offset of 3 at position 16
        // leads to 28.
        const int32_t target = pc + VMWord_BranchOffset(word) * 4;
        bool fallsThrough = true;
        // Each entry holds a copy of the stack taken at that moment, so a case may go on changing
        // the state for the fall-through path. pushenv, popenv and the try hook rely on this.
        std::vector<std::pair<int32_t, AbstractState>> extra;  // other successors
        switch (op & 31) {
            case 0: {  // push
                if (t1 == VM_T_VAR) {
                    int32_t scope = 0;
                    bool known = false;
                    if (!Reference(record, &scope, &known) || !Push(K_VAR)) return false;
                    break;
                }
                if (t1 == VM_T_INT) {
                    // This is where known constants begin. They are followed through conversions
                    // and joins until a scope or a handler position needs them.
                    if (!Push(K_S4, true, int32_t(Operand32()))) return false;
                } else if (t1 == VM_T_SHORT) {
                    if (!Push(K_S4, true, VMWord_Short(word))) return false;
                } else if (!PushType(t1)) {
                    return false;
                }
                break;
            }
            case 1: case 2: case 3:  // pushl, pushg, pushb
                if (!Push(K_VAR)) return false;
                break;
            case 4:  // pushi
                if (!Push(K_S4, true, VMWord_Short(word))) return false;
                break;
            case 5: {  // pop
                if (t1 == VM_T_SHORT) {
                    // Both distances are signed bytes counted in 4-byte units: a low byte of 4
                    // moves the top slot below 16 bytes of other slots. The next byte then says
                    // how many bytes to drop from the top of the rearranged stack.
                    const int32_t d = static_cast<int8_t>(word & 0xFF) * 4;
                    const int32_t move = static_cast<int8_t>((word >> 8) & 0xFF) * 4;
                    if (d < 0 || move < 0) return Fail("negative swap distance");
                    Kind kind;
                    if (!KindOfType(t2, &kind)) return Fail("swap of a type without a slot");
                    Slot top{};
                    if (!PopKind(kind, &top)) return false;
                    std::vector<Slot> below;
                    if (!TakeBytes(d, &below)) return false;
                    m_state->stack.push_back(top);
                    PutBack(below);
                    std::vector<Slot> dropped;
                    if (!TakeBytes(move, &dropped)) return false;
                    break;
                }
                if (t1 != VM_T_INT && t1 != VM_T_VAR) return Fail("pop of an unknown form");
                const bool valueType = t2 == VM_T_DOUBLE || t2 == VM_T_INT || t2 == VM_T_BOOL || t2 == VM_T_STRING ||
                                       t2 == VM_T_VAR || t2 == VM_T_LONG;
                int32_t scope = 0;
                bool known = false;
                // The two forms differ in where the value lies. With an int as first type it is on
                // top of the reference and popped first; with a value as first type the reference
                // is on top and the stored value beneath it.
                if (t1 == VM_T_INT) {
                    if (!valueType) return Fail("pop of a value type it cannot store");
                    if (!PopType(t2) || !Reference(record, &scope, &known)) return false;
                } else {
                    if (!valueType && t2 != VM_T_DELETE && t2 != VM_T_NONE) return Fail("pop of a value type it cannot store");
                    if (!Reference(record, &scope, &known)) return false;
                    if (valueType && !PopType(t2)) return false;
                }
                if (t2 == VM_T_DELETE) {
                    // Scopes -7 and -13 leave an extra 4-byte number behind and others do not, so
                    // without a known scope the depth after the instruction could not be told.
                    if (!known) return Fail("delete through a scope taken from the stack");
                    if ((scope == -7 || scope == -13) && !Push(K_S4)) return false;
                }
                break;
            }
            case 6: {  // dup
                const int32_t s = VMWord_Short(word) & 0xFFFF;
                if ((s & 0x8000) != 0) {
                    // The swap form packs two counts: bits 0 to 10 for the upper block and bits 11
                    // to 14 for the one beneath. 0x8801 gives 1 and 1, so for values the top two
                    // trade places. Putting `top` back first is what moves it below.
                    const int32_t d = s & 0x7FF, e = (s >> 11) & 0xF;
                    int32_t item = t1 == VM_T_INT ? 4 : t1 == VM_T_VAR ? 16 : 0;
                    if (item == 0) return Fail("swap of a type it cannot move");
                    std::vector<Slot> top, below;
                    if (!TakeBytes(d * item, &top) || !TakeBytes(e * item, &below)) return false;
                    PutBack(top);
                    PutBack(below);
                    break;
                }
                if (t1 == VM_T_SHORT) break;
                Kind kind;
                if (!KindOfType(t1, &kind)) break;  // nothing to copy
                const int32_t n = (s & 0x7FFF) + 1;
                std::vector<Slot> copied;
                // Values and strings are copied slot by slot, so the kind is checked for each. An
                // element reference passes as a value and its copy stays an element reference, so
                // it still cannot be used where a value is required.
                if (kind == K_VAR || kind == K_STR) {
                    for (int32_t i = 0; i < n; ++i) {
                        Slot slot{};
                        if (!Pop(&slot)) return false;
                        if (slot.kind != kind && !(kind == K_VAR && slot.kind == K_AREF))
                            return Fail(std::string("copies ") + KindName(slot.kind) + " as " + KindName(kind));
                        copied.push_back(slot);
                    }
                } else {
                    // Numbers are counted in bytes, not slots: with a 4-byte type and a count of
                    // 2, the 8 bytes may be two ints or one double. Known constants are carried
                    // into the copies.
                    if (!TakeBytes(n * (kind == K_S4 ? 4 : 8), &copied)) return false;
                    for (const Slot& slot : copied)
                        if (slot.kind != K_S4 && slot.kind != K_S8)
                            return Fail(std::string("copies ") + KindName(slot.kind) + " as a number");
                }
                PutBack(copied);
                // Tested after the originals are back and before the copies go on, since PutBack
                // has no limit of its own.
                if (m_state->stack.size() + copied.size() > kMaxDepth) return Fail("the stack grows too deep");
                PutBack(copied);
                break;
            }
            case 7: {  // conv
                const int32_t mode = VMWord_Mode(word);
                Slot from{};
                if (!PopType(t1, &from)) return false;
                if (mode != 0) {
                    // With a mode set, the target type is ignored: bit 0 decides between a 4-byte
                    // number and a full value.
                    if (!Push((mode & 1) != 0 ? K_S4 : K_VAR)) return false;
                    break;
                }
                if (t1 == VM_T_VAR && t2 == VM_T_VAR) {
                    // The slot goes back unchanged, so a constant wrapped in a value survives a
                    // conversion that does nothing.
                    m_state->stack.push_back(from);
                    break;
                }
                if (t2 != VM_T_DOUBLE && t2 != VM_T_FLOAT && t2 != VM_T_INT && t2 != VM_T_LONG && t2 != VM_T_BOOL &&
                    t2 != VM_T_VAR && t2 != VM_T_STRING)
                    return Fail("conversion to an unknown type");
                Kind kind;
                KindOfType(t2, &kind);
                // The try hook takes its handler positions as values, so a constant must survive
                // the step from int to value. Conversions to other types forget it.
                const bool keeps = from.known && (t1 == VM_T_INT || t1 == VM_T_SHORT) && (t2 == VM_T_INT || t2 == VM_T_VAR);
                if (!Push(kind, keeps, from.value)) return false;
                break;
            }
            case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 19: case 20: {
                if (!PopType(t1) || !PopType(t2)) return false;
                const uint8_t opcode = static_cast<uint8_t>(op & 31);
                // With a mode set, the result is a full value whatever the operand types are. The
                // remainder operator is the exception and always goes by its types.
                if (VMWord_Mode(word) != 0 && opcode != (VM_OP_REM & 31)) {
                    if (!Push(K_VAR)) return false;
                } else {
                    // The opcodes of the operators are their handler slots.
                    if (!PushSize(VM_TypedBinaryResultSize(opcode, t1, t2))) return false;
                }
                break;
            }
            case 17: {  // neg
                if (!PopType(t1)) return false;
                const int32_t size = t1 == VM_T_VAR || t1 == VM_T_STRING ? 16
                                     : t1 == VM_T_INT || t1 == VM_T_SHORT ? 4
                                                                          : 8;
                if (!PushSize(size)) return false;
                break;
            }
            case 18: {  // not
                if (!PopType(t1)) return false;
                int32_t size = 16;
                if (VMWord_Mode(word) == 1 || t1 == VM_T_BOOL || t1 == VM_T_INT || t1 == VM_T_SHORT) size = 4;
                else if (t1 == VM_T_LONG) size = 8;
                if (!PushSize(size)) return false;
                break;
            }
            case 21:  // set
                if (!PopType(t1) || !PopType(t2) || !Push(K_S4)) return false;
                break;
            case 22:  // b
                fallsThrough = false;
                // The fall-through state is never joined for a plain branch, so code behind it
                // counts as reachable only if something else leads there.
                extra.emplace_back(target, *m_state);
                break;
            case 23: case 24: {  // bt, bf
                Slot s{};
                if (!Pop(&s)) return false;
                // Pop is used rather than PopType, so the condition is judged by what is really on
                // the stack and not by the type in the word.
                if (s.kind != K_S4) return Fail(std::string("branches on ") + KindName(s.kind));
                extra.emplace_back(target, *m_state);
                break;
            }
            case 25: {  // call
                const int32_t argc = static_cast<uint16_t>(VMWord_Short(word));
                if (t1 == VM_T_VAR) {
                    // This form takes two values on top of its arguments, then the arguments
                    // themselves, all of them full values.
                    if (!PopKind(K_VAR) || !PopKind(K_VAR)) return false;
                    for (int32_t i = 0; i < argc; ++i)
                        if (!PopKind(K_VAR)) return false;
                    if (!Push(K_VAR)) return false;
                    break;
                }
                if (t1 != VM_T_INT || !VMWord_HasOperand(word)) return Fail("call of an unknown form");
                const int32_t id = static_cast<int32_t>(Operand32());
                if (id == 499999 && argc < 1) return Fail("script_execute form without its script");
                std::vector<Slot> args;
                for (int32_t i = 0; i < argc; ++i) {
                    Slot s{};
                    if (!PopKind(K_VAR, &s)) return false;
                    args.push_back(s);
                }
                // Both hook ids start at -1, so `id >= 0` keeps an operand of -1 from matching a
                // hook whose id was never filled in.
                if (id == m_tryHook && id >= 0) {
                    // Handler positions as the hook gets them: argument 0 the catch, 1 the finally.
                    const bool given = argc == 2 && args[0].known && args[1].known;
                    if (given) {
                        if (record) m_flags[pc / 4] |= VM_WORD_TRY_SITE;
                        AbstractState handler = *m_state;
                        // The record stays live inside the handler, with its depth noted before
                        // the exception value is added. A handler may therefore pop that value but
                        // nothing beneath it until the unhook call.
                        handler.tries.push_back(int32_t(handler.stack.size()));
                        handler.stack.push_back(Slot{K_VAR, false, 0});
                        for (int32_t position : {args[0].value, args[1].value}) {
                            // -1 means that this handler is absent. Other positions are tested for
                            // range and alignment before they are used as an index, and must be
                            // the start of an instruction.
                            if (position == -1) continue;
                            if (position < 0 || position >= m_size || (position & 3) != 0 || m_index[position / 4] < 0)
                                return Fail("try handler position " + std::to_string(position) + " is not an instruction");
                            extra.emplace_back(position, handler);
                        }
                        // The depth is taken after the arguments are popped and before the result
                        // is pushed, so it equals m_low here and the call does not break its own
                        // new limit in the check at the end of Step.
                        m_state->tries.push_back(int32_t(m_state->stack.size()));
                    }
                } else if (id == m_tryUnhook && id >= 0 && !m_state->tries.empty()) {
                    // Done before the check at the end of Step, so the unhook call itself is
                    // measured against the next outer record.
                    m_state->tries.pop_back();
                }
                if (!Push(K_VAR)) return false;
                break;
            }
            case 26: {  // pushenv
                if ((word & 0x00800000u) != 0) {
                    // This form takes its target as a value and has no branch, so the following
                    // instruction is the only successor.
                    if (!PopKind(K_VAR) || !Push(K_ENV)) return false;
                    break;
                }
                Slot id{};
                if (!PopKind(K_S4, &id)) return false;
                if (id.known && id.value == -9) {
                    if (!PopKind(K_VAR)) return false;
                    if (record) m_flags[pc / 4] |= VM_WORD_STACK_TARGET;
                }
                if (!Push(K_ENV)) return false;
                // The jump past the body carries the `with` record too, so that the popenv it
                // leads to finds one on both paths.
                extra.emplace_back(target, *m_state);
                break;
            }
            case 27: {  // popenv
                const bool breakOut = ((word >> 16) & 0xFF) == 0xF0;
                if (!breakOut) {
                    if (m_state->stack.empty() || m_state->stack.back().kind != K_ENV)
                        return Fail("popenv without a with record");
                    // The looping path is copied while the record is still on the stack, since the
                    // body runs again with it. The path that leaves the loop gets the state after
                    // the pop. The 0xF0 form never loops and just drops the record.
                    extra.emplace_back(target, *m_state);
                }
                if (!PopKind(K_ENV)) return false;
                break;
            }
            case 28: {  // ret
                fallsThrough = false;
                if (t1 == VM_T_SHORT || t1 == VM_T_NONE || t1 == VM_T_DELETE) {
                    RecordEnd(*m_state);
                    break;
                }
                if (!PopType(t1)) return false;
                // Recorded after the pop, so the returned value is not listed among the slots to
                // release. The forms above without an operand record the stack as it stands.
                RecordEnd(*m_state);
                break;
            }
            case 29:  // exit
                fallsThrough = false;
                RecordEnd(*m_state);
                break;
            case 30:  // popz
                // Types numbered 7 and up pop nothing. Values go through PopVar because an element
                // reference is accepted there as well.
                if (t1 < 7 && !(t1 == VM_T_VAR ? PopVar() : PopType(t1))) return false;
                break;
            case 31: {  // break (opcode 0xFF: every word of it is a break operation)
                switch (VMWord_Short(word)) {
                    case 0: break;
                    case -1: {  // chkindex
                        Slot s{};
                        if (!PopKind(K_S4, &s)) return false;
                        // The same slot goes back, so a known index stays known. The round trip
                        // makes the check count as a pop for the try limit.
                        m_state->stack.push_back(s);
                        break;
                    }
                    case -2:  // pushaf
                    case -4: {  // pushac
                        Slot array{};
                        // The index is on top and the array below it. The array may itself be an
                        // element reference, which is how nested elements are reached; the flag
                        // then tells the two cases apart for this word.
                        if (!PopKind(K_S4) || !Pop(&array)) return false;
                        if (array.kind != K_VAR && array.kind != K_AREF)
                            return Fail(std::string("indexes ") + KindName(array.kind));
                        if (array.kind == K_AREF && record) m_flags[pc / 4] |= VM_WORD_ELEMENT_REF;
                        if (!Push(VMWord_Short(word) == -2 ? K_VAR : K_AREF)) return false;
                        break;
                    }
                    case -3:  // popaf
                        // From the top down: the index, the element reference and the value to
                        // store. A plain value in place of the reference is refused.
                        if (!PopKind(K_S4) || !PopKind(K_AREF) || !PopKind(K_VAR)) return false;
                        break;
                    case -5:  // setowner
                        if (!PopKind(K_S4)) return false;
                        break;
                    case -6:  // isstaticok
                        if (!Push(K_S4)) return false;
                        break;
                    case -7: case -8: case -9:
                        break;
                    case -10: {  // isnullish
                        Slot s{};
                        if (!Pop(&s)) return false;
                        if (s.kind != K_VAR && s.kind != K_AREF) return Fail(std::string("tests ") + KindName(s.kind));
                        // The tested slot stays beneath the answer, so the stack grows by one
                        // 4-byte number.
                        m_state->stack.push_back(s);
                        if (!Push(K_S4)) return false;
                        break;
                    }
                    default:
                        return Fail("unknown break operation");
                }
                break;
            }
            default:
                return Fail("unknown instruction");
        }
        // If a record was made at depth 2, an instruction may take the stack down to 2 slots but
        // not to 1, even for a moment. The innermost depth is the one that counts. This comes
        // before the joins, so a failing instruction passes no state on.
        if (!m_state->tries.empty() && m_low < size_t(m_state->tries.back()))
            return Fail("pops below the stack of a live try block");
        for (auto& [to, successor] : extra) {
            if (!Join(to, successor, error)) return false;
        }
        // When the last instruction falls through, `next` is at or past the code size and Join
        // treats it as an end of the run.
        if (fallsThrough && !Join(next, *m_state, error)) return false;
        return true;
    }

    // popz.v also drops an element reference (it holds no count).
    bool PopVar() {
        // The other consumers of values use PopKind(K_VAR), which refuses an element reference, so
        // this wider rule belongs to popz alone.
        Slot s{};
        if (!Pop(&s)) return false;
        if (s.kind != K_VAR && s.kind != K_AREF) return Fail(std::string("drops ") + KindName(s.kind) + " as a value");
        return true;
    }
};

}  // namespace

bool VM_VerifyStack(const uint8_t* code, int32_t size, int32_t entryOffset, const int32_t* index, uint8_t* flags,
                    std::string* error, VMReleaseLayouts* layouts) {
    // `flags` must have room for size / 4 + 1 bytes. They are cleared even if the check then
    // fails, but bits are set only in the recording pass, so a false result does not mean that
    // they are complete.
    std::memset(flags, 0, size_t(size / 4 + 1));
    Verifier verifier(code, size, index, flags);
    verifier.RecordLayouts(layouts);
    return verifier.Run(entryOffset, error);
}

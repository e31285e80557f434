// Arithmetic, bitwise, conversion and comparison instructions of the interpreter.
//
// Typed form (mode 0): the operands are resolved to a number class (double, 32-bit, 64-bit) or a
// string, the operation runs in the widest class, and the result is a raw slot of that type, or a
// full value when either operand was a .v. The dynamic forms convert through the object model.
#include <cmath>
#include <cstring>
#include <string>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/language_builtins.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_model_convert.h"
#include "core/base/real_convert.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/value_operators.h"
#include "core/vm/vm_handlers.h"

namespace {

// Gives the RValue helpers access to a value that sits at a bare byte position on the stack.
inline VMSlotRef Slot(uint8_t* sp) { return VMSlotRef(sp); }

// The class an operand is computed in, as opposed to its declared type: a short is C_INT, a float
// is C_DOUBLE, and a .v takes the class of what it holds at that moment. C_BAD marks what cannot
// be computed with, such as an array or undefined.
enum Class { C_DOUBLE, C_INT, C_LONG, C_BOOL, C_STRING, C_BAD };

// One decoded operand. d is filled for C_DOUBLE, l for the integer and bool classes, and text for
// C_STRING; the other fields keep their zero defaults, so read the field that belongs to cls.
struct Operand {
    Class cls = C_BAD;
    double d = 0;
    int64_t l = 0;
    std::string text;
    // Set when the slot was a .v; the handlers then push the result as a 16-byte value instead of
    // a raw slot.
    bool wasVar = false;
    uint32_t kind = 0;  // for errors
};

// Reads an operand slot; the bytes it took (-1 after a stack error).
int32_t ReadOperand(VMExecState* state, int32_t type, uint8_t* at, Operand& out) {
    // A type without a slot size returns 0 with class C_BAD, so it passes the callers' test for a
    // negative result and is reported by their C_BAD check. A short stack returns -1, and the
    // callers leave at once with sp unmoved.
    const int32_t bytes = VM_SlotSize(type);
    if (bytes == 0 || !VM_CheckStack(state, at, bytes)) {
        if (bytes == 0) out.cls = C_BAD;
        return bytes == 0 ? 0 : -1;
    }
    switch (type) {
        case VM_T_DOUBLE: out.cls = C_DOUBLE; out.d = VM_Load<double>(at); break;
        case VM_T_FLOAT: out.cls = C_DOUBLE; out.d = VM_Load<float>(at); break;
        case VM_T_INT: case VM_T_SHORT: out.cls = C_INT; out.l = VM_Load<int32_t>(at); break;
        case VM_T_LONG: out.cls = C_LONG; out.l = VM_Load<int64_t>(at); break;
        // Normalised to 0 or 1, which lets TypedBinary use the plain bit operators on two bools as
        // logical ones.
        case VM_T_BOOL: out.cls = C_BOOL; out.l = VM_Load<int32_t>(at) != 0; break;
        case VM_T_STRING: case VM_T_DSTRING: {
            auto* record = VM_Load<ScriptString*>(at);
            out.cls = C_STRING;
            // The text is copied, so it stays usable after ReleaseSlot has given the record up. A
            // null record, or one without text, reads as an empty string.
            out.text = record != nullptr && record->text != nullptr ? record->text : "";
            break;
        }
        case VM_T_VAR: {
            const RValue v = VM_Load<RValue>(at);
            out.wasVar = true;
            out.kind = RValue_Kind(v);
            switch (out.kind) {
                // A bool inside a .v is stored as a real and becomes C_DOUBLE. C_BOOL therefore
                // comes from a raw bool slot alone.
                case VALUE_REAL: case VALUE_BOOL: out.cls = C_DOUBLE; out.d = v.real; break;
                case VALUE_INT32: out.cls = C_INT; out.l = v.i32; break;
                case VALUE_INT64: out.cls = C_LONG; out.l = v.i64; break;
                case VALUE_STRING: out.cls = C_STRING; out.text = RValue_TextOrEmpty(v); break;
                default: out.cls = C_BAD; break;
            }
            break;
        }
        default: out.cls = C_BAD; break;
    }
    return bytes;
}

// Releases an operand's slot and empties it: an error raised before the result is pushed unwinds
// the instruction's stack, which then releases nothing twice.
void ReleaseSlot(int32_t type, uint8_t* at) {
    // Raw number and bool slots own nothing and are left as they are.
    if (type == VM_T_VAR) {
        RValue_Release(*Slot(at));
        RValue_InitUndefined(*Slot(at));
    } else if (type == VM_T_STRING || type == VM_T_DSTRING) {
        VM_ReleaseStringRecord(VM_Load<ScriptString*>(at));
        VM_Store<ScriptString*>(at, nullptr);
    }
}

// Values a handler took off the stack, released when it leaves, also by an error.
struct ReleaseOnLeave {
    // Unused entries are null and skipped. Declare the guard after the values it points to: locals
    // are destroyed in reverse order, so the guard then runs while they still exist.
    RValue* values[3];
    ~ReleaseOnLeave() {
        for (RValue* v : values)
            if (v != nullptr) RValue_Release(*v);
    }
};

// Accepts a plain number or one behind the prefix "ref ", so "ref 100" reads as 100. On failure
// *out is 0, which VM_DoNeg and VM_DoNot rely on because they ignore the returned flag.
bool ParseReal(const std::string& text, double* out) {
    if (Text_ParseNumber(text.c_str(), out)) return true;
    if (text.rfind("ref ", 0) == 0 && Text_ParseNumber(text.c_str() + 4, out)) return true;
    *out = 0;
    return false;
}

// A typed operand as a number: bools count as doubles.
double AsDouble(const Operand& o) { return o.cls == C_DOUBLE ? o.d : static_cast<double>(o.l); }

// The values index kNames, so both lists must keep the same order.
enum Op { OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_REM, OP_MOD, OP_AND, OP_OR, OP_XOR, OP_SHL, OP_SHR };
const char* kNames[] = {"DoAdd", "DoSub", "DoMul", "DoDiv", "DoRem", "DoMod", "DoAnd", "DoOr", "DoXor", "DoShl", "DoShr"};

// Side 1 is the right operand, on top of the stack, and side 2 the left one below it. An array on
// the right of an addition reads "DoAdd :1: illegal array use"; multiplication gives its message
// without name or side.
void KindError(VMExecState* state, Op op, int side, uint32_t kind) {
    const char* what = kind == VALUE_ARRAY ? "illegal array use"
                       : kind == VALUE_PTR ? "illegal pointer use"
                       : kind == VALUE_UNDEFINED || kind == VALUE_UNSET ? "undefined value"
                                                                       : "Malformed variable";
    if (op == OP_MUL) {
        VM_Error(state, "%s", kind == VALUE_ARRAY || kind == VALUE_PTR || kind == VALUE_UNDEFINED || kind == VALUE_UNSET
                                  ? what
                                  : "Variable is malformed");
        return;
    }
    VM_Error(state, "%s :%d: %s", kNames[op], side, what);
}

// Pushes a typed result: a full value when either side was a .v, else a raw slot.
uint8_t* PushNumber(uint8_t* sp, Class cls, double d, int64_t l, bool asValue) {
    // The stack grows downwards, so a push lowers sp first and then writes. d is used for C_DOUBLE
    // and l for every other class; the caller has to fill the one that matches cls. The new top is
    // returned.
    if (asValue) {
        sp -= 16;
        if (cls == C_DOUBLE) RValue_FromReal(*Slot(sp), d);
        else if (cls == C_INT) RValue_FromInt32(*Slot(sp), static_cast<int32_t>(l));
        else if (cls == C_BOOL) RValue_FromBool(*Slot(sp), l != 0 ? 1 : 0);
        else RValue_FromInt64(*Slot(sp), l);
        return sp;
    }
    // Raw sizes differ by class: 8 bytes for a double or 64-bit integer, 4 for a 32-bit integer or
    // bool. Later instructions must declare the matching type to find the next slot.
    if (cls == C_DOUBLE) {
        sp -= 8;
        VM_Store<double>(sp, d);
    } else if (cls == C_LONG) {
        sp -= 8;
        VM_Store<int64_t>(sp, l);
    } else {
        sp -= 4;
        VM_Store<int32_t>(sp, static_cast<int32_t>(l));
    }
    return sp;
}

// A raw string slot is an 8-byte pointer to a newly made record, which the stack then owns until
// ReleaseSlot or a similar step gives it back.
uint8_t* PushString(uint8_t* sp, const std::string& text, bool asValue) {
    if (asValue) {
        sp -= 16;
        RValue_FromText(*Slot(sp), text.c_str());
    } else {
        sp -= 8;
        VM_Store<ScriptString*>(sp, VM_NewStringRecord(text.c_str()));
    }
    return sp;
}

// Runs in fixed steps: decode both operands, reject bad ones, release and pop the slots, handle
// the string cases, then compute in the widest number class. The right operand is at sp and the
// left one rb bytes above it. An error before the pop returns the old sp with both slots intact;
// one after it returns sp past both operands with nothing pushed.
uint8_t* TypedBinary(Op op, uint32_t word, uint8_t* sp, VMExecState* state) {
    const int32_t t1 = VMWord_Type1(word);
    const int32_t t2 = VMWord_Type2(word);
    Operand right, left;
    const int32_t rb = ReadOperand(state, t1, sp, right);
    if (rb < 0) return sp;
    const int32_t lb = ReadOperand(state, t2, sp + rb, left);
    if (lb < 0) return sp;
    // The right side is tested first, so when both are bad the error names side 1. A raw type that
    // could not be decoded has no kind and is reported as undefined.
    if (right.cls == C_BAD) {
        KindError(state, op, 1, right.wasVar ? right.kind : VALUE_UNDEFINED);
        return sp;
    }
    if (left.cls == C_BAD) {
        KindError(state, op, 2, left.wasVar ? left.kind : VALUE_UNDEFINED);
        return sp;
    }
    // One .v is enough to make the result a full value: a raw int plus a .v holding an int32 gives
    // a 16-byte int32 value, not a 4-byte slot.
    const bool asValue = right.wasVar || left.wasVar;
    // Everything needed has been copied into the two operands, so the slots can go now, before any
    // of the raises below.
    ReleaseSlot(t1, sp);
    ReleaseSlot(t2, sp + rb);
    sp += rb + lb;
    // Strings.
    if (op == OP_ADD && left.cls == C_STRING && right.cls == C_STRING) return PushString(sp, left.text + right.text, asValue);
    // A number times a string repeats the text: 3 * "ab" gives "ababab", and a count of zero or
    // less gives an empty string. The length is tested before each append, so the text stops
    // growing once it has reached 2^28 bytes. The string must be on the right; on the left it is
    // parsed as a number further down.
    if (op == OP_MUL && right.cls == C_STRING && left.cls != C_STRING) {
        const int64_t n = left.cls == C_DOUBLE ? Real_ToInt64Trunc(left.d) : left.l;
        std::string text;
        for (int64_t i = 0; i < n && text.size() < (1u << 28); ++i) text += right.text;
        return PushString(sp, text, asValue);
    }
    // A number plus a string on its right is a numeric addition, and the left side picks how the
    // text is parsed. A string on the left with a number on the right skips this block and is
    // converted to a double below.
    if (op == OP_ADD && right.cls == C_STRING && left.cls != C_STRING) {
        if (left.cls == C_DOUBLE) {
            double value = 0;
            if (!ParseReal(right.text, &value)) Error_Raise("unable to convert string \"%s\" to float", right.text.c_str());
            // The text's value is cut to a whole number before it is added: 1.5 + "2.7" gives 3.5.
            return PushNumber(sp, C_DOUBLE, left.d + std::trunc(value), 0, asValue);
        }
        int64_t value = 0;
        if (!Text_ParseInt64(right.text.c_str(), &value))
            Error_Raise("unable to convert string \"%s\" to int64", right.text.c_str());
        // The sum is made in unsigned arithmetic, which wraps, since signed overflow is undefined
        // in C++.
        if (left.cls == C_LONG) return PushNumber(sp, C_LONG, 0, static_cast<int64_t>(uint64_t(left.l) + uint64_t(value)), asValue);
        // A raw bool on the left also ends here and adds as 0 or 1: true + "4" gives the 32-bit
        // integer 5.
        return PushNumber(sp, C_INT, 0, Int32_WrappingAdd(static_cast<int32_t>(left.l), static_cast<int32_t>(value)), asValue);
    }
    // Strings that are left take part as doubles, so "4" * 3 is the double 12. If the raise
    // returns, the VM error follows and the handler leaves with both operands popped.
    for (Operand* o : {&left, &right}) {
        if (o->cls != C_STRING) continue;
        double value = 0;
        if (!ParseReal(o->text, &value)) {
            Error_Raise("unable to convert string \"%s\" to float", o->text.c_str());
            VM_Error(state, "%s :: Execution Engine - Cannot operate on string type", kNames[op]);
            return sp;
        }
        o->cls = C_DOUBLE;
        o->d = value;
    }
    // Two raw bools stay a bool under the bit operators. Neither side was a .v here, so the result
    // is a raw 4-byte slot.
    if (left.cls == C_BOOL && right.cls == C_BOOL && (op == OP_AND || op == OP_OR || op == OP_XOR)) {
        const int64_t r = op == OP_AND ? (left.l & right.l) : op == OP_OR ? (left.l | right.l) : (left.l ^ right.l);
        return PushNumber(sp, C_BOOL, 0, r, asValue);
    }
    // In every other operation a bool counts as a double, which makes the whole result one: true +
    // 1 pushes the double 2, not an integer.
    if (left.cls == C_BOOL) { left.cls = C_DOUBLE; left.d = double(left.l); }
    if (right.cls == C_BOOL) { right.cls = C_DOUBLE; right.d = double(right.l); }
    const bool dbl = left.cls == C_DOUBLE || right.cls == C_DOUBLE;
    const bool wide = left.cls == C_LONG || right.cls == C_LONG;
    // A double on either side wins, then a 64-bit integer, else the work stays in 32 bits. Int
    // with long gives long; long with double gives double.
    const Class cls = dbl ? C_DOUBLE : wide ? C_LONG : C_INT;
    const double a = AsDouble(left), b = AsDouble(right);
    // Whole-number views of both operands, needed even when the result is a double: the bit
    // operators, the shifts and OP_REM work on x and y in either case.
    const int64_t x = left.cls == C_DOUBLE ? Real_ToInt64Trunc(left.d) : left.l;
    const int64_t y = right.cls == C_DOUBLE ? Real_ToInt64Trunc(right.d) : right.l;
    // Pushes an integer result in the class chosen above. The 32-bit case is narrowed first, so a
    // value kept in an int64_t cannot carry stray high bits into the slot.
    auto integer = [&](int64_t v) {
        return cls == C_INT ? PushNumber(sp, C_INT, 0, static_cast<int32_t>(v), asValue) : PushNumber(sp, cls, double(v), v, asValue);
    };
    switch (op) {
        case OP_ADD:
            if (dbl) return PushNumber(sp, C_DOUBLE, a + b, 0, asValue);
            // Each class wraps at its own width: 2147483647 + 1 becomes -2147483648 for two 32-bit
            // sides, but 2147483648 as soon as one side is 64-bit.
            return integer(cls == C_INT ? Int32_WrappingAdd(int32_t(x), int32_t(y)) : int64_t(uint64_t(x) + uint64_t(y)));
        case OP_SUB:
            if (dbl) return PushNumber(sp, C_DOUBLE, a - b, 0, asValue);
            return integer(cls == C_INT ? Int32_WrappingSubtract(int32_t(x), int32_t(y)) : int64_t(uint64_t(x) - uint64_t(y)));
        case OP_MUL:
            if (dbl) return PushNumber(sp, C_DOUBLE, a * b, 0, asValue);
            return integer(cls == C_INT ? Int32_WrappingMultiply(int32_t(x), int32_t(y)) : int64_t(uint64_t(x) * uint64_t(y)));
        case OP_DIV:
            // Doubles skip the zero test and follow floating-point rules, so 1.0 / 0 gives
            // infinity. Integer division by zero has no result and is an error.
            if (dbl) return PushNumber(sp, C_DOUBLE, a / b, 0, asValue);
            if (y == 0) {
                VM_Error(state, "DoDiv :: Divide by zero");
                return sp;
            }
            // The helpers replace the plain operator because C++ leaves the smallest integer
            // divided by -1 undefined.
            return integer(cls == C_INT ? Int32_DivideWrapping(int32_t(x), int32_t(y)) : Int64_DivideWrapping(x, y));
        // This is the whole quotient; OP_MOD gives the remainder. Doubles are cut to integers
        // before dividing, so 7.9 and 2.5 give 7 / 2 = 3, and a divisor such as 0.5 becomes 0 and
        // raises the error.
        case OP_REM: {
            if (y == 0) {
                VM_Error(state, "DoRem :: Divide by zero");
                return sp;
            }
            const int64_t q = Int64_DivideWrapping(x, y);
            if (dbl) return PushNumber(sp, C_DOUBLE, double(q), 0, asValue);
            return integer(cls == C_INT ? Int32_DivideWrapping(int32_t(x), int32_t(y)) : q);
        }
        case OP_MOD:
            if (dbl) {
                // A divisor this close to zero counts as zero, unlike in OP_DIV, where any double
                // is accepted. std::fmod takes the sign of the left side: -7 and 3 give -1.
                if (std::fabs(b) < 1e-10) {
                    VM_Error(state, "DoMod :: Divide by zero");
                    return sp;
                }
                return PushNumber(sp, C_DOUBLE, std::fmod(a, b), 0, asValue);
            }
            if (y == 0) {
                VM_Error(state, "DoMod :: Divide by zero");
                return sp;
            }
            return integer(cls == C_INT ? Int32_RemainderWrapping(int32_t(x), int32_t(y)) : Int64_RemainderWrapping(x, y));
        case OP_AND:
            // Doubles are combined through their 64-bit whole parts and turned back: 6.5 & 3 is 6
            // & 3, the double 2.
            return dbl ? PushNumber(sp, C_DOUBLE, double(x & y), 0, asValue) : integer(x & y);
        case OP_OR:
            return dbl ? PushNumber(sp, C_DOUBLE, double(x | y), 0, asValue) : integer(x | y);
        case OP_XOR:
            return dbl ? PushNumber(sp, C_DOUBLE, double(x ^ y), 0, asValue) : integer(x ^ y);
        case OP_SHL:
        case OP_SHR: {
            // The shift runs in 32 bits when the left side is a 32-bit integer and the right side
            // is not 64-bit. A 64-bit or double left side shifts in 64 bits.
            const bool narrow = left.cls == C_INT && (right.cls == C_INT || right.cls == C_DOUBLE);
            // This bit of the instruction word makes a right shift clear the top bit of its
            // result: -8 >> 1 is -4, or 0xFFFFFFFC, and becomes 0x7FFFFFFC. Left shifts ignore it.
            const bool clearSign = (word & 0x8000u) != 0;
            if (narrow) {
                // Masking keeps the count inside the width, as C++ leaves larger shifts undefined:
                // a count of 33 shifts a 32-bit value by 1.
                const uint32_t count = uint32_t(y) & 31;
                // The left shift goes through unsigned so that bits can move into and past the
                // sign position.
                int32_t r = op == OP_SHL ? int32_t(uint32_t(x) << count) : (int32_t(x) >> count);
                if (op == OP_SHR && clearSign) r &= 0x7FFFFFFF;
                // With a double count the 32 bits are read as unsigned before they become a
                // double: 1 << 31 gives 2147483648 here and -2147483648 when the count is an
                // integer.
                if (right.cls == C_DOUBLE) return PushNumber(sp, C_DOUBLE, double(uint32_t(r)), 0, asValue);
                return PushNumber(sp, C_INT, 0, r, asValue);
            }
            const uint32_t count = uint32_t(y) & 63;
            int64_t r = op == OP_SHL ? int64_t(uint64_t(x) << count) : (x >> count);
            if (op == OP_SHR && clearSign) r &= 0x7FFFFFFFFFFFFFFFll;
            if (dbl) return PushNumber(sp, C_DOUBLE, double(r), 0, asValue);
            return PushNumber(sp, C_LONG, double(r), r, asValue);
        }
    }
    return sp;
}

// Dynamic (non-zero mode) binary forms: both operands as numbers through the object model.
uint8_t* DynamicBinary(Op op, uint32_t word, uint8_t* sp, VMExecState* state) {
    // The slots are first moved into local values, which the guard releases on every way out. The
    // result is a full 16-byte value whatever the declared types were, unlike in the typed form.
    const int32_t t1 = VMWord_Type1(word);
    const int32_t t2 = VMWord_Type2(word);
    const int32_t rb = VM_SlotSize(t1), lb = VM_SlotSize(t2);
    // The sizes are tested before the stack check, because rb + lb means nothing when one of them
    // is 0.
    if (rb == 0 || lb == 0 || !VM_CheckStack(state, sp, rb + lb)) {
        if (rb == 0 || lb == 0) VM_Error(state, "%s :: Execution Error", kNames[op]);
        return sp;
    }
    RValue right, left;
    VM_SlotToValue(t1, sp, right);
    VM_SlotToValue(t2, sp + rb, left);
    sp += rb + lb;
    ReleaseOnLeave release{{&left, &right, nullptr}};
    if (RValue_Kind(left) == VALUE_UNSET || RValue_Kind(right) == VALUE_UNSET) {
        const char* sym = op == OP_ADD ? "+" : op == OP_SUB ? "-" : op == OP_AND ? "&" : op == OP_OR ? "|"
                          : op == OP_XOR ? "^" : op == OP_SHL ? "<<" : op == OP_SHR ? ">>" : "*";
        char text[96];
        std::snprintf(text, sizeof text, "could not find variable %s '%s' operator",
                      RValue_Kind(left) == VALUE_UNSET ? "before" : "after", sym);
        JS_ThrowReferenceError(text);
        // When the throw returns, an undefined value takes the result's place, so the stack has
        // the depth the next instruction expects.
        sp -= 16;
        RValue_InitUndefined(*Slot(sp));
        return sp;
    }
    // The result slot covers bytes the operands used to occupy; they can be overwritten because
    // left and right are local by now.
    sp -= 16;
    // In mode 1 an addition joins text if either primitive is a string, so 1 + "2" gives "12".
    // Otherwise it falls through to the numeric path, which converts the original operands again,
    // not the primitives.
    if (op == OP_ADD && VMWord_Mode(word) == 1) {
        // The primitives go however this ends: the right side's conversion may raise after the
        // left's made one.
        RValue lp, rp;
        RValue_InitUndefined(lp);
        RValue_InitUndefined(rp);
        ReleaseOnLeave releasePrimitives{{&lp, &rp, nullptr}};
        F_JS_ToPrimitive(lp, left, 0);
        F_JS_ToPrimitive(rp, right, 0);
        if (RValue_Kind(lp) == VALUE_STRING || RValue_Kind(rp) == VALUE_STRING) {
            RValue_FromText(*Slot(sp), (RValue_ToText(lp) + RValue_ToText(rp)).c_str());
            return sp;
        }
    }
    RValue ln, rn;
    RValue_InitUndefined(ln);
    RValue_InitUndefined(rn);
    JS_ToNumber(ln, left, false);
    JS_ToNumber(rn, right, false);
    const double a = RValue_GetReal(ln), b = RValue_GetReal(rn);
    // The bit operators and shifts below work on 32-bit integers, where the typed form may use 64
    // bits for the same numbers.
    const int32_t ia = Real_ToInt32Trunc(a), ib = Real_ToInt32Trunc(b);
    double r = 0;
    switch (op) {
        case OP_ADD: r = a + b; break;
        case OP_SUB: r = a - b; break;
        case OP_MUL: r = a * b; break;
        // Neither this nor the remainder tests for zero: a divisor of 0 gives infinity or NaN,
        // where the typed remainder would report an error.
        case OP_DIV: r = a / b; break;
        case OP_REM: r = std::trunc(a / b); break;
        case OP_MOD: r = std::fmod(a, b); break;
        case OP_AND: r = double(ia & ib); break;
        case OP_OR: r = double(ia | ib); break;
        case OP_XOR: r = double(ia ^ ib); break;
        // Shifted as unsigned and read back as signed: 1 << 31 gives -2147483648, and a count of
        // 33 acts as 1.
        case OP_SHL: r = double(int32_t(uint32_t(ia) << (ib & 31))); break;
        case OP_SHR:
            // The flag picks an unsigned shift that fills with zeros: -1 shifted by 0 gives
            // 4294967295 with it and -1 without it.
            r = (word & 0x8000u) != 0 ? double(uint32_t(ia) >> (ib & 31)) : double(ia >> (ib & 31));
            break;
    }
    RValue_FromReal(*Slot(sp), r);
    return sp;
}

// OP_REM takes the typed form in every mode; the other operators go to the dynamic form as soon as
// the mode is not 0.
uint8_t* Binary(Op op, uint32_t word, uint8_t* sp, VMExecState* state) {
    if (VMWord_Mode(word) != 0 && op != OP_REM) return DynamicBinary(op, word, sp, state);
    return TypedBinary(op, word, sp, state);
}

// ---- typed forms over reals, chosen per instruction when the code is prepared ----
//
// A typed arithmetic or comparison instruction whose declared sides are doubles or values runs as a
// handler made for that pair of types: it reads the two sides in place and, when both hold reals
// (a value of kind real), computes the result without the operand records of the general form.
// Anything else (another kind in a value, a short stack) goes to the general form, which gives the
// same result or the same error as before.

constexpr int32_t RealSlotBytes(int32_t type) { return type == VM_T_VAR ? 16 : 8; }

// A side as a real: a double slot always, a value slot when it holds a real.
template <int32_t kType>
inline bool LoadReal(const uint8_t* at, double* out) {
    // The kind word sits 12 bytes into the value and the real at its start. Other bits may share
    // the kind word, so it is masked before the comparison.
    if constexpr (kType == VM_T_VAR) {
        if ((VM_Load<uint32_t>(at + 12) & VALUE_KIND_MASK) != VALUE_REAL) return false;
    }
    *out = VM_Load<double>(at);
    return true;
}

// The typed forms run in the loop's form; the first form (VM_ChooseTypedOperator) wraps them.
template <Op kOp, int32_t kRight, int32_t kLeft, bool kThread>
VM_STEP_HANDLER(RealBinary) {
    const uint32_t word = VM_StepWord(operand);
    constexpr int32_t rb = RealSlotBytes(kRight), lb = RealSlotBytes(kLeft);
    double b, a;
    // The stack test comes first, so that neither load reads beyond the top frame. A false load
    // sends the whole instruction to the general form with sp and both slots untouched.
    if (__builtin_expect(sp + rb + lb > state->topFrame, 0) || !LoadReal<kRight>(sp, &b) ||
        !LoadReal<kLeft>(sp + rb, &a)) {
        // The fast path carries its position in pc, while the general form gets it from the state.
        // It is stored there before the call, and the place to go on from is read back afterwards.
        VM_SetPositions(state, word, pc);
        uint8_t* out = TypedBinary(kOp, word, sp, state);
        return {out, state->pc};
    }
    // Any Op other than the first three named here maps to kDiv, so the template must be used with
    // add, subtract, multiply or divide alone, as ChooseTyped does.
    constexpr VMArith kArith = kOp == OP_ADD ? VMArith::kAdd : kOp == OP_SUB ? VMArith::kSub
                               : kOp == OP_MUL ? VMArith::kMul : VMArith::kDiv;
    const double r = VM_ArithReals<kArith>(a, b);
    // Both sides are plain reals that own nothing, so their slots are dropped without a release.
    sp += rb + lb;
    if constexpr (kRight == VM_T_VAR || kLeft == VM_T_VAR) {
        sp -= 16;
        // Slots can be 4 bytes wide, so sp need not be aligned for an RValue; the value is built
        // aside and copied in by bytes.
        RValue value;
        RValue_FromReal(value, r);
        std::memcpy(sp, &value, sizeof value);
    } else {
        sp -= 8;
        VM_Store<double>(sp, r);
    }
    VM_NEXT_KEPT(sp, pc + VM_InstructionSize(word));  // two slots taken, at most as many bytes pushed
}

template <int32_t kRight, int32_t kLeft, bool kThread>
VM_STEP_HANDLER(RealCompare) {
    const uint32_t word = VM_StepWord(operand);
    constexpr int32_t rb = RealSlotBytes(kRight), lb = RealSlotBytes(kLeft);
    double b, a;
    // Same order as in RealBinary: depth first, then the kinds. The fallback is VM_DoSet, which
    // also takes the operand pointer.
    if (__builtin_expect(sp + rb + lb > state->topFrame, 0) || !LoadReal<kRight>(sp, &b) ||
        !LoadReal<kLeft>(sp + rb, &a)) {
        VM_SetPositions(state, word, pc);
        uint8_t* out = VM_DoSet(word, sp, operand, state);
        return {out, state->pc};
    }
    // The comparison works on the left side minus the right one, so the difference is negative
    // when the left is smaller.
    const bool result = VM_CompareReals(VMWord_Mode(word), a - b, RValue_ComparisonEpsilon());
    // Pops both sides and makes room for the 4-byte result in one step: for two doubles sp moves
    // up by 16 - 4 = 12.
    sp += rb + lb - 4;
    VM_Store<int32_t>(sp, result ? 1 : 0);
    VM_NEXT_KEPT(sp, pc + VM_InstructionSize(word));
}

// The handler made for a pair of declared types (in the loop's form): make.template operator()<H>()
// turns it into the form wanted.
template <Op kOp, bool kThread, typename Make>
auto RealBinaryFor(int32_t right, int32_t left, Make make) {
    // The last return stands for two values without testing it, so the caller must already have
    // ruled out every type but double and .v.
    if (right == VM_T_DOUBLE && left == VM_T_DOUBLE) return make.template operator()<RealBinary<kOp, VM_T_DOUBLE, VM_T_DOUBLE, kThread>>();
    if (right == VM_T_DOUBLE) return make.template operator()<RealBinary<kOp, VM_T_DOUBLE, VM_T_VAR, kThread>>();
    if (left == VM_T_DOUBLE) return make.template operator()<RealBinary<kOp, VM_T_VAR, VM_T_DOUBLE, kThread>>();
    return make.template operator()<RealBinary<kOp, VM_T_VAR, VM_T_VAR, kThread>>();
}

// The same choice for comparisons. The kind of comparison is no template argument; RealCompare
// reads it from the instruction word each time it runs.
template <bool kThread, typename Make>
auto RealCompareFor(int32_t right, int32_t left, Make make) {
    if (right == VM_T_DOUBLE && left == VM_T_DOUBLE) return make.template operator()<RealCompare<VM_T_DOUBLE, VM_T_DOUBLE, kThread>>();
    if (right == VM_T_DOUBLE) return make.template operator()<RealCompare<VM_T_DOUBLE, VM_T_VAR, kThread>>();
    if (left == VM_T_DOUBLE) return make.template operator()<RealCompare<VM_T_VAR, VM_T_DOUBLE, kThread>>();
    return make.template operator()<RealCompare<VM_T_VAR, VM_T_VAR, kThread>>();
}

// A null result means that no special handler exists for this word. The return type is spelled out
// because the branches return either a null or a handler pointer, which auto could not unify.
template <bool kThread, typename Make>
auto ChooseTyped(uint32_t word, Make make) -> decltype(make.template operator()<RealBinary<OP_ADD, VM_T_VAR, VM_T_VAR, kThread>>()) {
    const int32_t right = VMWord_Type1(word), left = VMWord_Type2(word);
    const bool reals = (right == VM_T_DOUBLE || right == VM_T_VAR) && (left == VM_T_DOUBLE || left == VM_T_VAR);
    if (!reals) return nullptr;
    const int32_t mode = VMWord_Mode(word);
    switch (VMWord_Opcode(word)) {
        case VM_OP_ADD: return mode == 0 ? RealBinaryFor<OP_ADD, kThread>(right, left, make) : nullptr;
        case VM_OP_SUB: return mode == 0 ? RealBinaryFor<OP_SUB, kThread>(right, left, make) : nullptr;
        case VM_OP_MUL: return mode == 0 ? RealBinaryFor<OP_MUL, kThread>(right, left, make) : nullptr;
        case VM_OP_DIV: return mode == 0 ? RealBinaryFor<OP_DIV, kThread>(right, left, make) : nullptr;
        // Modes 1 to 6 are those VM_DoSet compares as typed operands; from 7 on it uses the object
        // model's rules, which these handlers do not cover.
        case VM_OP_SET: return mode >= 1 && mode <= 6 ? RealCompareFor<kThread>(right, left, make) : nullptr;
        default: return nullptr;
    }
}

}  // namespace

// Gives the plain form: the handler is made with kThread false and wrapped into the VMHandler
// signature.
VMHandler VM_ChooseTypedOperator(uint32_t word) {
    return ChooseTyped<false>(word, []<VMStepHandler kHandler>() -> VMHandler { return VM_Unstepped<kHandler>; });
}

// Gives the loop's own form, with kThread true and no wrapper. Both functions share ChooseTyped,
// so they accept exactly the same words.
VMStepHandler VM_ChooseTypedOperatorStep(uint32_t word) {
    return ChooseTyped<true>(word, []<VMStepHandler kHandler>() -> VMStepHandler { return kHandler; });
}

VM_HANDLER(VM_DoConvVarToInt) {
    // A value holding a real converts as the general form converts it; anything else goes there.
    if (__builtin_expect(sp + 16 <= state->topFrame, 1) &&
        (VM_Load<uint32_t>(sp + 12) & VALUE_KIND_MASK) == VALUE_REAL) {
        RValue value;
        // The 4-byte result lands on the value's own kind word at offset 12, so the value has to
        // be copied out before the store. A real owns nothing, so no release is needed.
        std::memcpy(&value, sp, sizeof value);
        sp += 12;
        VM_Store<int32_t>(sp, VM_RealToInt32(value));
        return sp;
    }
    return VM_DoConv(word, sp, operand, state);
}

// The binary instructions differ in the Op they pass on; Binary then reads the types and the mode
// from the word. None of them uses the instruction's operand.
VM_HANDLER(VM_DoAdd) { (void)operand; return Binary(OP_ADD, word, sp, state); }
VM_HANDLER(VM_DoSub) { (void)operand; return Binary(OP_SUB, word, sp, state); }
VM_HANDLER(VM_DoMul) { (void)operand; return Binary(OP_MUL, word, sp, state); }
VM_HANDLER(VM_DoDiv) { (void)operand; return Binary(OP_DIV, word, sp, state); }
VM_HANDLER(VM_DoRem) { (void)operand; return Binary(OP_REM, word, sp, state); }
VM_HANDLER(VM_DoMod) { (void)operand; return Binary(OP_MOD, word, sp, state); }
VM_HANDLER(VM_DoAnd) { (void)operand; return Binary(OP_AND, word, sp, state); }
VM_HANDLER(VM_DoOr) { (void)operand; return Binary(OP_OR, word, sp, state); }
VM_HANDLER(VM_DoXor) { (void)operand; return Binary(OP_XOR, word, sp, state); }
VM_HANDLER(VM_DoShl) { (void)operand; return Binary(OP_SHL, word, sp, state); }
VM_HANDLER(VM_DoShr) { (void)operand; return Binary(OP_SHR, word, sp, state); }

VM_HANDLER(VM_DoNeg) {
    (void)operand;
    const int32_t t = VMWord_Type1(word);
    Operand o;
    const int32_t bytes = ReadOperand(state, t, sp, o);
    // A size of 0 still needs its error here. After -1 the stack error has been dealt with, and
    // the handler just leaves.
    if (bytes <= 0) {
        if (bytes == 0) VM_Error(state, "DoNeg :1: Malformed variable");
        return sp;
    }
    if (o.cls == C_BAD) {
        KindError(state, OP_SUB, 1, o.wasVar ? o.kind : VALUE_UNDEFINED);
        return sp;
    }
    ReleaseSlot(t, sp);
    sp += bytes;
    // Text that is no number negates as 0 instead of raising. The result is a full value for a .v
    // or a VM_T_STRING slot, and a raw double for a VM_T_DSTRING one.
    if (o.cls == C_STRING) {
        double v = 0;
        ParseReal(o.text, &v);
        return PushNumber(sp, C_DOUBLE, -v, 0, o.wasVar || t == VM_T_STRING);
    }
    // A bool is negated as a number, so true gives the double -1.
    if (o.cls == C_DOUBLE || o.cls == C_BOOL) return PushNumber(sp, C_DOUBLE, -AsDouble(o), 0, o.wasVar);
    // Subtracting from an unsigned zero wraps, so the smallest integer negates to itself instead
    // of overflowing.
    if (o.cls == C_INT) return PushNumber(sp, C_INT, 0, int32_t(0u - uint32_t(o.l)), o.wasVar);
    return PushNumber(sp, C_LONG, 0, int64_t(0ull - uint64_t(o.l)), o.wasVar);
}

VM_HANDLER(VM_DoNot) {
    (void)operand;
    const int32_t t = VMWord_Type1(word);
    const int32_t mode = VMWord_Mode(word);
    // Mode 1 is a truth test by the object model's rules and pushes a raw 0 or 1. The other modes
    // flip a raw bool logically and complement the bits of everything else.
    if (mode == 1) {
        const int32_t bytes = VM_SlotSize(t);
        if (bytes == 0 || !VM_CheckStack(state, sp, bytes)) return sp;
        RValue v;
        VM_SlotToValue(t, sp, v);
        sp += bytes;
        const bool truth = JS_ToBoolean(v);
        RValue_Release(v);
        sp -= 4;
        VM_Store<int32_t>(sp, truth ? 0 : 1);
        return sp;
    }
    Operand o;
    const int32_t bytes = ReadOperand(state, t, sp, o);
    if (bytes <= 0) {
        if (bytes == 0) VM_Error(state, "DoNot :: Malformed variable");
        return sp;
    }
    // Here the slot is released and popped before the class is checked, so the error below returns
    // sp past the operand, unlike in VM_DoNeg.
    ReleaseSlot(t, sp);
    sp += bytes;
    if (o.cls == C_BAD) {
        VM_Error(state, o.kind == VALUE_ARRAY ? "DoNot :: illegal array use" : "DoNot :: Malformed variable");
        return sp;
    }
    if (t == VM_T_BOOL) {
        sp -= 4;
        VM_Store<int32_t>(sp, o.l != 0 ? 0 : 1);
        return sp;
    }
    // Integers keep their width and get all bits inverted: 5 becomes -6.
    if (o.cls == C_INT) return PushNumber(sp, C_INT, 0, ~int32_t(o.l), o.wasVar);
    if (o.cls == C_LONG) return PushNumber(sp, C_LONG, 0, ~o.l, o.wasVar);
    double v = o.d;
    if (o.cls == C_STRING) ParseReal(o.text, &v);
    if (o.cls == C_BOOL) v = double(o.l);
    // Doubles and strings are cut to a 64-bit integer and inverted: 5.7 gives -6, and text that is
    // no number counts as 0 and gives -1. The result is a full value even when the operand was a
    // raw double.
    return PushNumber(sp, C_DOUBLE, double(~Real_ToInt64Trunc(v)), 0, true);
}

// ---------------------------------------------------------------- conv

VM_HANDLER(VM_DoConvIntToVar) {
    (void)word;
    (void)operand;
    if (!VM_CheckStack(state, sp, 4)) return sp;
    // Read before the push, because the new value covers the integer's bytes: 4 bytes go and 16
    // come, hence the move by 12. The result holds a real, not an int32.
    const int32_t value = VM_Load<int32_t>(sp);
    sp -= 12;
    RValue_FromReal(*Slot(sp), value);
    return sp;
}

// Converts the top slot from type 1 to type 2. With mode 0 the two types decide everything. With
// any other mode the target type is ignored and the low bit of the mode chooses between a raw
// truth value and a full value holding a number.
VM_HANDLER(VM_DoConv) {
    (void)operand;
    const int32_t from = VMWord_Type1(word);
    const int32_t to = VMWord_Type2(word);
    const int32_t mode = VMWord_Mode(word);
    const int32_t bytes = VM_SlotSize(from);
    if (bytes == 0 || !VM_CheckStack(state, sp, bytes)) {
        if (bytes == 0) VM_Error(state, "DoConv :: Execution Error");
        return sp;
    }
    if (mode != 0) {
        RValue v;
        VM_SlotToValue(from, sp, v);
        sp += bytes;
        ReleaseOnLeave release{{&v, nullptr, nullptr}};
        if (RValue_Kind(v) == VALUE_UNSET) {
            JS_ThrowReferenceError("could not find lhs variable on conv");
            // When the throw returns, the slot is the one this form pushes.
            if ((mode & 1) != 0) {
                sp -= 4;
                VM_Store<int32_t>(sp, 0);
                return sp;
            }
            sp -= 16;
            RValue_InitUndefined(*Slot(sp));
            return sp;
        }
        // The truth value is pushed as a raw 4-byte slot; the guard releases v on return, after
        // the test has used it.
        if ((mode & 1) != 0) {
            const bool truth = JS_ToBoolean(v);
            sp -= 4;
            VM_Store<int32_t>(sp, truth ? 1 : 0);
            return sp;
        }
        RValue n;
        RValue_InitUndefined(n);
        // A result other than 0 means that the conversion failed, so n is not read before this has
        // been tested.
        if (JS_ToNumber(n, v, false) != 0) Error_Raise("DoConv - could not convert expr to a number");
        sp -= 16;
        RValue_FromReal(*Slot(sp), RValue_GetReal(n));
        return sp;
    }
    // Nothing to convert: the value stays on the stack, which keeps owning it.
    if (from == VM_T_VAR && to == VM_T_VAR) return sp;
    RValue value;
    VM_SlotToValue(from, sp, value);
    sp += bytes;
    // Covers every exit below, including the raises on text that cannot be parsed. The slot has
    // been popped, so this is the one place that gives the value back.
    struct Release {
        RValue& v;
        ~Release() { RValue_Release(v); }
    } release{value};
    const uint32_t kind = RValue_Kind(value);
    // A .v can hold kinds that have no typed counterpart, so they are rejected before the switch.
    // Undefined and null get through for a bool target alone.
    if (from == VM_T_VAR) {
        if (kind == VALUE_ARRAY) {
            VM_Error(state, "DoConv :1: illegal array use");
            return sp;
        }
        if (kind == VALUE_UNSET) {
            VM_Error(state, "DoConv :1: Could not find variable");
            return sp;
        }
        if ((kind == VALUE_UNDEFINED || kind == VALUE_NULL) && to != VM_T_BOOL) {
            VM_Error(state, "DoConv :1: illegal undefined/null use");
            return sp;
        }
    }
    const bool isString = kind == VALUE_STRING;
    const std::string text = isString ? RValue_TextOrEmpty(value) : std::string();
    switch (to) {
        case VM_T_DOUBLE:
        case VM_T_FLOAT: {
            double d = 0;
            if (isString) {
                if (!ParseReal(text, &d)) Error_Raise("unable to convert string \"%s\" to float", text.c_str());
            } else if (from == VM_T_FLOAT) {
                // A float that becomes a double loses its fraction, so 2.75 gives 2; float to
                // float keeps it.
                d = to == VM_T_DOUBLE ? std::trunc(RValue_GetReal(value)) : RValue_GetReal(value);
            } else {
                d = RValue_GetReal(value);
            }
            if (to == VM_T_DOUBLE) {
                sp -= 8;
                VM_Store<double>(sp, d);
            } else {
                sp -= 4;
                VM_Store<float>(sp, static_cast<float>(d));
            }
            return sp;
        }
        case VM_T_INT:
        case VM_T_LONG: {
            int64_t l = 0;
            if (isString) {
                // Text for both integer targets is parsed as 64 bits and narrowed afterwards for
                // the 32-bit one, so 4294967297 ends as 1.
                if (!Text_ParseInt64(text.c_str(), &l)) Error_Raise("unable to convert string \"%s\" to int64", text.c_str());
            } else {
                l = RValue_GetInt64(value);
            }
            if (to == VM_T_INT) {
                sp -= 4;
                VM_Store<int32_t>(sp, static_cast<int32_t>(l));
            } else {
                sp -= 8;
                VM_Store<int64_t>(sp, l);
            }
            return sp;
        }
        case VM_T_BOOL: {
            bool b = false;
            if (isString) {
                double d = 0;
                // Numeric text is true above 0.5, so "1" is true and "0.5" is false. Text that is
                // no number is tried as a written bool before the conversion raises.
                if (ParseReal(text, &d)) b = d > 0.5;
                else if (!Text_ParseBool(text.c_str(), &b)) Error_Raise("unable to convert string \"%s\" to bool", text.c_str());
            } else if (kind == VALUE_UNDEFINED || kind == VALUE_NULL) {
                // For undefined and null the low 32 bits of the stored payload decide.
                b = static_cast<uint32_t>(value.bits) != 0;
            } else if (from == VM_T_INT || from == VM_T_LONG) {
                // Raw integers are true when positive, so -3 converts to false.
                b = RValue_GetInt64(value) > 0;
            } else {
                b = RValue_GetBool(value);
            }
            sp -= 4;
            VM_Store<int32_t>(sp, b ? 1 : 0);
            return sp;
        }
        case VM_T_VAR: {
            sp -= 16;
            // The slot gets a value of its own, since the guard releases the local one on return.
            RValue_InitCopy(*Slot(sp), value);
            return sp;
        }
        case VM_T_STRING: {
            std::string out;
            if (isString) out = text;
            else if (from == VM_T_BOOL) out = RValue_GetBool(value) ? "true" : "false";
            else if (from == VM_T_INT) out = std::to_string(static_cast<int32_t>(RValue_GetInt64(value)));
            else if (from == VM_T_LONG) out = std::to_string(value.i64);
            else if (from == VM_T_DOUBLE || from == VM_T_FLOAT) {
                char buffer[64];
                // Raw doubles and floats are written with six significant digits: 0.5 gives "0.5"
                // and 1234567 gives "1.23457e+06". A real inside a .v goes through RValue_ToText
                // instead.
                std::snprintf(buffer, sizeof buffer, "%g", RValue_GetReal(value));
                out = buffer;
            } else out = RValue_ToText(value);
            sp -= 8;
            VM_Store<ScriptString*>(sp, VM_NewStringRecord(out.c_str()));
            return sp;
        }
        default:
            VM_Error(state, "DoConv :: Execution Error");
            return sp;
    }
}

// ---------------------------------------------------------------- set

VM_HANDLER(VM_DoSet) {
    (void)operand;
    // Pushes a raw 0 or 1. Modes 1 to 6 are <, <=, ==, !=, >= and > on decoded operands. Modes 7
    // to 10 are <, >, <= and >= by the object model's rules, 11 is the in operator, 12 and 13 are
    // loose != and ==, and 14 and 15 are strict equality and its opposite.
    const int32_t kindOfSet = VMWord_Mode(word);
    const int32_t t1 = VMWord_Type1(word);
    const int32_t t2 = VMWord_Type2(word);
    bool result = false;
    if (kindOfSet >= 1 && kindOfSet <= 6) {
        Operand right, left;
        const int32_t rb = ReadOperand(state, t1, sp, right);
        if (rb < 0) return sp;
        const int32_t lb = ReadOperand(state, t2, sp + rb, left);
        if (lb < 0) return sp;
        // Checked before the slots are released, so an error leaves both operands on the stack for
        // the unwinding.
        if (right.cls == C_BAD) {
            VM_Error(state, right.kind == VALUE_ARRAY ? "illegal array use" : "DoSet :1: Malformed variable");
            return sp;
        }
        if (left.cls == C_BAD) {
            VM_Error(state, left.kind == VALUE_ARRAY ? "illegal array use" : "DoSet :2: Malformed variable");
            return sp;
        }
        ReleaseSlot(t1, sp);
        ReleaseSlot(t2, sp + rb);
        sp += rb + lb;
        if (left.cls == C_STRING && right.cls == C_STRING) {
            // Two strings compare byte by byte and are not parsed, so "10" is less than "9".
            const int c = std::strcmp(left.text.c_str(), right.text.c_str());
            const int sign = c < 0 ? -1 : c > 0 ? 1 : 0;
            switch (kindOfSet) {
                case 1: result = sign < 0; break;
                case 2: result = sign <= 0; break;
                case 3: result = sign == 0; break;
                case 4: result = sign != 0; break;
                case 5: result = sign >= 0; break;
                default: result = sign > 0; break;
            }
        } else {
            // At most one side is a string here. If it is no number, it simply differs from the
            // other side under == and !=; the ordering comparisons have no answer for it and
            // raise.
            bool unequalText = false;
            for (Operand* o : {&left, &right}) {
                if (o->cls != C_STRING) continue;
                double v = 0;
                if (!ParseReal(o->text, &v)) {
                    if (kindOfSet == 3 || kindOfSet == 4) unequalText = true;
                    else Error_Raise("unable to convert string \"%s\" to float", o->text.c_str());
                }
                o->cls = C_DOUBLE;
                o->d = v;
            }
            double d;
            // Integers and bools are subtracted as integers first, because a double cannot tell
            // neighbours above 2^53 apart: 9007199254740993 and 9007199254740992 still differ by
            // 1.
            if (left.cls != C_DOUBLE && right.cls != C_DOUBLE) d = static_cast<double>(left.l - right.l);
            else d = AsDouble(left) - AsDouble(right);
            // Differences within the epsilon count as equal in all six comparisons. If e were
            // 0.01, then 1.005 against 1 would be ==, <= and >=, but neither < nor >.
            const double e = RValue_ComparisonEpsilon();
            switch (kindOfSet) {
                case 1: result = d < -e; break;
                case 2: result = d <= e; break;
                case 3: result = !unequalText && std::fabs(d) <= e; break;
                case 4: result = unequalText || std::fabs(d) > e; break;
                case 5: result = d >= -e; break;
                default: result = d > e; break;
            }
        }
    } else {
        const int32_t rb = VM_SlotSize(t1), lb = VM_SlotSize(t2);
        if (rb == 0 || lb == 0 || !VM_CheckStack(state, sp, rb + lb)) return sp;
        RValue right, left, out;
        VM_SlotToValue(t1, sp, right);
        VM_SlotToValue(t2, sp + rb, left);
        // The guard releases out on every path, also when no comparison has filled it, so it must
        // start as a valid value.
        RValue_InitUndefined(out);
        sp += rb + lb;
        ReleaseOnLeave release{{&left, &right, &out}};
        if (RValue_Kind(left) == VALUE_UNSET || RValue_Kind(right) == VALUE_UNSET) {
            JS_ThrowReferenceError(RValue_Kind(left) == VALUE_UNSET ? "could not find variable before comparison"
                                                                   : "could not find variable after comparison");
            // When the throw returns, the comparison counts as false and the stack still gets its
            // result slot.
            sp -= 4;
            VM_Store<int32_t>(sp, 0);
            return sp;
        }
        // The four orderings are built from "less than" by swapping sides and negating: left <=
        // right is "right < left is false". The flag is true when the left operand is passed
        // first. An outcome that is no bool, as with NaN, makes all four false, which is why <=
        // tests for a false bool instead of negating >.
        switch (kindOfSet) {
            case 7: JS_RelationalCompare(out, left, right, true); result = RValue_Kind(out) == VALUE_BOOL && out.real != 0; break;
            case 8: JS_RelationalCompare(out, right, left, false); result = RValue_Kind(out) == VALUE_BOOL && out.real != 0; break;
            case 9: JS_RelationalCompare(out, right, left, false); result = RValue_Kind(out) == VALUE_BOOL && out.real == 0; break;
            case 10: JS_RelationalCompare(out, left, right, true); result = RValue_Kind(out) == VALUE_BOOL && out.real == 0; break;
            // The left side's text is the property name. It is looked up on the object and then
            // along its prototype chain, stopping at the first object that has it.
            case 11: {
                if (RValue_Kind(right) != VALUE_OBJECT || right.object == nullptr) {
                    Error_Raise("right-hand side of in operator must be an object");
                } else {
                    const std::string name = RValue_ToText(left);
                    for (QPObjectBase* o = right.object; o != nullptr && !result; o = o->prototype)
                        result = QPObjectBase::HasProperty(o, name.c_str());
                }
                break;
            }
            // Anything but a true outcome counts as unequal, so modes 12 and 13 are exact
            // opposites.
            case 12: JS_AbstractEquals(out, left, right); result = !(RValue_Kind(out) == VALUE_BOOL && out.real != 0); break;
            case 13: JS_AbstractEquals(out, left, right); result = RValue_Kind(out) == VALUE_BOOL && out.real != 0; break;
            case 14: result = JS_StrictEquals(left, right); break;
            case 15: result = !JS_StrictEquals(left, right); break;
            default: VM_Error(state, "DoSet :: Execution Error"); break;
        }
    }
    // Both forms meet here with the operands popped. An unknown mode also arrives, with result
    // still false, if its error returns.
    sp -= 4;
    VM_Store<int32_t>(sp, result ? 1 : 0);
    return sp;
}

// ---------------------------------------------------------------- the handler table

#define VM_HANDLER_LIST(F)                                                                                   \
    F(VM_DoPush), F(VM_DoPushLocal), F(VM_DoPushGlobal), F(VM_DoPushBuiltin), F(VM_DoPushI), F(VM_DoPop),   \
        F(VM_DoDup), F(VM_DoConv), F(VM_DoMul), F(VM_DoDiv), F(VM_DoRem), F(VM_DoMod), F(VM_DoAdd),           \
        F(VM_DoSub), F(VM_DoAnd), F(VM_DoOr), F(VM_DoXor), F(VM_DoNeg), F(VM_DoNot), F(VM_DoShl), F(VM_DoShr), \
        F(VM_DoSet), F(VM_DoB), F(VM_DoBt), F(VM_DoBf), F(VM_DoCall), F(VM_DoPushEnv), F(VM_DoPopEnv),        \
        F(VM_DoRet), F(VM_DoExit), F(VM_DoPopzBreak), F(VM_DoPopzBreak)
// The list is expanded twice, once with each of these macros, so both tables hold the same
// instruction at the same index.
#define VM_AS_IS(handler) handler
#define VM_AS_STEP(handler) VM_Stepped<handler>
// A handler's place in the list is its index, so inserting one in the middle moves all later ones.
// The list fills all 32 places, and the last two share VM_DoPopzBreak.
const VMHandler VM_HandlerTable[32] = {VM_HANDLER_LIST(VM_AS_IS)};
// The same handlers, each wrapped by VM_Stepped into the signature the loop calls.
const VMStepHandler VM_StepTable[32] = {VM_HANDLER_LIST(VM_AS_STEP)};
#undef VM_AS_STEP
#undef VM_AS_IS
#undef VM_HANDLER_LIST

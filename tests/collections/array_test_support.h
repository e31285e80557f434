// Arrays for the array built-in tests: made from values, shown as text, and native callbacks that
// run a test's lambda.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/runtime/object_model.h"
#include "core/runtime/script_array.h"
#include "math_test_support.h"

using ArrayCallback = std::function<void(RValue& result, int argc, RValue* args)>;

// Four callback slots, so that a callback may call built-ins that call another one.
inline ArrayCallback& CallbackSlot(int slot) {
    // A static local of an inline function is one object for the whole program, so the trampolines
    // and the fixture see the same slots.
    static ArrayCallback slots[4];
    return slots[slot];
}

// A native function is a plain function pointer and cannot carry a lambda's captures. The slot
// number is therefore part of the type, which gives each slot a function of its own.
template <int Slot>
void CallbackTrampoline(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CallbackSlot(Slot)(result, argc, args);
}

// Values made here belong to the fixture: strings are released through m_texts, arrays and methods
// are handed to m_graph. Tests must not release them.
class ArrayFixture : public MathFixture {
protected:
    void TearDown() override {
        // The slots outlive the test, while the lambdas often hold references to its locals, so
        // they are dropped here.
        for (int i = 0; i < 4; ++i) CallbackSlot(i) = nullptr;
        for (RValue& text : m_texts) RValue_Release(text);
        ArrayOwner_Set(nullptr);
        MathFixture::TearDown();
    }

    RValue S(const char* text) {
        RValue value;
        RValue_FromText(value, text);
        m_texts.push_back(value);
        return value;
    }
    static RValue Undefined() {
        RValue value;
        RValue_InitUndefined(value);
        return value;
    }
    static RValue Bool(bool b) {
        RValue value;
        RValue_FromBool(value, b ? 1 : 0);
        return value;
    }
    // A new array of copies of the values, freed at the end of the test.
    RValue Arr(const std::vector<RValue>& elements) {
        RValue value;
        value.array = Array_New();
        value.flags = 0;
        value.kind = VALUE_ARRAY;
        // The length comes first, so that ElementAt has a place for each index.
        value.array->SetLength(static_cast<int32_t>(elements.size()));
        for (size_t i = 0; i < elements.size(); ++i)
            RValue_Assign(*value.array->ElementAt(static_cast<int32_t>(i)), elements[i]);
        m_graph.Add(value);
        return value;
    }
    RValue Reals(std::initializer_list<double> reals) {
        std::vector<RValue> elements;
        for (double r : reals) elements.push_back(Real(r));
        return Arr(elements);
    }
    // A method calling the lambda (slot 0 unless given).
    RValue Fn(ArrayCallback fn, int slot = 0) {
        static const BuiltinFn trampolines[4] = {&CallbackTrampoline<0>, &CallbackTrampoline<1>,
                                                 &CallbackTrampoline<2>, &CallbackTrampoline<3>};
        // Methods made earlier for this slot call the new lambda from here on.
        CallbackSlot(slot) = std::move(fn);
        RValue value;
        RValue_FromObject(value, JS_NewNativeFunction(trampolines[slot], 2, false));
        m_graph.Add(value);
        return value;
    }
    // Calls and keeps the result for freeing.
    RValue Run(const char* name, std::vector<RValue> args) {
        RValue result = Keep(Call(name, std::move(args)));
        // A string result is released with the test's own strings, so a caller must not release
        // what Run returns.
        if (RValue_Kind(result) == VALUE_STRING) m_texts.push_back(result);
        return result;
    }
    std::string RunShown(const char* name, std::vector<RValue> args) { return Show(Run(name, std::move(args))); }

    // [1, "a", [2, undefined], true]
    static std::string Show(const RValue& value) {
        switch (RValue_Kind(value)) {
            case VALUE_REAL: {
                char text[32];
                // Ten significant digits hide small rounding noise, and whole numbers show without
                // a decimal point.
                std::snprintf(text, sizeof text, "%.10g", value.real);
                return text;
            }
            case VALUE_STRING:
                return std::string("\"") + RValue_TextOrEmpty(value) + "\"";
            case VALUE_BOOL:
                return value.real != 0 ? "true" : "false";
            case VALUE_UNDEFINED:
                return "undefined";
            case VALUE_ARRAY: {
                std::string text = "[";
                // A null array shows as [], like an empty one. Nested arrays recurse, so an array
                // that contains itself must not be passed.
                for (int32_t i = 0; value.array != nullptr && i < value.array->Length(); ++i)
                    text += (i > 0 ? ", " : "") + Show(*value.array->ElementAt(i));
                return text + "]";
            }
            default:
                // An unexpected kind still gives a text, so a failed comparison names it.
                return "<kind " + std::to_string(RValue_Kind(value)) + ">";
        }
    }

    std::vector<RValue> m_texts;
};

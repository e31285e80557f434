// Calling registered built-ins as scripts do, with raised errors and console lines recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"

inline RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

// Owns a string value for the duration of a call.
struct Text {
    RValue value;
    explicit Text(const char* text) { RValue_FromText(value, text); }
    ~Text() { RValue_Release(value); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    operator const RValue&() const { return value; }
};

// A call and the one error it must raise, byte for byte; the result stays undefined.
struct ErrorCase {
    const char* name;
    std::vector<RValue> args;
    const char* error;
};

// Raised errors go to Errors() and console lines to Lines() (the error handler returns, as in quiet
// mode, so a built-in goes on after reporting).
class BuiltinFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Errors().clear();
        Lines().clear();
        m_previousHandler = Error_SetHandler(&RecordError);
        Console_SetCapture(&RecordLine);
    }
    void TearDown() override {
        Console_SetCapture(nullptr);
        Error_SetHandler(m_previousHandler);
    }

public:
    // Calls a registered built-in with the given arguments; the result starts undefined.
    static RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr,
                       CInstance* other = nullptr) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_FindId(name, &index)) << name;
        BuiltinFn fn = nullptr;
        Builtin_GetInfo(index, nullptr, &fn, nullptr);
        RValue result;
        RValue_InitUndefined(result);
        if (fn == nullptr) return result;
        const char* previous = Builtin_SetCurrentName(name);
        fn(result, self, other, static_cast<int>(args.size()), args.data());
        Builtin_SetCurrentName(previous);
        return result;
    }
    static double CallReal(const char* name, std::vector<RValue> args) {
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(RValue_Kind(r), VALUE_REAL) << name;
        return r.real;
    }
    static std::string CallText(const char* name, std::vector<RValue> args) {
        RValue r = Call(name, std::move(args));
        std::string text = RValue_TextOrEmpty(r);
        RValue_Release(r);
        return text;
    }

    static void ExpectErrors(const std::vector<ErrorCase>& cases) {
        for (const ErrorCase& c : cases) {
            Errors().clear();
            RValue r = Call(c.name, c.args);
            EXPECT_EQ(RValue_Kind(r), VALUE_UNDEFINED) << c.name;
            EXPECT_EQ(Errors(), std::vector<std::string>{c.error}) << c.name;
        }
    }

    static std::vector<std::string>& Errors() {
        static std::vector<std::string> errors;
        return errors;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }

private:
    static void RecordError(const char* text) { Errors().emplace_back(text); }
    static void RecordLine(const char* text) { Lines().emplace_back(text); }
    ScriptErrorHandler m_previousHandler = nullptr;
};

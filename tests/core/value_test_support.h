// Helpers shared by the value and object tests.
#pragma once

#include <string>
#include <vector>

#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "core/base/text_builder.h"

// Captures every raised script error while alive.
class RaisedErrors {
public:
    // The handler is swapped before the list is cleared. The list is shared by all objects of this
    // class, so making a second one empties it for the first too.
    RaisedErrors() : m_previous(Error_SetHandler(&Capture)) { Texts().clear(); }
    ~RaisedErrors() { Error_SetHandler(m_previous); }
    const std::vector<std::string>& texts() const { return Texts(); }

private:
    // Static because Capture is a plain function with no object to reach.
    static std::vector<std::string>& Texts() {
        static std::vector<std::string> texts;
        return texts;
    }
    static void Capture(const char* text) { Texts().emplace_back(text); }
    ScriptErrorHandler m_previous;
};

inline std::string TextOf(const RValue& value) { return RValue_ToText(value); }

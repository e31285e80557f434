// Frees every script object reachable from the objects a test made, and the object model's shared
// objects, since no collector runs in these tests.
#pragma once

#include <unordered_set>
#include <vector>

#include "core/runtime/instance.h"
#include "core/runtime/language_builtins.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_model.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_ref.h"

class ObjectGraph {
public:
    void Add(QPObjectBase* object) {
        if (object != nullptr) m_roots.push_back(object);
    }
    void Add(const RValue& value) {
        uint32_t kind = RValue_Kind(value);
        if (kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) Add(value.object);
        if (kind == VALUE_ARRAY) Add(value.array);
    }
    // Frees the graph together with the shared prototypes, then forgets the shared state.
    void FreeAll() {
        Add(JS_ObjectPrototype());
        Add(JS_ScriptMethodPrototype());
        Add(Method_Prototype());
        // The instance prototype links to the Object prototype freed here: it goes too.
        Add(Instance_Prototype());
        Instance_ResetPrototype();
        ObjectModel_Reset();
        Add(Exception_State().value);
        if (const UnboundMethodCache* cache = Method_UnboundCache())
            for (const UnboundMethodCache::Entry& entry : *cache) Add(entry.value);
        std::vector<QPObjectBase*> order;
        std::unordered_set<QPObjectBase*> seen;
        std::vector<QPObjectBase*> stack = m_roots;
        while (!stack.empty()) {
            QPObjectBase* object = stack.back();
            stack.pop_back();
            if (object == nullptr || !seen.insert(object).second) continue;
            order.push_back(object);
            auto push = [&](const RValue& v) {
                uint32_t kind = RValue_Kind(v);
                if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && v.object != nullptr) stack.push_back(v.object);
                if (kind == VALUE_ARRAY && v.array != nullptr) stack.push_back(v.array);
            };
            if (object->prototype != nullptr) stack.push_back(object->prototype);
            if (object->propertyMap != nullptr)
                for (const PropertyMap::Entry& entry : *object->propertyMap) push(*entry.value);
            if (object->objectKind == OBJECT_KIND_ARRAY) {
                auto* array = static_cast<RefDynamicArrayOfRValue*>(object);
                for (int32_t i = 0; i < array->Length(); ++i) push(*array->ElementAt(i));
            } else if (object->denseSlots != nullptr) {
                for (int32_t i = 0; i < object->denseCapacity; ++i) push(object->denseSlots[i]);
            }
            if (object->objectKind == OBJECT_KIND_METHOD) {
                auto* method = static_cast<CScriptRef*>(object);
                push(method->boundSelf);
                push(method->scope);
                if (method->statics != nullptr) stack.push_back(method->statics);
            }
        }
        Exception_Reset();
        Method_FreeGameState();
        // Arrays last: freeing an object releases the arrays it holds.
        std::vector<QPObjectBase*> arrays;
        for (QPObjectBase* object : order) {
            if (object->objectKind == OBJECT_KIND_ARRAY) arrays.push_back(object);
            else QPObjectBase::FreeNow(object, false);
        }
        // Arrays may hold each other: cut those links so that any freeing order is safe.
        for (QPObjectBase* object : arrays) {
            auto* array = static_cast<RefDynamicArrayOfRValue*>(object);
            for (int32_t i = 0; i < array->Length(); ++i)
                if (RValue_Kind(*array->ElementAt(i)) == VALUE_ARRAY) RValue_InitUndefined(*array->ElementAt(i));
        }
        for (QPObjectBase* array : arrays) QPObjectBase::FreeNow(array, false);
        m_roots.clear();
    }

private:
    std::vector<QPObjectBase*> m_roots;
};

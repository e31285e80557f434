/*
 * Checks the script object model through its C-style calls: property lookup and definition,
 * prototype chains, arguments and array objects, accessors, deletion, instance tests and struct
 * text. Each test builds objects, registers them in the fixture's object graph, and then compares
 * return codes, property flags and the element store's counts with exact values. Registration
 * matters because teardown frees the objects through that graph. Property flags recur throughout
 * as small numbers: 1 is enumerable, 2 configurable, 4 writable, so 7 is an ordinary open property
 * and 0 a fully locked one.
 */
#include "core/runtime/object_model.h"

#include <gtest/gtest.h>

#include <string>

#include "core/runtime/instance.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_model_convert.h"
#include "core/runtime/script_string.h"
#include "core/base/text_builder.h"
#include "object_graph_support.h"
#include "value_test_support.h"

namespace {

class ObjectModelTest : public testing::Test {
protected:
    // Runs after a failed ASSERT as well, so objects registered before the failure are still
    // freed.
    void TearDown() override { m_graph.FreeAll(); }

    // Registers the struct before handing out the bare pointer, so callers must not free it or add
    // it again.
    QPObjectBase* NewStruct() {
        RValue value;
        JS_NewObject(value);
        m_graph.Add(value);
        return value.object;
    }
    // For values made by other calls, such as arguments objects and arrays, which NewStruct does
    // not register.
    RValue Keep(const RValue& value) {
        m_graph.Add(value);
        return value;
    }
    static RValue Real(double number) {
        RValue value;
        RValue_FromReal(value, number);
        return value;
    }
    // The text is copied into a std::string before the builder is freed, so the result outlives
    // the builder's buffer.
    static std::string Text(const RValue& value) {
        TextBuilder builder;
        RValue_AppendText(&builder, value);
        std::string text = TextBuilder_Text(&builder);
        TextBuilder_Free(&builder);
        return text;
    }
    // Wraps an existing object by filling the fields by hand. It does not register the object,
    // which must already be in the graph or be owned elsewhere.
    static RValue ObjectValue(QPObjectBase* object) {
        RValue value;
        value.object = object;
        value.flags = 0;
        value.kind = VALUE_OBJECT;
        return value;
    }
    ObjectGraph m_graph;
};

TEST_F(ObjectModelTest, SharedPrototypesAndNativeFunctions) {
    QPObjectBase* object = NewStruct();
    EXPECT_STREQ(object->classText, "Object");
    QPObjectBase* objectPrototype = JS_ObjectPrototype();
    ASSERT_EQ(object->prototype, objectPrototype);
    // The Object prototype ends every chain built on it, so a walk stops at this null.
    EXPECT_EQ(objectPrototype->prototype, nullptr);
    EXPECT_TRUE(object->IsExtensible());
    EXPECT_EQ(object->getOwnProperty, &JS_GetOwnProperty);
    EXPECT_EQ(object->defineProperty, &JS_DefineOwnProperty);

    // The Object prototype's toString is the Function prototype, a native function object.
    RValue toString;
    JS_GetOwnProperty(objectPrototype, &toString, "toString");
    ASSERT_EQ(RValue_Kind(toString), VALUE_OBJECT);
    // 6 is 7 without the enumerable bit: built-in members can be written and reconfigured but are
    // not enumerable.
    EXPECT_EQ(toString.flags, 6u);
    EXPECT_EQ(toString.object, JS_FunctionPrototype());
    auto* function = static_cast<CScriptRef*>(JS_FunctionPrototype());
    EXPECT_STREQ(function->classText, "Function");
    EXPECT_EQ(function->hasInstance, &JS_OrdinaryHasInstance);
    ASSERT_EQ(function->prototype, JS_ScriptMethodPrototype());
    EXPECT_STREQ(function->prototype->classText, "[[Method]]");
    RValue methodToString;
    JS_GetOwnProperty(function->prototype, &methodToString, "toString");
    EXPECT_EQ(methodToString.flags, 6u);
    EXPECT_TRUE(IsScriptRef(methodToString.object));

    // Instances share a prototype whose own prototype is the Object prototype.
    EXPECT_EQ(Instance_Prototype()->prototype, objectPrototype);

    // The second argument becomes the function's length property. The third decides whether
    // construct is set: true stores the function itself there, false leaves it null, as the plain
    // function below shows.
    CScriptRef* native = JS_NewNativeFunction(&F_JS_NewObject, 3, true);
    m_graph.Add(native);
    EXPECT_STREQ(native->classText, "Function");
    EXPECT_EQ(native->construct, &F_JS_NewObject);
    RValue length;
    JS_GetOwnProperty(native, &length, "length");
    EXPECT_EQ(length.real, 3.0);
    EXPECT_EQ(length.flags, 0u);
    CScriptRef* plain = JS_NewNativeFunction(&F_JS_NewObject, 0, false);
    m_graph.Add(plain);
    EXPECT_EQ(plain->construct, nullptr);
}

TEST_F(ObjectModelTest, DefineOwnPropertyCases) {
    QPObjectBase* object = NewStruct();
    // Two starting points: "fixed" has no attributes and so resists redefinition, while "open" has
    // all three and accepts it.
    RValue fixed = Real(1);
    fixed.flags = 0;
    ASSERT_EQ(JS_DefineOwnProperty(object, "fixed", &fixed, false), 1);
    RValue open = Real(1);
    open.flags = 7;
    ASSERT_EQ(JS_DefineOwnProperty(object, "open", &open, false), 1);

    // One attempt to redefine a property. The expected code is 1 for accepted, 0 for refused and 2
    // for refused with the throw flag set; after is the value the property must hold afterwards,
    // whether or not the attempt succeeded.
    struct Case {
        const char* name;
        double value;
        uint32_t flags;
        bool throwFlag;
        int expected;
        double after;
    };
    // The rows run in order on one object, so each sees what the earlier ones left. The refused
    // rows must keep "fixed" at 1, which is why the third row's value still matches.
    const Case cases[] = {
        {"fixed", 2, 0, false, 0, 1},  // flags 0: a different value is rejected
        {"fixed", 2, 0, true, 2, 1},   // ... and reported with the throw flag
        {"fixed", 1, 0, false, 1, 1},  // the same value and flags: nothing to do
        {"fixed", 1, 2, false, 0, 1},  // not configurable: a configurable descriptor is rejected
        {"fixed", 1, 1, false, 0, 1},  // ... so is one that makes it enumerable
        {"open", 5, 4, false, 1, 5},   // configurable: redefined with new flags
    };
    for (const Case& c : cases) {
        RValue descriptor = Real(c.value);
        descriptor.flags = c.flags;
        EXPECT_EQ(JS_DefineOwnProperty(object, c.name, &descriptor, c.throwFlag), c.expected) << c.name << c.value;
        RValue now;
        JS_GetOwnProperty(object, &now, c.name);
        EXPECT_EQ(now.real, c.after) << c.name;
    }
    // The last row's flags replaced the original 7 rather than being merged with it, since a merge
    // of 7 and 4 would still read 7.
    RValue now;
    JS_GetOwnProperty(object, &now, "open");
    EXPECT_EQ(now.flags, 4u);

    // Without the extensible bit a new name is refused even though its own descriptor has all
    // attributes on.
    object->objectFlags &= ~OBJECT_FLAG_EXTENSIBLE;
    RValue added = Real(3);
    added.flags = 7;
    EXPECT_EQ(JS_DefineOwnProperty(object, "added", &added, false), 0);
    EXPECT_FALSE(JS_HasProperty(object, "added"));
}

TEST_F(ObjectModelTest, PutCanPutAndTheChain) {
    QPObjectBase* parent = NewStruct();
    QPObjectBase* child = NewStruct();
    // The chain is now child, parent, Object prototype.
    child->prototype = parent;
    RValue readOnly = Real(1);
    // Enumerable alone leaves the writable bit off, which makes the property read-only.
    readOnly.flags = PROPERTY_ENUMERABLE;
    ASSERT_EQ(JS_DefineOwnProperty(parent, "readOnly", &readOnly, false), 1);
    ASSERT_EQ(JS_Put(parent, "shared", Real(2), false), 1);

    // Reads walk the chain; writes never change the prototype.
    RValue value;
    JS_GetProperty(child, &value, "shared");
    EXPECT_EQ(value.real, 2.0);
    EXPECT_EQ(value.flags, 7u);
    EXPECT_TRUE(JS_HasProperty(child, "shared"));
    EXPECT_FALSE(JS_HasProperty(child, "nothing"));
    // The store gives child its own "shared", which hides the parent's: child then reads 9 while
    // the parent keeps 2.
    EXPECT_EQ(JS_Put(child, "shared", Real(9), false), 1);
    JS_GetProperty(parent, &value, "shared");
    EXPECT_EQ(value.real, 2.0);
    JS_GetOwnProperty(child, &value, "shared");
    EXPECT_EQ(value.real, 9.0);

    // An inherited read-only data property blocks the store; with the throw flag it is reported.
    EXPECT_FALSE(JS_CanPut(child, "readOnly"));
    // Collects the texts of errors raised from here on, so it must exist before the calls it
    // watches.
    RaisedErrors errors;
    EXPECT_EQ(JS_Put(child, "readOnly", Real(5), false), 0);
    EXPECT_TRUE(errors.texts().empty());
    // The refusal returns 0 with or without the throw flag, unlike JS_DefineOwnProperty, which
    // returns 2; the raised error is the only difference.
    EXPECT_EQ(JS_Put(child, "readOnly", Real(5), true), 0);
    EXPECT_EQ(errors.texts(), std::vector<std::string>{"NoMessage"});
    // The own lookup does not walk the chain, so an unset kind proves that no shadowing property
    // was left on child.
    JS_GetOwnProperty(child, &value, "readOnly");
    EXPECT_EQ(RValue_Kind(value), VALUE_UNSET);

    // "fresh" is found nowhere on the chain, so storing it would need a new own property, which a
    // non-extensible object cannot take.
    child->objectFlags &= ~OBJECT_FLAG_EXTENSIBLE;
    EXPECT_FALSE(JS_CanPut(child, "fresh"));
}

TEST_F(ObjectModelTest, ArgumentsObjectElementsDeleteAndStores) {
    RValue args[2];
    RValue_FromReal(args[0], 10);
    RValue_FromText(args[1], "two");
    RValue arguments;
    JS_MakeArguments(arguments, nullptr, 2, args, true);
    Keep(arguments);
    // The arguments object holds its own reference to the text: element "1" still reads "two"
    // below, after this release.
    RValue_Release(args[1]);
    QPObjectBase* object = arguments.object;
    EXPECT_STREQ(object->classText, "Arguments");
    // Elements live in a separate store object, and its slotCount is the number of elements, not
    // of named properties.
    QPObjectBase* store = JS_ElementStore(object);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->slotCount, 2);

    RValue element;
    JS_GetOwnPropertyThroughHooks(object, &element, "1");
    EXPECT_STREQ(RValue_TextOrEmpty(element), "two");
    EXPECT_EQ(element.flags, 7u);
    RValue length;
    JS_GetProperty(object, &length, "length");
    EXPECT_EQ(length.real, 2.0);
    EXPECT_EQ(length.flags, 6u);

    struct Case {
        const char* name;
        bool expected;
    };
    // With two elements the valid indices are 0 and 1, so "2" and "3" give false. On a plain
    // struct, deleting an absent name gives true instead.
    const Case deletes[] = {{"3", false}, {"2", false}, {"1", true}};
    for (const Case& c : deletes) {
        // Starts as the opposite of the expected answer, so a call that leaves it unwritten fails
        // the check.
        bool out = !c.expected;
        JS_DeleteProperty(object, &out, c.name, true);
        EXPECT_EQ(out, c.expected) << c.name;
    }
    // Deleting an element leaves a hole: slot 1 becomes undefined, but the count stays 2 and
    // element 0 does not move.
    EXPECT_EQ(store->slotCount, 2);
    EXPECT_EQ(RValue_Kind(store->denseSlots[1]), VALUE_UNDEFINED);
    EXPECT_EQ(store->denseSlots[0].real, 10.0);

    // Element 0 is replaced in place; a name that is no element becomes an ordinary property.
    EXPECT_EQ(JS_Put(object, "0", Real(11), false), 1);
    EXPECT_EQ(store->denseSlots[0].real, 11.0);
    // Index 5 lies past the two elements. An arguments store does not grow for it as an array's
    // does, so the value goes among the named properties.
    EXPECT_EQ(JS_Put(object, "5", Real(5), false), 1);
    EXPECT_EQ(store->slotCount, 2);
    RValue five;
    JS_GetOwnProperty(object, &five, "5");
    EXPECT_EQ(five.real, 5.0);
}

TEST_F(ObjectModelTest, ArgumentsStorePastTheCountIsRefused) {
    RValue args[1];
    RValue_FromReal(args[0], 1);
    RValue arguments;
    JS_MakeArguments(arguments, nullptr, 1, args, false);
    Keep(arguments);
    QPObjectBase* object = arguments.object;
    // A property "3" that exists as data (from the map) must not write past the element store.
    RValue data = Real(0);
    data.flags = 7;
    QPObjectBase* store = JS_ElementStore(object);
    // Defining the property directly bypasses the element store, which gives the object a numeric
    // name with no slot behind it: the store has one slot, index 0.
    ASSERT_EQ(JS_DefineOwnProperty(object, "3", &data, false), 1);
    RaisedErrors errors;
    EXPECT_EQ(JS_Put(object, "3", Real(4), false), 0);
    EXPECT_EQ(JS_Put(object, "3", Real(4), true), 0);
    EXPECT_EQ(errors.texts(), std::vector<std::string>{"NoMessage"});
    EXPECT_EQ(store->slotCount, 1);
    // Not strict: callee is the function (none here, so absent).
    RValue callee;
    JS_GetOwnProperty(object, &callee, "callee");
    EXPECT_EQ(RValue_Kind(callee), VALUE_UNSET);
}

TEST_F(ObjectModelTest, ArgumentsPadToTheDeclaredLengthAndNameTheCallee) {
    // Declares three parameters, while the call below passes one argument. The store therefore
    // gets three slots, with slots 1 and 2 padded with undefined.
    CScriptRef* function = JS_NewNativeFunction(&F_JS_NewObject, 3, false);
    m_graph.Add(function);
    RValue args[1];
    RValue_FromReal(args[0], 1);
    RValue arguments;
    JS_MakeArguments(arguments, function, 1, args, false);
    Keep(arguments);
    QPObjectBase* store = JS_ElementStore(arguments.object);
    ASSERT_EQ(store->slotCount, 3);
    EXPECT_EQ(store->denseSlots[0].real, 1.0);
    EXPECT_EQ(RValue_Kind(store->denseSlots[2]), VALUE_UNDEFINED);
    RValue callee;
    JS_GetOwnProperty(arguments.object, &callee, "callee");
    EXPECT_EQ(callee.object, function);
    EXPECT_EQ(callee.flags, 6u);
}

TEST_F(ObjectModelTest, ArrayObjectGrowsByHalfOrToTheIndex) {
    RValue array;
    JS_NewArrayObject(array, 2);
    Keep(array);
    QPObjectBase* store = JS_ElementStore(array.object);
    ASSERT_EQ(store->denseCapacity, 2);
    // Index 10 needs 11 slots. Growing 2 by half gives only 3, so the index decides the capacity.
    EXPECT_EQ(JS_Put(array.object, "10", Real(7), false), 1);
    EXPECT_EQ(store->denseCapacity, 11);
    EXPECT_EQ(store->slotCount, 11);
    // The store jumped from the initial two slots to index 10, so the skipped slots must hold real
    // undefined values rather than raw memory.
    for (int i = 2; i < 10; ++i) EXPECT_EQ(RValue_Kind(store->denseSlots[i]), VALUE_UNDEFINED) << i;
    EXPECT_EQ(store->denseSlots[10].real, 7.0);
    EXPECT_EQ(store->denseSlots[10].flags, 6u);
    // Index 11 needs 12 slots, and half again of 11 is 16.5, cut to 16. That is enough, so growth
    // by half decides here, while the count rises only to 12.
    JS_ArrayStoreElement(array.object, 11, Real(8));
    EXPECT_EQ(store->denseCapacity, 16);  // 1.5 times 11
    EXPECT_EQ(store->slotCount, 12);

    RValue out;
    RValue_InitUndefined(out);
    EXPECT_TRUE(JS_ArrayGet(array.object, Real(10), out));
    EXPECT_EQ(out.real, 7.0);
    // Reading past the 12 slots still returns true, with undefined as the answer. False is kept
    // for a struct that lacks the name, as shown at the end of this test.
    EXPECT_TRUE(JS_ArrayGet(array.object, Real(40), out));
    EXPECT_EQ(RValue_Kind(out), VALUE_UNDEFINED);
    RValue undefinedName;
    RValue_InitUndefined(undefinedName);
    EXPECT_TRUE(JS_ArrayGet(array.object, undefinedName, out));
    EXPECT_EQ(RValue_Kind(out), VALUE_UNDEFINED);

    // A negative index is a named property without attributes.
    EXPECT_EQ(JS_Put(array.object, "-1", Real(3), false), 1);
    RValue named;
    JS_GetOwnProperty(array.object, &named, "-1");
    EXPECT_EQ(named.real, 3.0);
    EXPECT_EQ(JS_Put(array.object, "-1", Real(4), false), 0);  // flags 0: no longer writable
    EXPECT_EQ(store->slotCount, 12);

    // A struct answers its named property, or false without it.
    QPObjectBase* object = NewStruct();
    JS_Put(object, "key", Real(5), false);
    RValue keyName;
    RValue_FromText(keyName, "key");
    EXPECT_TRUE(JS_ArrayGet(object, keyName, out));
    EXPECT_EQ(out.real, 5.0);
    // RValue_FromText overwrites its target without looking at what it held, so the first text
    // must be released before the value is reused.
    RValue_Release(keyName);
    RValue_FromText(keyName, "none");
    EXPECT_FALSE(JS_ArrayGet(object, keyName, out));
    RValue_Release(keyName);
}

// The native functions are plain function pointers and cannot capture test state, so they report
// through these globals. Getter and Setter both write g_getterSelf.
QPObjectBase* g_getterSelf = nullptr;
double g_setterValue = 0;

// Adds argc to the result so that a call with stray arguments shows: 42 means none were passed, 43
// would mean one.
void Getter(RValue& result, CInstance* self, CInstance*, int argc, RValue*) {
    g_getterSelf = reinterpret_cast<QPObjectBase*>(self);
    RValue_AssignReal(result, 42 + argc);
}

// Reads the argument only when exactly one was passed; otherwise it records -1, which no test
// expects.
void Setter(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    g_getterSelf = reinterpret_cast<QPObjectBase*>(self);
    g_setterValue = argc == 1 ? args[0].real : -1;
}

TEST_F(ObjectModelTest, AccessorPropertiesCallTheirFunctionsOnTheObject) {
    QPObjectBase* object = NewStruct();
    CScriptRef* getter = JS_NewNativeFunction(&Getter, 0, false);
    CScriptRef* setter = JS_NewNativeFunction(&Setter, 1, false);
    m_graph.Add(getter);
    m_graph.Add(setter);

    // The order matters: getter first, setter second.
    RValue pair[2] = {ObjectValue(getter), ObjectValue(setter)};
    RValue both;
    RValue_InitUndefined(both);
    F_JS_NewProperty(both, nullptr, nullptr, 2, pair);
    Keep(both);
    ASSERT_TRUE(JS_IsAccessorProperty(both));
    // The getter was passed in as an ordinary object value, but is stored under its own kind,
    // which tells it apart from a plain object.
    EXPECT_EQ(RValue_Kind(both.object->denseSlots[0]), VALUE_ACCESSOR);
    both.flags = 7;
    ASSERT_EQ(JS_DefineOwnProperty(object, "both", &both, false), 1);

    RValue value;
    RValue_InitUndefined(value);
    // Cleared so that the check below can only pass if this read called the getter, with the
    // object that holds the property as self.
    g_getterSelf = nullptr;
    EXPECT_EQ(JS_GetValue(object, value, "both"), JS_DONE);
    EXPECT_EQ(value.real, 42.0);
    EXPECT_EQ(g_getterSelf, object);
    EXPECT_TRUE(JS_CanPut(object, "both"));
    EXPECT_EQ(JS_Put(object, "both", Real(17), false), 1);
    EXPECT_EQ(g_setterValue, 17.0);

    // No getter: the read gives undefined. No setter: the store is refused.
    RValue none[2];
    RValue_InitUndefined(none[0]);
    RValue_InitUndefined(none[1]);
    RValue empty;
    RValue_InitUndefined(empty);
    F_JS_NewProperty(empty, nullptr, nullptr, 2, none);
    Keep(empty);
    empty.flags = 7;
    ASSERT_EQ(JS_DefineOwnProperty(object, "empty", &empty, false), 1);
    // Puts a number in the output first, so undefined afterwards proves the read overwrote it.
    RValue_AssignReal(value, 1);
    EXPECT_EQ(JS_GetValue(object, value, "empty"), JS_DONE);
    EXPECT_EQ(RValue_Kind(value), VALUE_UNDEFINED);
    EXPECT_FALSE(JS_CanPut(object, "empty"));

    // Two accessors cannot replace each other.
    RaisedErrors errors;
    // Refused even though "both" has all attributes on, and the error is raised although the throw
    // flag is false.
    EXPECT_EQ(JS_DefineOwnProperty(object, "both", &empty, false), 0);
    EXPECT_EQ(errors.texts(), std::vector<std::string>{"these are both accessors i guess??"});
}

TEST_F(ObjectModelTest, DeleteRespectsConfigurable) {
    QPObjectBase* object = NewStruct();
    RValue fixed = Real(1);
    // Writable but not configurable: the right to change a value does not include the right to
    // delete the property.
    fixed.flags = PROPERTY_WRITABLE;
    JS_DefineOwnProperty(object, "fixed", &fixed, false);
    JS_Put(object, "open", Real(2), false);
    RaisedErrors errors;
    bool out = true;
    JS_DeleteProperty(object, &out, "fixed", false);
    EXPECT_FALSE(out);
    EXPECT_TRUE(errors.texts().empty());
    JS_DeleteProperty(object, &out, "fixed", true);
    EXPECT_FALSE(out);
    EXPECT_EQ(errors.texts(),
              std::vector<std::string>{"Trying to delete a non-configurable variable in a strict mode script."});
    // JS_Put created "open" with all attributes on, so it is configurable and can go.
    JS_DeleteProperty(object, &out, "open", true);
    EXPECT_TRUE(out);
    EXPECT_FALSE(JS_HasProperty(object, "open"));
    // Deleting a name the object does not have counts as success, even with the throw flag.
    JS_DeleteProperty(object, &out, "never_named_anywhere", true);
    EXPECT_TRUE(out);
}

TEST_F(ObjectModelTest, HasInstanceWalksTheValuesChain) {
    QPObjectBase* prototype = NewStruct();
    QPObjectBase* instance = NewStruct();
    instance->prototype = prototype;
    CScriptRef* function = JS_NewNativeFunction(&F_JS_NewObject, 0, true);
    m_graph.Add(function);
    // A value that is not an object gives 0 even though the function has no prototype slot yet, so
    // the kind is tested before the slot, whose absence gives 2.
    EXPECT_EQ(JS_OrdinaryHasInstance(function, Real(1)), 0);
    EXPECT_EQ(JS_OrdinaryHasInstance(function, ObjectValue(instance)), 2);  // no prototype slot yet
    // Slot 0 is where the check looks for the function's prototype object. Capacity and count are
    // set along with the pointer so that the slot counts as present.
    function->denseSlots = static_cast<RValue*>(QP_ALLOC(sizeof(RValue), true));
    function->denseCapacity = 1;
    function->slotCount = 1;
    function->denseSlots[0] = ObjectValue(prototype);
    EXPECT_EQ(JS_OrdinaryHasInstance(function, ObjectValue(instance)), 1);
    // The walk starts at the value's prototype, not at the value, so the prototype object is not
    // an instance of its own function.
    EXPECT_EQ(JS_OrdinaryHasInstance(function, ObjectValue(prototype)), 0);
}

TEST_F(ObjectModelTest, StructText) {
    QPObjectBase* object = NewStruct();
    EXPECT_EQ(Text(ObjectValue(object)), "{  }");
    // The struct now contains itself. The text replaces the inner occurrence with a quoted
    // warning, where expanding it would never end.
    JS_Put(object, "name", ObjectValue(object), false);
    EXPECT_EQ(Text(ObjectValue(object)), "{ name : \"Warning: recursive struct found\" }");

    QPObjectBase* other = NewStruct();
    RValue text;
    RValue_FromText(text, "hi");
    JS_Put(other, "greeting", text, false);
    // The struct keeps its own reference to the text, which is still printed after this release.
    RValue_Release(text);
    EXPECT_EQ(Text(ObjectValue(other)), "{ greeting : \"hi\" }");
    QPObjectBase* undefinedHolder = NewStruct();
    RValue undefined;
    RValue_InitUndefined(undefined);
    // Undefined is printed bare, while strings are printed in quotes.
    JS_Put(undefinedHolder, "u", undefined, false);
    EXPECT_EQ(Text(ObjectValue(undefinedHolder)), "{ u : undefined }");
    // Called directly on a struct that holds itself, the inner struct is not expanded either.
    RValue result;
    RValue_InitUndefined(result);
    // Native functions take their self as a CInstance pointer, so the struct is cast to that type.
    F_JS_Object_toString(result, reinterpret_cast<CInstance*>(object), nullptr, 0, nullptr);
    EXPECT_STREQ(RValue_TextOrEmpty(result), "{ name : \"Warning: recursive struct found\" }");
    // The resulting text belongs to this value and is not in the graph, so teardown would not free
    // it.
    RValue_Release(result);
}

}  // namespace

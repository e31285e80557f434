// Preferences blobs: a struct goes into the blob and comes back whole; a value whose bytes would not
// fit the 800 bytes is refused and leaves the blob as it was.
#include <gtest/gtest.h>

#include <string>

#include "rollback/rollback_fixture.h"
#include "rollback/rollback_prefs.h"

namespace {

using RollbackPrefs = RollbackStateFixture;

TEST_F(RollbackPrefs, AStructRoundTripsAndATooLongValueIsRefused) {
    RValue holder;
    RValue_FromNewStruct(holder);
    QPObjectBase* prefs = NewStruct(holder.object, "prefs");
    SetReal(prefs, "colour", 3);
    RValue_AssignText(*Slot(prefs, "name"), "abc");

    RValue value;
    value.object = prefs;
    value.flags = 0;
    value.kind = VALUE_OBJECT;
    RollbackPrefsBlob blob;
    RValue empty;
    blob.ToValue(empty);
    EXPECT_EQ(RValue_Kind(empty), VALUE_UNDEFINED);  // not set yet
    ASSERT_TRUE(blob.FromValue(value));
    EXPECT_EQ(blob.set, 1);
    const uint32_t size = blob.size;
    EXPECT_GT(size, 0u);

    RValue back;
    blob.ToValue(back);
    ASSERT_EQ(RValue_Kind(back), VALUE_OBJECT);
    EXPECT_NE(back.object, prefs);
    EXPECT_EQ(GetReal(back.object, "colour"), 3);
    EXPECT_STREQ(RValue_TextOrEmpty(*Slot(back.object, "name")), "abc");
    RValue_Release(back);

    // 800 bytes of text take more than 800 bytes with their kind word and length.
    const std::string longText(800, 'x');
    RValue text;
    RValue_FromText(text, longText.c_str());
    EXPECT_FALSE(blob.FromValue(text));
    EXPECT_EQ(blob.size, size);
    RValue_Release(text);
    const std::string fitting(700, 'y');
    RValue_FromText(text, fitting.c_str());
    EXPECT_TRUE(blob.FromValue(text));
    RValue_Release(text);
    RValue_Release(holder);
}

}  // namespace

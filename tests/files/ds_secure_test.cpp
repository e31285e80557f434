// Secure map files: round trips through files and buffers, the header's form, and what another
// machine, a changed byte or a short file get.
#include <string>
#include <vector>

#include "collections/collections_entry.h"
#include "core/runtime/text_utils.h"
#include "files/ds_secure.h"
#include "files/json_services.h"
#include "files_test_support.h"
#include "platform/os/machine_id.h"

namespace {

// The two ids differ in their last digit alone, so a header that ignored the end of the id would
// let the other machine's file load.
constexpr const char* kThisMachine = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kOtherMachine = "{11111111-2222-3333-4444-555555555556}";

// Maps are compared through their JSON text, since a loaded map has an id of its own.
std::string MapJson(int32_t map) {
    std::string json;
    Json_EncodeDsMap(map, json);
    return json;
}

// The bytes a secure text's body decodes to.
std::string DecodedBody(const std::string& text) {
    std::vector<uint8_t> out(text.size());
    // Decoding starts after the header. The output is as long as the whole text, which is more
    // than enough, as base64 turns four characters into at most three bytes.
    const int n = Base64_DecodeBuffer(text.c_str() + kDsSecureHeaderLength, int(out.size()), out.data(), false);
    return std::string(reinterpret_cast<const char*>(out.data()), size_t(n));
}

class DsSecureTest : public FilesFixture {
protected:
    void SetUp() override {
        FilesFixture::SetUp();
        // The header depends on the machine id, so a fixed id keeps the tests independent of the
        // computer they run on.
        OS_SetMachineGuidForTest(kThisMachine);
        // Each entry is a key, a number and a text: "name" carries the text "ada", and "level" the
        // number 7 with a null text.
        m_map = DsMap_CreateWith(2, "name", 0.0, "ada", "level", 7.0, static_cast<const char*>(nullptr));
    }
    void TearDown() override {
        for (int32_t map : m_made) DsMap_Destroy(map);
        DsMap_Destroy(m_map);
        OS_SetMachineGuidForTest(nullptr);
        FilesFixture::TearDown();
    }
    // Records a loaded map so that TearDown destroys it even when an ASSERT ends the test early. A
    // failed load's -1 passes through unrecorded, and the test can still check it.
    int32_t Keep(int32_t map) {
        if (map >= 0) m_made.push_back(map);
        return map;
    }
    int32_t m_map = -1;
    std::vector<int32_t> m_made;
};

TEST_F(DsSecureTest, FileRoundTripsAndHasTheHeaderThenBase64OfJsonAndAZero) {
    ASSERT_TRUE(DsSecure_SaveFile(m_map, "secure.dat"));
    const std::string text = ReadFileText(m_save + "secure.dat");
    ASSERT_GT(text.size(), 80u);
    EXPECT_EQ(text.substr(0, 80).find_first_not_of("0123456789abcdef"), std::string::npos) << text;
    EXPECT_EQ(text.substr(0, 80), DsSecure_BuildHeader());
    // The zero that ends the JSON is encoded with it, so a decoded body is one byte longer than
    // the JSON text.
    EXPECT_EQ(DecodedBody(text), MapJson(m_map) + std::string(1, '\0'));

    const int32_t loaded = Keep(DsSecure_LoadFile("secure.dat"));
    ASSERT_GE(loaded, 0);
    EXPECT_NE(loaded, m_map);
    EXPECT_EQ(MapJson(loaded), MapJson(m_map));
}

TEST_F(DsSecureTest, AnotherMachineAChangedFirstByteAndShortFilesGiveMinusOne) {
    ASSERT_TRUE(DsSecure_SaveFile(m_map, "secure.dat"));
    const std::string text = ReadFileText(m_save + "secure.dat");

    OS_SetMachineGuidForTest(kOtherMachine);
    // The header is built from the current machine's id, so the unchanged file no longer matches
    // once the id changes.
    EXPECT_NE(DsSecure_BuildHeader(), text.substr(0, 80));
    EXPECT_EQ(DsSecure_LoadFile("secure.dat"), -1);
    // The right id has to be back before the next cases, or they would fail for the wrong machine
    // and prove nothing about damage.
    OS_SetMachineGuidForTest(kThisMachine);

    std::string changed = text;
    // The replacement is another valid hex digit, so only a comparison with the expected header
    // can reject it.
    changed[0] = changed[0] == '0' ? '1' : '0';
    WriteFileText(m_save + "changed.dat", changed);
    EXPECT_EQ(DsSecure_LoadFile("changed.dat"), -1);
    // One character short of a whole header.
    WriteFileText(m_save + "short.dat", text.substr(0, 79));
    EXPECT_EQ(DsSecure_LoadFile("short.dat"), -1);
    WriteFileText(m_save + "header-only.dat", text.substr(0, 80));
    EXPECT_EQ(DsSecure_LoadFile("header-only.dat"), -1) << "an empty body is not JSON";
    // The header is right here, but the body holds characters outside the base64 alphabet.
    WriteFileText(m_save + "damaged.dat", text.substr(0, 80) + "!!!!");
    EXPECT_EQ(DsSecure_LoadFile("damaged.dat"), -1);
    EXPECT_EQ(DsSecure_LoadFile("missing.dat"), -1);
    // A load that fails tells the script so by -1 alone.
    EXPECT_TRUE(Errors().empty());
}

TEST_F(DsSecureTest, MissingMapSavesTheEmptyObjectWhichLoadsAsAnEmptyMap) {
    // No map has the id -1, yet the save succeeds.
    ASSERT_TRUE(DsSecure_SaveFile(-1, "empty.dat"));
    const std::string text = ReadFileText(m_save + "empty.dat");
    EXPECT_EQ(DecodedBody(text), std::string("{ }") + std::string(1, '\0'));
    const int32_t loaded = Keep(DsSecure_LoadFile("empty.dat"));
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(MapJson(loaded), "{ }");
}

TEST_F(DsSecureTest, BufferRoundTripsAndBadIdsGiveMinusOne) {
    // The 16 bytes cannot hold even the header, so the save relies on the buffer growing.
    const int32_t buffer = Buffer_Create(16, buffer_grow, 1);
    // Success is 0 here and failure -1, unlike DsSecure_SaveFile, which returns true or false.
    EXPECT_EQ(DsSecure_SaveBuffer(m_map, buffer), 0);
    IBuffer* b = Buffer_Get(buffer);
    // The text alone, no terminator: the buffer's size is exactly what a load reads.
    EXPECT_EQ(b->Tell(), int32_t(DsSecure_EncodeMap(m_map).size()));
    // The buffer is cut while its position still marks the end of the text; after the seek, Tell
    // would give 0 and the resize would drop everything.
    b->Resize(b->Tell());
    b->Seek(0, 0);
    const int32_t loaded = Keep(DsSecure_LoadBuffer(buffer));
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(MapJson(loaded), MapJson(m_map));

    EXPECT_EQ(DsSecure_LoadBuffer(999), -1);
    EXPECT_TRUE(Errors().empty()) << "a missing buffer is no error for a load";
    const int32_t small = Buffer_Create(79, buffer_grow, 1);
    EXPECT_EQ(DsSecure_LoadBuffer(small), -1);
    // Saving into a missing buffer does raise an error, the only one of this test.
    EXPECT_EQ(DsSecure_SaveBuffer(m_map, 999), -1);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Illegal Buffer Index 999"});
}

TEST_F(DsSecureTest, HeaderRuleIsASettingAndAFailedSaveIsLogged) {
    const std::string before = DsSecure_BuildHeader();
    // The rule is shared by all headers built later, so the test keeps the old one and puts it
    // back.
    const DsSecureHeaderRule defaults = DsSecure_HeaderRule();
    DsSecureHeaderRule other = defaults;
    other.numberOffset += 1;
    DsSecure_SetHeaderRule(other);
    EXPECT_NE(DsSecure_BuildHeader(), before);
    DsSecure_SetHeaderRule(defaults);
    EXPECT_EQ(DsSecure_BuildHeader(), before);

    std::filesystem::create_directories(m_save + "taken.dat/inside");  // a folder where the file would go
    EXPECT_FALSE(DsSecure_SaveFile(m_map, "taken.dat"));
    EXPECT_TRUE(LineLogged("ds_map_secure_save: could not write taken.dat")) << ::testing::PrintToString(Lines());
}

TEST(MachineGuid, IsAHashOfTheSystemIdShapedAsAGuid) {
    const std::string guid = OS_MachineGuidFromId("0123456789abcdef0123456789abcdef");
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid[9], '-');
    EXPECT_EQ(guid.find("0123456789"), std::string::npos) << "the raw id never shows";
    // Ids that differ in one digit must give different GUIDs.
    EXPECT_NE(guid, OS_MachineGuidFromId("0123456789abcdef0123456789abcdee"));
    // An empty id is not hashed: it gives the fixed value that stands for no GUID.
    EXPECT_EQ(OS_MachineGuidFromId(""), kNoMachineGuid);
}

}  // namespace

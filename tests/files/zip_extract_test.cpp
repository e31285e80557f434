// Zip extraction: entries written under the destination through a recording writer and through the
// save area (zip_unzip), names that would leave the destination, links, over-long paths, the size
// limit and archives that do not open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "files/buffer.h"
#include "files/zip_extract.h"
#include "files_test_support.h"

namespace {

struct ZipEntry {
    std::string name;
    std::string data;
    bool link = false;
};

// An archive of the entries, as bytes (written through a temporary file by libzip).
std::vector<uint8_t> MakeArchive(const std::vector<ZipEntry>& entries) {
    const std::string path = (std::filesystem::temp_directory_path() / "zip-extract-test.zip").string();
    std::filesystem::remove(path);
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const ZipEntry& entry : entries) {
        if (!entry.name.empty() && entry.name.back() == '/') {
            zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
        EXPECT_GE(index, 0) << entry.name;
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        if (entry.link) {
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777) << 16);
        }
    }
    EXPECT_EQ(zip_close(archive), 0);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

class ZipExtract : public FilesFixture {
protected:
    void TearDown() override {
        Buffer_SetDecompressLimit(256 << 20);
        FilesFixture::TearDown();
    }
    // Extracts through a recording writer.
    int32_t Extract(const std::vector<uint8_t>& archive, const char* destination = "out") {
        written.clear();
        return Zip_ExtractFromMemory(archive.data(), archive.size(), destination,
                                     [&](const char* path, const uint8_t* data, size_t size) {
                                         written.emplace_back(path, std::string(data, data + size));
                                         return true;
                                     });
    }
    std::vector<std::pair<std::string, std::string>> written;
};

TEST_F(ZipExtract, WritesSafeEntriesAndSkipsNamesLeavingTheDestinationWhileCountingThem) {
    const std::vector<ZipEntry> entries = {
        {"a.txt", "hello"},
        {"dir/", ""},
        {"dir/b.bin", std::string("\0\1\2", 3)},
        {"../escape.txt", "x"},
        {"/abs.txt", "x"},
        {"C:drive.txt", "x"},
        {"sub/../../up.txt", "x"},
        {"sub\\..\\..\\back.txt", "x"},
        {"link", "/etc/passwd", true},
        {"empty.txt", ""},
        {std::string(1100, 'n'), "x"},
        {"ok/..x/fine.txt", "y"},
    };
    const std::vector<uint8_t> archive = MakeArchive(entries);
    EXPECT_EQ(Extract(archive), int32_t(entries.size()));
    EXPECT_EQ(written, (std::vector<std::pair<std::string, std::string>>{
                           {"out/a.txt", "hello"}, {"out/dir/b.bin", std::string("\0\1\2", 3)}, {"out/ok/..x/fine.txt", "y"}}));
    for (const char* line : {"UNZIP: entry name ../escape.txt would leave the destination: skipped\n",
                             "UNZIP: entry name /abs.txt would leave the destination: skipped\n",
                             "UNZIP: entry name C:drive.txt would leave the destination: skipped\n",
                             "UNZIP: entry link is a link: skipped\n"}) {
        EXPECT_TRUE(LineLogged(line)) << line;
    }
    EXPECT_TRUE(LineLogged("UNZIP: path of entry nnnn")) << "a path over 1024 characters is refused";

    // The name buffer: the first capacity entries, each cut to stride - 1 characters.
    char names[3 * 8] = {};
    Zip_ExtractFromMemory(archive.data(), archive.size(), "out", [](const char*, const uint8_t*, size_t) { return true; },
                          3, 8, names);
    EXPECT_STREQ(names, "out/a.t");
    EXPECT_STREQ(names + 8, "out/dir");
    EXPECT_STREQ(names + 16, "out/dir");
}

TEST_F(ZipExtract, LimitsFailuresAndTheSaveArea) {
    // The buffers' decompression limit holds for all entries together: an entry that would pass
    // what is left of it is skipped, still counted, and smaller ones after it still fit.
    Buffer_SetDecompressLimit(8);
    EXPECT_EQ(Extract(MakeArchive({{"big.txt", "123456789"}, {"a.txt", "1234"}, {"b.txt", "12345"},
                                   {"c.txt", "1234"}, {"d.txt", "1"}})),
              5);
    EXPECT_EQ(written, (std::vector<std::pair<std::string, std::string>>{{"out/a.txt", "1234"}, {"out/c.txt", "1234"}}));
    EXPECT_TRUE(LineLogged("inflate failed with error:-5 output larger than the decompression limit"));
    EXPECT_TRUE(LineLogged("UNZIP: entry big.txt passes the decompression limit of 8 bytes: skipped"));
    EXPECT_TRUE(LineLogged("UNZIP: entry d.txt passes the decompression limit of 8 bytes: skipped"));
    Buffer_SetDecompressLimit(256 << 20);
    // A failing writer: the entry is counted and the failure printed.
    const std::vector<uint8_t> archive = MakeArchive({{"a.txt", "abc"}});
    EXPECT_EQ(Zip_ExtractFromMemory(archive.data(), archive.size(), "out",
                                    [](const char*, const uint8_t*, size_t) { return false; }),
              1);
    EXPECT_TRUE(LineLogged("UNZIP: Failed to write compressed file entry :o"));
    // An entry whose bytes do not match its checksum reads short: nothing is written.
    std::vector<uint8_t> damaged = MakeArchive({{"c.txt", "checksummed text"}});
    const std::string plain = "checksummed";
    auto at = std::search(damaged.begin(), damaged.end(), plain.begin(), plain.end());
    ASSERT_NE(at, damaged.end());
    *at = 'C';
    EXPECT_EQ(Extract(damaged), 1);
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(LineLogged("read underflow detected"));
    // Bytes that are not an archive, and a file that is not one.
    const std::string junk = "PK\3\4 not really";
    EXPECT_EQ(Zip_ExtractFromMemory(junk.data(), junk.size(), "out", [](const char*, const uint8_t*, size_t) { return true; }),
              0);
    WriteFileText(m_save + "junk.zip", junk);
    EXPECT_EQ(CallReal("zip_unzip", {Str("junk.zip"), Str("x")}), 0);
    EXPECT_TRUE(LineLogged("Unable to open " + m_save + "junk.zip for decompression"));
    // zip_unzip from the game directory into the save area.
    std::ofstream(m_game + "levels.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    EXPECT_EQ(CallReal("zip_unzip", {Str("levels.zip"), Str("levels")}), 1);
    std::ifstream in(m_save + "levels/a.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "abc");
}

TEST(ZipEntryNames, SafeNames) {
    for (const char* name : {"a", "a/b", "..a", "a..", "a/.../b", "./a"}) EXPECT_TRUE(Zip_EntryNameIsSafe(name)) << name;
    for (const char* name : {"", "..", "../a", "a/..", "a/../../b", "\\a", "/a", "c:a", "a\\..\\b"}) {
        EXPECT_FALSE(Zip_EntryNameIsSafe(name)) << name;
    }
}

}  // namespace

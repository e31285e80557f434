// The buffer table and the buffer built-ins: slots, index checks, the used size, copies, files,
// compression by index, and the asynchronous save and load groups up to their delivery.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "files/async_request.h"
#include "files/buffer_table.h"
#include "files_test_support.h"

namespace {

// Drives the buffer built-ins through their script names and checks the answers against the
// recorded errors, the logged lines, the buffer table and the files on disk. The asynchronous
// tests issue requests, which become records on one shared list, and then run a pass by hand,
// because files are written and events dispatched in the pass and not at the call. The table and
// the request list outlive a single test, so tests that depend on exact slot numbers empty the
// table first, and the teardown frees the requests still waiting.
IBuffer* volatile g_lookupSink = nullptr;  // keeps the reader's lookups from being dropped

class BufferBuiltins : public FilesFixture {
protected:
    // Gives the new buffer's index, or -1 when the arguments are refused. Left to the defaults,
    // the buffer grows and has alignment 1, so positions follow from the value sizes alone.
    double Create(int32_t size, int32_t type = buffer_grow, int32_t alignment = 1) {
        return CallReal("buffer_create", {Real(size), Real(type), Real(alignment)});
    }
    // Runs one pass of the async request list, recording the subtypes it dispatches.
    std::vector<int32_t> Deliver() {
        // The list is shared by all passes of the test, so it is emptied first; the result then
        // holds only what this pass dispatched, in order.
        Dispatched().clear();
        AsyncRequest_ProcessList(&Record);
        return Dispatched();
    }
    // Static because the list processing takes a callback without an object: Record has no fixture
    // to reach, and both meet in this one function-local vector.
    static std::vector<int32_t>& Dispatched() {
        static std::vector<int32_t> subtypes;
        return subtypes;
    }
    static void Record(int32_t subtype) { Dispatched().push_back(subtype); }
    void TearDown() override {
        // Frees the waiting records before the fixture's own teardown. A record left by a test
        // that stopped at a failed ASSERT would otherwise be delivered in a later test's pass.
        AsyncRequest_FreeAll();
        FilesFixture::TearDown();
    }
};

TEST_F(BufferBuiltins, TheTableStartsAt32SlotsDoublesAndReusesTheLowestFree) {
    Buffer_DeleteAll();
    std::vector<double> made;
    // 33 buffers take the indexes 0 to 32. The last is one more than 32 slots can hold, so the
    // table doubles to 64.
    for (int i = 0; i < 33; ++i) made.push_back(Create(1));
    EXPECT_EQ(made.front(), 0);
    EXPECT_EQ(made.back(), 32);
    EXPECT_EQ(Buffer_TableLength(), 64);
    IBuffer* early = Buffer_Get(3);
    Create(1);  // growth leaves earlier slots where they were
    // Compares pointers, not contents: code that holds a buffer pointer depends on the object
    // staying in place when the table grows.
    EXPECT_EQ(Buffer_Get(3), early);
    Call("buffer_delete", {Real(5)});
    EXPECT_EQ(Create(1), 5);
    int32_t highest = 0, length = 0;
    // 33 from the loop and one more make 34; deleting 5 and creating again into 5 leaves the count
    // at 34 and the highest index at 33.
    EXPECT_EQ(Buffer_CountInUse(&highest, &length), 34);
    EXPECT_EQ(highest, 33);
    EXPECT_EQ(length, 64);
    // Slots emptied above and below the last one taken, by a delete or a released reservation: the
    // lowest comes back first, then the others, then the first never used.
    Call("buffer_delete", {Real(20)});
    Call("buffer_delete", {Real(2)});
    // Slot 2 is the lowest free one here, so the reservation takes it and gives it back. Together
    // with the deletes, the free slots are then 2, 9 and 20, followed by 34 upward.
    Buffer_ReleaseSlot(Buffer_ReserveSlot());
    Call("buffer_delete", {Real(9)});
    EXPECT_EQ(Create(1), 2);
    const int32_t reserved = Buffer_ReserveSlot();
    EXPECT_EQ(reserved, 9);
    // A reserved slot counts as taken although it holds no buffer yet, so the create passes over 9
    // and gets 20. Once released, 9 is the lowest free slot again, and after it only 34 is left.
    EXPECT_EQ(Create(1), 20);
    Buffer_ReleaseSlot(reserved);
    EXPECT_EQ(Create(1), 9);
    EXPECT_EQ(Create(1), 34);
}

TEST_F(BufferBuiltins, LookupsWithoutTheLockSurviveTableGrowth) {
    // Another thread looks buffers up without a lock while the table grows several times; slots that
    // moved with the growth would be read after they were freed.
    Buffer_DeleteAll();
    // This buffer lives through the whole run, so its lookup has one right answer at any moment,
    // whatever the table is doing.
    const int32_t first = Buffer_Create(4, buffer_fixed, 1);
    IBuffer* const expected = Buffer_Get(first);
    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    std::thread reader([&] {
        while (!done.load()) {
            if (Buffer_Get(first) != expected) mismatches.fetch_add(1);
            // Reads the table length anew on each turn, so the lookups follow the growth into new
            // slots; a step of 7 spreads them over the table while keeping a round short.
            for (int32_t i = 0; i < Buffer_TableLength(); i += 7) g_lookupSink = Buffer_Get(i);
        }
    });
    // With the first buffer this makes 601. From 32 slots the table has to double five times,
    // through 64, 128, 256 and 512 to 1024, while the reader is running.
    for (int i = 0; i < 600; ++i) Buffer_Create(1, buffer_grow, 1);
    done = true;
    // The join comes before the count is read, so no lookup is still under way when the result is
    // judged.
    reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GE(Buffer_TableLength(), 1024);
}

TEST_F(BufferBuiltins, CreateChecksItsArgumentsAndLeavesNoSlotOnError) {
    Buffer_DeleteAll();
    EXPECT_EQ(Create(16, 7, 1), -1);
    EXPECT_EQ(Create(-1), -1);
    // The built-in refuses an alignment above the limit, whereas the buffer object itself lowers
    // it to 1024 when constructed directly.
    EXPECT_EQ(Create(4, buffer_fixed, 2000), -1);
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, "
                            "buffer_fast, buffer_vbuffer",
                            "buffer_create: Illegal size -1", "buffer_create: Illegal alignment size 2000"}));
    // Counts after three refused creates, so a slot taken before the argument checks and not given
    // back would show here. Both output pointers may be null.
    EXPECT_EQ(Buffer_CountInUse(nullptr, nullptr), 0);
}

TEST_F(BufferBuiltins, IndexChecksRaiseOrAnswerQuietly) {
    const double b = Create(4, buffer_fixed, 4);
    Call("buffer_delete", {Real(77)});  // never used: nothing
    EXPECT_TRUE(Errors().empty());
    // Unlike the delete above, a cursor query on an unused index raises an error as well as giving
    // -1.
    EXPECT_EQ(CallReal("buffer_tell", {Real(77)}), -1);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Illegal Buffer Index 77"});

    RValue exists = Call("buffer_exists", {Undefined()});
    EXPECT_EQ(RValue_Kind(exists), VALUE_BOOL);
    EXPECT_EQ(exists.real, 0.0);
    // Text is converted to a number, so "0" asks for index 0; the expectation needs slot 0 to be
    // in use.
    exists = Call("buffer_exists", {Str("0")});
    EXPECT_EQ(exists.real, 1.0);
    EXPECT_EQ(CallReal("buffer_get_alignment", {Real(b)}), 4);
    Call("buffer_delete", {Real(b)});
    EXPECT_EQ(CallReal("buffer_get_type", {Real(b)}), -1);
    EXPECT_EQ(Errors().size(), 1u);  // the quiet ones raised nothing
}

TEST_F(BufferBuiltins, ReadsPastTheEndRaiseAndUsedSizeOnlyRises) {
    const double b = Create(16, buffer_fixed);
    EXPECT_EQ(CallReal("buffer_write", {Real(b), Real(buffer_u32), Real(7)}), 0);
    // Four bytes from position 14 would end at 18, past the size of 16. The read then gives 0 and
    // raises, and does not return the two bytes that are there.
    Call("buffer_seek", {Real(b), Real(0), Real(14)});
    EXPECT_EQ(CallReal("buffer_read", {Real(b), Real(buffer_u32)}), 0);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Attempting to read from outside the buffer, returning 0"});

    Call("buffer_set_used_size", {Real(b), Real(10)});
    // A value below the present used size is ignored: 10 stays 10. The 1000 further down is cut to
    // the size, 16, and only a negative value raises an error.
    Call("buffer_set_used_size", {Real(b), Real(0)});
    EXPECT_EQ(Buffer_Get(int32_t(b))->UsedSize(), 10);
    Call("buffer_set_used_size", {Real(b), Real(1000)});
    EXPECT_EQ(Buffer_Get(int32_t(b))->UsedSize(), 16);
    Call("buffer_set_used_size", {Real(b), Real(-1)});
    EXPECT_EQ(Errors().back(), "Illegal size passed to buffer_set_used_size -1");
    EXPECT_EQ(CallReal("buffer_sizeof", {Real(buffer_f64)}), 8);
    // A string has no fixed width, so its size is reported as 0; don't use this result as a step
    // between values.
    EXPECT_EQ(CallReal("buffer_sizeof", {Real(buffer_string)}), 0);
}

TEST_F(BufferBuiltins, CopyCompressAndFilesByIndex) {
    const double source = Create(0);
    Call("buffer_write", {Real(source), Real(buffer_string), Str("payload payload payload")});
    EXPECT_EQ(CallReal("buffer_copy", {Real(source), Real(0), Real(4), Real(source), Real(0)}), 0);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Source and Destination buffers can't be the same"});

    // The count of -1 takes everything from the offset on. The result is the index of a new
    // buffer, and a negative one must stop the test because the next calls use it as an index.
    const double packed = CallReal("buffer_compress", {Real(source), Real(0), Real(-1)});
    ASSERT_GE(packed, 0);
    const double unpacked = CallReal("buffer_decompress", {Real(packed)});
    ASSERT_GE(unpacked, 0);
    EXPECT_EQ(CallReal("buffer_get_type", {Real(unpacked)}), buffer_grow);
    // Works without a seek because the cursor of the unpacked buffer stands at the start.
    EXPECT_EQ(CallText("buffer_read", {Real(unpacked), Real(buffer_string)}), "payload payload payload");
    EXPECT_EQ(CallReal("buffer_decompress", {Real(source)}), -1);  // not a zlib stream: no buffer
    // An empty range gives 2^32 - 1, the all-ones start value of the checksum, because the result
    // is not inverted at the end. The usual CRC-32, as zlib computes it, would give 0 here.
    EXPECT_EQ(CallReal("buffer_crc32", {Real(source), Real(0), Real(0)}), 4294967295.0);

    EXPECT_EQ(CallReal("buffer_save", {Real(source), Str("dir/out.bin")}), 0);
    const double loaded = CallReal("buffer_load", {Str("dir/out.bin")});
    ASSERT_GE(loaded, 0);
    // The text has 23 characters, and buffer_string wrote a terminator after them, so the file
    // holds 24 bytes.
    EXPECT_EQ(CallReal("buffer_get_size", {Real(loaded)}), 24);
    EXPECT_EQ(CallReal("buffer_tell", {Real(loaded)}), 0);
    // A missing file is answered with -1 and a logged line.
    EXPECT_EQ(CallReal("buffer_load", {Str("absent.bin")}), -1);
    EXPECT_TRUE(LineLogged("ERROR!!! :: Failed to open file: absent.bin for buffer_load()"));
    const double decoded = CallReal("buffer_base64_decode", {Str("YWJj")});
    EXPECT_EQ(CallText("buffer_base64_encode", {Real(decoded), Real(0), Real(-1)}), "YWJj");
    EXPECT_EQ(CallText("buffer_md5", {Real(decoded), Real(0), Real(-1)}), "900150983cd24fb0d6963f7d28e17f72");
    // No byte can be decoded from this text, so the call gives -1 instead of the index of an empty
    // buffer.
    EXPECT_EQ(CallReal("buffer_base64_decode", {Str("!")}), -1);
}

TEST_F(BufferBuiltins, SurfacesAndVertexBuffersThatDoNotExistAreReported) {
    const double b = Create(4);
    // The buffer index is valid in these calls, so the errors can only come from the missing
    // surface and vertex buffers.
    Call("buffer_get_surface", {Real(b), Real(3), Real(0)});
    EXPECT_EQ(CallReal("buffer_create_from_vertex_buffer", {Real(2), Real(buffer_grow), Real(1)}), -1);
    Call("buffer_copy_from_vertex_buffer", {Real(2), Real(0), Real(1), Real(b), Real(0)});
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "surface does not exist 3",
                            "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.",
                            "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index"}));
}

TEST_F(BufferBuiltins, AsyncSaveTakesTheBytesAtTheCallAndDeliversInTheNextPass) {
    const double b = Create(16, buffer_fixed);
    Call("buffer_write", {Real(b), Real(buffer_text), Str("0123456789")});
    // From offset 4 a count of -1 runs to the used size of 10, not to the size of 16: six bytes,
    // "456789". Outside a group the file goes to the folder "default".
    const double id = CallReal("buffer_save_async", {Real(b), Str("s.bin"), Real(4), Real(-1)});
    ASSERT_GE(id, 0);
    // Position 5 holds the '5' that lies in the saved range, so an 'X' in the file would show that
    // the bytes were read in the pass and not at the call.
    Call("buffer_poke", {Real(b), Real(5), Real(buffer_u8), Real('X')});  // after the call: not saved
    EXPECT_FALSE(std::filesystem::exists(m_save + "default/s.bin"));
    EXPECT_EQ(Deliver(), std::vector<int32_t>{ASYNC_EVENT_SAVE_LOAD});
    EXPECT_EQ(ReadFileText(m_save + "default/s.bin"), "456789");
    EXPECT_EQ(AsyncRequest_Count(), 0);
}

TEST_F(BufferBuiltins, AsyncLoadsHoldTheirBuffersAndMissingFilesGiveStatusZero) {
    const double b = Create(0);
    Call("buffer_async_group_begin", {Str("slot")});
    // Within a group -1 is the normal answer and no sign of failure; the one id for all its files
    // comes from buffer_async_group_end.
    EXPECT_EQ(CallReal("buffer_load_async", {Real(b), Str("a.bin"), Real(0), Real(-1)}), -1);  // inside a group
    EXPECT_EQ(CallReal("buffer_load_async", {Real(b), Str("b.bin"), Real(0), Real(-1)}), -1);
    // The group became a load group with its first entry. The save is refused and not added, which
    // is why the group ends with two files.
    Call("buffer_save_async", {Real(b), Str("c.bin"), Real(0), Real(-1)});
    EXPECT_EQ(Errors(), std::vector<std::string>{"mixing async save and loads in the same group"});
    const double id = CallReal("buffer_async_group_end");
    ASSERT_GE(id, 0);
    EXPECT_TRUE(LineLogged("LOAD: numFiles 2, numBundleFiles 0"));

    // Each queued load holds its own reference, so the same buffer loaded twice counts as in use
    // by 2. The delete is refused until the request is delivered.
    Call("buffer_delete", {Real(b)});
    EXPECT_EQ(Errors().back(), "Cannot delete buffer, it's in use by 2 others");

    // The record waits for the pass; there its files are looked for and the event goes out.
    auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(AsyncRequest_Head());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->id, int32_t(id));
    EXPECT_EQ(request->files.size(), 2u);
    EXPECT_EQ(request->files[0].name, "b.bin");  // newest first
    EXPECT_EQ(request->status, 1);
    // Polls by hand so that the status and state can be examined before the pass takes the record
    // off the list. The pass below still delivers the finished record.
    request->poll(request);  // the pass's first look: no file found
    EXPECT_EQ(request->status, 0);
    EXPECT_EQ(request->state, kAsyncFinished);
    EXPECT_EQ(Deliver(), std::vector<int32_t>{ASYNC_EVENT_SAVE_LOAD});
    EXPECT_EQ(Buffer_Get(int32_t(b))->refCount, 0);
    // Errors from earlier steps are still recorded, so the test compares the count before and
    // after; no new one means that the delete was accepted.
    const size_t errors = Errors().size();
    Call("buffer_delete", {Real(b)});
    EXPECT_EQ(Errors().size(), errors);
}

TEST_F(BufferBuiltins, AsyncLoadGroupFindsFilesInItsFolderAndRefusesBundleMixes) {
    // The group name is the folder within the save area, so "a.bin" loaded in group "slot" is
    // found at "slot/a.bin".
    WriteFileText(m_save + "slot/a.bin", "saved-a");
    const double b = Create(0);
    Call("buffer_async_group_begin", {Str("slot")});
    Call("buffer_load_async", {Real(b), Str("a.bin"), Real(2), Real(-1)});
    ASSERT_GE(CallReal("buffer_async_group_end"), 0);
    Deliver();
    // The seven bytes land at offset 2 and the empty buffer grows to 2 + 7 = 9.
    EXPECT_EQ(CallReal("buffer_get_size", {Real(b)}), 9);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(int32_t(b))->Data()) + 2, 7), "saved-a");

    // Two loads where one file ships with the game: refused, no request, the buffers free again.
    WriteFileText(m_game + "bundled.bin", "x");
    Call("buffer_async_group_begin", {Str("mix")});
    Call("buffer_load_async", {Real(b), Str("bundled.bin"), Real(0), Real(-1)});
    Call("buffer_load_async", {Real(b), Str("other.bin"), Real(0), Real(-1)});
    // "other.bin" exists nowhere, yet it counts as save data, so one bundled file of two is a mix.
    // The refusal has to drop the references taken by both loads, or the buffer could never be
    // deleted.
    EXPECT_EQ(CallReal("buffer_async_group_end"), -1);
    EXPECT_EQ(Errors().back(), "Do not mix buffer loads from bundle and savedata in one group.");
    EXPECT_TRUE(LineLogged("LOAD: numFiles 2, numBundleFiles 1"));
    EXPECT_EQ(AsyncRequest_Count(), 0);
    EXPECT_EQ(Buffer_Get(int32_t(b))->refCount, 0);
}

TEST_F(BufferBuiltins, GroupProtocolErrorsAndOptions) {
    // The errors come in the order of the calls: an end without a begin, a name with a space, a
    // second begin while "ok" is open, and an end without files.
    Call("buffer_async_group_end");
    Call("buffer_async_group_begin", {Str("bad name")});
    Call("buffer_async_group_begin", {Str("ok")});
    Call("buffer_async_group_begin", {Str("again")});
    Call("buffer_async_group_end");
    EXPECT_EQ(Errors(), (std::vector<std::string>{"no matching buffer_group_begin",
                                                  "Group name should not contain whitespace or slash characters.",
                                                  "only one buffer group at a time", "no content in group to save"}));
    EXPECT_TRUE(AsyncSaveLoad_State().groupOpen);  // an empty group stays open

    EXPECT_EQ(CallReal("buffer_async_group_option", {Str("subtitle"), Str("Slot 1")}), 1);
    // The return value does not tell whether an option was taken: this one gives 0 though the
    // index is stored, and an unknown option gives 0 too.
    EXPECT_EQ(CallReal("buffer_async_group_option", {Str("accountindex"), Real(2)}), 0);
    EXPECT_EQ(AsyncSaveLoad_State().options.accountIndex, 2);
    EXPECT_EQ(CallReal("buffer_async_group_option", {Str("nonsense"), Real(1)}), 0);
    EXPECT_TRUE(LineLogged("unknown option nonsense passed to F_BUFFER_Async_Group_Option"));

    // A temporary location widens the save mapping only inside the save area.
    Call("buffer_async_group_option", {Str("temprloc"), Str("/etc")});
    EXPECT_TRUE(FileSandbox_SaveList().entries.empty());
    Call("buffer_async_group_option", {Str("temprloc"), Str(m_save.c_str())});
    EXPECT_EQ(FileSandbox_SaveList().entries.size(), 1u);
    // The save mapping is shared state, so the entry is removed here to keep it from affecting
    // later tests.
    FileSandbox_SaveList().entries.clear();
}

TEST_F(BufferBuiltins, QueuedEventsAreDeliveredInOrderAndRecordsMadeDuringAPassWait) {
    AsyncEvent_Queue(-1, 70);
    AsyncEvent_Queue(-1, 71);
    AsyncEvent_Queue(-1, 12);  // below 60: delivered without a dispatch
    EXPECT_EQ(Deliver(), (std::vector<int32_t>{70, 71}));
    EXPECT_EQ(AsyncRequest_Count(), 0);

    // A handler that queues again: its event waits for the next pass instead of looping.
    static int queued = 0;
    // Set again at run time because a static keeps its value when the test is repeated in one
    // process. It is static because the handler below must be free of captures to pass as a plain
    // function.
    queued = 0;
    AsyncEvent_Queue(-1, 72);
    Dispatched().clear();
    AsyncRequest_ProcessList([](int32_t subtype) {
        Dispatched().push_back(subtype);
        // The limit bounds a broken pass: if records queued by a handler were taken in the same
        // pass, there would be five dispatches and a failed check instead of an endless loop.
        if (++queued < 5) AsyncEvent_Queue(-1, 72);
    });
    EXPECT_EQ(Dispatched().size(), 1u);
    EXPECT_EQ(AsyncRequest_Count(), 1);

    // A request made with a url goes to the head and is handled before the queued ones.
    HTTP_REQ_CONTEXT* http = new HTTP_REQ_CONTEXT("http://localhost/", 16, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(AsyncRequest_Head(), http);
    EXPECT_EQ(http->data[15], 0xFF);
    EXPECT_EQ(http->contentLength, -1);
    AsyncRequest_Delete(http);
    EXPECT_EQ(AsyncRequest_Count(), 1);

    // The list's last record removed (deleted, or delivered with the rest): what is queued next
    // still goes after the others and is delivered.
    AsyncEvent_Queue(-1, 73);
    // 74 is the last record when it is deleted, so the list's end must move back to 73. If it
    // still pointed at the removed record, 75 would be lost.
    AsyncRequest_Delete(AsyncEvent_Queue(-1, 74));
    AsyncEvent_Queue(-1, 75);
    EXPECT_EQ(Deliver(), (std::vector<int32_t>{72, 73, 75}));
    EXPECT_EQ(AsyncRequest_Count(), 0);
    // The same rule for an emptied list: after a pass that delivered everything, the next event
    // has to become both the first and the last record.
    AsyncEvent_Queue(-1, 76);
    AsyncEvent_Queue(-1, 77);
    EXPECT_EQ(Deliver(), (std::vector<int32_t>{76, 77}));
}

}  // namespace

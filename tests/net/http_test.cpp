// HTTP requests and the http built-ins against a real server of the test on 127.0.0.1 (plain and
// TLS): results and progress as the async stage delivers them, the eight-worker limit with its
// queue, transport failures, the header text, the body and result-target choices, and the limits
// that free a worker from a server that misbehaves.
#include <cstdlib>
#include <filesystem>

#include "collections/async_load.h"
#include "collections/collections_entry.h"
#include "collections/ds_map.h"
#include "files/files_test_support.h"
#include "net/http_builtins.h"
#include "net/http_request.h"
#include "net/http_test_server.h"
#include "net/network_services.h"

namespace {

// A copy of one async event, taken while its map is current, so a test can inspect it after the
// stage has moved on. Numbers are kept as text beside the strings; Num parses them back.
struct HttpEvent {
    int subtype = 0;
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> headers;  // the response-header map, when the event names one
    // A missing key reads as -999, which none of the tests expects, so the comparison fails
    // instead of the lookup throwing. The text must start with a number: std::stod throws on a
    // value such as "hello", so ask for "result" this way only where it holds a number.
    double Num(const std::string& key) const {
        auto it = values.find(key);
        return it == values.end() ? -999 : std::stod(it->second);
    }
    std::string Str(const std::string& key) const {
        auto it = values.find(key);
        return it == values.end() ? "<none>" : it->second;
    }
    bool Has(const std::string& key) const { return values.count(key) != 0; }
};

// Flattens a ds_map into text pairs. An id with no map gives an empty result, and each key is read
// as a string, so this suits only maps with string keys.
std::map<std::string, std::string> MapValues(int32_t id) {
    std::map<std::string, std::string> out;
    CDS_Map* map = DsMap_Find(id);
    if (map == nullptr) return out;
    for (MapEntry* e = map->FirstEntry(); e != nullptr; e = map->NextOf(e)) {
        std::string value;
        if (RValue_Kind(e->value) == VALUE_STRING) {
            value = e->value.str->text;
        } else {
            char text[32];
            // Seventeen significant digits bring a double back unchanged through std::stod, while
            // whole numbers stay short: 200 becomes "200". The longest such text has 24
            // characters, so 32 bytes are enough.
            std::snprintf(text, sizeof(text), "%.17g", e->value.real);
            value = text;
        }
        out[e->key.str->text] = value;
    }
    return out;
}

// The largest "sizeDownloaded" of the progress events delivered so far.
std::atomic<double> g_progressSize{0};

// One list shared by the dispatcher and the tests. Appending may move its elements, so a pointer
// or reference into it holds only until the next event is recorded or the list is cleared.
std::vector<HttpEvent>& Events() {
    static std::vector<HttpEvent> events;
    return events;
}

// The dispatcher that SetUp installs. It copies the maps at once, because they are reached through
// the event that is current during this call.
void Record(int32_t subtype) {
    HttpEvent event;
    event.subtype = subtype;
    event.values = MapValues(AsyncEvent_CurrentMap());
    // The value is the id of a second map, not the headers themselves, so it is looked up and
    // copied separately.
    if (event.Has("response_headers")) event.headers = MapValues(int32_t(event.Num("response_headers")));
    // Status 1 marks a progress event. The maximum only rises within a test round, and it is
    // atomic because the server's handler waits on it while the test thread runs the frames. An
    // event without the key gives -999 and changes nothing.
    if (event.Num("status") == 1 && event.Num("sizeDownloaded") > g_progressSize)
        g_progressSize = event.Num("sizeDownloaded");
    Events().push_back(std::move(event));
}

class HttpTest : public FilesFixture {
protected:
    void SetUp() override {
        File_SetHttpNatives(Http_FileNatives());
        FilesFixture::SetUp();
        // A game run earlier in the program frees the built-ins at its end: register them again then.
        int32_t id = -1;
        // The lookup of http_get stands for the whole set: when it is missing, the file and buffer
        // functions are both registered again.
        if (!Builtin_FindId("http_get", &id)) {
            File_RegisterFunctions();
            Buffer_RegisterFunctions();
        }
        // A proxy set in the environment would otherwise take the requests meant for the local
        // server. The last argument replaces a value that is already there.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        // Limits and the trust anchor are global, so each test starts from the defaults, with no
        // events left from the one before.
        Http_Config() = HttpConfig{};
        Events().clear();
        AsyncEvent_SetDispatcher(&Record);
    }
    // The order matters: the workers are stopped first, then one pass handles the requests that
    // ended, while Record is still installed to take their events. Only after that is the
    // dispatcher removed.
    void TearDown() override {
        Http_Shutdown();
        AsyncRequest_ProcessAll();
        AsyncEvent_SetDispatcher(nullptr);
        Http_Config() = HttpConfig{};
        FilesFixture::TearDown();
    }

    // Frames of the async stage until an event of the request id (not a progress one) came.
    const HttpEvent* Result(double id, int limitMillis = 10000) {
        // A steady clock keeps the limit right when the system time is changed.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMillis);
        while (std::chrono::steady_clock::now() < end) {
            // A frame runs before each search, so the call itself drives the requests forward. An
            // event recorded earlier is found again, which lets a test ask twice for the same id.
            // The returned pointer goes into Events() and may be stale after a later call that
            // records more.
            AsyncRequest_ProcessAll();
            for (const HttpEvent& e : Events())
                if (e.Num("id") == id && e.Num("status") != 1) return &e;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The time ran out. Callers check for null with ASSERT_NE before they read the event.
        return nullptr;
    }
    // Returns copies in order of delivery, so they outlive changes to the shared list.
    std::vector<HttpEvent> Progress(double id) const {
        std::vector<HttpEvent> out;
        for (const HttpEvent& e : Events())
            if (e.Num("id") == id && e.Num("status") == 1) out.push_back(e);
        return out;
    }
    // The mutex covers only the walk along the list. The caller reads the state afterwards through
    // its atomic load, and gets null when no request has this id.
    static HTTP_REQ_CONTEXT* FindRecord(int32_t id) {
        MutexLock lock(AsyncRequest_Mutex());
        for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next)
            if (r->id == id) return r;
        return nullptr;
    }
    // Values are added as strings, so a length such as "010" reaches the code under test with its
    // leading zero. The map belongs to the caller, who destroys it.
    int32_t MapWith(std::vector<std::pair<const char*, const char*>> entries) {
        const int32_t map = DsMap_CreateWith(0);
        for (const auto& [key, value] : entries) DsMap_AddString(map, key, value);
        return map;
    }
};

TEST_F(HttpTest, GetDeliversBodyStatusAndHeaders) {
    TestHttpServer server(false, [](const SeenRequest&, TestConnection& c) {
        c.Send(TestHttpServer::Response(200, "hello", "X-Test: yes\r\n"));
    });
    EXPECT_EQ(CallReal("http_get", {Str("HTTP://127.0.0.1/")}), -1) << "the scheme test is case-sensitive";
    EXPECT_EQ(CallReal("http_get", {Str("ftp://127.0.0.1/")}), -1);
    const double id = CallReal("http_get", {Str(server.Url("/a?b=1").c_str())});
    ASSERT_GE(id, 0);
    const HttpEvent* event = Result(id);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->subtype, 62);
    EXPECT_EQ(event->Num("status"), 0);
    EXPECT_EQ(event->Str("result"), "hello");
    EXPECT_EQ(event->Num("http_status"), 200);
    EXPECT_EQ(event->Str("url"), server.Url("/a?b=1"));
    EXPECT_EQ(event->headers.count("X-Test"), 1u);
    EXPECT_EQ(event->headers.at("X-Test"), "yes");
    // One call must reach the server exactly once; a silent repeat would show up here.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "GET");
    EXPECT_EQ(server.Requests()[0].target, "/a?b=1");
    EXPECT_TRUE(server.Requests()[0].HasHeaderLine("User-Agent: Corvane HTTP"));
}

// Progress maps come every frame while the body arrives: with a length the server gave, and -1
// without one.
TEST_F(HttpTest, ProgressEventsWhileTheBodyArrives) {
    for (const bool knownLength : {true, false}) {
        SCOPED_TRACE(knownLength ? "Content-Length" : "no length");
        // Without this reset the 4000 left by the first round would satisfy every wait of the
        // second, and its chunks would go out without pausing.
        g_progressSize = 0;
        // Each chunk goes out once a progress event showed the one before, so the count is seen to
        // grow however busy the machine is.
        TestHttpServer server(false, [knownLength, &server](const SeenRequest&, TestConnection& c) {
            // With no Content-Length, the end of the body is marked by the closing of the
            // connection, so the client cannot know the size in advance.
            c.Send(std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n") +
                   (knownLength ? "Content-Length: 4000\r\n" : "") + "\r\n");
            for (int i = 0; i < 4; ++i) {
                c.Send(std::string(1000, char('a' + i)));
                // After chunk i the handler waits for a count of 1000 * (i + 1), so the second
                // chunk waits for 2000. The deadline and the Stopping check keep it from hanging
                // when no progress comes.
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (g_progressSize < 1000.0 * (i + 1) && !server.Stopping() &&
                       std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const double id = CallReal("http_get", {Str(server.Url("/slow").c_str())});
        const HttpEvent* event = Result(id);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->Str("result").size(), 4000u);
        const std::vector<HttpEvent> progress = Progress(id);
        // Two events are the least that can show growth between the first and the last.
        ASSERT_GE(progress.size(), 2u);
        // Starting below zero lets a first count of 0 pass. Equal neighbours are allowed too,
        // since a frame may run with no new bytes.
        double last = -1;
        for (const HttpEvent& p : progress) {
            EXPECT_EQ(p.Num("contentLength"), knownLength ? 4000 : -1);
            EXPECT_GE(p.Num("sizeDownloaded"), last);
            last = p.Num("sizeDownloaded");
        }
        EXPECT_GT(last, progress.front().Num("sizeDownloaded")) << "the count grows as chunks arrive";
        // The next round starts with an empty list; the event pointer above is dead from here on.
        Events().clear();
    }
}

TEST_F(HttpTest, ClosedPortEndsWithTheSendErrorAndStatusZero) {
    // A server is started just to obtain a port and is destroyed as the lambda returns, which
    // leaves a port number where nothing listens.
    const int port = [] {
        TestHttpServer gone(false, [](const SeenRequest&, TestConnection&) {});
        return gone.port();
    }();
    const double id = CallReal("http_get", {Str(("http://127.0.0.1:" + std::to_string(port) + "/").c_str())});
    const HttpEvent* event = Result(id);
    ASSERT_NE(event, nullptr);
    // No response arrived, so there is no HTTP code to report; the failure itself shows in
    // "status".
    EXPECT_EQ(event->Num("http_status"), 0);
    EXPECT_EQ(event->Num("status"), -1);
    EXPECT_TRUE(LineLogged("HttpError:HttpSendRequest: "))
        << "scripts used HTTP, so the reaper prints the text";
}

TEST_F(HttpTest, NineRequestsEightRunTheNinthWaitsForAFreeWorker) {
    // A gate for the handlers: the request with index i is answered once released is greater than
    // i. At 0 all are held, at 1 only "/0" passes, and at 100 all nine do.
    std::atomic<int> released{0};
    TestHttpServer server(false, [&](const SeenRequest& request, TestConnection& c) {
        // The index travels in the path: "/3" without its slash gives 3.
        const int index = std::stoi(request.target.substr(1));
        while (released.load() <= index && !server.Stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        c.Send(TestHttpServer::Response(200, request.target));
    });
    std::vector<double> ids;
    for (int i = 0; i < 9; ++i)
        ids.push_back(CallReal("http_get", {Str(server.Url("/" + std::to_string(i)).c_str())}));
    // No frame has run yet, so the workers were started by the http_get calls themselves.
    EXPECT_EQ(Http_WorkerCount(), 8);
    ASSERT_NE(FindRecord(int32_t(ids[8])), nullptr);
    // State 9 is that of a request waiting in the queue. With the gate shut none can have
    // finished, so the ninth has it and the first eight do not.
    EXPECT_EQ(FindRecord(int32_t(ids[8]))->state.load(), 9);
    for (int i = 0; i < 8; ++i) EXPECT_NE(FindRecord(int32_t(ids[i]))->state.load(), 9);

    released = 1;  // the first request answers
    const HttpEvent* first = Result(ids[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Str("result"), "/0");
    // The frame that reaped the first worker started the ninth request.
    HTTP_REQ_CONTEXT* ninth = FindRecord(int32_t(ids[8]));
    ASSERT_NE(ninth, nullptr);
    EXPECT_NE(ninth->state.load(), 9);
    // The count is again eight: one worker ended and the ninth request took the free place.
    EXPECT_EQ(Http_WorkerCount(), 8);
    released = 100;
    // The first id is asked for again as well; its event is found in the list without a new one
    // being delivered.
    for (double id : ids) {
        const HttpEvent* event = Result(id);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->Num("status"), 0);
    }
}

TEST_F(HttpTest, TlsNeedsATrustedCertificate) {
    TestHttpServer server(
        true, [](const SeenRequest&, TestConnection& c) { c.Send(TestHttpServer::Response(200, "secret")); });
    // No trust anchor is set yet, so the handshake fails before any response and the HTTP code
    // stays 0.
    const double refused = CallReal("http_get", {Str(server.Url("/").c_str())});
    const HttpEvent* event = Result(refused);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->Num("status"), -1);
    EXPECT_EQ(event->Num("http_status"), 0);
    EXPECT_TRUE(LineLogged("HttpError:HttpSendRequest: ")) << "a self-signed server fails verification";

    // The server's own certificate becomes the anchor. The change applies to the next request, and
    // TearDown restores the default.
    Http_Config().trustAnchorFile = server.CertificateFile();
    const double trusted = CallReal("http_get", {Str(server.Url("/").c_str())});
    event = Result(trusted);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->Str("result"), "secret");
    EXPECT_EQ(event->Num("http_status"), 200);
}

TEST_F(HttpTest, HeaderTextFromAMap) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> entries;
        // The length passed in, as a caller would have it from the body; -1 is the start value
        // where no length is known. The field "length" below is what must come back in the same
        // variable.
        int32_t startLength;
        std::string text;
        int32_t length;
        bool cookie;
    };
    // A valid length can only lower the start value: "010" is read as decimal 10 and turns 20 into
    // 10, while "30" leaves 20. The exact spelling "Content-Length" prints the resulting number,
    // even when the entry was ignored, so "-5" gives -1. Other spellings print their own text. An
    // entry with a line break is dropped whole, and the entries after it are still written.
    const std::vector<Case> cases = {
        {"exact spelling writes the number",
         {{"Content-Length", "010"}},
         20,
         "Content-Length: 10\r\n",
         10,
         false},
        {"other spellings keep their text",
         {{"content-length", "010"}},
         20,
         "content-length: 010\r\n",
         10,
         false},
        {"a larger length never replaces",
         {{"Content-Length", "30"}},
         20,
         "Content-Length: 20\r\n",
         20,
         false},
        {"a negative length is ignored", {{"Content-Length", "-5"}}, -1, "Content-Length: -1\r\n", -1, false},
        {"a non-numeric length is ignored",
         {{"CONTENT-LENGTH", "ten"}},
         7,
         "CONTENT-LENGTH: ten\r\n",
         7,
         false},
        {"a cookie header leaves the jar out", {{"cookie", "a=1"}}, -1, "cookie: a=1\r\n", -1, true},
        {"line breaks drop the entry",
         {{"X-A", "1\r\nX-Evil: 1"}, {"X-B", "2"}},
         -1,
         "X-B: 2\r\n",
         -1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t map = MapWith(c.entries);
        int32_t length = c.startLength;
        bool cookie = false;
        EXPECT_EQ(Http_BuildHeaders(map, &length, &cookie), c.text);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(cookie, c.cookie);
        DsMap_Destroy(map);
    }
    int32_t length = -1;
    bool cookie = false;
    // An unknown map id gives empty header text, not a failure.
    EXPECT_EQ(Http_BuildHeaders(12345, &length, &cookie), "") << "no such map";
}

TEST_F(HttpTest, RequestBodiesAndTheBufferThatReceives) {
    TestHttpServer server(false, [](const SeenRequest& request, TestConnection& c) {
        // The reply repeats the body it received, so the result shows exactly which bytes the
        // client sent. A request without a body gets the 7 bytes "answer:".
        c.Send(TestHttpServer::Response(200, request.target == "/empty" ? "" : "answer:" + request.body));
    });
    // A content length of 10 sends 10 of the buffer's 20 bytes.
    for (const char* key : {"Content-Length", "content-length"}) {
        SCOPED_TRACE(key);
        const int32_t buffer = Buffer_Create(20, 0, 1);
        std::memcpy(Buffer_Get(buffer)->Data(), "0123456789abcdefghij", 20);
        // memcpy writes the memory directly and leaves the buffer's record of used bytes alone, so
        // that is raised by hand to make all 20 count.
        Buffer_Get(buffer)->RaiseUsedSize(20);
        const int32_t map = MapWith({{key, "010"}});
        const double id =
            CallReal("http_request", {Str(server.Url("/put").c_str()), Str("PUT"), Real(map), Real(buffer)});
        const HttpEvent* event = Result(id);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->Str("result"), "answer:0123456789");
        // Only one request is in flight at a time here, so the last one seen is the one just
        // answered.
        const SeenRequest seen = server.Requests().back();
        EXPECT_EQ(seen.method, "PUT");
        // Both spellings cut the body to 10 bytes, but only the exact one has its number
        // rewritten; "content-length" goes out as "010".
        EXPECT_TRUE(seen.HasHeaderLine(std::string(key) +
                                       (std::strcmp(key, "Content-Length") == 0 ? ": 10" : ": 010")))
            << seen.headers;
        DsMap_Destroy(map);
        // Deleted only after the result has come, when the request no longer needs the buffer.
        Buffer_Delete(buffer);
    }
    // A text body, and an empty buffer that receives the answer at its position.
    const double textId =
        CallReal("http_request", {Str(server.Url("/t").c_str()), Str("POST"), Real(-1), Str("a=b")});
    const HttpEvent* textEvent = Result(textId);
    ASSERT_NE(textEvent, nullptr);
    EXPECT_EQ(textEvent->Str("result"), "answer:a=b");

    const int32_t target = Buffer_Create(4, 1, 1);  // a grow buffer
    // The position moves to 2, so the answer must land behind the first two bytes. Nothing was
    // written, so the GET sends no body. The 7 bytes fill offsets 2 to 8, past the initial size of
    // 4, which makes the buffer grow.
    Buffer_Get(target)->Seek(0, 2);
    const double bufferId =
        CallReal("http_request", {Str(server.Url("/b").c_str()), Str("GET"), Real(-1), Real(target)});
    // The request holds a reference while it runs, and it is given back by the time the result
    // event has been delivered, as the check for 0 below shows.
    EXPECT_EQ(Buffer_Get(target)->refCount, 1);
    const HttpEvent* bufferEvent = Result(bufferId);
    ASSERT_NE(bufferEvent, nullptr);
    EXPECT_EQ(bufferEvent->Num("sizeDownloaded"), 7);
    EXPECT_EQ(bufferEvent->Num("contentLength"), 7);
    EXPECT_EQ(bufferEvent->Num("result"), 9) << "the position after the copy";
    EXPECT_EQ(bufferEvent->Num("status"), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Buffer_Get(target)->Data()) + 2, 7), "answer:");
    EXPECT_EQ(Buffer_Get(target)->refCount, 0);
    Buffer_Delete(target);
}

TEST_F(HttpTest, FileTargetsAndEmptyBodies) {
    TestHttpServer server(false, [](const SeenRequest& request, TestConnection& c) {
        c.Send(TestHttpServer::Response(200, request.target == "/empty" ? "" : "file body"));
    });
    const double id = CallReal("http_get_file", {Str(server.Url("/f").c_str()), Str("sub/f")});
    EXPECT_TRUE(std::filesystem::is_directory(m_save + "sub")) << "made before the request runs";
    const HttpEvent* event = Result(id);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->Num("status"), 0);
    // For a file target the result is the full path of the file, not the body.
    EXPECT_EQ(event->Str("result"), m_save + "sub/f");
    EXPECT_EQ(ReadFileText(m_save + "sub/f"), "file body");

    // Three requests run side by side, one for each kind of target. Result picks by id, so the
    // order in which they end does not matter.
    const double emptyFile = CallReal("http_get_file", {Str(server.Url("/empty").c_str()), Str("e")});
    const double emptyText = CallReal("http_get", {Str(server.Url("/empty").c_str())});
    const int32_t buffer = Buffer_Create(4, 1, 1);
    const double emptyBuffer =
        CallReal("http_request", {Str(server.Url("/empty").c_str()), Str("GET"), Real(-1), Real(buffer)});
    ASSERT_NE(Result(emptyFile), nullptr);
    ASSERT_NE(Result(emptyText), nullptr);
    ASSERT_NE(Result(emptyBuffer), nullptr);
    // Result is called anew for each check because a pointer kept from an earlier call may have
    // been moved by later events. The server answers 200 every time, yet only the file target
    // counts an empty body as success.
    EXPECT_EQ(Result(emptyFile)->Num("status"), 0) << "an empty file is still written";
    EXPECT_EQ(Result(emptyText)->Num("status"), -1);
    EXPECT_EQ(Result(emptyBuffer)->Num("status"), -1);
    // Nothing was copied, so the position is still at the start.
    EXPECT_EQ(Result(emptyBuffer)->Num("result"), 0);
    Buffer_Delete(buffer);

    // The sandbox switch is global, so it is on for this one call and turned off again. The
    // refusal comes straight from the call as -1, with no event to wait for.
    LoadSave_SetSandboxEnabled(true);
    EXPECT_EQ(CallReal("http_get_file", {Str(server.Url("/f").c_str()), Str("/etc/qp-http-test")}), -1)
        << "a name the sandbox refuses";
    LoadSave_SetSandboxEnabled(false);
}

// A body over the cap and a server that goes silent both end the request with an error text.
TEST_F(HttpTest, LimitsFreeTheWorker) {
    TestHttpServer server(false, [&](const SeenRequest& request, TestConnection& c) {
        if (request.target == "/big") {
            c.Send(TestHttpServer::Response(200, std::string(5000, 'x')));
        } else {
            // One hundred bytes are promised, two are sent, and the connection stays open until
            // the server stops, so only the client's own stall limit can end this request.
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab");
            while (!server.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Both limits are set before the calls: 5000 bytes exceed the cap of 1000, and one second of
    // silence ends the other request. TearDown puts the defaults back.
    Http_Config().maxBodyBytes = 1000;
    Http_Config().stallSeconds = 1;
    const double big = CallReal("http_get", {Str(server.Url("/big").c_str())});
    const double stall = CallReal("http_get", {Str(server.Url("/stall").c_str())});
    ASSERT_NE(Result(big), nullptr);
    // The text names the size of the whole body, not the cap it went over.
    EXPECT_TRUE(LineLogged("HttpError:InternetReadFile: the body of 5000 bytes is larger than the limit"));
    // Eight seconds leave ample room for the stall limit of one second on a slow machine.
    const HttpEvent* stalled = Result(stall, 8000);
    ASSERT_NE(stalled, nullptr);
    EXPECT_EQ(stalled->Str("result"), "ab") << "what arrived is kept";
    EXPECT_TRUE(LineLogged("HttpError:InternetReadFile: "));
}

TEST_F(HttpTest, ShutdownStopsRunningRequests) {
    // The handler never answers, so nothing but the shutdown can end this request during the test.
    TestHttpServer server(false, [&](const SeenRequest&, TestConnection&) {
        while (!server.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const double id = CallReal("http_get", {Str(server.Url("/never").c_str())});
    EXPECT_EQ(Http_WorkerCount(), 1);
    // The time bound shows that shutdown interrupts the worker rather than waiting for an answer.
    // TearDown calls Http_Shutdown again, so a second call with no workers must work too.
    const auto start = std::chrono::steady_clock::now();
    Http_Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(Http_WorkerCount(), 0);
    // No frame has run since, so the record is still in the list, and 7 is the state a stopped
    // request is left in. The pass in TearDown deals with it.
    EXPECT_EQ(FindRecord(int32_t(id))->state.load(), 7);
}

TEST_F(HttpTest, CrackUrl) {
    HttpUrlParts parts;
    std::string error;
    // The query stays part of the path, and the user name is split from the host at the "@".
    ASSERT_TRUE(Http_CrackUrl("https://user@example.test:8443/p/q?x=1", &parts, &error)) << error;
    EXPECT_EQ(parts.scheme, kHttpSchemeHttps);
    EXPECT_EQ(parts.host, "example.test");
    EXPECT_EQ(parts.port, 8443);
    EXPECT_EQ(parts.path, "/p/q?x=1");
    EXPECT_EQ(parts.userName, "user");
    // The same parts object is used again, so the defaults must replace the earlier 8443 and
    // "/p/q?x=1": port 80 for http, and "/" when the URL has no path.
    ASSERT_TRUE(Http_CrackUrl("http://h", &parts, &error));
    EXPECT_EQ(parts.port, 80);
    EXPECT_EQ(parts.path, "/");
    // Each entry breaks one rule: another scheme, a space, a line break, no scheme, no host, empty
    // text, and port 0.
    for (const char* bad :
         {"ftp://h/", "http://h/a b", "http://h/\r\nX: 1", "no scheme", "http://", "", "http://h:0/"})
        EXPECT_FALSE(Http_CrackUrl(bad, &parts, &error)) << bad;
}

}  // namespace

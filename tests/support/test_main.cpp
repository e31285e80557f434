// The main of every test program: tests run headless, with SDL's offscreen video driver, the
// engine's manual null audio device (no thread, no sound system; a test runs the mixing passes
// itself), and save and temp folders of their own so nothing touches the user's files. Each test
// runs in an empty working folder of its own, removed after it: whatever a test writes by a relative
// name (a game directory is the working directory) lands there, never in the tree it was started
// from and never in another test's way.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include <dlfcn.h>
#include <unistd.h>

#include "audio/output_devices.h"
#include "platform/audio_device/audio_capture.h"
#include "runner/command_line.h"
#include "runner/engine_services.h"

namespace {

// A new private folder under the system's temp folder; empty when none could be made (the program
// then stops: it must never work in, or remove, a folder it did not make).
std::string MakePrivateDir() {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "vosk-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// Makes a fresh working folder under the program's private folder before each test, and goes back
// to the private folder and removes it after the test.
class PrivateWorkingFolder : public testing::EmptyTestEventListener {
public:
    explicit PrivateWorkingFolder(std::string root) : m_root(std::move(root)) {}

    void OnTestStart(const testing::TestInfo&) override {
        m_folder = m_root + "/work-" + std::to_string(++m_count);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        std::filesystem::create_directories(m_folder);
        std::filesystem::current_path(m_folder);
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::error_code ignored;
        std::filesystem::current_path(m_root, ignored);
        std::filesystem::remove_all(m_folder, ignored);
    }

private:
    std::string m_root;
    std::string m_folder;
    int m_count = 0;
};

}  // namespace

// A capture back end that finds no device.
class NoCaptureDevices final : public AudioCaptureBackend {
public:
    std::vector<std::string> DeviceNames() override { return {}; }
    uint32_t Open(const char*, const AudioCaptureFormat&, AudioCaptureFn, void*, AudioCaptureFormat*,
                  std::string* error) override {
        *error = "tests have no capture devices";
        return 0;
    }
    void Start(uint32_t) override {}
    void Close(uint32_t) override {}
};

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Mesa's software rasteriser draws on one thread: its worker threads still running at exit
    // upset the leak checker.
    setenv("LP_NUM_THREADS", "0", 0);
    // No shader cache on disk: tests leave the user's cache alone, and the cache's writer thread
    // (busy on a machine whose cache is still empty) is never left running when the leak checker
    // stops the process at exit.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    // Mesa's driver keeps some allocations reachable only from its own globals; when a run ends and
    // the display is let go, the driver is unloaded and the leak checker reports them as lost.
    // Loaded here once and never unloaded, the driver keeps them reachable until the process ends.
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"}) {
        if (dlopen(driver, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE) != nullptr) break;
    }
    const std::string root = MakePrivateDir();
    if (root.empty()) {
        std::fprintf(stderr, "test: no private folder could be made under %s\n",
                     std::filesystem::temp_directory_path().c_str());
        return 1;
    }
    const std::string data = root + "/data";
    const std::string tmp = root + "/tmp";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(tmp);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);

    // What the layers call upward, as the runner's start-up installs it.
    EngineServices_Install();
    // The overlay's flag word as every command line leaves it (Runner_ParseCommandLine): tests that
    // present frames without a game see them without the FPS line.
    Runner_Settings().debugOverlayFlags = 0;
    MixerDevice_SetFactory([]() -> ALCdevice_struct* { return new ALCdevice_null(true); });
    // No test records from the machine's own capture devices: tests that record install a fake.
    static NoCaptureDevices noCapture;
    AudioCapture_SetBackend(&noCapture);

    testing::InitGoogleTest(&argc, argv);
    // Work done before the first test (suite set-ups) happens in the private folder too.
    std::filesystem::current_path(root);
    testing::UnitTest::GetInstance()->listeners().Append(new PrivateWorkingFolder(root));
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(root, ignored);
    return result;
}

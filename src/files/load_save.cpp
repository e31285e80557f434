/*
 * Decides where on disk a file name given by the game leads, and does the file work on the
 * resulting paths. Names pass through Map, which makes them absolute, moves them into the game or
 * save directory, checks symbolic links and otherwise asks the allow-lists. Functions that take a
 * name map it themselves; those that take a full path use it as given, so their callers must have
 * mapped it. The directories, the sandbox switch and the lists are plain globals without a lock.
 * LoadSave_SetGameFile has to run before bundle names can be moved into the game directory, and
 * LoadSave_SetGameName before the save directory is first asked for, or a fallback folder is used.
 */
#include "files/load_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>

#include "core/base/console.h"
#include "platform/os/job_worker_pool.h"
#include "core/base/memory_manager.h"
#include "platform/os/os_thread.h"
#include "platform/text/utf8_text.h"

namespace {

// Ends in '/' once set, so that a relative rest can be appended directly. While it is empty,
// bundle names are judged by the sandbox switch and list alone.
std::string g_gameDirectory;
// Set to the same directory as g_gameDirectory. Map accepts full paths under it as well as those
// under the working directory.
std::string g_launchDirectory;
std::string g_gameName;
// Built on first use by Win32_GetSaveDirectory and ending in '/'. Empty means not built yet, so
// clearing it forces a rebuild.
std::string g_saveDirectory;
// Governs only paths that lie under none of the known directories. Paths that are mapped into an
// area get the link check even when this is false.
bool g_sandboxEnabled = true;
FileSandboxList g_bundleList;
FileSandboxList g_saveList;

// Splits a '/'-separated path into steps and rebuilds it absolute with "." and ".." removed.
std::string Normalise(std::string_view path) {
    // The steps are views into path, so nothing is copied until the result is joined. The work is
    // purely on the text: "/a/./b//../c" gives "/a/c", and links on disk are not looked at.
    std::vector<std::string_view> steps;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        size_t end = i;
        while (end < path.size() && path[end] != '/') ++end;
        const std::string_view step = path.substr(i, end - i);
        i = end;
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            // A ".." at the top is dropped, so the result cannot climb above the root.
            if (!steps.empty()) steps.pop_back();
            continue;
        }
        steps.push_back(step);
    }
    if (steps.empty()) return "/";
    std::string result;
    for (std::string_view step : steps) {
        result.push_back('/');
        result.append(step);
    }
    return result;
}

// The working directory without a trailing slash (except the root), or empty when it cannot be
// read. The buffer doubles on ERANGE and the search ends once it has grown past 1 MiB.
std::string WorkingDirectory() {
    std::vector<char> buffer(PATH_MAX);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
    return Normalise(buffer.data());
}

// Whether path lies at or under dir (a full path, with or without a trailing '/'), on whole
// path steps; rest receives what follows dir, without a leading separator.
bool Under(std::string_view path, std::string_view dir, std::string* rest) {
    while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    // An unset directory contains nothing. Map relies on this when the working directory cannot be
    // read or no launch directory is set.
    if (dir.empty()) return false;
    // The root needs its own case: the general test below looks for a '/' after dir, and in "/a"
    // the character after "/" is 'a'.
    if (dir == "/") {
        if (path.empty() || path[0] != '/') return false;
        if (rest != nullptr) *rest = std::string(path.substr(1));
        return true;
    }
    if (path.size() < dir.size() || path.compare(0, dir.size(), dir) != 0) return false;
    if (path.size() == dir.size()) {
        if (rest != nullptr) rest->clear();
        return true;
    }
    // Keeps the match on whole steps: "/game2/x" starts with "/game", but the next character is
    // '2', so it is not under it. For "/game/a/b" the rest is "a/b".
    if (path[dir.size()] != '/') return false;
    if (rest != nullptr) *rest = std::string(path.substr(dir.size() + 1));
    return true;
}

// Resolves every symbolic link on the way. Empty when the path cannot be resolved, which includes
// a path or link target that does not exist. realpath allocates the text itself when given no
// buffer, so it has to be freed here.
std::string RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string result(real);
    std::free(real);
    return result;
}

// Whether a path mapped under root stays inside root on disk: every symbolic link among its
// existing steps must lead to a place inside root. A dangling link is refused too, since writing
// through it would create its target wherever it points.
bool StaysInside(const std::string& path, const std::string& root) {
    // The root may itself be reached through a link, so link targets are compared with its
    // resolved form and not with root as written.
    const std::string rootReal = RealPath(root);
    if (rootReal.empty()) return true;  // the root does not exist, so nothing under it does
    std::string rest;
    if (!Under(path, root, &rest)) return false;
    std::string current = root;
    while (current.size() > 1 && current.back() == '/') current.pop_back();
    size_t i = 0;
    while (i < rest.size()) {
        size_t end = rest.find('/', i);
        if (end == std::string::npos) end = rest.size();
        // Grows the path one step at a time and keeps the names as written. After a link that
        // leads inside the root, the lstat of the next step goes through that link, so links
        // behind links are checked as well.
        current.push_back('/');
        current.append(rest, i, end - i);
        i = end + 1;
        struct stat info;
        if (lstat(current.c_str(), &info) != 0) return true;  // nothing more exists below
        if (S_ISLNK(info.st_mode)) {
            const std::string target = RealPath(current);
            if (target.empty() || !Under(target, rootReal, nullptr)) return false;
        }
    }
    return true;
}

enum class MapKind { Bundle, Save };

// Gives the full path to use, or an empty string when the name is refused. A path under a known
// directory is moved into the area and must pass StaysInside; any other path is returned unchanged
// if the sandbox is off or the list allows it.
std::string Map(std::string_view name, MapKind kind) {
    // A 0 byte would cut the path the file system sees short of the one checked here.
    if (name.empty() || name.find('\0') != std::string_view::npos) return {};
    const std::string full = LoadSave_FullPath(name);
    if (full.empty()) return {};
    // Read on each call, because relative names follow the process's current working directory.
    const std::string working = WorkingDirectory();
    const std::string& launch = g_launchDirectory;
    std::string rest;

    if (kind == MapKind::Bundle) {
        const std::string& game = g_gameDirectory;
        if (!game.empty()) {
            std::string mapped;
            bool matched = false;
            if (Under(full, working, &rest)) {
                // With game "/opt/g/" and working directory "/home/u", the name "a/b.txt" becomes
                // "/home/u/a/b.txt", its rest is "a/b.txt", and the result is "/opt/g/a/b.txt". A
                // path already in the game directory is kept: from the working directory "/opt",
                // "/opt/g/x" would otherwise turn into "/opt/g/g/x".
                mapped = Under(full, game, nullptr) ? full : game + rest;
                matched = true;
            } else if (Under(full, launch, &rest)) {
                mapped = game + rest;
                matched = true;
            }
            if (matched) return StaysInside(mapped, game) ? mapped : std::string();
        }
        if (!g_sandboxEnabled || FileSandbox_IsAllowed(g_bundleList, full)) return full;
        return {};
    }

    const std::string& save = Win32_GetSaveDirectory();
    const bool allowed = FileSandbox_IsAllowed(g_saveList, full);
    if (!save.empty()) {
        std::string mapped;
        bool matched = false;
        // A path already inside the save area stays as it is, even when the working directory
        // holds the save area.
        if (Under(full, save, &rest) || Under(full, working, &rest) || Under(full, launch, &rest)) {
            // If the path was in the save area, this puts the same path together again. From
            // elsewhere it is a redirection: "/opt/g/a.txt" with launch directory "/opt/g/"
            // becomes a.txt in the save directory.
            mapped = save + rest;
            matched = true;
        }
        if (matched) {
            if (!StaysInside(mapped, save)) {
                OutputConsole().Output("Error! not allowing file operation with filename '%s'.\n",
                                       mapped.c_str());
                return {};
            }
            // An allow-list entry does not prevent the redirection. It only adds this notice,
            // since the caller may expect the file at the listed place.
            if (allowed) {
                OutputConsole().Output("Warning! Save location - redirected to: '%s'\n", mapped.c_str());
            }
            return mapped;
        }
    }
    if (!g_sandboxEnabled || allowed) return full;
    OutputConsole().Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
    return {};
}

// Copies the mapped path into a caller's buffer. The buffer starts out as an empty text, so it is
// readable after a failure. A name that Map refuses also leaves it empty but returns 0; -1 means
// an empty name, a missing buffer or one too small for the path and its closing zero.
int MapInto(char* out, size_t outSize, const char* name, MapKind kind) {
    if (out != nullptr && outSize > 0) out[0] = '\0';
    if (name == nullptr || name[0] == '\0') return -1;
    const std::string mapped = Map(name, kind);
    if (out == nullptr || mapped.size() + 1 > outSize) {
        ErrorConsole().Output("File path too long (%zu bytes, room for %zu): '%s'\n", mapped.size(),
                              outSize == 0 ? 0 : outSize - 1, mapped.c_str());
        return -1;
    }
    std::memcpy(out, mapped.c_str(), mapped.size() + 1);
    return 0;
}

// Accepts a name only if it can be a single path step, since it is joined between the data folder
// and a '/'.
bool IsUsableFolderName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // The cast matters for UTF-8: the byte 0xC3 is 195 unsigned, but would be -61 as a signed
        // char and count as a control character.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) return false;
    }
    return true;
}

// The base folder of per-user data: $XDG_DATA_HOME when it is absolute (relative values are
// ignored, as the XDG rules say), else the home directory's .local/share ($HOME, else the
// password database's entry). Empty when neither gives an absolute path.
std::string DataHome() {
    std::string base;
    // Platform_GetEnv hands over a block that must be returned to the memory manager, so the value
    // is copied out first. The same holds for HOME below.
    if (char* data = Platform_GetEnv("XDG_DATA_HOME")) {
        if (data[0] == '/') base = data;
        MemoryManager_Deallocate(data);
    }
    if (!base.empty()) return base;
    std::string home;
    if (char* value = Platform_GetEnv("HOME")) {
        if (value[0] == '/') home = value;
        MemoryManager_Deallocate(value);
    }
    if (home.empty()) {
        struct passwd entry;
        struct passwd* found = nullptr;
        // Holds the strings that entry points to, so the home directory is copied into home while
        // this buffer still exists.
        std::vector<char> scratch(16384);
        if (getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr && found->pw_dir[0] == '/') {
            home = found->pw_dir;
        }
    }
    return home.empty() ? std::string() : home + "/.local/share";
}

}  // namespace

// ---- Roots ----

void LoadSave_SetGameFile(std::string_view gameFilePath) {
    // Both directories are cleared first, so an empty or unresolvable path leaves none set rather
    // than the earlier game's.
    g_gameDirectory.clear();
    g_launchDirectory.clear();
    if (gameFilePath.empty()) return;
    const std::string full = LoadSave_FullPath(gameFilePath);
    if (full.empty()) return;
    const size_t slash = full.find_last_of('/');
    // A full path starts with '/', so a slash is always found, and it is kept: "/opt/g/data.bin"
    // gives "/opt/g/".
    g_gameDirectory = full.substr(0, slash + 1);
    g_launchDirectory = g_gameDirectory;
}

void LoadSave_SetGameName(std::string_view gameName) {
    // The cached save directory contains the name, so it is dropped when the name changes. Setting
    // the same name again keeps it.
    if (g_gameName != gameName) g_saveDirectory.clear();
    g_gameName = std::string(gameName);
}

// Forgets the name and the save directory derived from it; the game and launch directories stay as
// they are.
void LoadSave_ResetRoots() {
    g_gameName.clear();
    g_saveDirectory.clear();
}

const std::string& Win32_GetGameFileDirectory() {
    return g_gameDirectory;
}
const std::string& LoadSave_GetLaunchDirectory() {
    return g_launchDirectory;
}

// The save directory for the current game name, built once and then kept. An unusable name falls
// back to kNamelessGameFolder. Nothing is created on disk here; LoadSave_WriteSaveFile makes the
// folders when it first needs them.
const std::string& Win32_GetSaveDirectory() {
    if (!g_saveDirectory.empty()) return g_saveDirectory;
    std::string folder = g_gameName;
    if (!IsUsableFolderName(folder)) {
        if (!folder.empty()) {
            ErrorConsole().Output("Game name '%s' cannot name a save folder; saving in '%s'\n", folder.c_str(),
                                  kNamelessGameFolder);
        }
        folder = kNamelessGameFolder;
    }
    const std::string base = DataHome();
    // Returns the cache while it is still empty, so callers must test for that. As nothing was
    // stored, the next call tries again.
    if (base.empty()) return g_saveDirectory;
    std::string prefix = Normalise(base);
    // The root already ends in '/', so appending another would double it.
    if (prefix != "/") prefix.push_back('/');
    g_saveDirectory = prefix + folder + "/";
    DebugConsole().Output("SavePrePend = %s\n", g_saveDirectory.c_str());
    return g_saveDirectory;
}

void LoadSave_SetSandboxEnabled(bool enabled) {
    g_sandboxEnabled = enabled;
}
bool LoadSave_SandboxEnabled() {
    return g_sandboxEnabled;
}

// Makes a name absolute and normalised without looking at the disk. Backslashes count as
// separators, so "saves\a.txt" in "/home/u" gives "/home/u/saves/a.txt". An empty name gives the
// working directory itself; the result is empty only if that directory is needed and cannot be
// read.
std::string LoadSave_FullPath(std::string_view name) {
    std::string path(name);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (path.empty() || path[0] != '/') {
        const std::string working = WorkingDirectory();
        if (working.empty()) return {};
        path = working + "/" + path;
    }
    return Normalise(path);
}

// Compares text only, so fullPath has to be normalised already, as by LoadSave_FullPath. The save
// directory itself counts as inside.
bool LoadSave_IsInSaveArea(std::string_view fullPath) {
    const std::string& save = Win32_GetSaveDirectory();
    return !save.empty() && Under(fullPath, save, nullptr);
}

// ---- Allow-lists ----

FileSandboxList& FileSandbox_BundleList() {
    return g_bundleList;
}
FileSandboxList& FileSandbox_SaveList() {
    return g_saveList;
}

void FileSandbox_AddEntry(FileSandboxList& list, std::string_view path, int kind) {
    // The path is made absolute now, so a later change of working directory does not move the
    // entry.
    list.entries.push_back(FileSandboxEntry{LoadSave_FullPath(path), kind});
}

// One matching entry is enough. A directory entry covers itself and everything below it, with case
// respected, while an entry of another kind must equal the whole path, ignoring case.
bool FileSandbox_IsAllowed(const FileSandboxList& list, std::string_view fullPath) {
    for (auto it = list.entries.rbegin(); it != list.entries.rend(); ++it) {
        if (it->kind == kFileSandboxDirectory) {
            if (Under(fullPath, it->path, nullptr)) return true;
        } else if (UTF8_CompareNoCase(it->path.c_str(), std::string(fullPath).c_str()) == 0) {
            return true;
        }
    }
    return false;
}

// Like FileSandbox_IsAllowed, but entries for single files do not count.
bool FileSandbox_HasDirectory(const FileSandboxList& list, std::string_view fullPath) {
    for (auto it = list.entries.rbegin(); it != list.entries.rend(); ++it) {
        if (it->kind == kFileSandboxDirectory && Under(fullPath, it->path, nullptr)) return true;
    }
    return false;
}

// ---- Mappings ----

int LoadSave_MapBundlePath(char* out, size_t outSize, const char* name) {
    return MapInto(out, outSize, name, MapKind::Bundle);
}

int LoadSave_MapSavePath(char* out, size_t outSize, const char* name) {
    return MapInto(out, outSize, name, MapKind::Save);
}

std::string LoadSave_MapBundlePath(std::string_view name) {
    return Map(name, MapKind::Bundle);
}
std::string LoadSave_MapSavePath(std::string_view name) {
    return Map(name, MapKind::Save);
}

// ---- File helpers ----

namespace {

// Opens a file for reading without waiting: a named pipe or a device would block the open or the
// reads until something else wrote to it, so anything but a regular file is refused with a console
// line. The descriptor (or -1) comes back blocking again, its status in *info.
int OpenRegularForReading(const char* fullPath, struct stat* info) {
    const int fd = open(fullPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // Asks the open descriptor rather than the path, so the file that is checked is the very one
    // that will be read.
    if (fstat(fd, info) != 0) {
        close(fd);
        return -1;
    }
    if (!S_ISREG(info->st_mode)) {
        // A directory is refused without a console line; other special files are reported.
        if (!S_ISDIR(info->st_mode)) {
            ErrorConsole().Output("Unable to read '%s': not a regular file\n", fullPath);
        }
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

// Reads a file into a new block that the caller owns. One zero byte follows the content, so text
// can be used as a C string; *size does not count it. An empty file gives a block with size 0,
// while a failure gives null and leaves *size alone.
uint8_t* LoadSave_ReadWholeFile(const char* fullPath, size_t* size) {
    if (fullPath == nullptr || fullPath[0] == '\0') return nullptr;
    struct stat info;
    const int fd = OpenRegularForReading(fullPath, &info);
    if (fd < 0) return nullptr;
    // Leaves room for the extra byte: a length of SIZE_MAX would make length + 1 wrap to 0.
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) >= SIZE_MAX) {
        close(fd);
        return nullptr;
    }
    const size_t length = static_cast<size_t>(info.st_size);
    auto* block = static_cast<uint8_t*>(QP_ALLOC(length + 1, false));
    if (block == nullptr) {
        close(fd);
        return nullptr;
    }
    size_t done = 0;
    // One read may deliver less than was asked for, so it repeats until the length from fstat is
    // reached. Bytes added to the file after that are not read.
    while (done < length) {
        const ssize_t got = read(fd, block + done, length - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the file shrank while being read: keep what was there
        done += static_cast<size_t>(got);
    }
    close(fd);
    block[done] = 0;
    if (size != nullptr) *size = done;
    return block;
}

uint8_t* LoadSave_ReadBundleFile(const char* name, size_t* size) {
    if (name == nullptr) return nullptr;
    const std::string path = Map(name, MapKind::Bundle);
    return path.empty() ? nullptr : LoadSave_ReadWholeFile(path.c_str(), size);
}

namespace {
// Everything a queued read needs. The path is a copy, because the caller's name may be gone when
// the job runs.
struct AsyncRead {
    std::string path;
    LoadSaveReadCompletion completion;
    int64_t user;
};
void RunAsyncRead(void* data) {
    auto* job = static_cast<AsyncRead*>(data);
    size_t size = 0;
    uint8_t* block = LoadSave_ReadWholeFile(job->path.c_str(), &size);
    // The block is passed on and not freed here, so the completion takes it over. A failed read
    // still calls it, with a null block and size 0.
    job->completion(block, block != nullptr ? size : 0, job->user);
    delete job;
}
}  // namespace

bool LoadSave_ReadBundleFileAsync(const char* name, LoadSaveReadCompletion completion, int64_t user) {
    if (name == nullptr || completion == nullptr) return false;
    // Mapped before queuing, so a refused name is reported at once and the job never reads the
    // path globals.
    const std::string path = Map(name, MapKind::Bundle);
    if (path.empty()) return false;
    auto* job = new AsyncRead{path, completion, user};
    // A negative result means the job was not taken and will not run, so it is deleted here and
    // the completion is not called. Otherwise RunAsyncRead deletes it.
    if (JobWorkerPool_Instance().Submit(RunAsyncRead, user, job) < 0) {
        delete job;
        return false;
    }
    return true;
}

uint8_t* LoadSave_ReadSaveFile(const char* name, size_t* size) {
    if (name == nullptr) return nullptr;
    const std::string path = Map(name, MapKind::Save);
    return path.empty() ? nullptr : LoadSave_ReadWholeFile(path.c_str(), size);
}

bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t length) {
    if (name == nullptr) return false;
    const std::string path = Map(name, MapKind::Save);
    if (path.empty()) {
        ErrorConsole().Output("Unable to write save file '%s': the name is outside the save area\n", name);
        return false;
    }
    // Its result is not looked at: if a folder is still missing, creating the temporary file fails
    // and is reported there.
    File_CreateParentDirectories(path.c_str());
    return LoadSave_WriteWholeFile(path.c_str(), data, length);
}

// Writes to a temporary file and then renames it over the target, so the target holds either its
// old content or all of the new. A length of 0 makes an empty file.
bool LoadSave_WriteWholeFile(const char* fullPath, const void* data, size_t length) {
    if (fullPath == nullptr || fullPath[0] == '\0') return false;
    auto fail = [&](const char* what, int error) {
        ErrorConsole().Output("Unable to write file '%s': %s (%s)\n", fullPath, what, std::strerror(error));
        return false;
    };
    // The temporary file lies beside the target, so the rename stays on one file system. Its name
    // is short and does not grow with the target's (a name near the file system's limit of 255
    // bytes must still be writable): a new one each time, from the process id and a counter. The
    // file gets the usual permissions through the umask, as the file it replaces did.
    static std::atomic<uint32_t> counter{0};
    const std::string_view target(fullPath);
    const size_t slash = target.find_last_of('/');
    const std::string folder(slash == std::string_view::npos ? std::string_view() : target.substr(0, slash + 1));
    std::string temporary;
    int fd = -1;
    // Tries another name only when the chosen one exists, for example left behind by an earlier
    // process with the same id. Any other error ends the loop, and its errno is reported below.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + ".qp-save-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail("cannot create it", errno);
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    int error = 0;
    while (done < length) {
        const ssize_t put = write(fd, bytes + done, length - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk.
            error = put < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(put);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on incomplete content. EINVAL is let through because it means that the file does not
    // support syncing.
    if (error == 0 && fdatasync(fd) != 0 && errno != EINVAL) error = errno;
    // The descriptor is closed in every case, but a close error is recorded only if nothing failed
    // earlier, so the first cause is the one reported.
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temporary.c_str(), fullPath) != 0) error = errno;
    if (error != 0) {
        // Until the rename succeeds the target has not been touched, so removing the temporary
        // file restores the former state.
        unlink(temporary.c_str());
        return fail(done < length ? "short write" : "cannot replace it", error);
    }
    return true;
}

bool LoadSave_DeleteSaveFile(const char* name) {
    if (name == nullptr) return false;
    const std::string path = Map(name, MapKind::Save);
    return !path.empty() && unlink(path.c_str()) == 0;
}

// Opens a stream on a full path. Modes that only read go through OpenRegularForReading and so
// refuse pipes and devices; modes that write, "r+" included, go to fopen.
FILE* LoadSave_OpenFile(const char* fullPath, const char* mode) {
    if (fullPath == nullptr || fullPath[0] == '\0' || mode == nullptr) return nullptr;
    const std::string_view flags(mode);
    if (!flags.empty() && flags[0] == 'r' && flags.find('+') == std::string_view::npos) {
        struct stat info;
        const int fd = OpenRegularForReading(fullPath, &info);
        if (fd < 0) return nullptr;
        FILE* file = fdopen(fd, "rb");
        // On success the stream owns the descriptor and fclose closes it; only a failed fdopen
        // leaves it to be closed here.
        if (file == nullptr) close(fd);
        return file;
    }
    std::string withCloseOnExec(mode);
    // The letter e is the glibc mode flag for close-on-exec, so child programs do not inherit the
    // file: "wb" becomes "wbe".
    withCloseOnExec.push_back('e');
    return std::fopen(fullPath, withCloseOnExec.c_str());
}


// True only for a regular file that this process may read, with links followed. A refused name
// arrives from Map as an empty path and gives false.
bool LoadSave_FileExists(const char* fullPath) {
    if (fullPath == nullptr || fullPath[0] == '\0') return false;
    struct stat info;
    return stat(fullPath, &info) == 0 && S_ISREG(info.st_mode) && access(fullPath, R_OK) == 0;
}

bool File_Exists(const char* name) {
    if (name == nullptr) return false;
    return LoadSave_FileExists(Map(name, MapKind::Bundle).c_str());
}

bool LoadSave_SaveFileExists(const char* name) {
    if (name == nullptr) return false;
    return LoadSave_FileExists(Map(name, MapKind::Save).c_str());
}

// Unlike LoadSave_FileExists, this does not ask whether the file can be read.
bool File_IsPlainFile(const char* fullPath) {
    if (fullPath == nullptr || fullPath[0] == '\0') return false;
    struct stat info;
    return stat(fullPath, &info) == 0 && S_ISREG(info.st_mode);
}

bool File_DirectoryExists(const char* fullPath) {
    if (fullPath == nullptr || fullPath[0] == '\0') return false;
    struct stat info;
    return stat(fullPath, &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes the folders above the last step: for "/a/b/c.txt" it creates "/a" and "/a/b". A path
// without a slash gives false.
bool File_CreateParentDirectories(const char* fullPath) {
    if (fullPath == nullptr) return false;
    const std::string path(fullPath);
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return false;
    if (slash == 0) return true;  // the root
    return File_CreateDirectories(path.substr(0, slash).c_str());
}

// Works by calling itself for the parent until it meets a directory that exists, then creates the
// missing ones on the way back. With only "/a" present, "/a/b/c" creates "/a/b" first and "/a/b/c"
// second.
bool File_CreateDirectories(const char* fullPath) {
    if (fullPath == nullptr || fullPath[0] == '\0') return false;
    std::string path(fullPath);
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    if (File_DirectoryExists(path.c_str())) return true;
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return false;  // a relative single name has no parent
    if (slash > 0 && !File_CreateDirectories(path.substr(0, slash).c_str())) return false;
    if (mkdir(path.c_str(), 0755) == 0) return true;
    // The name may have been created by someone else since the first test, which is fine if it is
    // a directory. A plain file of that name also gives EEXIST, hence the second look.
    return errno == EEXIST && File_DirectoryExists(path.c_str());
}

bool File_CreateDirectory(const char* fullPath) {
    return fullPath != nullptr && fullPath[0] != '\0' && mkdir(fullPath, 0755) == 0;
}

namespace {

// Empties the directory open at fd (which this call closes) without following any link.
bool DeleteContents(int fd) {
    // From here the stream owns fd, and closedir closes it; only when fdopendir fails must fd be
    // closed directly.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return false;
    }
    bool ok = true;
    // Names are collected before anything is removed, because deleting entries while readdir is
    // under way may change what it returns.
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    for (const std::string& name : names) {
        struct stat info;
        // Without following links, a link to a directory is not seen as a directory, so the link
        // is removed and its target's content stays.
        if (fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        if (S_ISDIR(info.st_mode)) {
            const int child = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The order counts: a directory can only be removed when empty, so its content goes
            // first. The recursive call closes child. The first failure stops the work, and what
            // was already deleted stays deleted.
            if (child < 0 || !DeleteContents(child) || unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR) != 0) {
                ok = false;
                break;
            }
        } else if (unlinkat(dirfd(dir), name.c_str(), 0) != 0) {
            ok = false;
            break;
        }
    }
    closedir(dir);
    return ok;
}

}  // namespace

// Removes a directory with all it holds. Given a symbolic link, it removes the link and leaves the
// target; a plain file is refused.
bool File_DeleteDirectoryTree(const char* fullPath) {
    if (fullPath == nullptr || fullPath[0] == '\0') return false;
    struct stat info;
    if (lstat(fullPath, &info) != 0) return false;
    if (S_ISLNK(info.st_mode)) return unlink(fullPath) == 0;
    if (!S_ISDIR(info.st_mode)) return false;
    const int fd = open(fullPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !DeleteContents(fd)) return false;
    return rmdir(fullPath) == 0;
}

int File_Rename(const char* oldFullPath, const char* newFullPath) {
    if (oldFullPath == nullptr || newFullPath == nullptr || oldFullPath[0] == '\0' || newFullPath[0] == '\0') {
        return -1;
    }
    return rename(oldFullPath, newFullPath) == 0 ? 0 : -1;
}

namespace {

// Builds the attribute bits from the file mode and name. Read-only means that no one has a write
// bit, so mode 0444 counts and 0644 does not. A leading dot means hidden, and exactly one of
// directory, archive or system is added by type.
int32_t AttributesOf(const struct stat& info, std::string_view name) {
    int32_t bits = 0;
    if ((info.st_mode & 0222) == 0) bits |= kFileAttributeReadOnly;
    if (!name.empty() && name[0] == '.') bits |= kFileAttributeHidden;
    if (S_ISDIR(info.st_mode)) {
        bits |= kFileAttributeDirectory;
    } else if (S_ISREG(info.st_mode)) {
        bits |= kFileAttributeArchive;
    } else {
        bits |= kFileAttributeSystem;
    }
    return bits;
}

std::string_view LastStep(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The matching names of one directory, in byte order.
void CollectMatches(std::vector<std::string>& list, std::string_view pattern, int32_t mask) {
    if (pattern.empty()) return;
    const size_t slash = pattern.find_last_of('/');
    if (slash == std::string_view::npos) return;
    const std::string directory(slash == 0 ? std::string_view("/") : pattern.substr(0, slash));
    std::string wildcard(pattern.substr(slash + 1));
    if (wildcard == "*.*") wildcard = "*";  // every name, with or without a dot
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> found;
    while (dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // With no flags set, '*' also matches names that begin with a dot, so hidden files are
        // found.
        if (fnmatch(wildcard.c_str(), entry->d_name, 0) != 0) continue;
        struct stat info;
        // Links are followed here, so a link is judged by what it leads to and a dangling one is
        // skipped.
        if (fstatat(dirfd(dir), entry->d_name, &info, 0) != 0) continue;
        const int32_t bits = AttributesOf(info, name);
        // Directories are taken only if the mask asks for them. Files are taken if the mask has no
        // bit besides the directory one, or shares a bit with theirs: mask 0 takes all files and
        // no directories, and kFileAttributeReadOnly alone takes only read-only files.
        const bool take = (bits & kFileAttributeDirectory) != 0
                              ? (mask & kFileAttributeDirectory) != 0
                              : (mask & ~kFileAttributeDirectory) == 0 || (bits & mask) != 0;
        if (take) found.emplace_back(name);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    for (const std::string& name : found) StringList_AddUnique(list, name);
}

}  // namespace

int32_t File_GetAttributes(const char* name) {
    if (name == nullptr || name[0] == '\0') return 0;
    struct stat info;
    // The save area is asked first, so a saved file hides one of the same name in the bundle. A
    // result of 0 means that neither exists, since AttributesOf adds a type bit to whatever it is
    // given.
    for (const MapKind kind : {MapKind::Save, MapKind::Bundle}) {
        const std::string path = Map(name, kind);
        if (!path.empty() && stat(path.c_str(), &info) == 0) return AttributesOf(info, LastStep(path));
    }
    return 0;
}

// Searches the whole list for each addition, and a repeated text keeps its first place.
void StringList_AddUnique(std::vector<std::string>& list, std::string_view text) {
    if (text == "." || text == "..") return;
    if (std::find(list.begin(), list.end(), text) != list.end()) return;
    list.emplace_back(text);
}

void FileFind_Collect(std::vector<std::string>& list, std::string_view savePattern,
                      std::string_view bundlePattern, int32_t mask) {
    // Both patterns must be full paths, and an empty one is skipped. The save matches go in first,
    // so a bundle file with a name already listed is not added again. Each group is sorted by
    // itself, not the list as a whole.
    CollectMatches(list, savePattern, mask);
    CollectMatches(list, bundlePattern, mask);
}

std::string File_GetWorkingDirectory() {
    return WorkingDirectory();
}

namespace {
// Empty until File_InitTempDirectory has run, so that must come before File_GetTempDirectory is
// used.
std::string g_tempDirectory;
}

void File_InitTempDirectory() {
    g_tempDirectory = "/tmp";
    if (char* value = Platform_GetEnv("TMPDIR")) {
        // An empty TMPDIR counts as unset and leaves "/tmp". Any other value is taken as it
        // stands, without a check that the directory exists.
        if (value[0] != '\0') g_tempDirectory = value;
        MemoryManager_Deallocate(value);
    }
}

std::string File_GetTempDirectory() {
    return g_tempDirectory;
}

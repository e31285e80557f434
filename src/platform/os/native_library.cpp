/*
 * Wraps the dynamic loader and collects basic facts about a file. A handle from a successful open
 * serves symbol lookups until it is closed. The probe stands apart: it reads the file's state and
 * first bytes without loading it.
 */
#include "platform/os/native_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

void* NativeLibrary_Open(const char* path, std::string* error, int* code) {
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps
    // the library's symbols from resolving references in libraries loaded afterwards.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) return library;
    const char* message = dlerror();
    if (error != nullptr) *error = message != nullptr ? message : "";
    // The loader keeps no error number: the file's own state gives one (missing, unreadable), and a
    // file that can be read but not loaded is no executable format this system runs.
    if (code != nullptr) *code = access(path, R_OK) != 0 ? errno : ENOEXEC;
    return nullptr;
}

void* NativeLibrary_Symbol(void* library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
}

void NativeLibrary_Close(void* library) {
    if (library != nullptr) dlclose(library);
}

NativeFileProbe NativeLibrary_ProbeFile(const char* path) {
    NativeFileProbe probe;
    struct stat info {};
    if (path == nullptr || stat(path, &info) != 0) return probe;
    probe.exists = true;
    if (S_ISDIR(info.st_mode)) {
        probe.directory = true;
        return probe;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    // exists without opened tells the caller the file is there but could not be opened.
    if (fd < 0) return probe;
    probe.opened = true;
    if (fstat(fd, &info) == 0) probe.size = static_cast<uint64_t>(info.st_size);
    // A read may return fewer bytes than asked, so this repeats until head is full, the file ends
    // or an error occurs; headBytes counts what arrived.
    while (probe.headBytes < sizeof probe.head) {
        const ssize_t got = read(fd, probe.head + probe.headBytes, sizeof probe.head - probe.headBytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        probe.headBytes += static_cast<size_t>(got);
    }
    close(fd);
    return probe;
}

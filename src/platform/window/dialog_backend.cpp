/*
 * Turns a dialog description into an answer, either at once through SDL's message box or over time
 * through a child program whose standard output is read from a pipe. SystemDialogs picks the
 * route; AnsweredDialog wraps an answer that is already there, while ProgramDialog runs one or
 * more argument vectors in turn and collects a status and an output for each.
 * Dialog_ProgramArguments and Dialog_ParseProgramAnswer have to agree on the steps and output
 * format of each program. Dialog_RunModal drives either kind by polling, and destroying an
 * unanswered ProgramDialog ends its child.
 */
#include "platform/window/dialog_backend.h"

#include <SDL2/SDL_messagebox.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/os/os_process.h"
#include "platform/os/platform_log.h"

extern char** environ;

namespace {

// ---- texts ----

// The length of the valid UTF-8 sequence at p (1 to 4), or 0 when the bytes there are not one
// (overlong forms, surrogates and values above U+10FFFF are refused).
size_t ValidSequence(const unsigned char* p, size_t left) {
    // The first byte is read before left is checked, so callers must pass at least one byte.
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    size_t n;
    uint32_t c;
    if ((b & 0xE0) == 0xC0) {
        n = 2;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4;
        c = b & 0x07;
    } else {
        // A continuation byte (80 to BF) or F8 and above cannot start a sequence.
        return 0;
    }
    if (left < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC, the euro
        // sign.
        c = (c << 6) | (p[i] & 0x3F);
    }
    // A value that fits a shorter form is overlong: C0 80 decodes to 0, below the 0x80 that two
    // bytes must reach.
    if ((n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && c < 0x10000)) return 0;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

// Takes off one line end at most, so "abc\n\n" keeps its first newline and spaces the user typed
// stay.
std::string StripNewline(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// A text passed as a lone argument must not read as an option of the program.
std::string Positional(const std::string& text) {
    return !text.empty() && text[0] == '-' ? " " + text : text;
}

// With folder "/home" and name "a.txt" this gives "/home/a.txt"; with an empty name it keeps the
// closing slash, "/home/".
std::string StartPath(const DialogSpec& spec) {
    if (spec.directory.empty()) return spec.value;
    std::string path = spec.directory;
    if (path.back() != '/') path += '/';
    return path + spec.value;
}

std::string JoinPatterns(const DialogFilterPair& pair) {
    std::string out;
    for (const std::string& pattern : pair.patterns) {
        if (!out.empty()) out += ' ';
        out += pattern;
    }
    return out;
}

// A chosen file: none when it does not fit the buffer or is not UTF-8 as it stands.
bool FileAnswer(const DialogSpec& spec, std::string name, DialogAnswer& answer) {
    name = StripNewline(std::move(name));
    if (name.empty()) return false;
    if (spec.kind == DialogKind::SaveFile && !spec.defaultExtension.empty()) {
        const size_t slash = name.rfind('/');
        const size_t dot = name.rfind('.');
        // A dot before the last slash belongs to a folder: "/home/a.b/save" still gets the
        // extension, while "/home/save.txt" is left alone.
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
            name += '.' + spec.defaultExtension;
        }
    }
    // Tested after the extension is added, so the extension counts too; 259 bytes is the longest
    // name that leaves room for the terminator.
    if (name.size() >= kDialogFileBytes) {
        Platform_Log("Dialog: the chosen file name is longer than %zu bytes; no file is taken\n",
                     kDialogFileBytes - 1);
        return false;
    }
    // Dialog_BoundText without limits changes only broken UTF-8. A repaired name would point to a
    // different file, so the choice is refused instead.
    if (Dialog_BoundText(name, SIZE_MAX, SIZE_MAX) != name) return false;
    answer.value = std::move(name);
    return true;
}

// ---- the answered dialog and the SDL box ----

class AnsweredDialog final : public OpenDialog {
public:
    explicit AnsweredDialog(DialogAnswer answer) : m_answer(std::move(answer)) {}
    bool Poll(DialogAnswer& answer) override {
        answer = m_answer;
        return true;
    }

private:
    DialogAnswer m_answer;
};

struct BoxButton {
    int id;
    const char* text;
    bool isDefault;
};

// The button's id, or -1 when the box could not be shown (or was closed without a button).
int ShowSdlBox(const DialogSpec& spec, const std::vector<BoxButton>& buttons, Uint32 flags) {
    std::vector<SDL_MessageBoxButtonData> data;
    for (const BoxButton& b : buttons)
        data.push_back({b.isDefault ? Uint32(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT) : 0u, b.id, b.text});
    SDL_MessageBoxData box{};
    box.flags = flags;
    box.window = nullptr;
    box.title = spec.title.c_str();
    box.message = spec.text.c_str();
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    // Stays below every button id used here, so a box closed without a button cannot be taken for
    // a choice.
    int pressed = -1;
    Platform_BeginModalWait();  // the box's own event loop holds the thread until a button
    const int shown = SDL_ShowMessageBox(&box, &pressed);
    Platform_EndModalWait();
    if (shown != 0) {
        Platform_Log("Dialog: the message box could not be shown (%s)\n", SDL_GetError());
        return -1;
    }
    return pressed;
}

DialogAnswer SdlBox(const DialogSpec& spec) {
    DialogAnswer answer;
    switch (spec.kind) {
        case DialogKind::Message:
            answer.ok = true;
            ShowSdlBox(spec, {{1, "OK", true}}, SDL_MESSAGEBOX_INFORMATION);
            break;
        case DialogKind::Question:
            // Only the Yes id counts as agreement; No, a closed box and a box that failed to show
            // all give false.
            answer.ok = ShowSdlBox(spec, {{1066, "Yes", true}, {1067, "No", false}},
                                   SDL_MESSAGEBOX_INFORMATION) == 1066;
            break;
        default: {
            std::vector<BoxButton> buttons{{kDialogChoiceAbort, "Abort", true}};
            if (spec.showIgnore) buttons.push_back({kDialogChoiceIgnore, "Ignore", false});
            buttons.push_back({kDialogChoiceCopy, "Copy", false});
            const int pressed = ShowSdlBox(spec, buttons, SDL_MESSAGEBOX_ERROR);
            answer.ok = pressed >= 0;
            // Without a button the choice falls back to Abort, and ok = false tells this apart
            // from a pressed Abort.
            answer.choice = pressed >= 0 ? pressed : kDialogChoiceAbort;
            break;
        }
    }
    return answer;
}

// ---- the dialog program ----

class ProgramDialog final : public OpenDialog {
public:
    // Keeps its own copy of the spec, because the answer is parsed in a later Poll, when the
    // caller's spec may be gone.
    ProgramDialog(DialogProgram program, const DialogSpec& spec)
        : m_program(program), m_spec(spec), m_steps(Dialog_ProgramArguments(program, spec)) {}
    ~ProgramDialog() override { Stop(); }

    // Starts the child for step m_step. It is called once by Open and again by Poll for each
    // further step, so it must leave m_pid at -1 when it fails.
    bool Start() {
        // Poll moved the previous step's output away; clearing puts the string back into a known
        // state.
        m_output.clear();
        int fds[2];
        // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on its
        // standard output does not inherit the flag.
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        std::vector<char*> argv;
        // The pointers refer to the strings inside m_steps, which must stay unchanged until the
        // spawn call returns.
        for (std::string& argument : m_steps[m_step]) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int error = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its write end, or read would never report the end of the
        // output after the child exits.
        close(fds[1]);
        // posix_spawnp returns the error number itself and leaves the pid unspecified on failure,
        // hence the reset to -1 so that Stop signals no stray process.
        if (error != 0) {
            close(fds[0]);
            m_pid = -1;
            Platform_Log("Dialog: %s could not be started (%s)\n", argv[0], std::strerror(error));
            return false;
        }
        m_fd = fds[0];
        // Non-blocking reads let Poll return at once while the user is still deciding. Only the
        // read end is changed, so the child's writes still block normally.
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        return true;
    }

    // Drains the pipe, then reaps the child, then either starts the next step or parses the
    // answer. It returns true once; afterwards m_pid is -1 and further calls return false.
    bool Poll(DialogAnswer& answer) override {
        if (m_pid < 0) return false;
        bool ended = false;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                // With 16000 bytes held and a cap of 16390, a read of 4096 adds 390. Reading goes
                // on past the cap so that the child cannot get stuck on a full pipe.
                const size_t room = kDialogOutputCap - std::min(kDialogOutputCap, m_output.size());
                m_output.append(buffer, std::min(room, static_cast<size_t>(n)));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // End of file or a real error ends the output; EAGAIN only means that nothing has
            // arrived yet.
            ended = n == 0 || errno != EAGAIN;
            break;
        }
        if (!ended) return false;
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        // The child can close its output shortly before it exits. The pipe stays open here, so the
        // next Poll sees end of file again and retries.
        if (done == 0) return false;
        close(m_fd);
        m_fd = -1;
        m_pid = -1;
        // A child killed by a signal, or one whose status cannot be fetched, is recorded as -1,
        // which the parser treats as Cancel.
        m_statuses.push_back(done == -1 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status));
        m_outputs.push_back(std::move(m_output));
        // The order matters: a step that was cancelled starts no further one. If the next step
        // cannot start, control falls through and the parser finds too few outputs for a login.
        if (m_statuses.back() == 0 && ++m_step < m_steps.size() && Start()) return false;
        answer = Dialog_ParseProgramAnswer(m_program, m_spec, m_statuses, m_outputs);
        return true;
    }

private:
    // The pid is waited for after the signal, so that no zombie is left behind; the wait is
    // repeated when a signal interrupts it.
    void Stop() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        m_pid = -1;
    }

    DialogProgram m_program;
    DialogSpec m_spec;
    std::vector<std::vector<std::string>> m_steps;
    // Index into m_steps of the step that is running; it moves on only after exit status 0.
    size_t m_step = 0;
    // Above 0 only while a child is running that has not been reaped; Poll and Stop both rely on
    // this.
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_output;
    // Grows together with m_outputs, one entry per finished step, as the parser requires equal
    // lengths.
    std::vector<int> m_statuses;
    std::vector<std::string> m_outputs;
};

class SystemDialogs final : public DialogBackend {
public:
    std::unique_ptr<OpenDialog> Open(const DialogSpec& spec) override {
        const bool box = spec.kind == DialogKind::Message || spec.kind == DialogKind::Question ||
                         spec.kind == DialogKind::Error;
        // An error box goes through SDL even when it is not modal. The box has been answered by
        // the time Open returns, so the caller gets a finished dialog.
        if (box && (spec.modal || spec.kind == DialogKind::Error))
            return std::make_unique<AnsweredDialog>(SdlBox(spec));
        const DialogProgram program = Dialog_FindProgram();
        if (program == DialogProgram::None) {
            Platform_Log("Dialog: neither zenity nor kdialog is installed; \"%s\" answers Cancel\n",
                         spec.title.c_str());
            return nullptr;
        }
        auto dialog = std::make_unique<ProgramDialog>(program, spec);
        if (!dialog->Start()) return nullptr;
        return dialog;
    }
};

SystemDialogs g_system;
DialogBackend* g_installed = nullptr;

bool Executable(const std::string& path) {
    struct stat info {};
    // Folders can pass the X_OK test as well, so the regular file check is needed.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool OnPath(const char* name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string_view rest(path);
    while (true) {
        const size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // An empty PATH entry means the current folder: "/usr/bin::/bin" is searched as
        // "/usr/bin", "." and "/bin".
        if (dir.empty()) dir = ".";
        if (Executable(dir + "/" + name)) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

DialogBackend& Platform_Dialogs() {
    return g_installed != nullptr ? *g_installed : static_cast<DialogBackend&>(g_system);
}

// The back end is not owned and must outlive its installation. The returned pointer is null if the
// system one was in use, so passing it back restores the earlier state.
DialogBackend* Platform_SetDialogs(DialogBackend* backend) {
    DialogBackend* previous = g_installed;
    g_installed = backend;
    return previous;
}

bool Platform_DialogsReplaced() {
    return g_installed != nullptr;
}

DialogAnswer Dialog_RunModal(DialogBackend& backend, const DialogSpec& spec, void (*pump)()) {
    DialogAnswer answer;
    // For an SDL box this call blocks until the user answers, and pump does not run meanwhile.
    std::unique_ptr<OpenDialog> dialog = backend.Open(spec);
    if (dialog == nullptr) return answer;
    for (;;) {
        if (pump != nullptr) pump();
        // Polled before the termination check, so an answer that is already there is still
        // delivered.
        if (dialog->Poll(answer)) break;
        // A termination request closes the dialog unanswered (a dialog program is ended with it), so
        // the runner can end the game at its next frame.
        if (Platform_TerminationSignal() != 0) return DialogAnswer{};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pump != nullptr) pump();
    return answer;
}

std::string Dialog_BoundText(std::string_view text, size_t maxUnits, size_t maxBytes) {
    std::string out;
    size_t units = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        // A broken sequence advances by one byte only, so a cut-off E2 82 becomes two replacement
        // characters and a valid character after it is kept.
        size_t n = ValidSequence(p + i, size - i);
        const char* bytes = reinterpret_cast<const char*>(p + i);
        size_t take = n;
        if (n == 0) {
            bytes = "\xEF\xBF\xBD";
            take = 3;
            n = 1;
        }
        // Four-byte characters lie above U+FFFF and take a surrogate pair in UTF-16.
        const size_t charUnits = take == 4 ? 2 : 1;
        // Stops at the first character that does not fit, even if a smaller one follows. SIZE_MAX
        // means no byte limit; otherwise one byte is kept for the terminator, so 8194 allows 8193.
        if (units + charUnits > maxUnits || (maxBytes != SIZE_MAX && out.size() + take > maxBytes - 1)) break;
        out.append(bytes, take);
        units += charUnits;
        i += n;
    }
    return out;
}

// Each pass takes one name and its patterns off the front: "Text|*.txt|All|*.*" yields Text with
// "*.txt" and leaves "All|*.*" for the next pass.
std::vector<DialogFilterPair> Dialog_ParseFilter(std::string_view filter) {
    if (filter.size() > kDialogFilterBytes) filter = filter.substr(0, kDialogFilterBytes);
    std::vector<DialogFilterPair> pairs;
    while (!filter.empty() && pairs.size() < kDialogFilterPairs) {
        const size_t bar = filter.find('|');
        DialogFilterPair pair;
        pair.name = std::string(filter.substr(0, bar));
        std::string_view patterns;
        if (bar == std::string_view::npos) {
            filter = {};
        } else {
            filter.remove_prefix(bar + 1);
            const size_t next = filter.find('|');
            patterns = filter.substr(0, next);
            filter = next == std::string_view::npos ? std::string_view{} : filter.substr(next + 1);
        }
        while (!patterns.empty()) {
            const size_t semicolon = patterns.find(';');
            std::string_view pattern = patterns.substr(0, semicolon);
            while (!pattern.empty() && pattern.front() == ' ') pattern.remove_prefix(1);
            while (!pattern.empty() && pattern.back() == ' ') pattern.remove_suffix(1);
            if (!pattern.empty()) pair.patterns.emplace_back(pattern);
            patterns =
                semicolon == std::string_view::npos ? std::string_view{} : patterns.substr(semicolon + 1);
        }
        // Dropped names do not count towards the limit on pairs.
        if (!pair.patterns.empty()) pairs.push_back(std::move(pair));
    }
    return pairs;
}

std::string Dialog_DefaultExtension(std::string_view filter) {
    if (filter.size() > kDialogFilterBytes) filter = filter.substr(0, kDialogFilterBytes);
    const size_t bar = filter.find('|');
    if (bar == std::string_view::npos) return {};
    const size_t dot = filter.find('.', bar + 1);
    if (dot == std::string_view::npos) return {};
    // Only the first dot matters, so "*.tar.gz" gives "tar.gz".
    std::string_view ext = filter.substr(dot + 1);
    ext = ext.substr(0, ext.find_first_of("|; "));
    if (ext.empty() || ext == "*") return {};
    return std::string(ext);
}

std::vector<std::vector<std::string>> Dialog_ProgramArguments(DialogProgram program, const DialogSpec& spec) {
    const std::vector<DialogFilterPair> filters =
        spec.kind == DialogKind::OpenFile || spec.kind == DialogKind::SaveFile
            ? Dialog_ParseFilter(spec.filter)
            : std::vector<DialogFilterPair>{};
    if (program == DialogProgram::Zenity) {
        std::vector<std::string> a{"zenity"};
        // Joining option and value with '=' keeps a text that starts with '-' from being read as
        // an option.
        const std::string title = "--title=" + spec.title;
        switch (spec.kind) {
            case DialogKind::Message:
            case DialogKind::Error:
                // Without --no-markup, characters such as '<' and '&' in the text would be taken
                // as Pango markup.
                a.insert(a.end(), {"--info", "--no-markup", title, "--text=" + spec.text});
                break;
            case DialogKind::Question:
                a.insert(a.end(), {"--question", "--no-markup", title, "--text=" + spec.text,
                                   "--ok-label=Yes", "--cancel-label=No"});
                break;
            case DialogKind::Input:
                a.insert(a.end(), {"--entry", title, "--text=" + spec.text, "--entry-text=" + spec.value});
                break;
            case DialogKind::Login:
                // The newline separator is what Dialog_ParseProgramAnswer splits on to tell the
                // user name from the password.
                a.insert(a.end(), {"--forms", title, "--text=Login", "--add-entry=Username",
                                   "--add-password=Password", "--separator=\n"});
                break;
            case DialogKind::OpenFile:
            case DialogKind::SaveFile:
                a.insert(a.end(), {"--file-selection", title});
                if (spec.kind == DialogKind::SaveFile) a.push_back("--save");
                if (!spec.value.empty() || !spec.directory.empty())
                    a.push_back("--filename=" + StartPath(spec));
                for (const DialogFilterPair& f : filters)
                    a.push_back("--file-filter=" + f.name + " | " + JoinPatterns(f));
                break;
        }
        return {a};
    }
    if (program == DialogProgram::Kdialog) {
        const std::vector<std::string> head{"kdialog", "--title", spec.title};
        auto with = [&](std::initializer_list<std::string> rest) {
            std::vector<std::string> a = head;
            a.insert(a.end(), rest);
            return a;
        };
        std::string filter;
        for (const DialogFilterPair& f : filters) {
            if (!filter.empty()) filter += '\n';
            // Here the patterns come first and the name last, as in "*.png *.jpg|Images", the
            // reverse of the zenity form; pairs are separated by newlines.
            filter += JoinPatterns(f) + '|' + f.name;
        }
        switch (spec.kind) {
            case DialogKind::Message:
            case DialogKind::Error:
                return {with({"--msgbox", Positional(spec.text)})};
            case DialogKind::Question:
                return {with({"--yesno", Positional(spec.text)})};
            case DialogKind::Input:
                return {with({"--inputbox", Positional(spec.text), Positional(spec.value)})};
            case DialogKind::Login:
                return {with({"--inputbox", "Username", Positional(spec.value)}),
                        with({"--password", "Password"})};
            case DialogKind::OpenFile:
                return {with({"--getopenfilename", Positional(StartPath(spec)), Positional(filter)})};
            case DialogKind::SaveFile:
                return {with({"--getsavefilename", Positional(StartPath(spec)), Positional(filter)})};
        }
    }
    // Reached for DialogProgram::None, which has no steps to run.
    return {};
}

DialogAnswer Dialog_ParseProgramAnswer(DialogProgram program, const DialogSpec& spec,
                                       const std::vector<int>& statuses,
                                       const std::vector<std::string>& outputs) {
    DialogAnswer answer;
    // No statuses at all, or a count that differs from the outputs, is Cancel; past this check
    // outputs[0] exists.
    bool confirmed = !statuses.empty() && statuses.size() == outputs.size();
    for (int status : statuses) confirmed = confirmed && status == 0;
    if (!confirmed) return answer;
    auto text = [](const std::string& raw) {
        return Dialog_BoundText(StripNewline(raw), kDialogTextUnits, kDialogTextBytes);
    };
    switch (spec.kind) {
        case DialogKind::Message:
        case DialogKind::Question:
        case DialogKind::Error:
            answer.ok = true;
            break;
        case DialogKind::Input:
            answer.ok = true;
            answer.value = text(outputs[0]);
            break;
        case DialogKind::Login:
            if (program == DialogProgram::Kdialog) {
                // Two steps are needed; with the user name alone the login stays unanswered.
                if (outputs.size() < 2) return answer;
                answer.value = text(outputs[0]);
                answer.second = text(outputs[1]);
            } else {
                // One line each: the user name, then the password.
                const std::string& out = outputs[0];
                const size_t line = out.find('\n');
                // "ann\nsecret\n" splits at index 3 into "ann" and "secret"; without a newline the
                // whole output is the user name and the password is empty.
                answer.value = text(out.substr(0, line));
                answer.second = line == std::string::npos ? std::string() : text(out.substr(line + 1));
            }
            answer.ok = true;
            break;
        case DialogKind::OpenFile:
        case DialogKind::SaveFile:
            answer.ok = FileAnswer(spec, outputs[0], answer);
            break;
    }
    return answer;
}

DialogProgram Dialog_FindProgram() {
    if (OnPath("zenity")) return DialogProgram::Zenity;
    if (OnPath("kdialog")) return DialogProgram::Kdialog;
    return DialogProgram::None;
}

// The dialog back end's texts (bounding, filters, the dialog program's arguments and answers) and
// the dialog program itself, played by a stand-in script first on PATH.
#include "platform/window/dialog_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dump/crash_report.h"

namespace {

TEST(DialogText, BoundTextCutsOnCharacterBoundariesAndRepairsUtf8) {
    struct Case {
        const char* name;
        std::string in;
        size_t units;
        size_t bytes;
        std::string out;
    };
    const std::string euro = "\xE2\x82\xAC";      // 3 bytes, 1 unit
    const std::string clef = "\xF0\x9D\x84\x9E";  // 4 bytes, 2 units
    // Both limits apply at once, units being UTF-16 units and the byte limit including the
    // terminator. With 4 bytes, "abcdef" keeps three letters, and "a" plus the euro sign needs 1 +
    // 3 + 1 = 5, so the whole sign goes. Repair works byte by byte: a cut E2 82 becomes two
    // U+FFFD, while the "(" after a stray C3 survives.
    const Case cases[] = {
        {"fits", "abc", 10, 10, "abc"},
        {"units", "abcdef", 4, 100, "abcd"},
        {"bytes leave room for the terminator", "abcdef", 100, 4, "abc"},
        {"a character that does not fit whole goes", "a" + euro, 100, 4, "a"},
        {"a surrogate pair counts two units", clef + "x", 2, 100, clef},
        {"half a pair does not fit", "x" + clef, 2, 100, "x"},
        {"a broken sequence becomes U+FFFD", "a\xC3(b", 100, 100, "a\xEF\xBF\xBD(b"},
        {"overlong forms are refused", "\xC0\xAF", 100, 100, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a cut sequence at the end", "ab\xE2\x82", 100, 100, "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(Dialog_BoundText(c.in, c.units, c.bytes), c.out) << c.name;
}

TEST(DialogText, FiltersGivePairsAndTheSaveExtension) {
    // Bars separate names from pattern lists and semicolons separate the patterns within a list.
    // The fifth field, "Dangling", has no list after it and so makes no pair.
    const auto pairs = Dialog_ParseFilter("Text|*.txt;*.text|All|*.*|Dangling");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].name, "Text");
    EXPECT_EQ(pairs[0].patterns, (std::vector<std::string>{"*.txt", "*.text"}));
    EXPECT_EQ(pairs[1].patterns, (std::vector<std::string>{"*.*"}));
    // Without a bar there is only a name, so the "*.*" inside it is not taken as a pattern.
    EXPECT_TRUE(Dialog_ParseFilter("All Files (*.*)").empty());
    EXPECT_LE(Dialog_ParseFilter(std::string(100000, '|')).size(), kDialogFilterPairs);

    EXPECT_EQ(Dialog_DefaultExtension("Pictures|*.png"), "png");
    EXPECT_EQ(Dialog_DefaultExtension("Text|*.txt|All|*.*"), "txt");
    // The first pattern of the list supplies the extension; "*.*" supplies none, and neither does
    // text without a bar, even if it ends in ".txt".
    EXPECT_EQ(Dialog_DefaultExtension("Images|*.jpg;*.png"), "jpg");
    EXPECT_EQ(Dialog_DefaultExtension("All|*.*"), "");
    EXPECT_EQ(Dialog_DefaultExtension("no bar.txt"), "");
}

TEST(DialogText, ProgramAnswersFollowTheExitStatusAndTheBuffers) {
    DialogSpec save;
    save.kind = DialogKind::SaveFile;
    save.defaultExtension = "png";
    // The statuses and outputs are parallel lists with one entry per program step. The trailing
    // newline is dropped, and "shot" has no extension, so the default "png" is added.
    DialogAnswer a = Dialog_ParseProgramAnswer(DialogProgram::Zenity, save, {0}, {"/tmp/shot\n"});
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, "/tmp/shot.png");
    // An extension the user typed wins over the default.
    a = Dialog_ParseProgramAnswer(DialogProgram::Zenity, save, {0}, {"/tmp/dir.d/shot.jpg\n"});
    EXPECT_EQ(a.value, "/tmp/dir.d/shot.jpg");
    // A path is refused rather than shortened, because a cut path would name a different file.
    a = Dialog_ParseProgramAnswer(DialogProgram::Zenity, save, {0}, {"/" + std::string(300, 'x') + "\n"});
    EXPECT_FALSE(a.ok) << "a file name that does not fit is no file";
    a = Dialog_ParseProgramAnswer(DialogProgram::Zenity, save, {1}, {""});
    EXPECT_FALSE(a.ok);

    DialogSpec login;
    login.kind = DialogKind::Login;
    // Zenity returns both login fields in one output, split at the newline, so a bar inside the
    // password stays part of it.
    a = Dialog_ParseProgramAnswer(DialogProgram::Zenity, login, {0}, {"ann\npass|word\n"});
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, "ann");
    EXPECT_EQ(a.second, "pass|word");
    // Kdialog asks for the name and the password in two steps, each with its own status and
    // output; both steps must exit with 0.
    a = Dialog_ParseProgramAnswer(DialogProgram::Kdialog, login, {0, 0}, {"ann\n", "pw\n"});
    EXPECT_EQ(a.value, "ann");
    EXPECT_EQ(a.second, "pw");
    a = Dialog_ParseProgramAnswer(DialogProgram::Kdialog, login, {0, 1}, {"ann\n", ""});
    EXPECT_FALSE(a.ok) << "cancelling the password step cancels the login";

    DialogSpec question;
    question.kind = DialogKind::Question;
    // A question prints nothing, so the status alone decides: 0 is yes, and both 1 and -1 count as
    // not ok.
    EXPECT_TRUE(Dialog_ParseProgramAnswer(DialogProgram::Kdialog, question, {0}, {""}).ok);
    EXPECT_FALSE(Dialog_ParseProgramAnswer(DialogProgram::Kdialog, question, {1}, {""}).ok);
    EXPECT_FALSE(Dialog_ParseProgramAnswer(DialogProgram::Kdialog, question, {-1}, {""}).ok);
}

TEST(DialogText, KdialogTextsNeverReadAsOptions) {
    DialogSpec input;
    input.kind = DialogKind::Input;
    input.title = "--help";
    input.text = "--version";
    input.value = "-x";
    const auto steps = Dialog_ProgramArguments(DialogProgram::Kdialog, input);
    ASSERT_EQ(steps.size(), 1u);
    // The title directly follows --title and stays as it is. The text and the value get a leading
    // space, so a dash is no longer their first character.
    EXPECT_EQ(steps[0],
              (std::vector<std::string>{"kdialog", "--title", "--help", "--inputbox", " --version", " -x"}));
}

// A stand-in "zenity" first on PATH: it writes its arguments one per line to $STANDIN_ARGS and
// answers as $STANDIN_MODE says.
class DialogProgramRun : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directories.
        m_dir = std::filesystem::temp_directory_path() / ("dialog-program-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        const std::filesystem::path script = m_dir / "zenity";
        // The temporary stream closes at the end of this statement, which matters because Linux
        // refuses to execute a file still open for writing. The script saves its arguments before
        // looking at the mode, so even a cancelled or killed run leaves them to inspect.
        std::ofstream(script)
            << "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$STANDIN_ARGS\"\n"
               "case \"$STANDIN_MODE\" in\n"
               "  answer) printf 'typed answer\\n' ;;\n"
               "  long) i=0; while [ $i -lt 1500 ]; do printf '0123456789'; i=$((i+1)); done ;;\n"
               "  kill) kill -9 $$ ;;\n"
               "  cancel) exit 1 ;;\n"
               "esac\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        // The value is copied because a later setenv may invalidate the pointer getenv returned.
        m_oldPath = path != nullptr ? path : "";
        setenv("PATH", (m_dir.string() + ":" + m_oldPath).c_str(), 1);
        setenv("STANDIN_ARGS", (m_dir / "args").c_str(), 1);
        m_previous = Platform_SetDialogs(nullptr);
    }
    void TearDown() override {
        Platform_SetDialogs(m_previous);
        setenv("PATH", m_oldPath.c_str(), 1);
        unsetenv("STANDIN_ARGS");
        unsetenv("STANDIN_MODE");
        std::filesystem::remove_all(m_dir);
    }

    // Runs one dialog to its end: the mode goes into the environment before Open so that the
    // script inherits it, then Poll is repeated until it reports an answer. The 30 second limit
    // only guards against a hang.
    DialogAnswer Ask(const char* mode, const DialogSpec& spec) {
        setenv("STANDIN_MODE", mode, 1);
        std::unique_ptr<OpenDialog> dialog = Platform_Dialogs().Open(spec);
        EXPECT_NE(dialog, nullptr);
        DialogAnswer answer;
        // ASSERT_NE cannot be used in a function that returns a value, so the null case needs its
        // own exit.
        if (dialog == nullptr) return answer;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!dialog->Poll(answer)) {
            if (std::chrono::steady_clock::now() > give_up) {
                ADD_FAILURE() << "the dialog program did not end";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return answer;
    }

    // Gives one entry per line, so an argument containing a newline would show up as several. Each
    // run of the script overwrites the file, so only the latest arguments are seen.
    std::vector<std::string> Arguments() const {
        std::ifstream in(m_dir / "args");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::filesystem::path m_dir;
    std::string m_oldPath;
    DialogBackend* m_previous = nullptr;
};

TEST_F(DialogProgramRun, ArgumentsArriveAsAVectorAndAnswersAreBounded) {
    // Going on with another program would bypass the script, so the test ends here unless zenity
    // is the one found.
    ASSERT_EQ(Dialog_FindProgram(), DialogProgram::Zenity);
    DialogSpec spec;
    spec.kind = DialogKind::Input;
    spec.modal = false;
    // The semicolon, quotes, backticks and $(whoami) must arrive unchanged, which shows that no
    // shell interprets the texts on the way.
    spec.title = "Name; rm -rf \"$HOME\" `x`";
    spec.text = "Who are you?";
    spec.value = "$(whoami)";
    DialogAnswer answer = Ask("answer", spec);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, "typed answer");
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--entry", "--title=Name; rm -rf \"$HOME\" `x`",
                                                     "--text=Who are you?", "--entry-text=$(whoami)"}));

    answer = Ask("long", spec);
    EXPECT_TRUE(answer.ok);
    // The output is ASCII, one byte and one unit per character, so the string's size can be
    // compared directly with the unit limit.
    EXPECT_EQ(answer.value.size(), kDialogTextUnits) << "15,000 characters are cut to the buffer";

    EXPECT_FALSE(Ask("cancel", spec).ok);
    EXPECT_FALSE(Ask("kill", spec).ok) << "a killed dialog program is Cancel";
}

TEST_F(DialogProgramRun, FileChoosersPassStartPathAndFilters) {
    DialogSpec spec;
    spec.kind = DialogKind::OpenFile;
    spec.title = "Open";
    spec.directory = "/data/games";
    spec.value = "save.txt";
    spec.filter = "Text|*.txt;*.text|All|*.*";
    // Only the arguments matter here, so the answer is ignored. The directory and the file name
    // are joined into one path, and the semicolons between patterns become spaces.
    Ask("cancel", spec);
    EXPECT_EQ(Arguments(),
              (std::vector<std::string>{"--file-selection", "--title=Open", "--filename=/data/games/save.txt",
                                        "--file-filter=Text | *.txt *.text", "--file-filter=All | *.*"}));
}

TEST_F(DialogProgramRun, WithNoProgramADialogCannotOpen) {
    // This directory is never created, so the search finds nothing, not even the script in its
    // parent; TearDown puts the old PATH back.
    setenv("PATH", (m_dir / "empty").c_str(), 1);
    EXPECT_EQ(Dialog_FindProgram(), DialogProgram::None);
    DialogSpec spec;
    spec.kind = DialogKind::Input;
    EXPECT_EQ(Platform_Dialogs().Open(spec), nullptr);
}

TEST(CrashReportName, OneSeparatorBetweenDirectoryAndUuid) {
    const std::string uuid = CrashReport_NewUuid();
    // A UUID's text is 32 hex digits and 4 hyphens. Index 14 follows groups of 8 and 4 digits with
    // their hyphens (8 + 1 + 4 + 1) and holds the version, 4 for a random UUID.
    ASSERT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid[14], '4');
    EXPECT_NE(uuid, CrashReport_NewUuid());
    EXPECT_EQ(CrashReport_FileName("/tmp/dumps", uuid), "/tmp/dumps/" + uuid + ".dmp");
    EXPECT_EQ(CrashReport_FileName("/tmp/dumps/", uuid), "/tmp/dumps/" + uuid + ".dmp");
}

}  // namespace

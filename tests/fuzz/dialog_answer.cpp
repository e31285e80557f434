// Fuzzes what dialog programs and scripts hand the dialog back end: filter texts and the program's
// output. Besides "no crash": every answer text is valid UTF-8 within its buffer (a chosen file under
// its 260 bytes), and filters stay within their bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window/dialog_backend.h"

namespace {

// One input drives two paths: its text is parsed directly as a filter, then reused both as the
// spec's filter and as the output of a dialog program whose answer is parsed. Each result goes
// through Check, which aborts on a broken rule so that the fuzzer records the input.
void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_dialog_answer: broken invariant: %s\n", what);
    std::abort();
}

// With both limits at SIZE_MAX nothing is cut for length, so a difference means the bounding
// changed the bytes themselves.
bool ValidUtf8(const std::string& text) {
    return Dialog_BoundText(text, SIZE_MAX, SIZE_MAX) == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // One byte makes three choices: 0xC5 (197) gives kind 1 (197 % 7), Kdialog from bit 7 and a
    // second exit status of 1 from bit 6.
    const uint8_t selector = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::vector<DialogFilterPair> pairs = Dialog_ParseFilter(text);
    Check(pairs.size() <= kDialogFilterPairs, "filter pairs bounded");
    size_t filterBytes = 0;
    for (const DialogFilterPair& pair : pairs) {
        Check(!pair.patterns.empty(), "a pair has patterns");
        filterBytes += pair.name.size();
        for (const std::string& p : pair.patterns) filterBytes += p.size();
    }
    Check(filterBytes <= kDialogFilterBytes, "filter text bounded");
    Check(Dialog_DefaultExtension(text).size() <= kDialogFilterBytes, "extension bounded");

    DialogSpec spec;
    spec.kind = static_cast<DialogKind>(selector % 7);
    spec.filter = text;
    spec.defaultExtension = Dialog_DefaultExtension(text);
    const DialogProgram program = (selector & 0x80) != 0 ? DialogProgram::Kdialog : DialogProgram::Zenity;
    // Five bytes split into two and three; a single byte leaves the first output empty.
    const size_t half = text.size() / 2;
    const std::vector<std::string> outputs{text.substr(0, half), text.substr(half)};
    const std::vector<int> statuses{0, (selector & 0x40) != 0 ? 1 : 0};
    const DialogAnswer answer = Dialog_ParseProgramAnswer(program, spec, statuses, outputs);
    Check(ValidUtf8(answer.value) && ValidUtf8(answer.second), "answers are UTF-8");
    // Strictly less, which leaves room for a terminating zero.
    Check(answer.value.size() < kDialogTextBytes && answer.second.size() < kDialogTextBytes, "answers fit");
    if (spec.kind == DialogKind::OpenFile || spec.kind == DialogKind::SaveFile) {
        Check(answer.value.size() < kDialogFileBytes, "a chosen file fits its buffer");
    }
    (void)Dialog_ProgramArguments(program, spec);
    return 0;
}

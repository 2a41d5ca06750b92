// The console prompts with scripted keys: option lists, answers, refusals and what is written.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "YUtils/Console.h"
#include "YUtils/YString.h"
#include "src/app/BrevantApp.h"
#include "src/app/prompts/ChooseTransferTypeDialog.h"
#include "src/app/prompts/ConfirmOverwriteDialog.h"
#include "src/app/prompts/ConfirmReplaceDialog.h"
#include "src/app/prompts/ConsoleMessageBox.h"
#include "src/app/prompts/ConsolePrompts.h"
#include "src/app/prompts/CredentialLine.h"
#include "src/app/prompts/PasswordDialog.h"
#include "src/app/prompts/PromptConsole.h"
#include "src/app/prompts/ShownName.h"
#include "src/app/prompts/UsernameDialog.h"
#include "tests/util/TempHive.h"
#include "tools/common/StandInApp.h"

namespace {

// Console prompts are run here without a terminal: a queue of keys stands in for the keyboard and
// a string collects what is written. A test bundles both into a PromptConsole with two flags, runs
// a dialog, then checks its result code, the values it wrote through the caller's references and
// the captured text. The early tests call the dialogs directly, while the later ones go through
// the application's prompts interface. When the queue is empty the source reports the end of
// input, so a script without a final answer still lets a prompt finish.
class ScriptedKeys final : public platform::KeySource {
  public:
    explicit ScriptedKeys(std::vector<int> keys) : keys_(keys.begin(), keys.end()) {}
    int readKey() override {
        if (keys_.empty()) {
            return platform::kKeyEndOfInput;
        }
        const int key = keys_.front();
        keys_.pop_front();
        return key;
    }
    // Keys still unread; a prompt that must not touch the input leaves this count unchanged.
    std::size_t Left() const { return keys_.size(); }

  private:
    std::deque<int> keys_;
};

class CapturedOutput final : public ConsoleSink {
  public:
    bool Write(std::string_view text) override {
        text_ += text;
        return true;
    }
    const std::string& Text() const { return text_; }

  private:
    std::string text_;
};

// One key per character, so an empty string means the input ends at once. Codes outside plain
// text, such as function keys, are given as a vector of ints instead.
std::vector<int> Keys(std::string_view typed) {
    return std::vector<int>(typed.begin(), typed.end());
}

// The name becomes part of the generated test's name, so it may hold only letters, digits and
// underscores.
struct OptionCase {
    const char* name;
    uint32_t allowed;
    bool several;
    const char* list;
    const char* keys;
};

class OverwriteOptionsTest : public ::testing::TestWithParam<OptionCase> {};

// The list is what the user reads and the keys are what the prompt accepts, so both must name the
// same options in the same order.
TEST_P(OverwriteOptionsTest, ListsTheAllowedOptions) {
    const OverwriteOptions options =
        ConfirmOverwriteDialog::Options(GetParam().allowed, GetParam().several);
    EXPECT_EQ(options.list, GetParam().list);
    EXPECT_EQ(options.keys, GetParam().keys);
}

// Bit 0x2 offers yes, 0x4 no and 0x10 resume, while 0x20 adds no option of its own. With several
// files, yes and no each gain a "to all" form and cancel is always offered: 0x4 gives N, O and C,
// and 0 leaves just C. For a single file with nothing allowed, both strings are empty.
INSTANTIATE_TEST_SUITE_P(
    Prompts, OverwriteOptionsTest,
    ::testing::Values(
        OptionCase{"SingleOverwriteOnly", 0x2, false, "[Y]es", "Y"},
        OptionCase{"SingleDownload", 0x2 | 0x4 | 0x20, false, "[Y]es, [N]o", "YN"},
        OptionCase{"SingleWithResume", 0x2 | 0x4 | 0x10, false, "[Y]es, [N]o, [R]esume", "YNR"},
        OptionCase{"SingleNothing", 0x20, false, "", ""},
        OptionCase{"SeveralAll", 0x2 | 0x4 | 0x10 | 0x20, true,
                   "[Y]es, Yes to [a]ll, [N]o, N[o] to all, [R]esume, [C]ancel", "YANORC"},
        OptionCase{"SeveralSkipOnly", 0x4, true, "[N]o, N[o] to all, [C]ancel", "NOC"},
        OptionCase{"SeveralNothing", 0, true, "[C]ancel", "C"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PromptOption, SeparatesWithComma) {
    std::string list;
    AppendPromptOption(list, "[Y]es");
    AppendPromptOption(list, "[N]o");
    EXPECT_EQ(list, "[Y]es, [N]o");
}

// The expected texts include the spacing and line breaks. In shown names, control bytes including
// tab and 0x7F become \x with two hex digits, while the two UTF-8 bytes of an accented letter pass
// through unchanged.
TEST(PromptQuestion, Texts) {
    EXPECT_EQ(ConfirmOverwriteDialog::QuestionText("a.txt", {"[Y]es, [N]o", "YN"}),
              "Overwrite a.txt ([Y]es, [N]o)");
    EXPECT_EQ(ChooseTransferTypeDialog::QuestionText("x.bin"),
              "Choose a transfer type for x.bin:\n    [A]SCII\n    A[S]CII for all undefined "
              "file types\n    [B]inary\n    Bi[n]ary for all undefined file types\nTransfer "
              "type? ");
    // Line ends in a server's name would start a line of the question's own.
    EXPECT_EQ(ShownName("a\r\nb\x1b[0m\t\x7f\xc3\xa9"), "a\\x0D\\x0Ab\\x1B[0m\\x09\\x7F\xc3\xa9");
}

struct OverwriteAnswerCase {
    const char* name;
    uint32_t allowed;
    bool several;
    const char* typed;
    int result;
    int action;
    bool forAll;
};

class OverwriteAnswerTest : public ::testing::TestWithParam<OverwriteAnswerCase> {};

TEST_P(OverwriteAnswerTest, KeysGiveActions) {
    const auto& c = GetParam();
    ScriptedKeys keys(Keys(c.typed));
    CapturedOutput out;
    // No option yields -7, so finding it afterwards proves that a cancelled prompt did not write
    // an action.
    int action = -7;
    bool forAll = false;
    ConfirmOverwriteDialog dialog(action, c.allowed, forAll, c.several, "f");
    EXPECT_EQ(dialog.Prompt({true, true, &keys, &out}), c.result);
    EXPECT_EQ(action, c.action);
    EXPECT_EQ(forAll, c.forAll);
}

// The mask 0x16 is 0x2, 0x4 and 0x10 together, so yes, no and resume are open and give actions 1,
// 2 and 4. Letters count in either case. With 0x2 and one file, "ranoy" skips four unlisted keys
// before y answers, and c is skipped too, so it takes the Esc after it to cancel.
INSTANTIATE_TEST_SUITE_P(
    Prompts, OverwriteAnswerTest,
    ::testing::Values(
        OverwriteAnswerCase{"Yes", 0x16, true, "y", kDialogOk, 1, false},
        OverwriteAnswerCase{"YesToAll", 0x16, true, "A", kDialogOk, 1, true},
        OverwriteAnswerCase{"No", 0x16, true, "n", kDialogOk, 2, false},
        OverwriteAnswerCase{"NoToAll", 0x16, true, "o", kDialogOk, 2, true},
        OverwriteAnswerCase{"Resume", 0x16, true, "r", kDialogOk, 4, false},
        OverwriteAnswerCase{"Cancel", 0x16, true, "c", kDialogCancel, -7, false},
        OverwriteAnswerCase{"UnlistedIgnored", 0x2, false, "ranoy", kDialogOk, 1, false},
        OverwriteAnswerCase{"CNotListedForOneFile", 0x2, false, "c\x1b", kDialogCancel, -7, false},
        OverwriteAnswerCase{"CtrlC", 0x16, true, "\x03", kDialogCancel, -7, false},
        OverwriteAnswerCase{"EndOfInput", 0x2, false, "x", kDialogCancel, -7, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransferTypePrompt, CancelLeavesBothValues) {
    ScriptedKeys keys(Keys("q\x1b"));
    CapturedOutput out;
    // Both values start away from zero and false, so a prompt that reset them on cancel would be
    // noticed. The q is no option and is passed over; Esc then cancels.
    int type = 2;
    bool forAll = true;
    ChooseTransferTypeDialog dialog(type, forAll, "f");
    EXPECT_EQ(dialog.Prompt({true, true, &keys, &out}), kDialogCancel);
    EXPECT_EQ(type, 2);
    EXPECT_TRUE(forAll);
}

TEST(Prompts, NoPromptCancelsWithoutReadingOrWriting) {
    // These keys would answer the prompts if they were read, so the two left at the end show that
    // none was taken.
    ScriptedKeys keys(Keys("y\r"));
    CapturedOutput out;
    // The first flag being false turns prompting off, even though a key source and a sink are
    // present.
    const PromptConsole quiet{false, true, &keys, &out};
    YString name("kept");
    int type = 0;
    int action = 0;
    bool forAll = false;
    EXPECT_EQ(UsernameDialog(name, 0).Prompt(quiet), kDialogCancel);
    EXPECT_EQ(ChooseTransferTypeDialog(type, forAll, "f").Prompt(quiet), kDialogCancel);
    EXPECT_EQ(ConfirmOverwriteDialog(action, 0x16, forAll, true, "f").Prompt(quiet), kDialogCancel);
    EXPECT_EQ(ConsoleMessageBox(quiet, "Sure?", 0), kDialogCancel);
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(keys.Left(), 2u);
    EXPECT_TRUE(name == "kept");
}

TEST(Prompts, WindowsCannotBeShown) {
    YString name;
    bool forAll = false;
    // With the second flag false the dialog fails instead of cancelling, and it must do so without
    // using the null key source and sink.
    EXPECT_EQ(UsernameDialog(name, 0).Prompt({true, false, nullptr, nullptr}), kDialogFailed);
    EXPECT_EQ(ConfirmReplaceDialog("f", forAll).DoModal(), kDialogFailed);
}

struct CredentialCase {
    const char* name;
    std::vector<int> keys;
    int result;
    const char* answer;
};

class CredentialKeysTest : public ::testing::TestWithParam<CredentialCase> {};

// Keys that no terminal decoder sends but another source could: a bare LF and a function key
// (prefix 0) never reach the answer.
TEST_P(CredentialKeysTest, LineEndsAndNulNeverStored) {
    ScriptedKeys keys(GetParam().keys);
    CapturedOutput out;
    // A cancelled prompt must leave this starting value in place, which the two cancel cases
    // expect.
    YString password("before");
    PasswordDialog dialog(password, false, 0);
    EXPECT_EQ(dialog.Prompt({true, true, &keys, &out}), GetParam().result);
    // Building the string with its length keeps an embedded NUL visible; a plain C string
    // comparison would stop at it.
    EXPECT_EQ(std::string(password, password.GetLength()), GetParam().answer);
    // Only characters of the prompt, stars and line ends may be written. A typed b is not among
    // them, so echoing it would fail here.
    EXPECT_EQ(out.Text().find_first_not_of("Enter Password: *\n"), std::string::npos);
}

// A 0 takes the following code with it, so both pairs vanish and "ab" remains. If the input ends
// right after the 0, the whole answer is dropped. Enter ends the answer at once, so the b after it
// is never part of it.
INSTANTIATE_TEST_SUITE_P(
    Prompts, CredentialKeysTest,
    ::testing::Values(CredentialCase{"LineFeedDropped", {'a', 10, 'b', 13}, kDialogOk, "ab"},
                      CredentialCase{"EnterEnds", {'a', 13, 'b', 13}, kDialogOk, "a"},
                      CredentialCase{
                          "FunctionKeyDropped",
                          {'a', 0, platform::kKeyCodeNul, 0, platform::kKeyCodeF1, 'b', 13},
                          kDialogOk,
                          "ab"},
                      CredentialCase{"PrefixAtEndCancels", {'a', 0}, kDialogCancel, "before"},
                      CredentialCase{"EndOfInputCancels", {'a', 'b'}, kDialogCancel, "before"}),
    [](const auto& info) { return std::string(info.param.name); });

// The string starts as an ordinary one and must be marked secure once the answer is stored. The
// screen shows one star per typed character and a line end after Enter.
TEST(Prompts, CredentialAnswerIsSecure) {
    ScriptedKeys keys(Keys("pw\r"));
    CapturedOutput out;
    YString password;
    ASSERT_EQ(PasswordDialog(password, true, 0).Prompt({true, true, &keys, &out}), kDialogOk);
    EXPECT_TRUE(password.IsSecure());
    EXPECT_EQ(out.Text(), "Enter Password: **\n");
}

TEST(Prompts, MessageBoxAnswers) {
    const std::pair<const char*, int> cases[] = {
        {"y", kDialogYes}, {"N", kDialogNo}, {"x\x1b", kDialogCancel}, {"", kDialogCancel}};
    for (const auto& [typed, expected] : cases) {
        ScriptedKeys keys(Keys(typed));
        CapturedOutput out;
        EXPECT_EQ(ConsoleMessageBox({true, true, &keys, &out}, "Sure?", 0), expected) << typed;
        // Searching backwards from position 0 can match only at the very start, so this checks how
        // the output begins and leaves the rest open.
        EXPECT_EQ(out.Text().rfind("\nSure?  [Y]es, [N]o? ", 0), 0u) << typed;
    }
}

class AppPromptsTest : public TempHiveTest {};

TEST_F(AppPromptsTest, NoPromptOnTheCommandLineCancels) {
    BrevantApp app;
    // The prompts are fetched before the command line is read, so the switch has to take effect on
    // an object the caller already holds.
    IPrompts* prompts = app.GetPrompts();
    ASSERT_NE(prompts, nullptr);
    const char* argv[] = {"brevcmd", "/NoPrompt", "ftp://h/x", "/tmp"};
    ASSERT_TRUE(app.Startup());
    ASSERT_TRUE(app.ProcessCommandLine(4, argv));
    YString user("kept");
    bool save = true;
    EXPECT_EQ(prompts->PromptUsername(user, 0, save), kDialogCancel);
    EXPECT_TRUE(user == "kept");
    // The save flag went in as true: a cancelled prompt clears it, although the user name stays as
    // it was.
    EXPECT_FALSE(save);
    int type = 0;
    bool forAll = false;
    EXPECT_EQ(prompts->ChooseTransferType(type, forAll, "f"), kDialogCancel);
    EXPECT_EQ(prompts->AskYesNo("Continue anyway?"), kDialogCancel);
}

// Only a typed yes accepts; no, Esc and the end of input all decline.
TEST(Prompts, YesNoQuestionThroughThePrompts) {
    StandInApp app;
    app.canPrompt = true;
    // Esc and an empty script give the same 2 as a typed n, so a caller of AskYesNo cannot tell
    // them apart.
    const std::pair<const char*, int> cases[] = {{"y", 1}, {"n", 2}, {"\x1b", 2}, {"", 2}};
    for (const auto& [typed, expected] : cases) {
        ScriptedKeys keys(Keys(typed));
        CapturedOutput out;
        ConsolePrompts prompts(app, &keys, &out);
        EXPECT_EQ(prompts.AskYesNo("Go on?"), expected) << typed;
        EXPECT_NE(out.Text().find("Go on?  [Y]es, [N]o? "), std::string::npos) << typed;
    }
}

// The prompts tell that the input has ended only when a question read to its end: a typed
// answer or an Esc leaves it open.
TEST(Prompts, TheEndOfTheInputIsNoted) {
    StandInApp app;
    app.canPrompt = true;
    // In "half" the keys run out before Enter, so the unfinished answer counts as ended input,
    // just like an empty script.
    const std::pair<const char*, bool> cases[] = {
        {"pw\r", false}, {"\x1b", false}, {"", true}, {"half", true}};
    for (const auto& [typed, ended] : cases) {
        ScriptedKeys keys(Keys(typed));
        CapturedOutput out;
        ConsolePrompts prompts(app, &keys, &out);
        // Creating the prompts reads no key, so the flag must be clear until a question has been
        // asked.
        EXPECT_FALSE(prompts.InputEnded());
        YString password(true);
        bool save = false;
        prompts.PromptPassword(password, true, 0, save);
        EXPECT_EQ(prompts.InputEnded(), ended) << typed;
    }
}

}  // namespace

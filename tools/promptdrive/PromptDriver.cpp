/*
 * Runs one prompt question against a small application object and prints the outcome on standard
 * output. RunPrompt first routes critical and warning reports to the console, then builds the
 * application with prompting allowed or not, and picks the question by name and argument count.
 * The credential questions share one routine, since they differ only in the call made; the others
 * are handled in place. Whatever the prompt returns goes on the RESULT line, and a question that
 * ran ends with status 0 even if its result is a refusal.
 */
#include "PromptDriver.h"

#include <charconv>
#include <cstdint>
#include <memory>

#include "../common/DriverText.h"
#include "YUtils/YReportMessageParams.h"
#include "YUtils/YString.h"
#include "platform/ConsoleIo.h"
#include "platform/MessageTables.h"
#include "src/app/prompts/ConsoleMessageBox.h"
#include "src/app/prompts/ConsolePrompts.h"
#include "src/app/prompts/LocalDirectoryChecks.h"
#include "src/app/prompts/PromptConsole.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/report/ConsoleDestination.h"
#include "src/util/report/ReportMessageManager.h"
#include "src/util/report/ReportTopics.h"
#include "tools/common/StandInApp.h"

namespace {

// Only what the prompts ask of the application.
class PromptDriveApp final : public StandInApp {
  public:
    // The base class is handed pointers to this object's own members, so the configuration and the
    // prompts live exactly as long as the application that refers to them.
    explicit PromptDriveApp(bool allowed) : configuration_(this), console_(*this) {
        appDirectory.clear();
        programName = "promptdrive";
        configuration = &configuration_;
        canPrompt = allowed;
        prompts = &console_;
    }

  private:
    GlobalConfiguration configuration_;
    ConsolePrompts console_;
};

void Line(const std::string& text) {
    platform::writeConsole(platform::ConsoleStream::Out, text + "\n");
}

void ResultLine(int result) {
    Line("RESULT " + std::to_string(result));
}

// The whole text must be digits of the base. from_chars takes no "0x" prefix: in base 16 "1F"
// gives 31, while "0x1F" stops at the x and is refused, as are empty text and a value beyond 32
// bits.
bool ParseNumber(const std::string& text, uint32_t& value, int base) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && ptr == end && !text.empty();
}

// The credential questions: the variable starts as "(unchanged)", so a cancel shows it kept.
int RunCredential(const std::string& name, const std::vector<std::string>& args,
                  IPrompts& prompts) {
    YString value("(unchanged)");
    bool save = true;
    int result = 0;
    if (name == "username") {
        result = prompts.PromptUsername(value, 0, save);
    } else if (name == "password") {
        result = prompts.PromptPassword(value, false, 0, save);
    } else if (name == "account") {
        result = prompts.PromptAccount(value, 0, save);
    } else if (name == "proxyuser") {
        result = prompts.PromptProxyUsername(value, save);
    } else {
        // Reached for proxypass alone, because RunPrompt admits just five names here. The reply is
        // optional and becomes an empty text when left out.
        result = prompts.PromptProxyPassword(value, args.size() > 1 ? args[1] : "", save);
    }
    ResultLine(result);
    Line("VALUE " + driver::Printable(std::string_view(value, value.GetLength())));
    Line(std::string("SAVE ") + (save ? "1" : "0"));
    return 0;
}

}  // namespace

const char* PromptDriveUsage() {
    return "usage: promptdrive [--noprompt] QUESTION [ARGS]\n"
           "  username | password | account | proxyuser | proxypass [REPLY]\n"
           "  transfertype FILE\n"
           "  overwrite ALLOWED-HEX SEVERAL(0|1) FILE\n"
           "  messagebox TEXT\n"
           "  validatedir PATH\n"
           "  access PATH\n";
}

int RunPrompt(const std::vector<std::string>& args, bool noPrompt) {
    YSetDefaultMessageModule(platform::kProgramModule);
    ConsoleDestination console;
    console.AddTopic(kTopicCritical, "CRITICAL");
    console.AddTopic(kTopicWarning, "WARNING");
    ReportMessageManager::Instance().AddDestination(&console);
    // Takes the destination out of the manager on every return path. It is declared after the
    // console, so it is destroyed first and the manager never keeps a pointer to a dead
    // destination.
    struct Unregister {
        ConsoleDestination& console;
        ~Unregister() { ReportMessageManager::Instance().RemoveDestination(&console); }
    } unregister{console};

    PromptDriveApp app(!noPrompt);
    IPrompts& prompts = *app.GetPrompts();
    // Needs at least one argument; main prints the usage instead of calling with none.
    const std::string& name = args.front();
    if (name == "username" || name == "password" || name == "account" || name == "proxyuser" ||
        name == "proxypass") {
        return RunCredential(name, args, prompts);
    }
    // From here on a known name with the wrong number of arguments matches no branch and falls
    // through to the usage text and status 2.
    if (name == "transfertype" && args.size() == 2) {
        int type = 2;
        bool forAll = false;
        ResultLine(prompts.ChooseTransferType(type, forAll, args[1]));
        Line("TYPE " + std::to_string(type) + " FORALL " + (forAll ? "1" : "0"));
        return 0;
    }
    uint32_t allowed = 0;
    if (name == "overwrite" && args.size() == 4 && ParseNumber(args[1], allowed, 16) &&
        (args[2] == "0" || args[2] == "1")) {
        // Both variables are printed whatever the result, so a value the prompt left alone shows
        // up as its starting value.
        int action = 0;
        bool forAll = false;
        ResultLine(prompts.ConfirmOverwrite(action, allowed, forAll, args[2] == "1", args[3]));
        Line("ACTION " + std::to_string(action) + " FORALL " + (forAll ? "1" : "0"));
        return 0;
    }
    if (name == "messagebox" && args.size() == 2) {
        ResultLine(ConsoleMessageBox(PromptConsoleOf(app), args[1], 0));
        return 0;
    }
    if (name == "validatedir" && args.size() == 2) {
        std::string path = args[1];
        const bool valid = ValidateLocalDirectory(PromptConsoleOf(app), path);
        ResultLine(valid ? 1 : 0);
        Line("PATH " + driver::Printable(path));
        return 0;
    }
    if (name == "access" && args.size() == 2) {
        ResultLine(CheckLocalPathAccess(args[1]) ? 1 : 0);
        return 0;
    }
    std::fputs(PromptDriveUsage(), stderr);
    return 2;
}

// sessiondrive: stores a session in the session database of a configuration folder, or lists
// the stored sessions, for the end-to-end tests.
//
//   sessiondrive FOLDER set "/Folder/Session" "Host Address=..." ["Stored Name=value" ...]
//   sessiondrive FOLDER list
//   sessiondrive FOLDER delete "/Folder/Session"   (a folder goes with everything below it)
//   sessiondrive FOLDER dump     every key with its values, read as brevcmd reads (read-only)

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SessionDriver.h"
#include "YUtils/YReportMessageDestination.h"
#include "YUtils/YReportMessageParams.h"
#include "src/store/GlobalConfiguration.h"
#include "src/store/session/SessionDatabase.h"
#include "src/util/report/ReportMessageManager.h"
#include "src/util/report/ReportTopics.h"
#include "tools/common/StandInApp.h"

namespace {

// What the store warns of (damage it met, what it recovered) goes to stderr, each text once.
class WarningsToStderr final : public YReportMessageDestination {
  public:
    WarningsToStderr() {
        AddTopic(kTopicWarning, "WARNING");
        ReportMessageManager::Instance().AddDestination(this);
    }
    ~WarningsToStderr() override { ReportMessageManager::Instance().RemoveDestination(this); }
    WarningsToStderr(const WarningsToStderr&) = delete;
    WarningsToStderr& operator=(const WarningsToStderr&) = delete;
    void Report(IReportMessageParams& message) override {
        std::string text(message.GetText());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        if (said_.insert(text).second) {
            std::fprintf(stderr, "sessiondrive: warning: %s\n", text.c_str());
        }
    }

  private:
    std::set<std::string> said_;
};

// The global settings come from the user's hive, as brevcmd reads them; the database is opened
// for writing, or read-only as brevcmd opens it.
class SessionDriveApp final : public StandInApp {
  public:
    explicit SessionDriveApp(bool writing)
        : configuration_(std::make_unique<GlobalConfiguration>(this)), writing_(writing) {
        programName = "sessiondrive";
        configuration = configuration_.get();
    }
    bool IsCommandLine() override { return !writing_; }

  private:
    std::unique_ptr<GlobalConfiguration> configuration_;
    bool writing_;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: sessiondrive FOLDER set SESSIONPATH \"Name=value\" ...\n"
                 "       sessiondrive FOLDER list\n"
                 "       sessiondrive FOLDER delete SESSIONPATH\n"
                 "       sessiondrive FOLDER dump\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage();
    }
    const std::string folder = argv[1];
    const std::string command = argv[2];
    const bool known = (command == "set" && argc >= 4) || (command == "list" && argc == 3) ||
                       (command == "delete" && argc == 4) || (command == "dump" && argc == 3);
    if (folder.empty() || !known) {
        return Usage();
    }
    const WarningsToStderr warnings;
    SessionDriveApp app(command != "dump");
    // As brevcmd's /F: the database file keeps its name and lives in the folder.
    app.GetConfiguration().SetSessionDatabasePath(folder, true);
    SessionDatabase database(&app);
    if (!database.IsOpen()) {
        std::fprintf(stderr, "sessiondrive: %s\n", database.GetErrorText().c_str());
        return 1;
    }
    if (command == "list" || command == "dump") {
        for (const std::string& line :
             command == "list" ? ListSessions(database) : DumpKeys(database)) {
            std::printf("%s\n", line.c_str());
        }
        return 0;
    }
    std::string error;
    const int status =
        command == "delete"
            ? DeleteItem(database, argv[3], error)
            : SetSession(database, argv[3], std::vector<std::string>(argv + 4, argv + argc), error);
    if (status != 0) {
        std::fprintf(stderr, "sessiondrive: %s\n", error.c_str());
    }
    return status;
}

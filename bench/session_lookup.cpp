// Whole-process session look-up: one run opens the session database read-only, finds a session
// by its path and loads its configuration, as brevcmd does for a /S endpoint. The same program
// builds the database it is timed against (bench/session_lookup.sh).
//
//   session_lookup build PATH COUNT   sessions "/Folder NN/Site NNNNN", 100 per folder
//   session_lookup find PATH SESSIONPATH
//   session_lookup save PATH SESSIONPATH   loads the session, changes its description, saves it
//   session_lookup dirty PATH SESSIONPATH  the same, then ends without closing the database, as a
//                                          writer killed after its save leaves it

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "src/store/GlobalConfiguration.h"
#include "src/store/SessionConfiguration.h"
#include "src/store/SessionValues.h"
#include "src/store/session/SessionDatabase.h"
#include "tools/common/StandInApp.h"

namespace {

class BenchApp final : public StandInApp {
  public:
    explicit BenchApp(bool writing) : writing_(writing) {
        configuration_ = std::make_unique<GlobalConfiguration>(this);
        configuration = configuration_.get();
    }
    bool IsCommandLine() override { return !writing_; }

  private:
    bool writing_;
    std::unique_ptr<GlobalConfiguration> configuration_;
};

constexpr int kSessionsPerFolder = 100;

int Build(const std::string& path, int count) {
    BenchApp app(true);
    app.GetConfiguration().sessionDatabasePath.SetValue(path);
    SessionDatabase database(&app);
    if (!database.IsOpen()) {
        std::fprintf(stderr, "%s\n", database.GetErrorText().c_str());
        return 1;
    }
    uint32_t folder = 0;
    for (int i = 0; i < count; ++i) {
        if (i % kSessionsPerFolder == 0) {
            folder = database.CreateFolder(database.GetRootId(),
                                           "Folder " + std::to_string(i / kSessionsPerFolder));
        }
        SessionValues values;
        values.name = "Site " + std::to_string(i);
        SessionConfiguration site(&app, values);
        site.hostAddress = "host" + std::to_string(i) + ".example.com";
        site.userName = "user" + std::to_string(i);
        site.password = YString("password", -1, true);
        site.passwordValid = 1;
        if (folder == 0 || database.CreateSession(folder, site) == 0) {
            std::fprintf(stderr, "session %d not stored\n", i);
            return 1;
        }
    }
    return 0;
}

int Find(const std::string& path, const std::string& sessionPath) {
    BenchApp app(false);
    app.GetConfiguration().sessionDatabasePath.SetValue(path);
    SessionConfiguration configuration(&app, 1);
    if (!configuration.LoadFromDatabase(sessionPath)) {
        std::fprintf(stderr, "%s\n", configuration.GetErrorText().c_str());
        return 1;
    }
    std::printf("%s %s:%u\n", sessionPath.c_str(), configuration.hostAddress.c_str(),
                static_cast<unsigned>(configuration.hostPort));
    return 0;
}

int Save(const std::string& path, const std::string& sessionPath, bool leaveOpen) {
    BenchApp app(true);
    app.GetConfiguration().sessionDatabasePath.SetValue(path);
    SessionDatabase database(&app);
    const uint32_t id = database.FindKey(sessionPath);
    if (id == 0) {
        std::fprintf(stderr, "%s not found %s\n", sessionPath.c_str(),
                     database.GetErrorText().c_str());
        return 1;
    }
    SessionConfiguration configuration(&app);
    database.LoadSessionConfiguration(id, configuration);
    configuration.description += "+";
    if (!database.SaveSessionConfiguration(configuration)) {
        std::fprintf(stderr, "%s not saved\n", sessionPath.c_str());
        return 1;
    }
    std::printf("%s saved\n", sessionPath.c_str());
    if (leaveOpen) {
        std::fflush(stdout);
        std::_Exit(0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "build" && argc == 4) {
        const std::string_view text(argv[3]);
        int count = 0;
        const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), count);
        if (failure == std::errc() && end == text.data() + text.size() && count > 0) {
            return Build(argv[2], count);
        }
    }
    if (command == "find" && argc == 4) {
        return Find(argv[2], argv[3]);
    }
    if ((command == "save" || command == "dirty") && argc == 4) {
        return Save(argv[2], argv[3], command == "dirty");
    }
    std::fprintf(stderr,
                 "usage: session_lookup build PATH COUNT\n       session_lookup find PATH "
                 "SESSIONPATH\n       session_lookup save PATH SESSIONPATH\n"
                 "       session_lookup dirty PATH SESSIONPATH\n");
    return 2;
}

#include "src/store/SessionDatabaseAccess.h"

#include "src/store/GlobalConfiguration.h"
#include "src/util/IApp.h"

namespace {

// The system's "not supported" error: there is no store to open the path with.
constexpr int kErrorNotSupported = 50;

}  // namespace

bool OpenSessionDatabase(std::string& errorText) {
    IApp* app = GetAppInterface();
    const std::string path =
        app != nullptr ? app->GetConfiguration().sessionDatabasePath.GetValue() : std::string();
    if (path.empty()) {
        errorText = "Failed to open the session database.\n\nInvalid configuration path.";
        return false;
    }
    errorText = "Failed to open session database (error code " +
                std::to_string(kErrorNotSupported) + "):\n\n" + path;
    return false;
}

// SessionConfiguration::SetFromURL, which needs the connection layer's URL reader.

#include <string.h>

#include "src/connection/session/URL.h"
#include "src/store/GlobalConfiguration.h"
#include "src/store/SessionConfiguration.h"
#include "src/util/FtpUrlScheme.h"
#include "src/util/IApp.h"

namespace {

std::string AnonymousPassword(IApp* app) {
    return app != nullptr ? app->GetConfiguration().GetAnonymousPassword() : std::string();
}

// Clears a plain copy of a secret before its memory is given back.
void Wipe(std::string& text) {
    // explicit_bzero is not optimised away as a plain memset may be. It must run before clear(),
    // which sets the size to 0.
    explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace

// Reads everything into locals first and assigns the settings only at the end, so on failure just
// errorText_ changes. A text that ParseFTPURL refuses, such as "myhost", is taken as a host on
// port 21 with an anonymous login.
bool SessionConfiguration::SetFromURL(std::string_view text, int32_t* transferType) {
    errorText_.clear();
    if (text.empty()) {
        errorText_ = "Invalid host address.";
        return false;
    }
    std::string anonymousPassword = AnonymousPassword(app_);
    int32_t schemeId = 0;
    std::string host;
    uint16_t port = 21;
    std::string path;
    std::string user;
    std::string plainPassword;
    int32_t type = kURLTypeNotGiven;
    if (ParseFTPURL(text, anonymousPassword, schemeId, host, port, path, user, plainPassword,
                    type)) {
        std::string error;
        if (!RequireFtpUrlScheme(schemeId, error)) {
            Wipe(plainPassword);
            Wipe(anonymousPassword);
            errorText_ = error;
            return false;
        }
    } else {
        // Not a URL: the whole text names the host.
        Wipe(plainPassword);
        host.assign(text);
        port = 21;
        path.clear();
        user = "anonymous";
        plainPassword = anonymousPassword;
        type = kURLTypeNotGiven;
    }
    if (transferType != nullptr) {
        *transferType = type;
    }
    hostAddress = host;
    hostPort = port;
    userName = user;
    password = YString(std::string_view(plainPassword), true);
    // An empty password counts as not given: without an application the anonymous password is
    // empty too, and the flag is then 0.
    passwordValid = plainPassword.empty() ? 0 : 1;
    // The URL reader yields no account, so one left from an earlier setting is dropped.
    account = YString(true);
    initialDirectory = path;
    Wipe(plainPassword);
    Wipe(anonymousPassword);
    return true;
}

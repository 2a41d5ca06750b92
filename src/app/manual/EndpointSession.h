#pragma once
// The runtime session that one command-line endpoint names: an ftp URL, or a session path of the
// session database.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class IApp;
class ILogSink;
class Session;

struct EndpointSession {
    std::unique_ptr<Session> session;
    // A URL's ";type=" choice (1 ASCII, 2 binary), -1 when none or for a session path.
    int32_t urlTransferType = -1;
    // A URL's path (relative to the login directory); empty for a session path.
    std::string urlPath;
};

enum class EndpointSessionResult {
    Opened,
    // The configuration could not be built; its error text has been reported.
    ConfigurationFailed,
    // No session object, or no protocol for it; nothing was reported.
    InitializeFailed,
};

// Builds the endpoint's configuration, creates the session of `app` and initialises it with `log`.
EndpointSessionResult OpenEndpointSession(IApp* app, std::string_view text, bool isURL,
                                          ILogSink* log, EndpointSession& out);

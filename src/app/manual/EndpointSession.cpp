/*
 * Builds a configuration from a URL or a database path, makes a session from it and hands it over
 * once it is initialised.
 */
#include "src/app/manual/EndpointSession.h"

#include <new>

#include "src/connection/session/Session.h"
#include "src/store/SessionConfiguration.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

EndpointSessionResult OpenEndpointSession(IApp* app, std::string_view text, bool isURL,
                                          ILogSink* log, EndpointSession& out) {
    // Emptied first, so that a failed call leaves no earlier session or URL values in `out`.
    out = EndpointSession();
    SessionConfiguration configuration(app, 1);
    int32_t transferType = -1;
    const bool built = isURL ? configuration.SetFromURL(text, &transferType)
                             : configuration.LoadFromDatabase(text);
    if (!built) {
        const std::string& error = configuration.GetErrorText();
        ReportCode(kTopicCritical, KMQ_E_TEXT, {std::string_view(error)});
        return EndpointSessionResult::ConfigurationFailed;
    }
    std::unique_ptr<Session> session(new (std::nothrow) Session(configuration, app));
    if (!session || !session->Initialize(log)) {
        return EndpointSessionResult::InitializeFailed;
    }
    // Handed over only after Initialize succeeded; before that the local pointer destroys the
    // session on the way out.
    out.session = std::move(session);
    if (isURL) {
        out.urlTransferType = transferType;
        out.urlPath = configuration.initialDirectory;
    }
    return EndpointSessionResult::Opened;
}

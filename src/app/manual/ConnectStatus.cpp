/*
 * Turns one status code of a connection into the action a manual operation takes and, for progress
 * codes, writes the line to show. Login refusals are sorted out before the switch; in it, fixed
 * outcomes return directly, while progress codes set their text and break to the shared Show at
 * the end.
 */
#include "src/app/manual/ConnectStatus.h"

#include "platform/ErrorNumbers.h"
#include "src/connection/interface/LoginRefusal.h"
#include "src/util/ResultCodes.h"

ConnectStatusAction ClassifyConnectStatus(uint32_t status, std::string_view host,
                                          std::string& text) {
    // Cleared first, so that a line from an earlier status is not left standing for an action that
    // has none.
    text.clear();
    if (IsLoginRefusal(status)) {
        return ConnectStatusAction::Refused;
    }
    switch (status) {
        case 0:
            return ConnectStatusAction::LoggedIn;
        case platform::kErrWouldBlock:
            return ConnectStatusAction::Pending;
        case KMQ_E_CANCELLED:
            return ConnectStatusAction::Cancelled;
        case KMQ_E_RESOLVING:
            text = "Resolving hostname ...";
            break;
        case KMQ_E_CONNECTING:
            text = "Connecting to " + std::string(host) + " ...";
            break;
        case KMQ_E_CONNECTED:
            text = "Connection to " + std::string(host) + " established.";
            break;
        case KMQ_E_RETRY_WAIT:
            text = "Waiting to retry connection...";
            break;
        case KMQ_E_LOGGING_IN:
            text = "Logging in ...";
            break;
        case KMQ_E_LOGGED_IN:
            text = "Logged in successfully.";
            break;
        case KMQ_E_DETECTING_SYSTEM:
            text = "Determining the remote system type.";
            break;
        case KMQ_E_SYSTEM_DETECTED:
            text = "Remote system type determined.";
            break;
        case KMQ_E_SETTING_UMASK:
            text = "Setting the file creation mask.";
            break;
        case KMQ_E_UMASK_SET:
            text = "File creation mask reply received.";
            break;
        // A new progress code needs a case of its own above; without one it would end the
        // operation.
        default:
            return ConnectStatusAction::Fail;
    }
    return ConnectStatusAction::Show;
}

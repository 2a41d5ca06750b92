/*
 * Prepares server replies for display and finds a cause to show when a command failed.
 */
#include "src/connection/interface/ShownReply.h"

#include <utility>

#include "platform/ConsoleIo.h"
#include "src/connection/interface/Connection.h"
#include "src/util/FormatErrorText.h"
#include "src/util/SecretList.h"

std::string ShownReply(std::string reply, const SecretList& secrets) {
    // Masking comes first: escaping could alter a secret that holds control characters, and it
    // would no longer match.
    secrets.Mask(reply);
    return platform::escapeAllControlChars(reply);
}

std::string ShownLastReply(Connection* connection, const SecretList& secrets) {
    std::string reply;
    if (connection != nullptr) {
        connection->GetLastReplyText(reply);
    }
    return ShownReply(std::move(reply), secrets);
}

std::string ShownFailureCause(Connection* connection, uint32_t code, const SecretList& secrets) {
    std::string reply = ShownLastReply(connection, secrets);
    if (!reply.empty()) {
        return reply;
    }
    // Reached only with no reply text; a standing connection falls through to the text of the
    // code.
    if (connection == nullptr || !connection->IsConnected()) {
        return "The connection was lost before the server answered.";
    }
    std::string text;
    FormatErrorText(code, text);
    return text;
}

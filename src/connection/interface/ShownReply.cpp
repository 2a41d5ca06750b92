#include "src/connection/interface/ShownReply.h"

#include <utility>

#include "platform/ConsoleIo.h"
#include "src/connection/interface/Connection.h"
#include "src/util/SecretList.h"

std::string ShownReply(std::string reply, const SecretList& secrets) {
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

#include "src/connection/interface/ShownReply.h"

#include "platform/ConsoleIo.h"
#include "src/connection/interface/Connection.h"
#include "src/util/SecretList.h"

std::string ShownLastReply(Connection* connection, const SecretList& secrets) {
    std::string reply;
    if (connection != nullptr) {
        connection->GetLastReplyText(reply);
    }
    secrets.Mask(reply);
    return platform::escapeAllControlChars(reply);
}

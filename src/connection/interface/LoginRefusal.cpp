/*
 * Recognises the connect results that mean a refused login and words them for the user. A reason
 * from this side takes precedence over the server's reply, which is masked and escaped before it
 * is quoted.
 */
#include "src/connection/interface/LoginRefusal.h"

#include <utility>

#include "src/connection/interface/Connection.h"

#include "src/connection/interface/ShownReply.h"
#include "src/util/ResultCodes.h"

bool IsLoginRefusal(uint32_t status) {
    return status == KMQ_E_USER_REFUSED || status == KMQ_E_PASSWORD_REFUSED ||
           status == KMQ_E_LOGIN_INCORRECT;
}

std::string LoginRefusalText(Connection* connection, const SecretList& secrets) {
    if (std::string reason; connection != nullptr && connection->GetOwnLoginRefusal(reason)) {
        return "The login was not completed: " + reason;
    }
    std::string reply;
    if (connection != nullptr) {
        connection->GetLoginRefusalText(reply);
    }
    return "The server refused the login: " + ShownReply(std::move(reply), secrets);
}

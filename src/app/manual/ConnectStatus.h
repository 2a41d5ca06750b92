#pragma once
// What a manual operation does with one connect-and-login status of a connection.

#include <cstdint>
#include <string>
#include <string_view>

enum class ConnectStatusAction {
    LoggedIn,   // 0: the side is ready
    Pending,    // 10035: nothing to do
    Show,       // progress: show the status text
    Cancelled,  // a prompt was cancelled: end at once as cancelled
    Refused,    // the server refused the login: tell its reply, then end with the code
    Fail,       // any other code ends the operation
};

// The action for `status`; for Show, `text` receives the status line (`host` is the reporting
// side's host address).
ConnectStatusAction ClassifyConnectStatus(uint32_t status, std::string_view host,
                                          std::string& text);

/*
 * Maps a connection's progress code to a fixed status line; the string literals it returns live
 * for the whole program, so no caller frees or copies them.
 */
#include "src/connection/interface/ConnectProgressText.h"

#include "src/util/ResultCodes.h"

const char* ConnectProgressText(uint32_t code) {
    switch (code) {
        case KMQ_E_RESOLVING:
            return "Resolving hostname ...";
        case KMQ_E_CONNECTED:
            return "Connection established.";
        case KMQ_E_RETRY_WAIT:
            return "Waiting to retry connection...";
        case KMQ_E_LOGGED_IN:
            return "Logged in successfully.";
        case KMQ_E_DETECTING_SYSTEM:
            return "Determining the remote system type.";
        case KMQ_E_SYSTEM_DETECTED:
            return "Remote system type determined.";
        case KMQ_E_SETTING_UMASK:
            return "Setting the file creation mask.";
        case KMQ_E_UMASK_SET:
            return "File creation mask reply received.";
        // Null tells the caller that this code has no fixed line, so test the result before using
        // it as a string.
        default:
            return nullptr;
    }
}

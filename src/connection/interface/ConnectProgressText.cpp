#include "src/connection/interface/ConnectProgressText.h"

const char* ConnectProgressText(uint32_t code) {
    switch (code) {
        case 0xE000000C:
            return "Resolving hostname ...";
        case 0xE0000040:
            return "Connection established.";
        case 0xE0000041:
            return "Waiting to retry connection...";
        case 0xE0000043:
            return "Logged in successfully.";
        case 0xE0000044:
            return "Determining the remote system type.";
        case 0xE0000045:
            return "Remote system type determined.";
        case 0xE0000046:
            return "Setting the file creation mask.";
        case 0xE0000047:
            return "File creation mask reply received.";
        default:
            return nullptr;
    }
}

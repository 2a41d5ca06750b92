/*
 * Converts line ends chunk by chunk with one flag carried between calls; the download side holds a
 * CR back until the next byte decides about it, so Flush has to follow the last Convert.
 */
#include "src/operations/transfer/local/AsciiLineEnds.h"

size_t AsciiToLocal::Convert(const char* data, size_t length, char* out) {
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = data[i];
        // CR CR LF gives CR LF: the second CR releases the first and is then held itself.
        if (pendingCR_) {
            pendingCR_ = false;
            if (c != '\n') {
                out[n++] = '\r';
            }
        }
        if (c == '\r') {
            pendingCR_ = true;
        } else {
            out[n++] = c;
        }
    }
    return n;
}

size_t AsciiToLocal::Flush(char* out) {
    if (!pendingCR_) {
        return 0;
    }
    pendingCR_ = false;
    out[0] = '\r';
    return 1;
}

size_t AsciiToNetwork::Convert(const char* data, size_t length, char* out) {
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = data[i];
        if (c == '\n' && !lastWasCR_) {
            out[n++] = '\r';
        }
        out[n++] = c;
        lastWasCR_ = c == '\r';
    }
    return n;
}

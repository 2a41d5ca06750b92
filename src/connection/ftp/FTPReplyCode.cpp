/*
 * Splits the code off a reply line and maps codes to result codes, with RefusalToError built on
 * ReplyCodeToError.
 */
#include "src/connection/ftp/FTPReplyCode.h"

#include "src/util/HeapString.h"
#include "src/util/ResultCodes.h"

bool ParseReplyCode(std::string_view line, int32_t& code, bool& more) {
    // The length test comes first so that the four reads stay inside the line; a bare "220" is
    // refused, and code and more keep their values.
    if (line.size() < 4 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
        (line[3] != ' ' && line[3] != '-')) {
        return false;
    }
    code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    more = line[3] == '-';
    return true;
}

uint32_t ReplyCodeToError(int32_t code) {
    if (code >= 100 && code <= 299) {
        return 0;
    }
    switch (code) {
        case 421:
        case 425:
        case 426:
        case 500:
        case 502:
        case 503:
        case 504:
        case 530:
        case 550:
        case 553:
            return KMQ_E_FTP_REPLY(static_cast<uint32_t>(code));
        default:
            return KMQ_E_FAILED;
    }
}

uint32_t RefusalToError(int32_t code) {
    const uint32_t mapped = ReplyCodeToError(code);
    // A 200 maps to 0 and so becomes KMQ_E_FAILED, while 550 keeps its own result.
    return mapped != 0 ? mapped : KMQ_E_FAILED;
}

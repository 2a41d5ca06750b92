/*
 * Accepts the FTP scheme alone; the error text is cleared first, so success leaves no old text
 * behind.
 */
#include "src/util/FtpUrlScheme.h"

bool RequireFtpUrlScheme(int32_t schemeId, std::string& errorText) {
    errorText.clear();
    if (schemeId == kUrlSchemeFtp) {
        return true;
    }
    errorText = "Only ftp:// URLs are supported.";
    return false;
}

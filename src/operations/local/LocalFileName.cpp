/*
 * Overwrites unusable bytes in place, keeping the length: "a/b" becomes "a_b".
 */
#include "src/operations/local/LocalFileName.h"

void SanitizeFileName(std::string& name) {
    for (char& c : name) {
        if (c == '/' || c == '\0') {
            c = '_';
        }
    }
}

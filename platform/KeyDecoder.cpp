/*
 * Turns a byte stream into key codes, one per nextKey call, by reading just far enough to know
 * which key came. Bytes pass through takeByte; an Esc, when escape decoding is on, goes to
 * decodeEscape, which picks the decoder for the form that follows. Two one-slot stores carry state
 * between calls: pendingKey_ holds the second half of a two-code key, and pushedByte_ a byte read
 * too far. A caller that receives a prefix must call nextKey again to get the code that belongs to
 * it.
 */
#include "platform/KeyDecoder.h"

#include <string>

#include "platform/KeySource.h"

namespace platform {

namespace {

constexpr int kDel = 127;
constexpr std::size_t kMaxCsiParams = 16;

bool isCsiParamOrIntermediate(int b) {
    return b >= 0x20 && b <= 0x3F;
}

bool isCsiFinal(int b) {
    return b >= 0x40 && b <= 0x7E;
}

// First number of a parameter string such as "3" or "1;5"; -1 when absent or too long.
int firstParam(const std::string& params) {
    // Only the digits before the first ';' count: "3;5" gives 3, while "" and ";5" give -1. Three
    // digits at most keep value at 999 or below, so it cannot overflow.
    int value = 0;
    int digits = 0;
    for (const char c : params) {
        if (c == ';') {
            break;
        }
        if (c < '0' || c > '9' || ++digits > 3) {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return digits == 0 ? -1 : value;
}

}  // namespace

// A pushed-back byte is returned at once, whatever the timeout. One slot is enough because each
// decoder pushes back only the byte it has just taken from here.
int KeyDecoder::takeByte(int timeoutMs) {
    if (pushedByte_) {
        const int b = *pushedByte_;
        pushedByte_.reset();
        return b;
    }
    return bytes_.readByte(timeoutMs);
}

// Up, for example, returns 224 now and leaves 72 for the next nextKey call, which hands it out
// before reading more bytes.
int KeyDecoder::extendedKey(int prefix, int code) {
    pendingKey_ = code;
    return prefix;
}

int KeyDecoder::nextKey() {
    if (pendingKey_) {
        const int k = *pendingKey_;
        pendingKey_.reset();
        return k;
    }
    for (;;) {
        const int b = takeByte(-1);
        if (b < 0) {
            return kKeyEndOfInput;
        }
        // The flag is cleared for every byte, so only an LF directly behind a CR is swallowed: CR
        // LF LF gives two Enters.
        const bool afterCr = afterCr_;
        afterCr_ = false;
        switch (b) {
            case '\r':
                afterCr_ = true;
                return kKeyEnter;
            case '\n':
                if (afterCr) {
                    continue;  // second half of a CR LF line end
                }
                return kKeyEnter;
            case kDel:
                return kKeyBackspace;
            // A bare 0 would be taken for the function-key prefix, so a typed NUL goes out as the
            // pair 0, 3.
            case 0:
                return extendedKey(kKeyFunctionPrefix, kKeyCodeNul);
            case kKeyExtendedPrefix:
                return kKeyTypedByte | b;
            case kKeyEsc:
                // With decoding off, Esc is a key by itself and the bytes behind it come out as
                // ordinary keys.
                if (decodeEscapes_) {
                    const int key = decodeEscape();
                    // An unmapped sequence produces nothing; the loop goes on with the pushed-back
                    // byte, if there is one, or a fresh one.
                    if (key == kNoKey) {
                        continue;
                    }
                    return key;
                }
                return kKeyEsc;
            default:
                return b;
        }
    }
}

int KeyDecoder::decodeEscape() {
    const int b = takeByte(kEscapeTimeoutMs);
    if (b < 0) {
        return kKeyEsc;  // a lone Esc
    }
    if (b == '[') {
        return decodeCsi();
    }
    if (b == 'O') {
        return decodeSs3();
    }
    // The byte gets full treatment on the next call, so in Esc Esc [ A the second Esc still starts
    // an arrow key.
    pushedByte_ = b;  // Esc, then an ordinary key
    return kKeyEsc;
}

int KeyDecoder::decodeCsi() {
    std::string params;
    bool overlong = false;
    for (;;) {
        const int b = takeByte(kEscapeTimeoutMs);
        if (b < 0) {
            return kKeyEsc;  // cut short: Esc was what arrived whole
        }
        // This must come before the final-byte test, since '[' lies in that range too and would
        // end the sequence here.
        if (b == '[' && params.empty()) {
            return decodeLinuxFunctionKey();
        }
        if (isCsiParamOrIntermediate(b)) {
            if (params.size() < kMaxCsiParams) {
                params += static_cast<char>(b);
            } else {
                // Reading continues up to the final byte so that the tail of a long sequence does
                // not appear as typed text.
                overlong = true;
            }
            continue;
        }
        if (!isCsiFinal(b)) {
            pushedByte_ = b;  // not a sequence after all; drop what was read
            return kNoKey;
        }
        if (overlong) {
            return kNoKey;
        }
        // Parameters are ignored for letter keys, so Esc [ 1;5 C, with a modifier, is plain Right.
        if (b != '~') {
            return letterKey(b);
        }
        const int n = firstParam(params);
        switch (n) {
            case 1:
            case 7:
                return extendedKey(kKeyExtendedPrefix, kKeyCodeHome);
            case 2:
                return extendedKey(kKeyExtendedPrefix, kKeyCodeInsert);
            case 3:
                return extendedKey(kKeyExtendedPrefix, kKeyCodeDelete);
            case 4:
            case 8:
                return extendedKey(kKeyExtendedPrefix, kKeyCodeEnd);
            case 5:
                return extendedKey(kKeyExtendedPrefix, kKeyCodePageUp);
            case 6:
                return extendedKey(kKeyExtendedPrefix, kKeyCodePageDown);
            case 23:
                return extendedKey(kKeyExtendedPrefix, kKeyCodeF11);
            case 24:
                return extendedKey(kKeyExtendedPrefix, kKeyCodeF12);
            default:
                break;
        }
        // Numbers 11 to 15 are F1 to F5 and 17 to 21 are F6 to F10, with 16 unused between them:
        // 15 gives 59 + 4 = 63, and 17 gives 59 + 5 = 64.
        if (n >= 11 && n <= 15) {
            return extendedKey(kKeyFunctionPrefix, kKeyCodeF1 + (n - 11));
        }
        if (n >= 17 && n <= 21) {
            return extendedKey(kKeyFunctionPrefix, kKeyCodeF1 + 5 + (n - 17));
        }
        return kNoKey;
    }
}

// The keys that both sequence forms end with a letter: arrows, Home, End and F1 to F4.
int KeyDecoder::letterKey(int b) {
    switch (b) {
        case 'A':
            return extendedKey(kKeyExtendedPrefix, kKeyCodeUp);
        case 'B':
            return extendedKey(kKeyExtendedPrefix, kKeyCodeDown);
        case 'C':
            return extendedKey(kKeyExtendedPrefix, kKeyCodeRight);
        case 'D':
            return extendedKey(kKeyExtendedPrefix, kKeyCodeLeft);
        case 'H':
            return extendedKey(kKeyExtendedPrefix, kKeyCodeHome);
        case 'F':
            return extendedKey(kKeyExtendedPrefix, kKeyCodeEnd);
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            // P to S are adjacent in ASCII, so 'R' gives 59 + 2 = 61, the code of F3.
            return extendedKey(kKeyFunctionPrefix, kKeyCodeF1 + (b - 'P'));
        default:
            return kNoKey;
    }
}

int KeyDecoder::decodeSs3() {
    const int b = takeByte(kEscapeTimeoutMs);
    if (b < 0) {
        return kKeyEsc;
    }
    if (const int key = letterKey(b); key != kNoKey) {
        return key;
    }
    // An unmapped letter is consumed as part of the sequence; a byte outside the final range is
    // kept as the start of the next key.
    if (isCsiFinal(b)) {
        return kNoKey;
    }
    pushedByte_ = b;
    return kNoKey;
}

// The Linux console sends F1 to F5 as Esc [ [ A to Esc [ [ E.
int KeyDecoder::decodeLinuxFunctionKey() {
    const int b = takeByte(kEscapeTimeoutMs);
    if (b < 0) {
        return kKeyEsc;
    }
    if (b >= 'A' && b <= 'E') {
        return extendedKey(kKeyFunctionPrefix, kKeyCodeF1 + (b - 'A'));
    }
    if (!isCsiFinal(b)) {
        pushedByte_ = b;
    }
    return kNoKey;
}

}  // namespace platform

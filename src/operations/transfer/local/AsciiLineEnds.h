#pragma once
// Line-end conversion of ASCII transfers: the network's CR LF against Linux's LF. Both keep the
// state a chunk boundary may split, so a CR LF cut between two chunks converts as one.

#include <cstddef>

// Download: CR LF becomes LF; a lone CR stays.
class AsciiToLocal {
  public:
    // Converts `length` bytes into out (room for length + 1 bytes); the converted length.
    size_t Convert(const char* data, size_t length, char* out);
    // The bytes still held back at the end of the data (a final lone CR).
    size_t Flush(char* out);
    void Reset() { pendingCR_ = false; }

  private:
    bool pendingCR_ = false;
};

// Upload: a LF not preceded by CR becomes CR LF.
class AsciiToNetwork {
  public:
    // Converts `length` bytes into out (room for 2 * length bytes); the converted length.
    size_t Convert(const char* data, size_t length, char* out);
    void Reset() { lastWasCR_ = false; }

  private:
    bool lastWasCR_ = false;
};

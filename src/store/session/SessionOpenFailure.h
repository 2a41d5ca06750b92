#pragma once
// The messages of a session database that cannot be opened or made: the store's number for the
// failure, the path, and what the number and the system's error say in words, so that a busy
// store or a full disk reads as such.

#include <cstdint>
#include <string>

struct StoreFailure {
    int32_t error = 0;    // the store's last error
    int systemError = 0;  // errno of the failure, 0 when none is known
};

// The store's last failure, as CTCTreeRegistry keeps it.
StoreFailure LastStoreFailure();

// What a failure says in words (a sentence), empty when its number says nothing more.
std::string StoreFailureReason(const StoreFailure& failure);

// The text with the reason below it, when there is one.
std::string WithFailureReason(std::string text, const StoreFailure& failure);
// "Failed to open session database (error code %d):\n\n%s" and the reason below it.
std::string OpenFailureText(const StoreFailure& failure, const std::string& path);

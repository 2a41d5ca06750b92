/*
 * Builds the text for a failed open in layers: a failure's two numbers are captured together,
 * turned into a reason sentence, and that reason is appended to the caller's text.
 */
#include "src/store/session/SessionOpenFailure.h"

#include "platform/SystemErrorText.h"
#include "src/store/isam/IndexedStore.h"
#include "src/store/tree/CTCTreeRegistry.h"

StoreFailure LastStoreFailure() {
    return {CTCTreeRegistry::GetLastError(), CTCTreeRegistry::GetLastSystemError()};
}

std::string StoreFailureReason(const StoreFailure& failure) {
    // The lock's own errno (EWOULDBLOCK) would only say "try again".
    if (failure.error == static_cast<int32_t>(isam::Status::Locked)) {
        return "The session database is in use by another program.";
    }
    // Reached only when the store was not locked; with errno 0 the result stays empty, and
    // WithFailureReason then adds no blank lines.
    if (failure.systemError != 0) {
        return platform::errnoText(failure.systemError) + ".";
    }
    return {};
}

std::string WithFailureReason(std::string text, const StoreFailure& failure) {
    const std::string reason = StoreFailureReason(failure);
    if (!reason.empty()) {
        text += "\n\n" + reason;
    }
    return text;
}

std::string OpenFailureText(const StoreFailure& failure, const std::string& path) {
    // The number stays in the text even when no reason follows it.
    return WithFailureReason("Failed to open session database (error code " +
                                 std::to_string(failure.error) + "):\n\n" + path,
                             failure);
}

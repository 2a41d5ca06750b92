/*
 * Moves the restart record between its object form and the two texts of a session's configuration.
 * The older text, when there is one, takes precedence over the stored record and is replaced by
 * its converted form.
 */
#include "src/operations/transfer/restart/SessionRestartRecord.h"

#include "src/store/SessionConfiguration.h"

TransferRestartParameters GetTransferRestartParameters(SessionConfiguration& configuration,
                                                       const OperatingSystem* os) {
    TransferRestartParameters record;
    if (!configuration.restartParameters.empty()) {
        record.FromLegacyText(os, configuration.restartParameters);
        // Emptied so that the next call reads the converted record instead of converting again.
        configuration.restartParameters.clear();
        configuration.transferRestartParameters = record.ToString();
        return record;
    }
    record.FromString(configuration.transferRestartParameters);
    return record;
}

void SetTransferRestartParameters(SessionConfiguration& configuration,
                                  const TransferRestartParameters& record) {
    configuration.restartParameters.clear();  // superseded: never converted over this record
    configuration.transferRestartParameters = record.ToString();
}

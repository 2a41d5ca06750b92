#pragma once
// The restart record that a session's configuration keeps. The configuration holds it as stored
// text; an older text form found there is converted once, when the record is first handed out.

#include "src/operations/transfer/restart/TransferRestartParameters.h"

class OperatingSystem;
class SessionConfiguration;

// Converts a non-empty older text with `os` (null in relative mode: remote paths are not split),
// keeps the result as the stored record and empties the older text; then returns the record.
TransferRestartParameters GetTransferRestartParameters(SessionConfiguration& configuration,
                                                       const OperatingSystem* os);
// Stores the record (an empty record stores empty text) in place of any older text.
void SetTransferRestartParameters(SessionConfiguration& configuration,
                                  const TransferRestartParameters& record);

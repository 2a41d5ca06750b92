#pragma once
// The command line as it is echoed into the log, and as others see it while the run goes on,
// with its secrets masked.

#include <string>
#include <string_view>
#include <vector>

#include "src/util/URLPasswordMask.h"

class CommandLineOptions;

// The whole command line (program name first) joined by blanks, an argument quoted when it holds
// a blank or a tab or is empty, with URL passwords and the pass phrases shown as "****". Which
// words are pass phrases is the parse's reading (`parsed`, from the same arguments): a value
// that only looks like /P is none. Words the parse never read count as pass phrases when they
// follow a /P (or -P, any case). Control characters of a word but TAB show as "\xNN": the echo
// is one line.
std::string MaskCommandLineSecrets(const std::vector<std::string>& args,
                                   const CommandLineOptions& parsed);

// Overwrites, in place, what MaskCommandLineSecrets shows as "****" with '*' bytes of the same
// length, so that the process's command line, which every local user can read, no longer holds
// them. For after the command line has been parsed.
void WipeCommandLineSecrets(int argc, char** argv, const CommandLineOptions& parsed);

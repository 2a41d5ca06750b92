#pragma once
// The full path of the running program.

#include "YUtils/YString.h"

// The program's own file (/proc/self/exe resolved); empty when it cannot be read.
YString GetModuleFilePath();

#pragma once
// Directory part of a path.

#include "YUtils/YString.h"

// The text before the last '\' or '/', whichever comes later; empty when there is neither.
YString YGetPathDirectory(const char* path);

#pragma once
// Making a name from elsewhere (a server's listing) usable as one local file name.

#include <string>

// Replaces, byte by byte, what a Linux file name cannot hold ("/" and NUL) with '_'. Every other
// byte stays: ':', '*', '?', '\\' and the like are ordinary name characters here.
void SanitizeFileName(std::string& name);

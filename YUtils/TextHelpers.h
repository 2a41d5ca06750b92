#pragma once
// Small text transformations shared by the command template, labels and paths.

#include <string>
#include <string_view>

// Backslash escapes: octal (up to three digits, cut to 8 bits), \b \e \n \r \t; any other
// character stands for itself; a trailing backslash is dropped.
std::string DecodeEscapes(std::string_view text);

// Every "&" doubled, so a label shows it as typed.
std::string EscapeAmpersands(std::string_view text);

void ReplaceChar(std::string& text, char from, char to);

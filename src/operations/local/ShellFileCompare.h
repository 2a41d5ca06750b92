#pragma once
// Orders of local items for sorted views; each answers 0 when either side is null.

class ShellFileObject;

// The items' own names, byte by byte: negative, 0 or positive.
int CompareItemIDs(const ShellFileObject* a, const ShellFileObject* b);
// The extensions after the last '.' of the names, without case (ASCII); no extension sorts first.
int CompareShellFilesByType(const ShellFileObject* a, const ShellFileObject* b);
int CompareShellFilesBySize(const ShellFileObject* a, const ShellFileObject* b);
int CompareShellFilesByTime(const ShellFileObject* a, const ShellFileObject* b);

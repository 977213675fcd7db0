// Comparing path names whatever conventions their writer used: ASCII lower case, forward slashes,
// the file name without its extension.
#pragma once

#include "foundation/text/core_string.h"

// Only 'A' to 'Z' are lowered; every other byte, those of 0x80 and above included, stays.
CoreString ToLowerAscii(const CoreString& text);
void ReplaceBackslashesWithSlashes(CoreString& text);
// The text after the last '/' without its extension.
CoreString GetFileNameWithoutExtension(const CoreString& path);

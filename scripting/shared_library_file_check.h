// A look at a shared library's file before the dynamic loader maps it: the loader trusts the file's
// headers and maps its segments as they say, so a file cut short maps pages that lie past its end,
// and the first touch of one of them ends the process with a bus error inside the loader.
#pragma once

#include "foundation/text/core_string.h"

// True when the file at path is a 64-bit little-endian ELF shared object for this machine whose
// program headers, segments and section headers all lie inside the file. Otherwise false, with the
// reason in reason (one sentence, no path).
bool CheckSharedLibraryFile(const char* path, CoreString& reason);

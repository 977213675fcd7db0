// Where a back-end finds the layer library it loads by path: beside the program.
#pragma once

#include <string>

// The program's folder followed by name; name alone when the program's path is unknown.
std::string GetProgramFolderLibraryPath(const char* name);

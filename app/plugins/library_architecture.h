// The machine a shared library was built for, read from its ELF header. The engine runs as x86-64,
// so a library of any other kind (or a file that is no library at all) cannot be loaded; naming the
// kind tells the user why, where the loader's own message would only say the file is invalid.
#pragma once

#include "foundation/text/core_string.h"

enum LibraryArchitecture : int32_t {
  kLibraryArchitectureUnknown = 0,
  kLibraryArchitectureX86 = 1,
  kLibraryArchitectureX64 = 2,
  kLibraryArchitectureArm = 3,
  kLibraryArchitectureArm64 = 4,
};

// The architecture the engine itself runs as.
constexpr LibraryArchitecture kNativeLibraryArchitecture = kLibraryArchitectureX64;
// The file extension of shared libraries (without the dot).
constexpr char kLibraryExtension[] = "so";

const char* ArchitectureName(LibraryArchitecture kind);

// Unknown when the file cannot be opened, its extension is not the library extension (compared
// without case) or it has no ELF header; a header whose machine is none of the known ones is
// reported with the path and the value. A 32-bit header of an x86-64 machine is not x86-64 code.
LibraryArchitecture GetLibraryArchitecture(const CoreString& path);

// True, with the error reported (naming the path and the architecture), for any file whose
// architecture is not the engine's own, unknown included.
bool IsForeignArchitectureLibrary(const char* path);

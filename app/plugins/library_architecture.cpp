/*
 * Reads the first bytes of a library file and maps the machine number in its ELF header to an
 * architecture. The foreign check compares that answer with the engine's own kind and reports a
 * mismatch; the loader calls it after a failed load to choose the message.
 */
#include "app/plugins/library_architecture.h"

#include <cstdint>
#include <cstring>
#include <strings.h>

#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"
#include "platform/files/os_files.h"

namespace {

constexpr uint16_t kElfMachineX86 = 3;
constexpr uint16_t kElfMachineArm = 40;
constexpr uint16_t kElfMachineX64 = 62;
constexpr uint16_t kElfMachineArm64 = 183;
constexpr uint8_t kElfClass32 = 1;
constexpr uint8_t kElfClass64 = 2;
constexpr uint8_t kElfDataBigEndian = 2;

}  // namespace

const char* ArchitectureName(LibraryArchitecture kind) {
  switch (kind) {
    case kLibraryArchitectureX86:
      return "x86";
    case kLibraryArchitectureX64:
      return "x86_64";
    case kLibraryArchitectureArm:
      return "ARM";
    case kLibraryArchitectureArm64:
      return "ARM64";
    default:
      return "unknown";
  }
}

LibraryArchitecture GetLibraryArchitecture(const CoreString& path) {
  CoreString extension = GetPathExtension(path);
  if (strcasecmp(extension.CStr(), kLibraryExtension) != 0) return kLibraryArchitectureUnknown;
  int32_t error = 0;
  int file = OsOpenFile(path.CStr(), kOsOpenRead, &error);
  if (file < 0) return kLibraryArchitectureUnknown;
  // Twenty bytes reach just past the machine field: class at byte 4, byte order at 5, machine at
  // 18 and 19.
  uint8_t header[20] = {};
  int64_t read = OsReadFileAt(file, 0, header, sizeof(header), &error);
  OsCloseFile(file, &error);
  // A short read counts as no library. The literal is split because E is a hex digit and would
  // otherwise join the \x7F escape.
  if (read < static_cast<int64_t>(sizeof(header)) || std::memcmp(header, "\x7F" "ELF", 4) != 0) {
    return kLibraryArchitectureUnknown;
  }
  const uint8_t elfClass = header[4];
  // The file's own byte order decides: little-endian bytes 3E 00 give 0x003E, which is 62, x86-64.
  uint16_t machine = header[5] == kElfDataBigEndian ? static_cast<uint16_t>(header[18] << 8 | header[19])
                                                    : static_cast<uint16_t>(header[19] << 8 | header[18]);
  switch (machine) {
    case kElfMachineX86:
      return kLibraryArchitectureX86;
    case kElfMachineArm:
      return kLibraryArchitectureArm;
    case kElfMachineX64:
      return elfClass == kElfClass64 ? kLibraryArchitectureX64 : kLibraryArchitectureUnknown;
    case kElfMachineArm64:
      return elfClass == kElfClass64 ? kLibraryArchitectureArm64 : kLibraryArchitectureUnknown;
    // Zero is ELF's value for no machine, so it is answered as unknown without a report.
    case 0:
      return kLibraryArchitectureUnknown;
    default:
      ENGINE_ERROR("Unknown machine type 0x%X in the library header of '%s' (class %u)", machine, path.CStr(),
                   elfClass == kElfClass32 ? 32u : elfClass == kElfClass64 ? 64u : 0u);
      return kLibraryArchitectureUnknown;
  }
}

bool IsForeignArchitectureLibrary(const char* path) {
  LibraryArchitecture kind = GetLibraryArchitecture(CoreString(path));
  if (kind == kNativeLibraryArchitecture) return false;
  ENGINE_ERROR("Failed to load '%s': the library is built for the %s architecture, but this program runs as %s",
               path, ArchitectureName(kind), ArchitectureName(kNativeLibraryArchitecture));
  return true;
}

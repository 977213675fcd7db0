// ModuleVersionInfo: what a module (the program or a shared library) tells about its build, for the
// crash reporter's module list. ELF files carry no version resource, so the record holds the
// module's absolute path (environment variables expanded), the GNU build id from its ELF note, and
// the version its file name carries (libname.so.1.2.3, in the file and product version alike).
// Texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kModuleTextCapacity = 1040;

// The three string values.
constexpr int kModuleBuildId = 0;      // the build id in hexadecimal, two lower-case digits a byte
constexpr int kModuleVersionText = 1;  // the file name's version, "1.2.3"; empty without one
constexpr int kModuleFileName = 2;     // the last component of the absolute path
constexpr int kModuleStringValueCount = 3;

// File types as the records give them.
constexpr uint32_t kModuleTypeProgram = 1;
constexpr uint32_t kModuleTypeLibrary = 2;

struct ModuleVersionInfo {
  uint8_t* versionData = nullptr;  // the build id's bytes, owned
  uint32_t dataSize = 0;
  uint16_t fileVersion[4] = {};     // major, minor, build, revision
  uint16_t productVersion[4] = {};
  uint32_t fileFlags = 0;
  uint32_t fileOperatingSystem = 0;
  uint32_t fileType = 0;
  uint32_t fileSubtype = 0;
  bool valid = false;  // the module is an ELF file that could be read
  char modulePath[kModuleTextCapacity] = {};
  char strings[kModuleStringValueCount][kModuleTextCapacity] = {};

  ModuleVersionInfo() = default;
  ~ModuleVersionInfo() { Release(); }
  ModuleVersionInfo(const ModuleVersionInfo&) = delete;
  ModuleVersionInfo& operator=(const ModuleVersionInfo&) = delete;

  // Clears the record and reads the module; valid tells the outcome. A damaged or cut ELF file
  // leaves the record invalid; one without a build id note is valid with an empty build id.
  bool Load(const char* path);
  void GetFileVersion(uint16_t out[4]) const;
  void GetProductVersion(uint16_t out[4]) const;
  // 1 when the record is valid and buffer is given: the buffer is cleared and receives the value,
  // cut to capacity - 1 bytes and terminated. Otherwise 0 (a given buffer is still cleared).
  int CopyStringValue(int which, char* buffer, size_t capacity) const;
  // Frees the version data.
  void Release();
};

// $NAME and ${NAME} replaced by the variable's value (empty when unset); the rest as it stands.
// False when the result does not fit capacity (the output is then empty).
bool ExpandEnvironmentVariables(const char* text, char* out, size_t capacity);

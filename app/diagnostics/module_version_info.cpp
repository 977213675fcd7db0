#include "app/diagnostics/module_version_info.h"

#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/memory/memory_manager.h"

namespace {

constexpr MemoryTag kMemoryTagModuleVersion = kMemoryTagDefault;
// Bounds for what is read of a module file: far above any real program header table or note.
constexpr uint64_t kMaxProgramHeaders = 4096;
constexpr uint64_t kMaxNoteBytes = 4096;
constexpr uint32_t kMaxBuildIdBytes = 64;

bool ReadExactly(int file, uint64_t offset, void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    ssize_t got = pread(file, out, size, static_cast<off_t>(offset));
    if (got <= 0) return false;
    out += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

void CopyText(char* out, size_t capacity, const char* text, size_t length) {
  if (length >= capacity) length = capacity - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

// The GNU build id among the notes of one note segment; false when there is none.
bool FindBuildId(const uint8_t* notes, uint64_t size, const uint8_t** id, uint32_t* idSize) {
  uint64_t at = 0;
  while (size - at >= sizeof(Elf64_Nhdr)) {
    Elf64_Nhdr header;
    std::memcpy(&header, notes + at, sizeof header);
    at += sizeof header;
    uint64_t nameSpace = (uint64_t{header.n_namesz} + 3) & ~uint64_t{3};
    uint64_t descSpace = (uint64_t{header.n_descsz} + 3) & ~uint64_t{3};
    if (nameSpace > size - at || descSpace > size - at - nameSpace) return false;
    const uint8_t* name = notes + at;
    const uint8_t* desc = name + nameSpace;
    if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
        header.n_descsz > 0 && header.n_descsz <= kMaxBuildIdBytes) {
      *id = desc;
      *idSize = header.n_descsz;
      return true;
    }
    at += nameSpace + descSpace;
  }
  return false;
}

// Reads the ELF header and the build id; false when the file is not a readable 64-bit ELF file.
bool ReadElf(int file, ModuleVersionInfo& info) {
  Elf64_Ehdr header;
  if (!ReadExactly(file, 0, &header, sizeof header)) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_phentsize != sizeof(Elf64_Phdr) ||
      header.e_phnum > kMaxProgramHeaders) {
    return false;
  }
  bool interpreter = false;
  for (uint64_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr program;
    if (!ReadExactly(file, header.e_phoff + i * sizeof program, &program, sizeof program)) return false;
    if (program.p_type == PT_INTERP) interpreter = true;
    if (program.p_type != PT_NOTE || info.versionData != nullptr) continue;
    if (program.p_filesz == 0 || program.p_filesz > kMaxNoteBytes) continue;
    uint8_t notes[kMaxNoteBytes];
    if (!ReadExactly(file, program.p_offset, notes, program.p_filesz)) return false;
    const uint8_t* id = nullptr;
    uint32_t idSize = 0;
    if (!FindBuildId(notes, program.p_filesz, &id, &idSize)) continue;
    info.versionData = static_cast<uint8_t*>(AllocateTagged(idSize, 16, kMemoryTagModuleVersion, 0, __FILE__, __LINE__));
    if (info.versionData == nullptr) return false;
    std::memcpy(info.versionData, id, idSize);
    info.dataSize = idSize;
  }
  info.fileType = header.e_type == ET_EXEC || interpreter ? kModuleTypeProgram : kModuleTypeLibrary;
  return true;
}

// "libname.so.1.2.3": the numbers after ".so.", at most four; false when the name has none.
bool ParseFileNameVersion(const char* name, uint16_t parts[4], char* text, size_t capacity) {
  const char* so = std::strstr(name, ".so.");
  if (so == nullptr) return false;
  const char* start = so + 4;
  const char* at = start;
  int count = 0;
  while (count < 4 && std::isdigit(static_cast<unsigned char>(*at))) {
    unsigned long value = 0;
    while (std::isdigit(static_cast<unsigned char>(*at))) {
      value = value * 10 + static_cast<unsigned long>(*at - '0');
      if (value > 0xFFFF) return false;
      ++at;
    }
    parts[count++] = static_cast<uint16_t>(value);
    if (*at != '.' || !std::isdigit(static_cast<unsigned char>(at[1]))) break;
    ++at;
  }
  if (count == 0) return false;
  CopyText(text, capacity, start, static_cast<size_t>(at - start));
  return true;
}

}  // namespace

bool ExpandEnvironmentVariables(const char* text, char* out, size_t capacity) {
  size_t used = 0;
  auto put = [&](const char* chars, size_t count) {
    if (count >= capacity - used) return false;
    std::memcpy(out + used, chars, count);
    used += count;
    return true;
  };
  for (const char* at = text; *at != '\0';) {
    bool braced = at[0] == '$' && at[1] == '{';
    const char* name = at + (braced ? 2 : 1);
    size_t length = 0;
    if (at[0] == '$') {
      while (std::isalnum(static_cast<unsigned char>(name[length])) || name[length] == '_') ++length;
    }
    if (length == 0 || (braced && name[length] != '}')) {
      if (!put(at, 1)) {
        out[0] = '\0';
        return false;
      }
      ++at;
      continue;
    }
    char variable[256];
    if (length >= sizeof variable) {
      out[0] = '\0';
      return false;
    }
    std::memcpy(variable, name, length);
    variable[length] = '\0';
    const char* value = getenv(variable);
    if (value != nullptr && !put(value, std::strlen(value))) {
      out[0] = '\0';
      return false;
    }
    at = name + length + (braced ? 1 : 0);
  }
  out[used] = '\0';
  return true;
}

bool ModuleVersionInfo::Load(const char* path) {
  Release();
  std::memset(fileVersion, 0, sizeof fileVersion);
  std::memset(productVersion, 0, sizeof productVersion);
  fileFlags = fileOperatingSystem = fileType = fileSubtype = 0;
  valid = false;
  modulePath[0] = '\0';
  for (char* text : strings) text[0] = '\0';
  if (path == nullptr || path[0] == '\0') return false;
  char expanded[kModuleTextCapacity];
  if (!ExpandEnvironmentVariables(path, expanded, sizeof expanded)) return false;
  char absolute[PATH_MAX];
  const char* resolved = realpath(expanded, absolute) != nullptr ? absolute : expanded;
  CopyText(modulePath, sizeof modulePath, resolved, std::strlen(resolved));
  int file = open(modulePath, O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  bool read = ReadElf(file, *this);
  close(file);
  if (!read) {
    Release();
    return false;
  }
  static const char kDigits[] = "0123456789abcdef";
  char* id = strings[kModuleBuildId];
  for (uint32_t i = 0; i < dataSize; ++i) {
    id[2 * i] = kDigits[versionData[i] >> 4];
    id[2 * i + 1] = kDigits[versionData[i] & 15];
  }
  id[2 * dataSize] = '\0';
  const char* slash = std::strrchr(modulePath, '/');
  const char* name = slash != nullptr ? slash + 1 : modulePath;
  CopyText(strings[kModuleFileName], kModuleTextCapacity, name, std::strlen(name));
  if (ParseFileNameVersion(name, fileVersion, strings[kModuleVersionText], kModuleTextCapacity)) {
    std::memcpy(productVersion, fileVersion, sizeof fileVersion);
  }
  valid = true;
  return true;
}

void ModuleVersionInfo::GetFileVersion(uint16_t out[4]) const { std::memcpy(out, fileVersion, sizeof fileVersion); }
void ModuleVersionInfo::GetProductVersion(uint16_t out[4]) const {
  std::memcpy(out, productVersion, sizeof productVersion);
}

int ModuleVersionInfo::CopyStringValue(int which, char* buffer, size_t capacity) const {
  if (buffer == nullptr || capacity == 0) return 0;
  std::memset(buffer, 0, capacity);
  if (!valid || which < 0 || which >= kModuleStringValueCount) return 0;
  CopyText(buffer, capacity, strings[which], std::strlen(strings[which]));
  return 1;
}

void ModuleVersionInfo::Release() {
  if (versionData != nullptr) FreeTagged(versionData, kMemoryTagModuleVersion);
  versionData = nullptr;
  dataSize = 0;
}

/*
 * Wraps the system's file calls in the audio engine's result codes and 32-bit sizes. Opening turns
 * the name into a UTF-8 path, opens it, measures it and only then hands out the size and handle.
 * No state is kept here: reads and seeks work on the handle's own file position, and the caller
 * owns the handle until it closes it.
 */
#include "audio/engine/platform/audio_file.h"

#include <cerrno>
#include <cstdio>
#include <limits.h>

#include "audio/engine/core/audio_result.h"
#include "foundation/text/utf8_conversion.h"
#include "platform/files/os_files.h"

namespace {

int32_t ResultOfOpenErrno(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return kAudioFileNotFound;
    default:
      return kAudioReadFailed;
  }
}

}  // namespace

int32_t AudioOpenFile(const void* name, uint32_t reserved, bool wide, uint32_t* size, int* handle) {
  (void)reserved;
  if (handle == nullptr) return kAudioInvalidArgument;
  *handle = kAudioInvalidFile;
  if (name == nullptr || size == nullptr) return kAudioInvalidArgument;
  char converted[PATH_MAX];
  const char* path = static_cast<const char*>(name);
  if (wide) {
    const char16_t* source = static_cast<const char16_t*>(name);
    const char16_t* end = source;
    while (*end != 0) ++end;
    uint8_t* target = reinterpret_cast<uint8_t*>(converted);
    // The limit stops one byte short of the buffer's end, which leaves room for the terminating
    // zero written below.
    int32_t result = EncodeUtf16ToUtf8(&source, end, &target, reinterpret_cast<uint8_t*>(converted) + PATH_MAX - 1,
                                       kUtf16ConversionLenient);
    // A name that outgrows PATH_MAX gets the same result as ENAMETOOLONG from the system.
    if (result == kUtf16TargetExhausted) return kAudioFileNotFound;
    if (result != kUtf16ConversionOk) return kAudioReadFailed;
    *target = 0;
    path = converted;
  }
  int32_t error = 0;
  // Cleared so that an open failing without setting errno maps to kAudioReadFailed, not to a stale
  // ENOENT.
  errno = 0;
  int file = OsOpenFile(path, kOsOpenRead, &error);
  if (file < 0) return ResultOfOpenErrno(errno);
  uint64_t length = 0;
  if (!OsGetFileLength(file, &length, &error)) {
    OsCloseFile(file, nullptr);
    return kAudioReadFailed;
  }
  // Positions are 32-bit (0xFFFFFFFF meaning unknown): a larger file is refused, never cut.
  if (length >= 0xFFFFFFFFull) {
    OsCloseFile(file, nullptr);
    return kAudioReadFailed;
  }
  *size = static_cast<uint32_t>(length);
  *handle = file;
  return kAudioOk;
}

int32_t AudioCloseFile(int handle) {
  if (handle == kAudioInvalidFile) return kAudioReadFailed;
  OsCloseFile(handle, nullptr);
  return kAudioOk;
}

int32_t AudioReadFile(int handle, void* buffer, uint32_t length, uint32_t* read) {
  if (read == nullptr || (buffer == nullptr && length > 0)) return kAudioInvalidArgument;
  *read = 0;
  int64_t count = OsReadFile(handle, buffer, length, nullptr);
  // A short read still reports its count: 100 bytes asked and 60 read gives *read = 60 with
  // kAudioEndOfData, and those 60 bytes are valid.
  if (count < 0) return kAudioReadFailed;
  *read = static_cast<uint32_t>(count);
  return *read == length ? kAudioOk : kAudioEndOfData;
}

int32_t AudioSeekFile(int handle, uint32_t position) {
  return OsSeekFile(handle, position, SEEK_SET, nullptr, nullptr) ? kAudioOk : kAudioReadFailed;
}

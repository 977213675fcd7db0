// FileEntry: a path bound to the file-system handlers that serve it. Every path operation and every
// file read or write of the engine goes through the handlers an entry names. The record is fixed
// size (a 1040-byte path buffer) so that binding or copying an entry allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

class FileSystemHandler;

// Bytes of every path buffer of the file layer: at most 1039 characters and the terminating zero.
constexpr size_t kFilePathBufferSize = 1040;
constexpr size_t kFilePathMaxLength = kFilePathBufferSize - 1;

// Error codes that the file layer itself stores in an entry; other values come from the handlers.
constexpr int32_t kFileErrorNone = 0;
constexpr int32_t kFileErrorCrossDevice = 10;  // the operation needs both entries on one handler pair
constexpr int32_t kFileErrorNotSupported = 15; // the handler does not offer the operation

struct FileEntry {
  char path[kFilePathBufferSize];   // zero-terminated, '/' as separator
  FileSystemHandler* pathHandler;   // answers the path operations (exists, folder, create, delete, list)
  FileSystemHandler* ioHandler;     // performs the file operations (open, read, write, seek, close)
  uint32_t handlerWord;             // belongs to the handler; cleared when the entry is copied
  uintptr_t handlerData;            // belongs to the handler (an open file's handle, a stream object)
  int32_t errorCode;                // last error of a handler operation on this entry
};

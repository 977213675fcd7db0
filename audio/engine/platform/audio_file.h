// Read-only file access of the audio engine, with its result codes: 23 for a file or folder that is
// not there (or a name too long to be one), 19 for every other failure, 22 for a read that reaches
// the end before the length asked for. Sizes and positions are 32-bit; larger files are not read.
#pragma once

#include <cstdint>

constexpr int kAudioInvalidFile = -1;

// Opens an existing file for reading: name is UTF-8 text, or zero-terminated UTF-16 (char16_t)
// when wide is set. Null name or outputs: 37. On failure the handle is kAudioInvalidFile.
int32_t AudioOpenFile(const void* name, uint32_t reserved, bool wide, uint32_t* size, int* handle);
// kAudioInvalidFile: 19.
int32_t AudioCloseFile(int handle);
// One read of up to length bytes; *read receives the count. 0 when all came, 22 when fewer, 19 on
// failure.
int32_t AudioReadFile(int handle, void* buffer, uint32_t length, uint32_t* read);
// Absolute position from the start; 19 on failure.
int32_t AudioSeekFile(int handle, uint32_t position);

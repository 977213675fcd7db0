// Facts about the machine: small text files of /proc, /sys and /etc, the kernel, the memory size,
// the host name and the locale the user chose. Every query answers with an empty text or 0 when the
// fact is not there.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads at most capacity - 1 bytes of the file at path into buffer, NUL-terminated; the number of
// bytes, 0 when the file cannot be read (buffer then holds an empty text).
size_t OsReadSmallFile(const char* path, char* buffer, size_t capacity);

// The value of the first line of text that starts with key followed by optional spaces or tabs and
// then separator (":" in /proc/cpuinfo, "=" in /etc/os-release). Surrounding white space and a pair
// of enclosing double quotes are removed. False (out empty) when no line has the key.
bool OsFindKeyValue(const char* text, const char* key, char separator, char* out, size_t capacity);

// The file's text without leading and trailing white space (a /sys attribute ends in a line break).
size_t OsReadTrimmedFile(const char* path, char* buffer, size_t capacity);

// Total physical memory in bytes (sysinfo), 0 when unknown.
uint64_t OsTotalPhysicalMemoryBytes();
// The kernel release (uname), empty when unknown.
bool OsKernelRelease(char* out, size_t capacity);
// The host name, empty when unknown.
bool OsHostName(char* out, size_t capacity);
// The locale of messages the user chose: LC_ALL, else LC_MESSAGES, else LANG; null when none is set
// or set empty.
const char* OsUserLocaleName();

// The PCI vendor and device ids of the primary display card under a DRM folder (/sys/class/drm):
// the card whose device/boot_vga reads 1, else the lowest-numbered card that reports both ids;
// 0 and 0 when no card does.
void OsPrimaryDisplayPciIds(const char* drmFolder, uint32_t* vendor, uint32_t* device);

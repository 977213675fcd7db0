// Files and folders over POSIX calls, with the engine's sharing rules and error codes. Paths are
// UTF-8 with '/' as separator. Every call that can fail stores one of the kOsFileError codes in
// *error (0 on success); error may be null.
//
// Sharing: a file opened for reading holds a shared lock, one opened for writing an exclusive one
// (flock, never blocking), so a second writer, or a writer against an open reader, fails with
// kOsFileErrorAccess. The locks belong to the open file, so they hold within the process too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t kOsFileErrorNone = 0;
constexpr int32_t kOsFileErrorNotFound = 2;
constexpr int32_t kOsFileErrorAccess = 9;  // denied, or in use by another open file
constexpr int32_t kOsFileErrorCrossDevice = 10;
constexpr int32_t kOsFileErrorOther = 14;
constexpr int32_t kOsFileErrorNotSupported = 15;

// The engine code of an errno value.
int32_t OsFileErrorFromErrno(int errnoValue);

// Open modes: read an existing file; write a new or emptied file; read and write, creating the file
// when absent; append (write, creating when absent, positioned at the end).
constexpr int32_t kOsOpenRead = 0;
constexpr int32_t kOsOpenWrite = 1;
constexpr int32_t kOsOpenReadWrite = 2;
constexpr int32_t kOsOpenAppend = 3;

// A descriptor, or -1. Folders are refused (kOsFileErrorAccess).
int OsOpenFile(const char* path, int32_t mode, int32_t* error);
bool OsCloseFile(int file, int32_t* error);
// Bytes transferred, or -1. Reads and writes loop until the size is done, the file ends or an error
// occurs; a read at the end gives 0.
int64_t OsReadFile(int file, void* buffer, uint64_t size, int32_t* error);
int64_t OsReadFileAt(int file, uint64_t offset, void* buffer, uint64_t size, int32_t* error);
int64_t OsWriteFile(int file, const void* data, uint64_t size, int32_t* error);
int64_t OsWriteFileAt(int file, uint64_t offset, const void* data, uint64_t size, int32_t* error);
// whence as lseek: SEEK_SET, SEEK_CUR, SEEK_END. *position (may be null) receives the new position.
bool OsSeekFile(int file, int64_t offset, int whence, uint64_t* position, int32_t* error);
// Changes the length; the position stays where it was.
bool OsSetFileLength(int file, uint64_t length, int32_t* error);
bool OsGetFileLength(int file, uint64_t* length, int32_t* error);

struct OsPathInfo {
  bool exists;
  bool isFolder;     // the path, or the target of a link at the path, is a folder
  bool isLink;       // the path itself is a symbolic link
  bool isWritable;   // the owner may write
  uint64_t size;     // of the file, or of a link's target
  int64_t modifiedSeconds;  // since 1970-01-01
  uint32_t modifiedNanoseconds;
  uint64_t device;  // of the path itself (a link is an item of its own)
  uint64_t inode;
};
// False (with exists false) when the path is absent or cannot be examined.
bool OsGetPathInfo(const char* path, OsPathInfo* info, int32_t* error);

// Creates a file that must not exist yet.
bool OsCreateNewFile(const char* path, int32_t* error);
// Creates one folder level.
bool OsCreateFolder(const char* path, int32_t* error);
// Removes a file or a symbolic link (never its target).
bool OsRemoveFile(const char* path, int32_t* error);
// Removes an empty folder.
bool OsRemoveFolder(const char* path, int32_t* error);
// Renames source to target on one volume. Without replace an existing target makes the move fail
// (kOsFileErrorOther); across volumes it fails with kOsFileErrorCrossDevice.
bool OsMovePath(const char* source, const char* target, bool replace, int32_t* error);
// Copies a file's bytes to a target that must not exist yet (a failed copy removes the part it
// wrote). A symbolic link is copied as a link to the same target.
bool OsCopyFile(const char* source, const char* target, int32_t* error);
// Sets or clears the owner's write permission.
bool OsSetWritable(const char* path, bool writable, int32_t* error);
// The engine attribute bits kept with a file or folder (a user extended attribute); a path that has
// none reads as 0. Setting fails with kOsFileErrorNotSupported where the volume keeps none.
bool OsGetAttributeBits(const char* path, uint32_t* bits, int32_t* error);
bool OsSetAttributeBits(const char* path, uint32_t bits, int32_t* error);
// Sets the modification time to now.
bool OsTouchPath(const char* path, int32_t* error);
// Turns the open file's sharing lock into an exclusive one (failing with kOsFileErrorAccess while
// another open file holds a lock), or back into a shared one.
bool OsLockOpenFile(int file, bool exclusive, int32_t* error);
// True when another open file of this process or another one holds the file's lock.
bool OsIsFileLocked(const char* path);
// Bytes available to this user on the volume holding the path.
bool OsGetFreeSpace(const char* path, uint64_t* bytes, int32_t* error);

// Calls visit for every item of a folder but "." and "..", in the order the system gives; isLink
// is the item itself (links are reported, never followed), isFolder is true only for a real folder.
// visit returns false to stop the listing, which then returns false. False too when the folder
// cannot be opened or read to its end.
using OsFolderVisitor = bool (*)(void* user, const char* name, bool isFolder, bool isLink);
bool OsListFolder(const char* path, OsFolderVisitor visit, void* user, int32_t* error);

// The running program's absolute path; empty when it cannot be read.
std::string OsGetExecutablePath();
// An XDG base folder: the environment variable when it holds an absolute path, else the home folder
// joined with fallback (e.g. ".config"); $TMPDIR and "/tmp" for the temporary folder.
std::string OsGetXdgFolder(const char* variable, const char* fallbackUnderHome);
std::string OsGetTemporaryFolder();
// The system's text for an errno value.
std::string OsDescribeErrno(int errnoValue);

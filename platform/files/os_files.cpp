/*
 * Wraps POSIX file calls so that callers see engine error codes instead of errno. Most calls end
 * in Fail or Succeed, which fill the optional error and give the return value; the errno
 * translation sits in OsFileErrorFromErrno. Descriptors come from OsOpenFile with a flock lock
 * already held, pass through the read, write and seek calls, and go back through OsCloseFile,
 * which also ends the lock. The transfer calls share one loop, TransferFully, and OsCopyFile is
 * built on two of them. There is no global state: what persists is in the descriptor or the file
 * system.
 */
#include "platform/files/os_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Returning false lets a caller write "return Fail(error, errno)". The errno argument is read
// before the body runs, so nothing in here can disturb it.
bool Fail(int32_t* error, int errnoValue) {
  if (error != nullptr) *error = OsFileErrorFromErrno(errnoValue);
  return false;
}

bool Succeed(int32_t* error) {
  if (error != nullptr) *error = kOsFileErrorNone;
  return true;
}

int64_t FailCount(int32_t* error, int errnoValue) {
  Fail(error, errnoValue);
  return -1;
}

// rename that refuses an existing target. Falls back to a checked rename on file systems without
// the no-replace flag; that fallback can lose a race against another process creating the target.
int RenameNoReplace(const char* source, const char* target) {
  int result = static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE));
  // EINVAL means the file system lacks the flag, ENOSYS that the kernel lacks the call. Other
  // failures, EEXIST among them, are final and must not reach the plain rename, which would
  // overwrite the target.
  if (result == 0 || (errno != EINVAL && errno != ENOSYS)) return result;
  struct stat info;
  // lstat rather than stat, so a dangling link at the target also counts as existing.
  if (lstat(target, &info) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(source, target);
}

}  // namespace

// Several errno values share one code, so the mapping can't be reversed. EWOULDBLOCK from a
// refused flock becomes 9, the same as a permission failure, while EEXIST and ENOTEMPTY have no
// case and end as 14.
int32_t OsFileErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case 0:
      return kOsFileErrorNone;
    case ENOENT:
    case ENOTDIR:
      return kOsFileErrorNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:
    case EISDIR:
    case EROFS:
      return kOsFileErrorAccess;
    case EXDEV:
      return kOsFileErrorCrossDevice;
    case EOPNOTSUPP:
      return kOsFileErrorNotSupported;
    default:
      return kOsFileErrorOther;
  }
}

int OsOpenFile(const char* path, int32_t mode, int32_t* error) {
  int flags;
  int lock = LOCK_EX;
  switch (mode) {
    case kOsOpenRead:
      flags = O_RDONLY;
      lock = LOCK_SH;
      break;
    case kOsOpenWrite:
      flags = O_WRONLY | O_CREAT;  // emptied only once the lock is held
      break;
    case kOsOpenReadWrite:
      flags = O_RDWR | O_CREAT;
      break;
    case kOsOpenAppend:
      flags = O_WRONLY | O_CREAT;
      break;
    default:
      Fail(error, EOPNOTSUPP);
      return -1;
  }
  // O_CLOEXEC keeps the descriptor out of programs started by exec; an inherited copy would keep
  // the lock alive after this process closed its own. The 0666 is narrowed by the umask.
  int file = open(path, flags | O_CLOEXEC, 0666);
  if (file < 0) {
    Fail(error, errno);
    return -1;
  }
  struct stat info;
  // The checks run in order and the first failure ends the chain. A second writer stops at flock
  // with EWOULDBLOCK, so ftruncate is not reached and the first writer's data stays.
  int failure = 0;
  if (fstat(file, &info) != 0) {
    failure = errno;
  } else if (S_ISDIR(info.st_mode)) {
    // A folder can be opened with O_RDONLY, so read mode needs this check. The write modes already
    // fail with EISDIR in open, which gives the same code.
    failure = EISDIR;
  } else if (flock(file, lock | LOCK_NB) != 0) {
    failure = errno;
  } else if (mode == kOsOpenWrite && ftruncate(file, 0) != 0) {
    // Append seeks to the end once, at opening. O_APPEND is not set, so a later OsSeekFile moves
    // where the next write lands.
    failure = errno;
  } else if (mode == kOsOpenAppend && lseek(file, 0, SEEK_END) < 0) {
    failure = errno;
  }
  if (failure != 0) {
    // The cause was saved in failure because close may change errno. Closing also drops the lock
    // if it was taken.
    close(file);
    Fail(error, failure);
    return -1;
  }
  Succeed(error);
  return file;
}

bool OsCloseFile(int file, int32_t* error) {
  // Linux releases the descriptor even when close is interrupted, so EINTR counts as success.
  // Retrying could close an unrelated file that has since received the same number.
  if (close(file) != 0 && errno != EINTR) return Fail(error, errno);
  return Succeed(error);
}

namespace {

// Moves size bytes through step(bytes done so far, count left), which answers what read or write
// answers. An interrupted step is retried; a read ends early at the end of the file, a write that
// moves nothing is an error.
template <class Step>
int64_t TransferFully(uint64_t size, bool reading, int32_t* error, Step step) {
  // For size 100, a step that moves 60 leads to step(60, 40). Size 0 returns 0 without calling
  // step at all.
  uint64_t done = 0;
  while (done < size) {
    ssize_t moved = step(done, size - done);
    if (moved < 0 && errno == EINTR) continue;
    // An error after a partial transfer still answers -1; the bytes already moved are not
    // reported.
    if (moved < 0) return FailCount(error, errno);
    if (moved == 0) {
      if (reading) break;
      return FailCount(error, EIO);
    }
    done += static_cast<uint64_t>(moved);
  }
  Succeed(error);
  return static_cast<int64_t>(done);
}

}  // namespace

int64_t OsReadFile(int file, void* buffer, uint64_t size, int32_t* error) {
  auto* out = static_cast<uint8_t*>(buffer);
  return TransferFully(size, true, error, [&](uint64_t done, uint64_t left) { return read(file, out + done, left); });
}

// pread takes its own offset and leaves the file position alone, so this can be mixed with
// OsReadFile without disturbing it. The offset advances with done when a read comes back short.
int64_t OsReadFileAt(int file, uint64_t offset, void* buffer, uint64_t size, int32_t* error) {
  auto* out = static_cast<uint8_t*>(buffer);
  return TransferFully(size, true, error, [&](uint64_t done, uint64_t left) {
    return pread(file, out + done, left, static_cast<off_t>(offset + done));
  });
}

int64_t OsWriteFile(int file, const void* data, uint64_t size, int32_t* error) {
  auto* in = static_cast<const uint8_t*>(data);
  return TransferFully(size, false, error, [&](uint64_t done, uint64_t left) { return write(file, in + done, left); });
}

// The positional counterpart of OsWriteFile: pwrite does not move the file position. Writing past
// the end extends the file.
int64_t OsWriteFileAt(int file, uint64_t offset, const void* data, uint64_t size, int32_t* error) {
  auto* in = static_cast<const uint8_t*>(data);
  return TransferFully(size, false, error, [&](uint64_t done, uint64_t left) {
    return pwrite(file, in + done, left, static_cast<off_t>(offset + done));
  });
}

bool OsSeekFile(int file, int64_t offset, int whence, uint64_t* position, int32_t* error) {
  off_t result = lseek(file, static_cast<off_t>(offset), whence);
  if (result < 0) return Fail(error, errno);
  if (position != nullptr) *position = static_cast<uint64_t>(result);
  return Succeed(error);
}

// Growing the file fills the new range with zero bytes; shrinking it discards the tail.
bool OsSetFileLength(int file, uint64_t length, int32_t* error) {
  if (ftruncate(file, static_cast<off_t>(length)) != 0) return Fail(error, errno);
  return Succeed(error);
}

bool OsGetFileLength(int file, uint64_t* length, int32_t* error) {
  struct stat info;
  if (fstat(file, &info) != 0) return Fail(error, errno);
  *length = static_cast<uint64_t>(info.st_size);
  return Succeed(error);
}

bool OsGetPathInfo(const char* path, OsPathInfo* info, int32_t* error) {
  *info = OsPathInfo{};
  struct stat own;
  // The path itself is examined first, so a dangling link still exists. On failure the caller
  // keeps the zeroed info set above, with exists false.
  if (lstat(path, &own) != 0) return Fail(error, errno);
  info->exists = true;
  info->isLink = S_ISLNK(own.st_mode);
  // For anything but a link, the target is the item itself and no second lookup is made.
  struct stat target = own;
  // A dangling link exists as a link; it is neither a folder nor has it a length.
  if (info->isLink && stat(path, &target) != 0) std::memset(&target, 0, sizeof target);
  info->isFolder = S_ISDIR(target.st_mode);
  // A link is reported writable whatever the mode of its target.
  info->isWritable = (own.st_mode & S_IWUSR) != 0 || info->isLink;
  // Folders, devices and dangling links give 0, since st_size is taken from regular files only.
  info->size = S_ISREG(target.st_mode) ? static_cast<uint64_t>(target.st_size) : 0;
  info->modifiedSeconds = static_cast<int64_t>(target.st_mtim.tv_sec);
  info->modifiedNanoseconds = static_cast<uint32_t>(target.st_mtim.tv_nsec);
  // Device and inode come from the lstat result, so a link and its target have different
  // identities here, although size and times are the target's.
  info->device = static_cast<uint64_t>(own.st_dev);
  info->inode = static_cast<uint64_t>(own.st_ino);
  return Succeed(error);
}

bool OsCreateNewFile(const char* path, int32_t* error) {
  // O_EXCL makes the check and the creation one atomic step. An existing item, even a dangling
  // link, fails with EEXIST, which callers see as kOsFileErrorOther.
  int file = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file < 0) return Fail(error, errno);
  close(file);
  return Succeed(error);
}

bool OsCreateFolder(const char* path, int32_t* error) {
  if (mkdir(path, 0777) != 0) return Fail(error, errno);
  return Succeed(error);
}

bool OsRemoveFile(const char* path, int32_t* error) {
  if (unlink(path) != 0) return Fail(error, errno);
  return Succeed(error);
}

bool OsRemoveFolder(const char* path, int32_t* error) {
  if (rmdir(path) != 0) return Fail(error, errno);
  return Succeed(error);
}

bool OsMovePath(const char* source, const char* target, bool replace, int32_t* error) {
  // rename swaps an existing target in one step, so other processes see either the old file or the
  // new one.
  int result = replace ? rename(source, target) : RenameNoReplace(source, target);
  if (result != 0) return Fail(error, errno);
  return Succeed(error);
}

bool OsCopyFile(const char* source, const char* target, int32_t* error) {
  struct stat info;
  if (lstat(source, &info) != 0) return Fail(error, errno);
  // Links are handled before any open, because open would follow them and copy the target's bytes.
  if (S_ISLNK(info.st_mode)) {
    char link[4096];
    // readlink adds no terminator, so one byte is kept back for it.
    ssize_t length = readlink(source, link, sizeof link - 1);
    if (length < 0) return Fail(error, errno);
    link[length] = '\0';
    if (symlink(link, target) != 0) return Fail(error, errno);
    return Succeed(error);
  }
  if (S_ISDIR(info.st_mode)) return Fail(error, EISDIR);
  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(error, errno);
  // O_EXCL guarantees that the target was created here, and the cleanup below relies on that. The
  // source's permission bits carry over, less the umask.
  int out = open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
  if (out < 0) {
    int failure = errno;
    close(in);
    return Fail(error, failure);
  }
  uint8_t buffer[65536];
  int failure = 0;
  // A source of 150000 bytes moves as 65536, 65536 and 18928, then a read of 0 ends the loop.
  // Transfer errors are all reported as EIO, so the finer value in code goes no further.
  for (;;) {
    int32_t code = 0;
    int64_t got = OsReadFile(in, buffer, sizeof buffer, &code);
    if (got < 0) {
      failure = EIO;
      break;
    }
    if (got == 0) break;
    if (OsWriteFile(out, buffer, static_cast<uint64_t>(got), &code) != got) {
      failure = EIO;
      break;
    }
  }
  close(in);
  // Some file systems report a delayed write error only at close, so its result counts too, unless
  // an earlier failure is already recorded.
  if (close(out) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    unlink(target);  // the target did not exist before: it is ours to remove
    return Fail(error, failure);
  }
  return Succeed(error);
}

bool OsSetWritable(const char* path, bool writable, int32_t* error) {
  struct stat info;
  if (stat(path, &info) != 0) return Fail(error, errno);
  // Granting adds the owner's bit alone, while clearing removes it for owner, group and others.
  // Mode 0664 becomes 0444, and making it writable again gives 0644, not 0664.
  mode_t mode = writable ? (info.st_mode | S_IWUSR) : (info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
  if (chmod(path, mode & 07777) != 0) return Fail(error, errno);
  return Succeed(error);
}

namespace {
// Never followed through a link: the attributes belong to the item at the path.
constexpr char kAttributeName[] = "user.engine.attributes";
}  // namespace

bool OsGetAttributeBits(const char* path, uint32_t* bits, int32_t* error) {
  *bits = 0;
  struct stat info;
  if (lstat(path, &info) != 0) return Fail(error, errno);
  uint32_t stored = 0;
  ssize_t size = lgetxattr(path, kAttributeName, &stored, sizeof stored);
  // Only a value of exactly four bytes is accepted. A missing attribute, a volume without
  // attributes or a value of another length reads as 0 and still succeeds; the lstat above is what
  // makes an absent path fail.
  if (size == static_cast<ssize_t>(sizeof stored)) *bits = stored;
  return Succeed(error);
}

bool OsSetAttributeBits(const char* path, uint32_t bits, int32_t* error) {
  struct stat info;
  if (lstat(path, &info) != 0) return Fail(error, errno);
  // Zero is stored by removing the attribute, so ENODATA below just means that it was already
  // absent.
  int result = bits == 0 ? lremovexattr(path, kAttributeName) : lsetxattr(path, kAttributeName, &bits, sizeof bits, 0);
  if (result != 0 && !(bits == 0 && errno == ENODATA)) {
    // Linux refuses user attributes on links and special files with EPERM. It is answered here
    // because OsFileErrorFromErrno would turn it into kOsFileErrorAccess.
    if (errno == ENOTSUP || errno == EPERM) {
      if (error != nullptr) *error = kOsFileErrorNotSupported;
      return false;
    }
    return Fail(error, errno);
  }
  return Succeed(error);
}

bool OsTouchPath(const char* path, int32_t* error) {
  // Null times set both access and modification time to now. A link is followed, and a missing
  // file is not created.
  if (utimensat(AT_FDCWD, path, nullptr, 0) != 0) return Fail(error, errno);
  return Succeed(error);
}

bool OsLockOpenFile(int file, bool exclusive, int32_t* error) {
  // flock replaces the lock this open file already holds. The conversion is not atomic, so after a
  // failure the caller can't count on still having the old lock.
  if (flock(file, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) return Fail(error, errno);
  return Succeed(error);
}

bool OsIsFileLocked(const char* path) {
  int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  // Asking for an exclusive lock detects readers as well as writers. The probe is an open file of
  // its own, so even a lock held by this process refuses it. A path that can't be opened counts as
  // unlocked.
  bool locked = flock(file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(file);  // releases the probe's lock
  return locked;
}

bool OsGetFreeSpace(const char* path, uint64_t* bytes, int32_t* error) {
  struct statvfs info;
  if (statvfs(path, &info) != 0) return Fail(error, errno);
  *bytes = static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
  return Succeed(error);
}

bool OsListFolder(const char* path, OsFolderVisitor visit, void* user, int32_t* error) {
  DIR* folder = opendir(path);
  if (folder == nullptr) return Fail(error, errno);
  int descriptor = dirfd(folder);
  for (;;) {
    // readdir returns null both at the end and on failure, and errno alone tells them apart. It is
    // cleared before each call because visit or fstatat may have left a value.
    errno = 0;
    struct dirent* item = readdir(folder);
    if (item == nullptr) {
      int failure = errno;
      closedir(folder);
      if (failure != 0) return Fail(error, failure);
      return Succeed(error);
    }
    const char* name = item->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    bool isFolder = item->d_type == DT_DIR;
    bool isLink = item->d_type == DT_LNK;
    // Some file systems don't fill in the type, so it is looked up relative to the open folder. If
    // that fails, the item is still visited with both flags false.
    if (item->d_type == DT_UNKNOWN) {
      struct stat info;
      if (fstatat(descriptor, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        isFolder = S_ISDIR(info.st_mode);
        isLink = S_ISLNK(info.st_mode);
      }
    }
    // The name lies in readdir's storage, so a visitor that wants to keep it must copy it. A stop
    // is reported through ECANCELED, which maps to kOsFileErrorOther.
    if (!visit(user, name, isFolder, isLink)) {
      closedir(folder);
      return Fail(error, ECANCELED);
    }
  }
}

std::string OsGetExecutablePath() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::string();
  return std::string(path, static_cast<size_t>(length));
}

std::string OsGetXdgFolder(const char* variable, const char* fallbackUnderHome) {
  const char* value = getenv(variable);
  // A relative value is ignored, as an unset one is; the same test decides whether HOME is used or
  // "/tmp".
  if (value != nullptr && value[0] == '/') return value;
  const char* home = getenv("HOME");
  std::string folder = home != nullptr && home[0] == '/' ? home : "/tmp";
  // Avoids a doubled separator: "/home/me/" with ".config" gives "/home/me/.config".
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + fallbackUnderHome;
}

std::string OsGetTemporaryFolder() {
  const char* value = getenv("TMPDIR");
  if (value != nullptr && value[0] == '/') return value;
  return "/tmp";
}

std::string OsDescribeErrno(int errnoValue) {
  char text[256];
  // The GNU form returns the text, which need not be the buffer.
  const char* description = strerror_r(errnoValue, text, sizeof text);
  return description != nullptr ? description : "";
}

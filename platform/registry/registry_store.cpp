#include "platform/registry/registry_store.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kValuesFile[] = "values";
constexpr char kLockFile[] = "values.lock";
constexpr uint32_t kMagic = 0x47455247;  // "GREG"
constexpr uint32_t kFormatVersion = 1;
constexpr uint32_t kMaxNameBytes = 4096;
constexpr uint32_t kMaxValueBytes = 64u << 20;

struct Record {
  std::string name;
  uint32_t type;
  std::vector<uint8_t> data;
};

bool IsUnsafeFolderCharacter(char c) {
  return c == 0 || c == '"' || c == '%' || c == '*' || c == '.' || c == '/' || c == ':' || c == '<' || c == '>' ||
         c == '?' || c == '\\' || c == '|';
}

std::string Join(const char* folder, const char* file) { return std::string(folder) + "/" + file; }

bool MakeFolders(const std::string& path) {
  std::string partial;
  size_t position = 0;
  while (position <= path.size()) {
    size_t next = path.find('/', position);
    if (next == std::string::npos) next = path.size();
    partial = path.substr(0, next);
    if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    position = next + 1;
  }
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Holds the key's lock file locked for as long as it lives.
class KeyLock {
 public:
  KeyLock(const char* folder, bool exclusive) {
    file_ = open(Join(folder, kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file_ >= 0 && flock(file_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      close(file_);
      file_ = -1;
    }
  }
  ~KeyLock() {
    if (file_ >= 0) close(file_);  // closing releases the lock
  }
  bool Held() const { return file_ >= 0; }

 private:
  int file_;
};

bool ReadAll(int file, std::vector<uint8_t>& bytes) {
  struct stat info;
  if (fstat(file, &info) != 0 || info.st_size < 0 || info.st_size > static_cast<off_t>(kMaxValueBytes) * 4) return false;
  bytes.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = pread(file, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool TakeWord(const std::vector<uint8_t>& bytes, size_t& at, uint32_t& word) {
  if (bytes.size() - at < 4) return false;
  word = static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
  at += 4;
  return true;
}

void PutWord(std::vector<uint8_t>& bytes, uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

// The key's records; a missing values file is an empty key. False when the file is unreadable or
// damaged (a damaged file is never rewritten over: the caller fails instead).
bool LoadRecords(const char* folder, std::vector<Record>& records) {
  records.clear();
  int file = open(Join(folder, kValuesFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return errno == ENOENT;
  std::vector<uint8_t> bytes;
  bool read = ReadAll(file, bytes);
  close(file);
  if (!read) return false;
  size_t at = 0;
  uint32_t magic, version, count;
  if (!TakeWord(bytes, at, magic) || !TakeWord(bytes, at, version) || !TakeWord(bytes, at, count)) return false;
  if (magic != kMagic || version != kFormatVersion) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t nameBytes, type, size;
    if (!TakeWord(bytes, at, nameBytes) || nameBytes > kMaxNameBytes || bytes.size() - at < nameBytes) return false;
    Record record;
    record.name.assign(reinterpret_cast<const char*>(bytes.data() + at), nameBytes);
    at += nameBytes;
    if (!TakeWord(bytes, at, type) || !TakeWord(bytes, at, size) || size > kMaxValueBytes || bytes.size() - at < size) {
      return false;
    }
    record.type = type;
    record.data.assign(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + size));
    at += size;
    records.push_back(std::move(record));
  }
  return at == bytes.size();
}

bool StoreRecords(const char* folder, const std::vector<Record>& records) {
  std::vector<uint8_t> bytes;
  PutWord(bytes, kMagic);
  PutWord(bytes, kFormatVersion);
  PutWord(bytes, static_cast<uint32_t>(records.size()));
  for (const Record& record : records) {
    PutWord(bytes, static_cast<uint32_t>(record.name.size()));
    bytes.insert(bytes.end(), record.name.begin(), record.name.end());
    PutWord(bytes, record.type);
    PutWord(bytes, static_cast<uint32_t>(record.data.size()));
    bytes.insert(bytes.end(), record.data.begin(), record.data.end());
  }
  std::string temporary = Join(folder, kValuesFile) + ".tmp." + std::to_string(getpid());
  int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return false;
  size_t done = 0;
  bool written = true;
  while (done < bytes.size()) {
    ssize_t put = write(file, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      written = false;
      break;
    }
    done += static_cast<size_t>(put);
  }
  written = written && fsync(file) == 0;
  written = close(file) == 0 && written;
  if (!written || rename(temporary.c_str(), Join(folder, kValuesFile).c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

Record* FindRecord(std::vector<Record>& records, const char* name) {
  for (Record& record : records) {
    if (record.name == name) return &record;
  }
  return nullptr;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

}  // namespace

bool BuildRegistryKeyFolder(char* out, size_t capacity, const char* base, const char* const* components, int count) {
  std::string path = base != nullptr ? base : "";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (int i = 0; i < count; ++i) {
    std::string component = components[i] != nullptr ? components[i] : "";
    if (component.empty()) continue;
    for (char& c : component) {
      if (IsUnsafeFolderCharacter(c)) c = '_';
    }
    path += "/" + component;
  }
  if (path.size() + 1 > capacity) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

RegistryStatus RegistryQueryValue(const char* keyFolder, const char* name, uint32_t* type, void* data, uint32_t* size) {
  if (!RegistryKeyExists(keyFolder)) return kRegistryNotFound;
  std::vector<Record> records;
  {
    KeyLock lock(keyFolder, false);
    if (!lock.Held() || !LoadRecords(keyFolder, records)) return kRegistryFailed;
  }
  Record* record = FindRecord(records, name);
  if (record == nullptr) return kRegistryNotFound;
  if (type != nullptr) *type = record->type;
  uint32_t stored = static_cast<uint32_t>(record->data.size());
  if (data == nullptr) {
    if (size != nullptr) *size = stored;
    return kRegistryOk;
  }
  uint32_t room = size != nullptr ? *size : 0;
  if (size != nullptr) *size = stored;
  if (room < stored) return kRegistryMoreData;
  if (stored > 0) std::memcpy(data, record->data.data(), stored);
  return kRegistryOk;
}

RegistryStatus RegistrySetValue(const char* keyFolder, const char* name, uint32_t type, const void* data,
                                uint32_t size) {
  if (size > kMaxValueBytes || std::strlen(name) > kMaxNameBytes) return kRegistryFailed;
  if (!MakeFolders(keyFolder)) return kRegistryAccessDenied;
  KeyLock lock(keyFolder, true);
  std::vector<Record> records;
  if (!lock.Held() || !LoadRecords(keyFolder, records)) return kRegistryFailed;
  Record* record = FindRecord(records, name);
  if (record == nullptr) {
    records.push_back({name, type, {}});
    record = &records.back();
  }
  record->type = type;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  record->data.assign(bytes, bytes + size);
  return StoreRecords(keyFolder, records) ? kRegistryOk : kRegistryFailed;
}

RegistryStatus RegistryDeleteValue(const char* keyFolder, const char* name) {
  if (!RegistryKeyExists(keyFolder)) return kRegistryNotFound;
  KeyLock lock(keyFolder, true);
  std::vector<Record> records;
  if (!lock.Held() || !LoadRecords(keyFolder, records)) return kRegistryFailed;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].name == name) {
      records.erase(records.begin() + static_cast<ptrdiff_t>(i));
      return StoreRecords(keyFolder, records) ? kRegistryOk : kRegistryFailed;
    }
  }
  return kRegistryNotFound;
}

bool RegistryKeyExists(const char* keyFolder) {
  struct stat info;
  return keyFolder != nullptr && lstat(keyFolder, &info) == 0 && S_ISDIR(info.st_mode);
}

RegistryStatus RegistryDeleteKey(const char* keyFolder) {
  if (!RegistryKeyExists(keyFolder)) return kRegistryNotFound;
  return nftw(keyFolder, &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0 ? kRegistryOk : kRegistryFailed;
}

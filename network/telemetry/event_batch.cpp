#include "network/telemetry/event_batch.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/files/file.h"
#include "foundation/files/path_operations.h"
#include "foundation/hashes/spooky_hash.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"

namespace {

std::atomic<uint16_t> gBatchCounter{0};

constexpr int32_t kReadMode = 0;
constexpr int32_t kWriteMode = 1;  // truncates: a shorter rewrite must not leave old lines behind
constexpr uint32_t kOpenFlags = 1;
constexpr uint32_t kBatchFileAttributes = 10;
constexpr uint64_t kContextHashSeed = 0x12345678;

bool OpenFileInFolder(const CoreString& folder, const char* name, File& file) {
  const CoreString path = AppendPathName(folder, name);
  if (!EnsureFileAtPath(path.CStr())) return false;
  SetPathAttributes(path, kBatchFileAttributes, kBatchFileAttributes);
  return file.OpenPath(path.CStr(), kWriteMode, kOpenFlags);
}

bool WriteWholeFile(const CoreString& folder, const char* name, const CoreString& text) {
  File file;
  if (!OpenFileInFolder(folder, name, file)) return false;
  uint64_t count = 0;
  const bool written = text.Empty() || (file.Write(text.Size(), text.CStr(), &count) && count == text.Size());
  file.Close();
  return written;
}

bool ReadWholeFile(const CoreString& path, CoreString& out) {
  CoreString text;
  if (!IsFilePath(path) || !ReadFileToString(text, path) || text.Empty()) return false;
  out = text;
  return true;
}

bool ParseLeadingDecimal(const char* text, size_t length, uint64_t* value) {
  uint64_t result = 0;
  size_t digits = 0;
  while (digits < length && text[digits] >= '0' && text[digits] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(text[digits] - '0');
    if (result > (UINT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
    ++digits;
  }
  *value = result;
  return digits > 0;
}

}  // namespace

uint16_t EventBatch::AssignId() {
  time = static_cast<uint32_t>(std::time(nullptr));
  counter = gBatchCounter.fetch_add(1, std::memory_order_relaxed);
  id = static_cast<uint64_t>(time) * kBatchIdTimeScale + counter;
  return counter;
}

bool EventBatch::AddEvent(UploadEvent* event) {
  event->AddReference();
  events.push_back(event);
  if ((event->flags & kUploadEventCloseBatch) != 0) ++flaggedCount;
  if (id == 0) AssignId();
  dirty = 1;
  return true;
}

void EventBatch::DropFirstEvents(size_t count) {
  if (events.empty()) return;
  if (count > events.size()) count = events.size();
  for (size_t i = 0; i < count; ++i) {
    if ((events[i]->flags & kUploadEventCloseBatch) != 0 && flaggedCount > 0) --flaggedCount;
    events[i]->Release();
  }
  events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(count));
  dirty = 1;
}

void EventBatch::Clear() {
  idText.Reset();
  context.Reset();
  key.Reset();
  for (UploadEvent* event : events) event->Release();
  events.clear();
  flaggedCount = 0;
  id = 0;
  time = 0;
  counter = 0;
  inUse = 0;
  dirty = 0;
  keep = 0;
  pending = 0;
  flushRequested = 0;
}

BatchName EventBatch::ParseBatchName(const char* name) {
  BatchName parsed;
  if (!ParseLeadingDecimal(name, std::strlen(name), &parsed.id)) return parsed;
  const uint64_t seconds = parsed.id / kBatchIdTimeScale;
  parsed.time = static_cast<uint32_t>(seconds);
  parsed.counter = static_cast<uint16_t>(parsed.id - seconds * kBatchIdTimeScale);
  return parsed;
}

CoreString EventBatch::FormatIdText(uint64_t batchId, const CoreString& contextText) {
  uint64_t hash1 = kContextHashSeed;
  uint64_t hash2 = kContextHashSeed;
  SpookyHash128(contextText.CStr(), contextText.Size(), &hash1, &hash2);
  char text[48];
  std::snprintf(text, sizeof(text), "%" PRIu64 "-%08x", batchId, static_cast<uint32_t>(hash1));
  return CoreString(text);
}

bool EventBatch::WriteEvents(const CoreString& path) const {
  if (events.empty()) return false;
  std::string lines;
  char prefix[32];
  for (const UploadEvent* event : events) {
    if (event->flags != 0) {
      std::snprintf(prefix, sizeof(prefix), "%s%u%c", kBatchFlagsPrefix, event->flags, kBatchFlagsSeparator);
      lines += prefix;
    }
    lines.append(event->text.CStr(), event->text.Size());
    lines += '\n';
  }
  File file;
  if (!OpenFileInFolder(path, kBatchEventsFileName, file)) return false;
  uint64_t count = 0;
  if (!file.Write(lines.size(), lines.data(), &count) || count != lines.size())
    ENGINE_ERROR("The events of batch %s were not fully written", path.CStr());
  file.Close();
  return true;
}

bool EventBatch::Save() {
  if (idText.Empty()) {
    if (id == 0) AssignId();
    idText = FormatIdText(id, context);
  }
  const CoreString path = AppendPathName(folder, idText);
  if (!EnsureFolderAtPath(path.CStr())) return false;
  const bool wroteEvents = WriteEvents(path);
  const bool wroteContext = WriteWholeFile(path, kBatchContextFileName, context);
  if (!key.Empty()) WriteWholeFile(path, kBatchKeyFileName, key);
  if (wroteEvents || wroteContext) dirty = 0;
  return wroteEvents || wroteContext;
}

bool EventBatch::AddLine(const char* line, size_t length) {
  if (length == 0) return true;
  uint32_t flags = 0;
  const size_t prefixLength = std::strlen(kBatchFlagsPrefix);
  if (length > prefixLength && std::memcmp(line, kBatchFlagsPrefix, prefixLength) == 0) {
    const void* separator = std::memchr(line + prefixLength, kBatchFlagsSeparator, length - prefixLength);
    uint64_t value = 0;
    if (separator != nullptr &&
        ParseLeadingDecimal(line + prefixLength, length - prefixLength, &value) && value <= UINT32_MAX) {
      const char* text = static_cast<const char*>(separator) + 1;
      length -= static_cast<size_t>(text - line);
      line = text;
      flags = static_cast<uint32_t>(value);
    }
  }
  UploadEvent* event = UploadEvent::Create(line, length, flags);
  if (event == nullptr) return false;
  events.push_back(event);  // the creator's reference becomes the batch's
  if ((flags & kUploadEventCloseBatch) != 0) ++flaggedCount;
  return true;
}

bool EventBatch::ReadEvents(const CoreString& path, char* buffer, uint32_t bufferSize) {
  for (UploadEvent* event : events) event->Release();
  events.clear();
  flaggedCount = 0;
  if (buffer == nullptr || bufferSize == 0) return false;
  const CoreString filePath = AppendPathName(path, kBatchEventsFileName);
  if (!IsFilePath(filePath)) return false;
  File file;
  if (!file.OpenPath(filePath.CStr(), kReadMode, kOpenFlags)) return false;
  uint64_t remaining = file.GetLength();
  if (remaining == 0) return false;
  std::string carry;
  while (remaining > 0) {
    const uint64_t want = remaining < bufferSize ? remaining : bufferSize;
    uint64_t count = 0;
    if (!file.Read(want, buffer, &count) || count == 0) return false;
    remaining -= count < remaining ? count : remaining;
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
      if (buffer[i] != '\n') continue;
      bool added;
      if (carry.empty()) {
        added = AddLine(buffer + start, i - start);
      } else {
        carry.append(buffer + start, i - start);
        added = AddLine(carry.data(), carry.size());
        carry.clear();
      }
      if (!added) return false;
      start = i + 1;
    }
    carry.append(buffer + start, count - start);
  }
  return true;  // a last line without a line feed was cut short by a crash: it is dropped
}

bool EventBatch::Load(const CoreString& name, char* buffer, uint32_t bufferSize) {
  const CoreString path = AppendPathName(folder, name);
  const BatchName parsed = ParseBatchName(name.CStr());
  id = parsed.id;
  time = parsed.time;
  counter = parsed.counter;
  idText = name;
  const bool readEvents = ReadEvents(path, buffer, bufferSize);
  const bool readContext = ReadWholeFile(AppendPathName(path, kBatchContextFileName), context);
  ReadWholeFile(AppendPathName(path, kBatchKeyFileName), key);
  if (readEvents || readContext) dirty = 0;
  return readEvents || readContext;
}

void EventBatch::RecordFileStates(const CoreString& path) {
  if (!IsDirectoryPath(path)) return;
  folderState = 1;
  const char* names[2] = {kBatchEventsFileName, kBatchContextFileName};
  uint8_t* removable[2] = {&eventsFileRemovable, &contextFileRemovable};
  uint8_t* attribute[2] = {&eventsFileAttribute, &contextFileAttribute};
  for (int i = 0; i < 2; ++i) {
    const CoreString filePath = AppendPathName(path, names[i]);
    bool removed = true;
    if (PathExists(filePath) && !DeletePathIfPresent(filePath.CStr(), false)) {
      *attribute[i] = IsFilePath(filePath) ? 1 : 2;
      const char lineFeed = '\n';
      WriteFileFromBuffer(&lineFeed, 1, filePath);
      removed = DeletePathIfPresent(filePath.CStr(), false);
    }
    *removable[i] = removed ? 1 : 0;
  }
}

bool EventBatch::IsBatchEntryName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "/\\") == nullptr;
}

bool EventBatch::Remove(const CoreString& name) {
  if (!IsBatchEntryName(name.CStr())) return false;
  const CoreString path = AppendPathName(folder, name);
  folderState = 0;
  eventsFileRemovable = 0;
  eventsFileAttribute = 0;
  contextFileRemovable = 0;
  contextFileAttribute = 0;
  DeletePathIfPresent(path.CStr(), true);
  if (!IsDirectoryPath(path)) return true;
  DeletePathIfPresent(path.CStr(), true);
  if (!IsDirectoryPath(path)) return true;
  RecordFileStates(path);
  DeletePathIfPresent(path.CStr(), true);
  return !IsDirectoryPath(path);
}

bool EventBatch::HasMarker(const CoreString& name) const {
  return PathExists(AppendPathName(AppendPathName(folder, name), kBatchMarkerFileName));
}

void EventBatch::TouchMarker(const CoreString& name) const {
  const CoreString path = AppendPathName(AppendPathName(folder, name), kBatchMarkerFileName);
  if (!EnsureFileAtPath(path.CStr())) ENGINE_ERROR("The marker file %s could not be created", path.CStr());
}

// EventBatch: events with one destination key, an id that encodes the time it was begun, and the
// channel's context text. Between the batch queue and the uploader, and across runs, a batch is a
// folder in the channel's queue folder: an events file (one line per event), a context file, a key
// file when the key is set, and a marker file when the folder could not be removed.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/text/core_string.h"
#include "network/telemetry/upload_event.h"

class EventBatchQueue;

constexpr const char* kBatchEventsFileName = "events";
constexpr const char* kBatchContextFileName = "context";
constexpr const char* kBatchKeyFileName = "key";
constexpr const char* kBatchMarkerFileName = "stuck";
// A flagged event's line: the prefix, the flags in decimal, the separator, the text.
constexpr const char* kBatchFlagsPrefix = "#flags=";
constexpr char kBatchFlagsSeparator = ';';
// Ids are the creation second times this, plus the process-wide counter.
constexpr uint64_t kBatchIdTimeScale = 100000;

struct BatchName {
  uint64_t id = 0;
  uint32_t time = 0;
  uint16_t counter = 0;
};

class EventBatch {
 public:
  EventBatch() = default;
  ~EventBatch() { Clear(); }
  EventBatch(const EventBatch&) = delete;
  EventBatch& operator=(const EventBatch&) = delete;

  // Takes the current second and the next process-wide counter value; returns the counter.
  uint16_t AssignId();
  // Appends with a new reference; assigns the id when there is none.
  bool AddEvent(UploadEvent* event);
  void DropFirstEvents(size_t count);
  // Releases every event and forgets id, texts and state bytes; keeps folder, queue and slot.
  void Clear();
  static BatchName ParseBatchName(const char* name);
  // True for a name that is one entry of the batches' folder: not empty, not "." or "..", and
  // without a slash or a backslash (which the file layer also reads as a separator). Names come
  // from the disk, so a folder named "..\\x" must never lead a removal outside the folder.
  static bool IsBatchEntryName(const char* name);

  // Writes the batch folder; true when the events or the context were written.
  bool Save();
  // Reads the named batch folder through buffer; true when the events or the context were read.
  bool Load(const CoreString& name, char* buffer, uint32_t bufferSize);
  // True when the batch folder no longer exists; false, touching nothing, for a name that is not
  // one entry of the folder.
  bool Remove(const CoreString& name);
  bool HasMarker(const CoreString& name) const;
  void TouchMarker(const CoreString& name) const;

  // The id text of a batch with this id and context: the decimal id, '-', eight hex digits of the
  // context's hash.
  static CoreString FormatIdText(uint64_t id, const CoreString& context);

  CoreString folder;
  CoreString idText;
  EventBatchQueue* queue = nullptr;
  CoreString key;
  CoreString context;
  std::vector<UploadEvent*> events;
  uint32_t flaggedCount = 0;
  uint8_t inUse = 0;
  uint8_t dirty = 0;
  uint8_t keep = 0;
  uint8_t pending = 0;
  std::atomic<uint8_t> flushRequested{0};  // set by the main thread's flush timer
  uint64_t id = 0;
  uint16_t slotIndex = 0;
  uint32_t time = 0;
  uint16_t counter = 0;
  // Why a folder survived removal, for the uploader's report.
  uint8_t folderState = 0;
  uint8_t eventsFileRemovable = 0;
  uint8_t eventsFileAttribute = 0;
  uint8_t contextFileRemovable = 0;
  uint8_t contextFileAttribute = 0;

 private:
  bool WriteEvents(const CoreString& path) const;
  bool ReadEvents(const CoreString& path, char* buffer, uint32_t bufferSize);
  bool AddLine(const char* line, size_t length);
  void RecordFileStates(const CoreString& path);
};

// The exception reporter: every distinct exception the engine logs during a usage session is posted
// to the report address once when first seen, and its repeats are counted and posted as a count
// when the session pauses (or the program quits). More than 100 distinct exceptions, or more than
// 10,000 repeats of one between two flushes, switch it off for good after a last flush. Reports
// carry messages and stack traces, so they go only to the address the web-service settings give.
//
// OnLogMessage runs on any thread that logs; the table is guarded by a re-entrant lock, which the
// disable step takes again while a log call holds it. Creation and destruction run on the main
// thread.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/text/core_string.h"
#include "foundation/threads/mutex.h"

constexpr MemoryTag kMemoryTagExceptionReporter = 5;
constexpr int32_t kExceptionSeverity = 4;
constexpr uint32_t kExceptionMessageHashBytes = 255;
constexpr uint32_t kExceptionStackHashBytes = 4096;
constexpr uint32_t kExceptionMessageBytes = 255;
constexpr uint32_t kExceptionStackBytes = 65535;
constexpr size_t kMaximumDistinctExceptions = 100;
constexpr uint32_t kMaximumExceptionRepeats = 10000;
// The report address (base address, project text), the report's members and its media type.
constexpr const char* kExceptionReportAddressPattern = "%s/%s/exceptions";
constexpr const char* kExceptionReportMediaType = "application/json";
constexpr const char* kExceptionProjectMember = "project";
constexpr const char* kExceptionMessageMember = "message";
constexpr const char* kExceptionStackMember = "stackTrace";
constexpr const char* kExceptionCountMember = "count";
extern const char* const kExceptionDescriptionMembers[4];

struct ExceptionKey {
  uint64_t messageHash;
  uint64_t stackHash;
  bool operator<(const ExceptionKey& other) const {
    return messageHash != other.messageHash ? messageHash < other.messageHash : stackHash < other.stackHash;
  }
};

// The key of a message and stack trace: the first halves of their 128-bit hashes (both seeds 0)
// over at most 255 bytes of the message and 4,096 of the stack trace.
ExceptionKey MakeExceptionKey(const char* message, size_t messageLength, const char* stack, size_t stackLength);

struct ExceptionReport {
  CoreString projectText;
  CoreString message;
  CoreString stackTrace;
  CoreString applicationVersion;
  CoreString operatingSystem;
  CoreString processor;
  CoreString graphicsDevice;
  uint32_t count = 0;
};

// The report as compact JSON text.
CoreString ExceptionReportToJson(const ExceptionReport& report);

class ExceptionReporter {
 public:
  // Subscribes at once; the report address is made of the base address and the project text.
  ExceptionReporter(const char* baseAddress, const char* projectText);
  ~ExceptionReporter();
  ExceptionReporter(const ExceptionReporter&) = delete;
  ExceptionReporter& operator=(const ExceptionReporter&) = delete;

  void Subscribe();
  void Unsubscribe();
  // Posts every report with a count, then empties the table; the number posted.
  uint32_t Flush();
  void OnLogMessage(const CoreString* message, const CoreString* stackTrace, int32_t severity);
  void Resubscribe();
  // Posts the report (the answer is never read); true.
  bool Send(const ExceptionReport& report);

  // entry point for tests' checks: how many distinct exceptions were seen; game has no reader.
  size_t GetSeenCount();

  uint8_t enabled = 1;
  uint8_t userEnabled = 1;
  CoreString reportUrl;
  CoreString projectText;
  Mutex lock;
  std::map<ExceptionKey, ExceptionReport> seen;

 private:
  void Disable();
  ExceptionReport MakeReport(const CoreString& message, const CoreString& stackTrace) const;

  // The machine's descriptions, read once on the main thread: a log call on another thread must not
  // query the graphics device.
  CoreString applicationVersion_, operatingSystem_, processor_, graphicsDevice_;
};

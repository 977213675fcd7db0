// The exception reporter's manager of global slot 23: it makes the reporter when a usage session
// starts with a project text and the report settings of the web-service settings enabled with an
// address, flushes it when the session pauses and ends it when the session stops. Main thread.
#pragma once

#include <cstdint>

#include "network/telemetry/exception_reporter.h"
#include "objects/core/manager_object.h"

constexpr ClassId kClassIdExceptionReporterManager = 304;
constexpr int32_t kSlotExceptionReporterManager = 23;
constexpr uint32_t kWebSessionModulePosition = 17;
extern const char* const kExceptionReporterManagerTypeName;

class ExceptionReporterManager : public GlobalManager {
 public:
  ExceptionReporterManager(MemoryTag memoryTag, int32_t creationMode);
  ~ExceptionReporterManager() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  void OnSessionState(int32_t state);

  ExceptionReporter* reporter = nullptr;

 private:
  void DestroyReporter();
};

// The manager of slot 23; null when the slot is empty or holds another class.
ExceptionReporterManager* GetExceptionReporterManager();
void RegisterExceptionReporterManagerClass();
// The module of class 304 (position 17).
void RegisterExceptionReporterModule();

// The analytics manager of global slot 21: it owns the one analytics session, made at the first
// session start (or the first script that asks for it), and installs the services through which the
// script wrappers reach the session, custom event records and the exception reporter's switch. The
// module's second manager class holds no data. Main thread.
#pragma once

#include <cstdint>

#include "objects/core/manager_object.h"

class AnalyticsSession;

constexpr ClassId kClassIdAnalyticsManager = 303;
constexpr ClassId kClassIdAnalyticsModuleManager = 292;
constexpr int32_t kSlotAnalyticsManager = 21;
extern const char* const kAnalyticsManagerTypeName;
extern const char* const kAnalyticsModuleManagerTypeName;

class AnalyticsManager : public GlobalManager {
 public:
  AnalyticsManager(MemoryTag memoryTag, int32_t creationMode);
  ~AnalyticsManager() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  // Makes and starts the session when there is none; null only when it could not be allocated.
  AnalyticsSession* GetSession();
  void OnSessionState(int32_t state);

  AnalyticsSession* session = nullptr;
  uint8_t subscribed = 0;
};

class AnalyticsModuleManager : public GlobalManager {
 public:
  using GlobalManager::GlobalManager;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;
};

// The manager of slot 21; null when the slot is empty or holds another class.
AnalyticsManager* GetAnalyticsManager();
// Registers classes 303 and 292 while classes are being registered (once).
void RegisterAnalyticsManagerClasses();
// The analytics module (position 15): the script entry points' module with the two classes.
void RegisterAnalyticsServicesModule();

// What the script wrappers of analytics and of the exception reporter's switch reach of those
// services: a session with its operations, custom event records with their typed adders, and the
// reporter's user switch. The services install themselves here; until then every wrapper answers
// that there is none (AnalyticsNotInitialized, a switch that reads false).
#pragma once

#include <cstdint>

enum AnalyticsResult : int32_t {
  kAnalyticsOk = 0,
  kAnalyticsNotInitialized = 1,
  kAnalyticsDisabled = 2,
  kAnalyticsTooManyParameters = 3,
  kAnalyticsSizeLimitReached = 4,
  kAnalyticsRateLimited = 5,
  kAnalyticsInvalidArgument = 6,
};

// A custom event a script builds; owned by its wrapper.
class AnalyticsScriptEvent {
 public:
  virtual ~AnalyticsScriptEvent() = default;
  virtual bool AddBool(const char* name, bool value) = 0;
  virtual bool AddInt32(const char* name, int32_t value) = 0;
  virtual bool AddUInt32(const char* name, uint32_t value) = 0;
  virtual bool AddUInt64(const char* name, uint64_t value) = 0;
  virtual bool AddDouble(const char* name, double value) = 0;
  virtual bool AddText(const char* name, const char* text) = 0;
};

// The analytics session, shared by reference count (any thread may release).
class AnalyticsScriptSession {
 public:
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  // True when the session's core has an upload channel and its kick succeeded.
  virtual bool KickUpload() = 0;
  virtual AnalyticsResult SetUserGender(int32_t value) = 0;
  virtual AnalyticsResult SetUserBirthYear(int32_t year) = 0;
  virtual AnalyticsResult SetUserId(const char* text) = 0;
  virtual AnalyticsResult SendCustomEvent(AnalyticsScriptEvent& event) = 0;
  virtual AnalyticsResult SendNamedEvent(const char* name) = 0;
  virtual AnalyticsResult SendTransaction(const char* productId, double amount, const char* currency) = 0;
  virtual AnalyticsResult SendTransaction(const char* productId, double amount, const char* currency,
                                          const char* receipt, const char* signature, bool flag) = 0;

 protected:
  ~AnalyticsScriptSession() = default;
};

struct AnalyticsScriptServices {
  // The manager's session (made on first use); null without a manager.
  AnalyticsScriptSession* (*getSession)() = nullptr;
  // A new event record of the name (memory tag 5, alignment 16), null when it cannot be made, and
  // its destruction.
  AnalyticsScriptEvent* (*createEvent)(const char* name) = nullptr;
  void (*destroyEvent)(AnalyticsScriptEvent* event) = nullptr;
  // The current exception reporter's user switch; null without a reporter.
  uint8_t* (*reporterUserEnabled)() = nullptr;
};

// Null restores the absent services.
void SetAnalyticsScriptServices(const AnalyticsScriptServices* services);
const AnalyticsScriptServices& GetAnalyticsScriptServices();

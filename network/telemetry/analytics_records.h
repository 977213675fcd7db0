// The analytics layer's telemetry records: the custom event with its parameters, the purchase
// transaction, the user description and the loading timing. Each writes the base member first, then
// its own; the telemetry core stamps the time and keeps only the text. A custom event is also the
// record a script builds through its wrapper.
#pragma once

#include <cstdint>

#include "app/services/usage_events.h"
#include "foundation/memory/memory_manager.h"
#include "network/analytics/analytics_script_services.h"
#include "network/telemetry/event_parameter_map.h"

constexpr MemoryTag kMemoryTagWebServiceRecords = 5;

// Record kinds (the upload event's flags): a transaction closes its batch, a user record stores it.
constexpr int32_t kCustomEventKind = 0;
constexpr int32_t kTimingRecordKind = 0;
constexpr int32_t kTransactionKind = 1;
constexpr int32_t kUserRecordKind = 2;

// Type names and member names of the records' event text.
constexpr const char* kCustomEventTypeName = "custom";
constexpr const char* kTransactionTypeName = "transaction";
constexpr const char* kUserRecordTypeName = "user";
constexpr const char* kTimingRecordTypeName = "loadTiming";
constexpr const char* kCustomEventNameMember = "name";
constexpr const char* kCustomEventParametersMember = "params";
constexpr const char* kTransactionProductMember = "productId";
constexpr const char* kTransactionAmountMember = "amount";
constexpr const char* kTransactionCurrencyMember = "currency";
constexpr const char* kTransactionIdMember = "transactionId";
constexpr const char* kTransactionFlagMember = "flag";
constexpr const char* kTransactionProofMember = "proof";
constexpr const char* kTransactionReceiptMember = "receipt";
constexpr const char* kTransactionSignatureMember = "signature";
constexpr const char* kUserIdMember = "userId";
constexpr const char* kUserGenderMember = "gender";
constexpr const char* kUserBirthYearMember = "birthYear";
constexpr const char* kTimingSourceMember = "source";
constexpr const char* kTimingSourceText = "sceneLoad";
constexpr const char* kTimingTextMember = "operation";
extern const char* const kTimingValueMembers[4];

class CustomEventRecord final : public TelemetryRecord, public AnalyticsScriptEvent {
 public:
  explicit CustomEventRecord(const char* name);
  void Transfer(JsonWriter& writer) const override;

  bool AddBool(const char* name, bool value) override { return parameters.AddBool(name, value); }
  bool AddInt32(const char* name, int32_t value) override { return parameters.AddInt32(name, value); }
  bool AddUInt32(const char* name, uint32_t value) override { return parameters.AddUInt32(name, value); }
  bool AddUInt64(const char* name, uint64_t value) override { return parameters.AddUInt64(name, value); }
  bool AddDouble(const char* name, double value) override { return parameters.AddDouble(name, value); }
  bool AddText(const char* name, const char* text) override { return parameters.AddText(name, text); }

  CoreString eventName;
  EventParameterMap parameters;
};

class TransactionRecord final : public TelemetryRecord {
 public:
  TransactionRecord(const char* productId, double amount, const char* currency, const char* receipt,
                    const char* signature, uint64_t transactionId, bool flag);
  void Transfer(JsonWriter& writer) const override;

  CoreString productId;
  double amount;
  CoreString currency;
  uint64_t transactionId;
  bool flag;
  CoreString receipt;
  CoreString signature;
};

class UserRecord final : public TelemetryRecord {
 public:
  UserRecord() : TelemetryRecord(kUserRecordTypeName, kUserRecordKind) {}
  void Transfer(JsonWriter& writer) const override;

  CoreString userId;
  CoreString gender;
  uint32_t birthYear = 0;  // 0: not set
};

class TimingRecord final : public TelemetryRecord {
 public:
  TimingRecord() : TelemetryRecord(kTimingRecordTypeName, kTimingRecordKind) {}
  void Set(const char* text, double first, double second, double third, double fourth);
  void Transfer(JsonWriter& writer) const override;

  CoreString text;
  double values[4] = {0.0, 0.0, 0.0, 0.0};
};

// A custom event record in web-service memory (alignment 16) for a script's wrapper; null when it
// cannot be allocated (reported). Destroy frees it again.
CustomEventRecord* CreateCustomEventRecord(const char* name);
void DestroyCustomEventRecord(CustomEventRecord* record);

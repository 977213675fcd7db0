// The usage service's configuration: its defaults and the rules for taking a new configuration from
// a server answer (delivered through the service message router under its key), and the record of
// service state kept between runs as JSON text. A server may move the service addresses only to
// https addresses on a host of the allow-list (empty unless the program sets one), so no answer can
// redirect the usage events elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/services/service_message_router.h"
#include "foundation/text/core_string.h"

// The router key and the answer's member that hold the configuration (the same text).
constexpr const char* kUsageConfigRouterKey = "usage";
// Member names of the configuration.
constexpr const char* kUsageConfigEnabledMember = "enabled";
constexpr const char* kUsageConfigEventAddressMember = "events_url";
constexpr const char* kUsageConfigSecondAddressMember = "extra_url";
constexpr const char* kUsageConfigValueAMember = "value_a";
constexpr const char* kUsageConfigValueBMember = "value_b";
constexpr const char* kUsageConfigSessionMember = "session";
constexpr const char* kUsageConfigTimeoutMember = "timeout";
constexpr const char* kUsageConfigIntervalsMember = "intervals";
constexpr const char* kUsageConfigTransportMember = "transport";
extern const char* const kUsageConfigTransportMembers[7];

constexpr int32_t kDefaultSessionTimeoutSeconds = 1800;
constexpr size_t kMaximumIntervalCount = 20;
extern const int32_t kDefaultUsageIntervals[6];
extern const int32_t kDefaultTransportValues[7];

struct UsageServiceConfig {
  UsageServiceConfig() { SetDefaults(); }
  // The addresses default to empty: without one the usage events are not sent.
  void SetDefaults();
  // Takes what the object O holds (see the header comment for the addresses).
  void Read(const JsonValue& object);

  bool enabled;
  CoreString firstAddress;
  CoreString secondAddress;
  CoreString configurationAddress;
  int32_t valueA;
  uint32_t valueB;
  int32_t sessionTimeout;
  std::vector<int32_t> intervals;
  int32_t transport[7];
};

// The hosts an answer may move the addresses to: a host matches a suffix when it equals it or ends
// with "." and the suffix. Empty by default.
// Tests replace the allow-list here (a loopback host); `game` allows none, so no answer moves an address.
void SetUsageServiceHostAllowList(const std::vector<std::string>& suffixes);
// Whether address is an https address without user information on an allowed host.
bool IsAllowedServiceAddress(const char* address);

struct UsageServiceConfigHolder {
  void Subscribe(ServiceMessageRouter* router);
  void Unsubscribe(ServiceMessageRouter* router);
  bool subscribed = false;
  UsageServiceConfig config;
};
void OnUsageConfigMessage(void* holder, const char* key, const JsonValue* document);

// The service state kept between runs.
struct UsageServiceState {
  void Reset() { *this = UsageServiceState(); }
  // Members in the stored order: configuration tag, last device-information hash, first run
  // reported, last engine version, last application version, the 64-bit and the 32-bit value.
  void Read(const JsonValue& object);
  CoreString WriteJsonText() const;

  CoreString configurationTag;
  CoreString lastEngineVersion;
  CoreString lastApplicationVersion;
  uint32_t lastDeviceInfoHash = 0;
  bool firstRunReported = false;
  int64_t value64 = 0;
  uint32_t value32 = 0;
};
// False for an empty text; otherwise true, the fields taken from the text when it parses.
bool ReadRecordFromJsonText(UsageServiceState& record, const char* text);

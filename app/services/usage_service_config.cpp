/*
 * Merges a server answer into the usage configuration and carries the service state between runs
 * as JSON. The router calls OnUsageConfigMessage, which hands the answer's object to
 * UsageServiceConfig::Read; the small Read helpers then overwrite a field only when its member is
 * present and convertible, so an answer is a patch on the present values. Offered addresses also
 * pass IsAllowedServiceAddress, which consults the one host list shared by the whole program. That
 * list therefore has to be set before an answer arrives, as a refused address is not kept for
 * later.
 */
#include "app/services/usage_service_config.h"

#include <cstring>

#include "foundation/math/saturating_truncate.h"
#include "serialization/json/json_reader.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

// Member i, default i and transport[i] belong together by index, so the two arrays of seven have
// to change in step.
const char* const kUsageConfigTransportMembers[7] = {"t1", "t2", "t3", "t4", "t5", "t6", "t7"};
const int32_t kDefaultUsageIntervals[6] = {5, 10, 30, 60, 180, 600};
const int32_t kDefaultTransportValues[7] = {300, 30, 1, 300, 2592000, 20, 60};

namespace {

// While this is empty the matching loop has nothing to compare, and each address is refused.
std::vector<std::string> gAllowedHostSuffixes;

// Read and WriteJsonText of the state share these names; renaming one makes the value stored under
// the old name be ignored on the next run.
const char* const kStateTagMember = "config_tag";
const char* const kStateHashMember = "device_hash";
const char* const kStateFirstRunMember = "first_run";
const char* const kStateEngineMember = "engine_version";
const char* const kStateApplicationMember = "app_version";
const char* const kStateValue64Member = "value64";
const char* const kStateValue32Member = "value32";

// The object test comes first because RapidJSON's FindMember requires an object. The result points
// into the document and is valid only as long as it is.
const JsonValue* Member(const JsonValue& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  auto found = object.FindMember(name);
  return found != object.MemberEnd() ? &found->value : nullptr;
}

// The archive's conversions: numbers of any form, numbers from text, booleans from numbers.
bool ToInt64(const JsonValue& value, int64_t& out) {
  // The order matters: IsUint64 is reached only by numbers above the signed range, which wrap, so
  // 18446744073709551615 becomes -1. Text is read up to its first non-digit: "12s" gives 12 and
  // "abc" gives 0, still counted as converted. Null, arrays and objects answer false, which leaves
  // the caller's field alone.
  if (value.IsInt64()) return out = value.GetInt64(), true;
  if (value.IsUint64()) return out = static_cast<int64_t>(value.GetUint64()), true;
  if (value.IsDouble()) return out = SaturatingTruncate(value.GetDouble()), true;
  if (value.IsBool()) return out = value.GetBool() ? 1 : 0, true;
  if (value.IsString()) return out = std::strtoll(value.GetString(), nullptr, 10), true;
  return false;
}

void ReadInt(const JsonValue& object, const char* name, int32_t& field) {
  int64_t v;
  if (const JsonValue* m = Member(object, name); m != nullptr && ToInt64(*m, v)) field = static_cast<int32_t>(v);
}
void ReadUInt(const JsonValue& object, const char* name, uint32_t& field) {
  int64_t v;
  if (const JsonValue* m = Member(object, name); m != nullptr && ToInt64(*m, v)) field = static_cast<uint32_t>(v);
}
void ReadInt64(const JsonValue& object, const char* name, int64_t& field) {
  int64_t v;
  if (const JsonValue* m = Member(object, name); m != nullptr && ToInt64(*m, v)) field = v;
}
// Text is true only as "true" in any letter case, so the text "1" gives false while the number 1
// gives true.
void ReadBool(const JsonValue& object, const char* name, bool& field) {
  const JsonValue* m = Member(object, name);
  if (m == nullptr) return;
  if (m->IsBool()) {
    field = m->GetBool();
  } else if (m->IsString()) {
    field = strcasecmp(m->GetString(), "true") == 0;
  } else {
    int64_t v;
    if (ToInt64(*m, v)) field = v != 0;
  }
}
void ReadText(const JsonValue& object, const char* name, CoreString& field) {
  if (const JsonValue* m = Member(object, name); m != nullptr && m->IsString()) {
    field = CoreString(m->GetString(), m->GetStringLength());
  }
}
// An empty or refused address leaves the field as it was, so an answer cannot clear an address
// either.
void ReadAddress(const JsonValue& object, const char* name, CoreString& field) {
  CoreString offered;
  ReadText(object, name, offered);
  if (offered.Size() != 0 && IsAllowedServiceAddress(offered.CStr())) field = offered;
}

}  // namespace

void UsageServiceConfig::SetDefaults() {
  enabled = true;
  firstAddress = CoreString();
  secondAddress = CoreString();
  configurationAddress = CoreString();
  valueA = -1;
  valueB = 3600;
  sessionTimeout = kDefaultSessionTimeoutSeconds;
  intervals.assign(std::begin(kDefaultUsageIntervals), std::end(kDefaultUsageIntervals));
  // transport is an array member, so sizeof covers all seven values, not a pointer.
  std::memcpy(transport, kDefaultTransportValues, sizeof transport);
}

// configurationAddress is not among the members taken here; an answer leaves it alone.
void UsageServiceConfig::Read(const JsonValue& object) {
  ReadBool(object, kUsageConfigEnabledMember, enabled);
  ReadAddress(object, kUsageConfigEventAddressMember, firstAddress);
  ReadAddress(object, kUsageConfigSecondAddressMember, secondAddress);
  ReadInt(object, kUsageConfigValueAMember, valueA);
  ReadUInt(object, kUsageConfigValueBMember, valueB);
  const JsonValue* session = Member(object, kUsageConfigSessionMember);
  // The members above are already taken by now; an answer without a session object just ends here.
  if (session == nullptr || !session->IsObject()) return;
  // Zero stands for "not given": a missing, unconvertible or zero timeout keeps the present one.
  int32_t timeout = 0;
  ReadInt(*session, kUsageConfigTimeoutMember, timeout);
  if (timeout != 0) sessionTimeout = timeout;
  const JsonValue* list = Member(*session, kUsageConfigIntervalsMember);
  if (list != nullptr && list->IsArray()) {
    // Gathered apart so that a list with nothing usable keeps the present intervals. The limit of
    // 20 counts positions looked at, not values kept. For example [0, "15", null, 60] gives 15 and
    // 60, while [0, null] changes nothing.
    std::vector<int32_t> taken;
    for (rapidjson::SizeType i = 0; i < list->Size() && i < kMaximumIntervalCount; ++i) {
      int64_t v = 0;
      if (ToInt64((*list)[i], v) && v != 0) taken.push_back(static_cast<int32_t>(v));
    }
    if (!taken.empty()) intervals = std::move(taken);
  }
  if (const JsonValue* values = Member(*session, kUsageConfigTransportMember); values != nullptr && values->IsObject()) {
    for (int i = 0; i < 7; ++i) ReadInt(*values, kUsageConfigTransportMembers[i], transport[i]);
  }
}

void SetUsageServiceHostAllowList(const std::vector<std::string>& suffixes) { gAllowedHostSuffixes = suffixes; }

bool IsAllowedServiceAddress(const char* address) {
  static constexpr const char kScheme[] = "https://";
  // The scheme is compared case-sensitively, and the - 1 leaves out the terminating zero of the
  // literal.
  if (address == nullptr || std::strncmp(address, kScheme, sizeof kScheme - 1) != 0) return false;
  const std::string rest(address + sizeof kScheme - 1);
  // The host ends at the path, query or fragment, whichever comes first; with none of them, npos
  // makes substr take the whole rest.
  const size_t hostEnd = rest.find_first_of("/?#");
  std::string host = rest.substr(0, hostEnd);
  if (host.find('@') != std::string::npos) return false;  // user information could hide the host
  // The port is cut off before matching, so list entries are written without one.
  if (const size_t port = host.find(':'); port != std::string::npos) host.resize(port);
  if (host.empty()) return false;
  for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Taken by value, because lowering the case must not alter the shared list.
  for (std::string suffix : gAllowedHostSuffixes) {
    for (char& c : suffix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // An empty suffix would otherwise match a host that ends in a dot.
    if (suffix.empty()) continue;
    if (host == suffix) return true;
    // The strict size test keeps both subtractions from wrapping and guarantees a character before
    // the suffix. With the suffix "host.test", "eu.host.test" passes since index 12 - 9 - 1 = 2 is
    // the dot, while "myhost.test" fails on the 'y'.
    if (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        host[host.size() - suffix.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

// The router keeps a bare pointer to this holder, so the holder must stay at its address until
// Unsubscribe. The flag is set only after Add succeeds, which lets a failed call be repeated and
// stops a second registration.
void UsageServiceConfigHolder::Subscribe(ServiceMessageRouter* router) {
  if (subscribed || router == nullptr) return;
  CallbackList* list = router->GetListeners(kUsageConfigRouterKey);
  if (list == nullptr || !list->Add(nullptr, ToCallbackFunction(&OnUsageConfigMessage), this)) return;
  subscribed = true;
}

void UsageServiceConfigHolder::Unsubscribe(ServiceMessageRouter* router) {
  if (!subscribed || router == nullptr) return;
  // The same function and holder as in Subscribe have to be given, as they identify the entry to
  // remove.
  router->RemoveListener(kUsageConfigRouterKey, &OnUsageConfigMessage, this);
  subscribed = false;
}

// The key argument is ignored; the configuration is looked up in the document under the router
// key.
void OnUsageConfigMessage(void* holder, const char*, const JsonValue* document) {
  if (holder == nullptr || document == nullptr) return;
  const JsonValue* member = Member(*document, kUsageConfigRouterKey);
  if (member != nullptr && member->IsObject()) static_cast<UsageServiceConfigHolder*>(holder)->config.Read(*member);
}

// Absent members keep their present values, so a reused record needs Reset first if old values
// must not remain.
void UsageServiceState::Read(const JsonValue& object) {
  ReadText(object, kStateTagMember, configurationTag);
  ReadUInt(object, kStateHashMember, lastDeviceInfoHash);
  ReadBool(object, kStateFirstRunMember, firstRunReported);
  ReadText(object, kStateEngineMember, lastEngineVersion);
  ReadText(object, kStateApplicationMember, lastApplicationVersion);
  ReadInt64(object, kStateValue64Member, value64);
  ReadUInt(object, kStateValue32Member, value32);
}

// Each member is written even at its default value. Texts go out with their explicit length, and
// the writer escapes them.
CoreString UsageServiceState::WriteJsonText() const {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key(kStateTagMember);
  writer.String(configurationTag.CStr(), static_cast<rapidjson::SizeType>(configurationTag.Size()));
  writer.Key(kStateHashMember);
  writer.Uint(lastDeviceInfoHash);
  writer.Key(kStateFirstRunMember);
  writer.Bool(firstRunReported);
  writer.Key(kStateEngineMember);
  writer.String(lastEngineVersion.CStr(), static_cast<rapidjson::SizeType>(lastEngineVersion.Size()));
  writer.Key(kStateApplicationMember);
  writer.String(lastApplicationVersion.CStr(), static_cast<rapidjson::SizeType>(lastApplicationVersion.Size()));
  writer.Key(kStateValue64Member);
  writer.Int64(value64);
  writer.Key(kStateValue32Member);
  writer.Uint(value32);
  writer.EndObject();
  return CoreString(buffer.GetString(), buffer.GetSize());
}

bool ReadRecordFromJsonText(UsageServiceState& record, const char* text) {
  if (text == nullptr || text[0] == '\0') return false;
  JsonReader reader;
  // A text that parses to something other than an object changes nothing, because Member finds no
  // members in it.
  if (reader.Construct(text, 0, kJsonArrayLabel, false, nullptr)) record.Read(reader.document);
  return true;
}

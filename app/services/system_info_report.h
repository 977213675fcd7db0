// The system-information report: once per user, right after the graphics device has started, one
// form-encoded description of the machine is posted to the report address. Nothing waits for the
// answer and the report is never repeated for the user: the report-sent preference is written before
// anything is gathered. The address is empty unless the program sets one, and then nothing is sent.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_manager.h"
#include "foundation/text/core_string.h"

class StreamBase;

constexpr const char* kReportSentPreference = "systemInfoReportSent";
constexpr const char* kReportHeaderName = "Content-Type";
constexpr const char* kReportHeaderValue = "application/x-www-form-urlencoded";
// Starts the hardware hash (28 characters).
constexpr const char* kHardwareHashPrefix = "hardware-fingerprint-salt-01";
constexpr MemoryTag kMemoryTagSystemInfoReport = 5;
// Its place among the registered start-up callbacks.
constexpr int32_t kSystemInfoReportStartupOrder = 700;

// The field names in the order the body carries them (each with the separator in front).
extern const char* const kReportFieldNames[31];

struct SystemInfoReport {
  StreamBase* request;
};

// The argument of the registered init/exit pair.
struct SystemInfoReportHolder {
  SystemInfoReport* report;
  MemoryTag label;
  size_t alignment;
};

// The process's holder and the address the report goes to (empty: no report).
SystemInfoReportHolder& GetSystemInfoReportHolder();
// Tests replace the address here (a loopback server); `game` sets none, so no report leaves the machine.
void SetSystemInfoReportAddress(const char* address);
const CoreString& GetSystemInfoReportAddress();

// The registered pair: subscribe to the graphics-started list; unsubscribe, drop the request, free.
void SystemInfoReportInitIfAbsent(void* holder);
void SystemInfoReportCreate(SystemInfoReportHolder& holder);
void SystemInfoReportDestroy(void* holder);
// Adds the pair to the program's start-up callback table (once).
void RegisterSystemInfoReportCallbacks();
int32_t OnGraphicsStartedSendReport();

// Sends the report when the session is interactive, usage reporting is on, the preference says it
// was not sent and an address is set.
void SendSystemInfoReport(SystemInfoReport& report);
// The form body as SendSystemInfoReport builds it.
CoreString BuildSystemInfoReportBody();

// Form encoding of one value: only A-Z a-z 0-9 - . _ ~ stay, a space becomes "+", every other byte
// "%" and two upper-case hexadecimal digits.
CoreString EncodeFormValue(const char* text, size_t length);
inline CoreString EncodeFormValue(const CoreString& text) { return EncodeFormValue(text.CStr(), text.Size()); }

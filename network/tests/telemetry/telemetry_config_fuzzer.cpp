// Arbitrary bytes as a remote configuration document and as a stored telemetry state: handed to the
// service message router's subscribers and taken into the persistent state, as the telemetry core
// does with what it downloads and what it stored; nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/services/remote_settings_manager.h"
#include "foundation/reporting/report.h"
#include "network/telemetry/telemetry_core.h"
#include "serialization/tests/fuzz_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  SetReportHandler(&DropFuzzReport);
  TelemetryCore* core = GetTelemetryCore();
  if (core == nullptr) std::abort();
  const CoreString text(reinterpret_cast<const char*>(data), size);
  // The first read loads the state and asks for the configuration, the next applies it.
  core->HandleFileRead(text, true);
  core->HandleFileRead(text, true);
  core->ApplyPersistentStateText(text);
  core->services.usageState.WriteJsonText();
  core->services.usageState.Reset();
  core->services.usageConfig.config.SetDefaults();
  DestroyTelemetryCore();
  return 0;
}

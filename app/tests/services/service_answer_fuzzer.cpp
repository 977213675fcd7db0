// Arbitrary bytes as a server answer: routed to the remote settings and the usage configuration,
// and read as the stored service state, as the web services do with what their server sends.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/services/remote_settings_store.h"
#include "app/services/usage_service_config.h"
#include "foundation/jobs/background_job_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ServiceMessageRouter* router = ServiceMessageRouter::Create();
  static RemoteSettingsStore store;
  static UsageServiceConfigHolder holder;
  if (router == nullptr) return 0;
  store.Subscribe(router);
  holder.Subscribe(router);
  router->Dispatch(reinterpret_cast<const char*>(data), size);
  store.GetInt("a", 0);
  store.GetText("d", "");
  const std::string text(reinterpret_cast<const char*>(data), size);
  UsageServiceState state;
  ReadRecordFromJsonText(state, text.c_str());
  state.WriteJsonText();
  GetBackgroundJobQueue()->RunMainThreadCallbacks();
  return 0;
}

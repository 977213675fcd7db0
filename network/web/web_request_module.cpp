#include "network/web/web_request_module.h"

#include "app/frame/frame_hooks.h"
#include "app/modules/module_registry.h"
#include "foundation/reporting/report.h"
#include "network/web/script_engine_services.h"
#include "network/web/stream_download.h"
#include "network/web/web_download_bindings.h"
#include "network/web/web_request_bindings.h"
#include "network/web/web_request.h"
#include "network/web/web_request_transfer.h"
#include "objects/interfaces/engine_event_lists.h"

namespace {

// Stays installed after a stop: downloads a finaliser lets go of later are still released.
void WebRequestFrameStep() {
  if (WebRequestSystem::IsInitialized()) {
    WebRequestSystem::PumpFrame();
    ResumeWebRequestWaits();
  }
  ReleaseQueuedDownloads();
}

int32_t RegisterBindings(void*) {
  RegisterWebRequestBindings();
  RegisterWebDownloadBindings();
  // The shared engine services of this module's bindings.
  RegisterScriptEngineServiceBindings();
  return 0;
}

// After the scheduler's own subscriber on list 12.
void LogWorkersStarted() {
  JobScheduler* scheduler = WebRequestSystem::GetScheduler();
  LogFormatted("web requests: libcurl %s, %d transfer workers\n", GetWebRequestLibraryVersion(),
               scheduler != nullptr ? scheduler->GetWorkerCount() : 0);
}

}  // namespace

int32_t StartWebRequestModule(void*) {
  WebRequestSystem::Initialize();
  // StartWebRequest (asset downloads, the system report) gets real downloads from here on.
  InstallStreamDownloadService();
  AddCallbackOnce(GetEngineEventList(kEventListGraphicsReady), &LogWorkersStarted);
  SetFrameHook(kWebRequestFrameHookSlot, &WebRequestFrameStep);
  return 0;
}

int32_t StopWebRequestModule(void*) {
  GetEngineEventList(kEventListGraphicsReady).Remove(&LogWorkersStarted);
  ReleaseQueuedDownloads();
  RemoveStreamDownloadService();
  // Coroutines still waiting for a request never resume once the module is gone.
  DropWebRequestWaits();
  bool wasRunning = WebRequestSystem::IsInitialized();
  uint32_t aborted = WebRequestSystem::GetRequestsInFlight();
  WebRequestSystem::Stop();
  if (wasRunning) {
    LogFormatted("web requests: module stopped, %u aborted, %u in flight\n", aborted,
                 WebRequestSystem::GetRequestsInFlight());
  }
  return 0;
}

void RegisterWebRequestModule() {
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  static ModuleSlot slot{"WebRequest"};
  registry->scriptBinding.Add(&RegisterBindings, &slot);
  registry->moduleStart.Add(&StartWebRequestModule, &slot);
  registry->moduleStop.Add(&StopWebRequestModule, &slot);
}

// GameEngine.Application and its neighbours: the hand bodies of the application blocks (the
// deliberate crash, screenshots, log lines, the scene list of the build, the command line) and the
// forwarding of reports to the managed receiver.
#include "scripting/bindings/application_bindings.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/loop/shell_state.h"
#include "app/services/system_values.h"
#include "render/textures/splash/splash_screen.h"
#include "app/startup/data_folder.h"
#include "files/application_folders.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "foundation/system/platform_services.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/capture/screenshot_capture.h"
#include "objects/interfaces/managed_method_call.h"
#include "objects/manifest/content_manifest.h"
#include "objects/scenes/scene_registry.h"
#include "objects/scripting/user_authorization.h"
#include "objects/updates/timed_call_scheduler.h"
#include "scripting/bindings/operation_handles.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/exceptions/script_exception_info.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager_base.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "scripting_bindings.gen.h"

namespace {

// The script's handle of an authorisation request, and its pointer field.
constexpr const char* kAuthorizationRequestClass = "UserAuthorizationRequest";
constexpr const char* kAuthorizationRequestField = "nativeRequest";

// The managed receiver of forwarded reports.
constexpr const char* kReceiverClass = "Application";
constexpr const char* kReceiverMethod = "OnLogMessage";

struct QueuedReport {
  CoreString message;
  CoreString stackTrace;
  int32_t severity;
};

std::mutex gQueueLock;
std::vector<QueuedReport> gQueuedReports;
bool gForwarding = false;
// The receiver runs on this thread now: its own reports are dropped.
thread_local bool gInReceiver = false;

void CallReceiver(const CoreString& message, const CoreString& stackTrace, int32_t severity, bool onMainThread) {
  if (GetScriptManager() == nullptr) return;
  ManagedClass* klass = FindEngineManagedClass(kReceiverClass);
  ManagedMethodRef method = klass != nullptr ? FindMethodByName(klass, kReceiverMethod) : ManagedMethodRef{};
  if (method.IsEmpty()) return;
  ManagedMethodCall call;
  call.Construct(method.method, false);
  call.AddString(message.CStr());
  call.AddString(stackTrace.CStr());
  call.AddInt(severity);
  call.AddBool(onMainThread);
  // The receiver's own reports, and that of an exception it throws, are not forwarded again.
  gInReceiver = true;
  ManagedObject* exception = nullptr;
  call.InvokeDefault(&exception);
  if (exception != nullptr) LogScriptException(exception, 0, nullptr);
  gInReceiver = false;
}

void ForwardReport(const CoreString* message, const CoreString* stackTrace, int32_t severity, uint8_t onMainThread) {
  if (gInReceiver) return;
  const CoreString empty;
  const CoreString& text = message != nullptr ? *message : empty;
  const CoreString& stack = stackTrace != nullptr ? *stackTrace : empty;
  if (IsMainThread()) {
    DeliverQueuedReports();
    CallReceiver(text, stack, severity, true);
    return;
  }
  if (IsCurrentThreadAttachedToScriptRuntime()) {
    CallReceiver(text, stack, severity, onMainThread != 0);
    return;
  }
  // Managed code may not run on this thread: the main thread delivers it at its next frame.
  std::lock_guard<std::mutex> lock(gQueueLock);
  gQueuedReports.push_back(QueuedReport{text, stack, severity});
}

GlobalObjectId DeliveryTarget() {
  TimedCallScheduler* scheduler = GetTimedCallScheduler();
  return scheduler != nullptr ? scheduler->GetObjectId() : 0;
}

uint32_t DeliverQueuedReportsEachFrame(Object*, void*);

// The delivery runs in the frame phase of the next frame, whatever the time scale: a one-shot call
// due at once that schedules the next one each time it runs.
void ScheduleNextDelivery() {
  const GlobalObjectId target = DeliveryTarget();
  if (target == 0) return;
  ScheduleTimedCall(&DeliverQueuedReportsEachFrame, target, 0.0f, nullptr, 0.0f, nullptr,
                    kTimedCallFramePhase | kTimedCallNotThisFrame);
}

uint32_t DeliverQueuedReportsEachFrame(Object*, void*) {
  DeliverQueuedReports();
  if (gForwarding) ScheduleNextDelivery();
  return 0;
}

}  // namespace

bool ReadManifestSwitch(int32_t number) {
  const ContentManifest* manifest = GetContentManifest();
  return manifest != nullptr && manifest->GetSwitch(number);
}

void SetBuildInfoFlagFromManifest() { SetBuildInfoFlag(ReadManifestSwitch(kManifestBuildInfoSwitch) ? 1 : 0); }

void SetBackgroundLoadingPriority(int32_t priority) {
  if (BackgroundOperationQueue* queue = GetBackgroundOperationQueue()) queue->SetWorkerPriority(priority);
}

bool IsBuildSceneIndex(int32_t index) {
  ContentManifest* manifest = GetContentManifest();
  return manifest != nullptr && index >= 0 && static_cast<size_t>(index) < manifest->ScenePaths().size;
}

bool CanLoadSceneNamed(const CoreString& name) {
  const ContentManifest* manifest = GetContentManifest();
  if (manifest != nullptr && manifest->FindSceneIndex(name.CStr()) >= 0) return true;
  return !name.Empty() && CanLoadSceneFromOpenFile(name);
}

CoreString GetApplicationDataFolder() { return GetDataFolderPath(); }

CoreString GetFirstCommandLineOptionValue(const CoreString& name) {
  const char* option = name.CStr();
  if (option[0] == kCommandLineOptionPrefix) ++option;
  DynamicArray<CoreString> values;
  CoreString first;
  if (GetCommandLineOptionValues(option, values) && values.size > 0) first = values[0];
  FreeCommandLineValues(values);
  return first;
}

void SetReportForwarding(bool enable) {
  if (enable == gForwarding) return;
  gForwarding = enable;
  if (enable) {
    AddReportListener(&ForwardReport);
    ScheduleNextDelivery();
    return;
  }
  RemoveReportListener(&ForwardReport);
  if (TimedCallScheduler* scheduler = GetTimedCallScheduler()) {
    scheduler->Cancel(DeliveryTarget(), &DeliverQueuedReportsEachFrame, nullptr, nullptr);
  }
  std::lock_guard<std::mutex> lock(gQueueLock);
  gQueuedReports.clear();
}

bool IsReportForwardingEnabled() { return gForwarding; }

void DeliverQueuedReports() {
  std::vector<QueuedReport> waiting;
  {
    std::lock_guard<std::mutex> lock(gQueueLock);
    waiting.swap(gQueuedReports);
  }
  for (const QueuedReport& report : waiting) CallReceiver(report.message, report.stackTrace, report.severity, false);
}

void Body_Application_ForceCrash(int32_t kind) {
  switch (kind) {
    case 0:
      LogFormatted("A crash was requested by script: raising a segmentation fault");
      std::raise(SIGSEGV);
      return;
    case 1:
      ReportMessage("An error was requested by script", 0, __FILE__, __LINE__, 0x8011, 0, 0, 0);
      return;
    case 2:
      std::abort();
    default:
      return;
  }
}

void Body_Screenshot_RequestCapture(const CoreString& path, int32_t factor) {
  // Scripts choose the path: a relative one lies in the per-user data folder.
  CoreString resolved = path;
  if (!path.Empty() && path[0] != '/') {
    resolved = GetPersistentDataFolder();
    resolved.Append("/", 1);
    resolved.Append(path.CStr(), path.Size());
  }
  RequestScreenshot(resolved, factor);
}

void Body_ReportLog_LogText(const CoreString& text) {
  ReportFormatted(kReportLog, __FILE__, __LINE__, 0, "Script log: %s", text.CStr());
}

bool IsStartupScreenInFirstPhase() {
  const ShellSplash* splash = GetShellState().splash;
  return splash != nullptr && !splash->IsLogoSequenceDone();
}

void InvokeMethodsOnTarget(ManagedObject* target, uint32_t methodListHandle, void* arguments) {
  if (target == nullptr || methodListHandle == 0) return;
  ManagedObject* methods = gScriptRuntimeApi.RuntimeHandleGetTarget(methodListHandle);
  if (methods == nullptr) return;
  // The list and its pointers come from the script: only an array of pointer-sized method handles
  // is read, and only a method of the target's class or its bases is run, so that a stale or made-up
  // pointer reaches the runtime as nothing more than an address to compare.
  ManagedClass* listClass = gScriptRuntimeApi.RuntimeObjectGetClass(methods);
  if (!IsArrayClass(listClass) ||
      gScriptRuntimeApi.RuntimeClassGetArrayElementSize(gScriptRuntimeApi.RuntimeClassGetElementClass(listClass)) !=
          static_cast<int32_t>(sizeof(ManagedMethod*))) {
    ENGINE_ERROR("The method list handed over is no array of method handles");
    return;
  }
  ManagedClass* targetClass = gScriptRuntimeApi.RuntimeObjectGetClass(target);
  const uintptr_t count = GetManagedArrayLength(methods);
  for (uintptr_t i = 0; i < count; ++i) {
    // Read each element afresh: a method may change the list.
    if (i >= GetManagedArrayLength(methods)) break;
    ManagedMethod* method = nullptr;
    std::memcpy(&method, ManagedArrayElementAddress(methods, i, sizeof method), sizeof method);
    if (method == nullptr) continue;
    if (!IsMethodOfClassOrBase(targetClass, method)) {
      ENGINE_ERROR("Method %zu of the list is no method of the target's class; it is skipped", static_cast<size_t>(i));
      continue;
    }
    ManagedObject* exception = nullptr;
    gScriptRuntimeApi.RuntimeInvokeMethod(method, target, static_cast<void**>(arguments), &exception);
    if (exception != nullptr) LogScriptException(exception, 0, nullptr);
  }
}

ManagedObject* RequestAuthorizationForScript(uint32_t bits) {
  UserAuthorizationState* state = GetUserAuthorizationState();
  AuthorizationRequest* request = state != nullptr ? state->Request(bits) : nullptr;
  if (request == nullptr) return nullptr;
  ManagedClass* klass = FindClassInAssemblyByText(kEngineAssemblyName, "GameEngine", kAuthorizationRequestClass);
  // The handle keeps the caller's reference.
  ManagedObject* handle = NewNativePointerHandle(klass, kAuthorizationRequestField, request);
  if (handle == nullptr) request->Release();
  return handle;
}

bool IsAuthorizationRequestDone(void* request) {
  return request == nullptr || static_cast<AuthorizationRequest*>(request)->IsDone();
}

void ReleaseAuthorizationRequestFromManaged(void* request) {
  if (request != nullptr) static_cast<AuthorizationRequest*>(request)->Release();
}

#include "scripting/script_runtime_startup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "foundation/system/startup_pause.h"
#include "foundation/threads/background_operation_queue.h"
#include "foundation/threads/mutex.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "scripting/bindings/binding_registration.h"
#include "scripting/bindings/support/stack_trace_capture.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/runtime_path_form.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_bridge.h"
#include "scripting/serialization/class_order_table.h"
#include "scripting/serialization/managed_transfer_programs.h"
#include "scripting/serialization/script_json_bindings.h"

namespace {

// The runtime reads a managed debug-symbol file's tables where its header says they are, without
// checking them against the file's length, so a cut-short file beside an assembly crashes the first
// stack trace that asks for a source line. Such a file is found here first: its header must carry
// the format's mark and the length the file really has.
bool DebugSymbolFileIsWhole(const std::filesystem::path& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size < 36) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  unsigned char header[36];
  const bool read = std::fread(header, 1, sizeof header, file) == sizeof header;
  std::fclose(file);
  if (!read) return false;
  uint64_t mark = 0;
  uint32_t length = 0;
  for (int i = 7; i >= 0; --i) mark = (mark << 8) | header[i];
  for (int i = 35; i >= 32; --i) length = (length << 8) | header[i];
  return mark == 0x45e82623fd7fa614ull && length == size;
}

// True when every debug-symbol file in the assembly folders is whole; a damaged one is reported.
bool AssemblyDebugSymbolsAreWhole(const CoreString* folders, size_t count) {
  bool whole = true;
  for (size_t i = 0; i < count; ++i) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folders[i].CStr(), error), end; !error && it != end;
         it.increment(error)) {
      if (it->path().extension() != ".mdb" || DebugSymbolFileIsWhole(it->path())) continue;
      ENGINE_WARNING("The debug symbols %s are damaged: managed stack traces go without source lines",
                     it->path().c_str());
      whole = false;
    }
  }
  return whole;
}
// Changes whenever a thread may have left the runtime (a detach, the runtime starting or stopping):
// a thread's remembered "attached" holds only under the count it was found with.
std::atomic<uint32_t> gAttachmentEpoch{1};
thread_local uint32_t tAttachedEpoch = 0;
void ForgetThreadAttachments() { gAttachmentEpoch.fetch_add(1, std::memory_order_relaxed); }

ScriptRuntimeFolders* gFolders = nullptr;
bool gStarted = false;

struct ForeignThreadAttachment {
  uint32_t threadId;
  ManagedThread* runtimeThread;
  int32_t count;
};
struct ForeignThreadAttachTable {
  Mutex lock;
  ForeignThreadAttachment entries[kForeignThreadAttachCount] = {};
};
ForeignThreadAttachTable& GetForeignThreadTable() {
  static ForeignThreadAttachTable table;
  return table;
}

// The handler that was in place before (the crash reporter's, when it runs): it still gets the
// signal after the line.
struct sigaction gPreviousAbortAction;

// Only an async-signal-safe write: the log path allocates and locks.
void LogAbortSignal(int signal, siginfo_t* info, void* context) {
  static const char kText[] = "The program was aborted\n";
  ssize_t written = write(STDERR_FILENO, kText, sizeof kText - 1);
  (void)written;
  if ((gPreviousAbortAction.sa_flags & SA_SIGINFO) != 0 && gPreviousAbortAction.sa_sigaction != nullptr) {
    gPreviousAbortAction.sa_sigaction(signal, info, context);
  } else if (gPreviousAbortAction.sa_handler != SIG_DFL && gPreviousAbortAction.sa_handler != SIG_IGN) {
    gPreviousAbortAction.sa_handler(signal);
  } else {
    // The default action then ends the process as abort() expects.
    ::signal(SIGABRT, SIG_DFL);
  }
}

void InstallAbortHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = LogAbortSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGABRT, &action, &gPreviousAbortAction);
}

void DestroyFolders() {
  if (gFolders == nullptr) return;
  for (size_t i = 0; i < gFolders->fullAssemblyFolders.size; ++i) gFolders->fullAssemblyFolders.data[i].~CoreString();
  gFolders->fullAssemblyFolders.FreeStorage();
  gFolders->~ScriptRuntimeFolders();
  ENGINE_FREE(gFolders, kMemoryTagScriptRuntimeStartup);
  gFolders = nullptr;
}

}  // namespace

CoreString MakeAbsolutePathLexically(const char* path) {
  CoreString joined;
  if (path == nullptr || path[0] != '/') {
    char folder[4096];
    if (getcwd(folder, sizeof folder) != nullptr) joined.Assign(folder);
    joined.Append("/");
  }
  joined.Append(path != nullptr ? path : "");
  // Rebuild component by component: "." vanishes, ".." drops the previous component.
  DynamicArray<CoreString> parts;
  parts.tag = kMemoryTagScriptRuntimeStartup;
  const char* text = joined.CStr();
  size_t length = joined.Size();
  for (size_t start = 0; start <= length;) {
    size_t end = start;
    while (end < length && text[end] != '/') ++end;
    CoreString part(text + start, end - start);
    if (part.Size() == 0 || std::strcmp(part.CStr(), ".") == 0) {
    } else if (std::strcmp(part.CStr(), "..") == 0) {
      if (parts.size > 0) parts.data[--parts.size].~CoreString();
    } else {
      parts.PushBack(part);
    }
    start = end + 1;
  }
  CoreString result;
  for (size_t i = 0; i < parts.size; ++i) {
    result.Append("/");
    result.Append(parts.data[i]);
    parts.data[i].~CoreString();
  }
  parts.FreeStorage();
  if (result.Size() == 0) result.Assign("/");
  return result;
}

bool InitializeScriptRuntime(const DynamicArray<CoreString>& assemblyFolders, const CoreString& configFolder,
                             int32_t argumentCount, char** arguments) {
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(ScriptRuntimeFolders), alignof(ScriptRuntimeFolders),
                                         kMemoryTagScriptRuntimeStartup);
  if (memory == nullptr) return false;
  DestroyFolders();
  gFolders = new (memory) ScriptRuntimeFolders();
  gFolders->fullAssemblyFolders.tag = kMemoryTagScriptRuntimeStartup;

  ShowStartupPauseMessage();
  for (size_t i = 0; i < assemblyFolders.size; ++i) {
    LogFormatted("Assembly folder %d: %s\n", static_cast<int>(i), assemblyFolders.data[i].CStr());
  }
  LogFormatted("Runtime configuration folder: %s\n", configFolder.CStr());

  CoreString firstFolder(assemblyFolders.size > 0 ? assemblyFolders.data[0].CStr() : "");
  CoreString runtimeConfigFolder = configFolder;
  ConvertPathForScriptRuntime(firstFolder);
  ConvertPathForScriptRuntime(runtimeConfigFolder);
  gScriptRuntimeApi.RuntimeSetDirectories(firstFolder.CStr(), runtimeConfigFolder.CStr());
  CoreString searchPath;
  for (size_t i = 0; i < assemblyFolders.size; ++i) {
    if (i > 0) searchPath.PushBack(kAssemblySearchPathSeparator);
    searchPath.Append(assemblyFolders.data[i]);
  }
  ConvertPathForScriptRuntime(searchPath);
  gScriptRuntimeApi.RuntimeSetAssemblySearchPath(searchPath.CStr());

  gFolders->fullAssemblyFolders.ReserveElements(assemblyFolders.size);
  for (size_t i = 0; i < assemblyFolders.size; ++i) {
    gFolders->fullAssemblyFolders.PushBack(MakeAbsolutePathLexically(assemblyFolders.data[i].CStr()));
  }

  gScriptRuntimeApi.RuntimeStartupOption184(0);
  InstallAbortHandler();
  const bool symbolsWhole = AssemblyDebugSymbolsAreWhole(assemblyFolders.data, assemblyFolders.size);
  gScriptRuntimeApi.RuntimeStartupOption42(symbolsWhole ? 1 : 0);
  gScriptRuntimeApi.RuntimeStartupOption183(0, gScriptRuntimeApi.RuntimeStartupValue182(0));

  char emptyArgument[1] = {0};
  char* emptyVector[1] = {emptyArgument};
  if (arguments == nullptr) {
    gScriptRuntimeApi.RuntimeSetCommandLine(1, emptyVector, 0);
  } else {
    gScriptRuntimeApi.RuntimeSetCommandLine(argumentCount, arguments, 0);
  }

  if (gScriptRuntimeApi.RuntimeInitRootDomain(kRootDomainName, kRuntimeVersion) == nullptr) {
    ENGINE_ERROR("The script runtime could not create its root domain");
    DestroyFolders();
    return false;
  }
  gStarted = true;
  ForgetThreadAttachments();
  gScriptRuntimeApi.RuntimeSetMainThread(gScriptRuntimeApi.RuntimeThreadCurrent());
  gScriptRuntimeApi.RuntimeStartupOption133(kRuntimeLogLevel);
  gScriptRuntimeApi.RuntimeStartupOption103(0);

  if (!ReadManagedObjectLayouts()) {
    // The runtime stays up (it cannot be stopped and started again) but the engine will not use it.
    gStarted = false;
    DestroyFolders();
    return false;
  }
  InstallScriptRuntimeBridge();
  InstallManagedFieldSerialization();

  RegisterAllBindingFunctions();
  const BindingRegistrationCounts counts = GetBindingRegistrationCounts();
  LogFormatted("script bindings: %d core registration functions, %d module callbacks, %d bindings\n",
               counts.coreFunctions, counts.moduleCallbacks, counts.bindings);
  // The JSON module's two program builders.
  RegisterScriptJsonProgramBuilders();
  // Reports in stack-trace mode 1 carry the reporting thread's managed frames from now on.
  InstallStackTraceCapture();
  return true;
}

void ShutdownScriptRuntime() {
  if (!gStarted) {
    DestroyFolders();
    return;
  }
  // The background worker stays attached to the runtime while it waits for work, and the runtime's
  // cleanup waits for every attached thread to end: the worker ends here (detaching on its way out),
  // while the bridge that detaches it is still installed. A later start runs unattached.
  StopBackgroundOperationQueue();
  SetReportStackTraceCallback(nullptr);
  UninstallScriptRuntimeBridge();
  DestroyClassOrderTable();
  ClearManagedClassUserData();
  gScriptRuntimeApi.RuntimeShutdownStep1();
  gScriptRuntimeApi.RuntimeShutdownStep2();
  gScriptRuntimeApi.RuntimeShutdownStep3();
  gScriptRuntimeApi.RuntimeShutdownStep4();
  gScriptRuntimeApi.RuntimeCleanup(gScriptRuntimeApi.RuntimeDomainGetRoot());
  gStarted = false;
  ForgetThreadAttachments();
  DestroyFolders();
}

bool IsScriptRuntimeStarted() { return gStarted; }

bool IsCurrentThreadAttachedToScriptRuntime() {
  // A thread's own attachment changes only on that thread or while the runtime starts or stops, so
  // the answer found once serves every later call until the count moves on.
  const uint32_t epoch = gAttachmentEpoch.load(std::memory_order_relaxed);
  if (tAttachedEpoch == epoch) return true;
  if (gScriptRuntimeApi.RuntimeDomainGetRoot() == nullptr || gScriptRuntimeApi.RuntimeDomainGetCurrent() == nullptr) {
    return false;
  }
  tAttachedEpoch = epoch;
  return true;
}
const ScriptRuntimeFolders* GetScriptRuntimeFolders() { return gFolders; }

uint32_t AttachForeignThread(ManagedDomain* domain) {
  ForeignThreadAttachTable& table = GetForeignThreadTable();
  uint32_t self = CurrentThreadId();
  MutexLock lock(table.lock);
  for (ForeignThreadAttachment& entry : table.entries) {
    if (entry.threadId == self) {
      ++entry.count;
      return self;
    }
  }
  for (ForeignThreadAttachment& entry : table.entries) {
    if (entry.threadId == 0) {
      entry.threadId = self;
      entry.runtimeThread = gScriptRuntimeApi.RuntimeThreadAttach(domain);
      entry.count = 1;
      return self;
    }
  }
  return 0;
}

bool DetachForeignThread() {
  ForeignThreadAttachTable& table = GetForeignThreadTable();
  uint32_t self = CurrentThreadId();
  MutexLock lock(table.lock);
  for (ForeignThreadAttachment& entry : table.entries) {
    if (entry.threadId != self) continue;
    if (--entry.count == 0) {
      gScriptRuntimeApi.RuntimeThreadDetach(entry.runtimeThread);
      ForgetThreadAttachments();
      entry = ForeignThreadAttachment{};
    }
    return true;
  }
  return false;
}

// A new thread has no current domain of its own yet: it joins the root domain.
void AttachWorkerThreadToScriptRuntime() { gScriptRuntimeApi.RuntimeThreadAttach(gScriptRuntimeApi.RuntimeDomainGetRoot()); }
void DetachWorkerThreadFromScriptRuntime() {
  if (ManagedThread* thread = gScriptRuntimeApi.RuntimeThreadCurrent()) gScriptRuntimeApi.RuntimeThreadDetach(thread);
  ForgetThreadAttachments();
}

// One per-thread context for the whole engine: the object model keeps it, since loading code below
// the bridge asks whether managed code is calling.
void* GetThreadContextPointer() { return GetManagedCallContext(); }
void SetThreadContextPointer(void* pointer) { SetManagedCallContext(pointer); }

// A runtime library for tests that records the calls of start-up, shutdown and thread attachment,
// one line each, and hands out made-up handles.
#include <cstdio>
#include <string>

#include "platform/script_runtime/script_runtime_entries.h"

SCRIPT_RUNTIME_ENTRIES(SCRIPT_RUNTIME_DECLARE_ENTRY, SCRIPT_RUNTIME_DECLARE_UNUSED)

namespace {
// One log is shared by every entry and grows until FakeRuntimeClearLog empties it.
std::string gLog;
// Only the addresses of these variables matter: they serve as distinct non-null handles, and their
// contents are neither read nor written.
char gDomain;
char gMainThread;
char gAttachedThreads[64];
int gAttachCount = 0;

void Record(const std::string& line) { gLog += line + "\n"; }
// Building a std::string from a null pointer is undefined, so null gets a visible text instead.
std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }
}  // namespace

// The pointer goes straight into the log's own buffer, so it may be stale after the next recorded
// call or clear. Copy the text to keep it.
extern "C" const char* FakeRuntimeLog() { return gLog.c_str(); }
extern "C" void FakeRuntimeClearLog() { gLog.clear(); }

extern "C" void RuntimeSetDirectories(const char* assemblies, const char* config) {
  Record("SetDirectories " + Text(assemblies) + " " + Text(config));
}
extern "C" void RuntimeSetAssemblySearchPath(const char* path) { Record("SetAssemblySearchPath " + Text(path)); }
extern "C" void RuntimeStartupOption184(int32_t value) { Record("Option184 " + std::to_string(value)); }
extern "C" void RuntimeStartupOption42(int32_t value) { Record("Option42 " + std::to_string(value)); }
extern "C" intptr_t RuntimeStartupValue182(int32_t value) {
  Record("Value182 " + std::to_string(value));
  // The fixed answer can be recognised when a caller passes it on: given to
  // RuntimeStartupOption183 with 1, it leaves the line "Option183 1 77".
  return 77;
}
extern "C" void RuntimeStartupOption183(int32_t first, intptr_t value) {
  Record("Option183 " + std::to_string(first) + " " + std::to_string(value));
}
extern "C" void RuntimeSetCommandLine(int32_t count, char** arguments, int32_t last) {
  std::string line = "SetCommandLine " + std::to_string(count);
  // Each argument gets its own brackets, so spaces inside one stay visible: two arguments "a" and
  // "b c" with last 1 give "SetCommandLine 2 [a] [b c] 1".
  for (int32_t i = 0; i < count; ++i) line += " [" + Text(arguments[i]) + "]";
  Record(line + " " + std::to_string(last));
}
extern "C" ManagedDomain* RuntimeInitRootDomain(const char* name, const char* version) {
  Record("InitRootDomain " + Text(name) + " " + Text(version));
  return reinterpret_cast<ManagedDomain*>(&gDomain);
}
// This query leaves no line in the log, and neither do the two domain queries below.
extern "C" ManagedThread* RuntimeThreadCurrent() { return reinterpret_cast<ManagedThread*>(&gMainThread); }
extern "C" void RuntimeSetMainThread(ManagedThread* thread) {
  // Handles are logged as words, because their addresses could differ from run to run.
  Record(std::string("SetMainThread ") + (thread == reinterpret_cast<ManagedThread*>(&gMainThread) ? "current" : "other"));
}
extern "C" void RuntimeStartupOption133(const char* text) { Record("Option133 " + Text(text)); }
extern "C" void RuntimeStartupOption103(int32_t value) { Record("Option103 " + std::to_string(value)); }
// Only the name is recorded; the function pointer is dropped and is not called from here.
extern "C" void RuntimeAddInternalCall(const char* name, const void*) { Record("AddInternalCall " + Text(name)); }
extern "C" void RuntimeShutdownStep1() { Record("ShutdownStep1"); }
extern "C" void RuntimeShutdownStep2() { Record("ShutdownStep2"); }
extern "C" void RuntimeShutdownStep3() { Record("ShutdownStep3"); }
extern "C" void RuntimeShutdownStep4() { Record("ShutdownStep4"); }
extern "C" ManagedDomain* RuntimeDomainGetRoot() { return reinterpret_cast<ManagedDomain*>(&gDomain); }
extern "C" ManagedDomain* RuntimeDomainGetCurrent() { return reinterpret_cast<ManagedDomain*>(&gDomain); }
extern "C" void RuntimeCleanup(ManagedDomain* domain) {
  Record(std::string("Cleanup ") + (domain == reinterpret_cast<ManagedDomain*>(&gDomain) ? "root" : "other"));
}
extern "C" ManagedThread* RuntimeThreadAttach(ManagedDomain*) {
  // The count keeps rising while the slot wraps: the 65th attach gets index 0 again, the same
  // handle as the first.
  int index = gAttachCount++ % 64;
  Record("ThreadAttach " + std::to_string(index));
  return reinterpret_cast<ManagedThread*>(&gAttachedThreads[index]);
}
extern "C" void RuntimeThreadDetach(ManagedThread* thread) {
  // The distance from the array's start gives back the index logged at attach, so both lines can
  // be paired. The thread must be a handle from RuntimeThreadAttach.
  Record("ThreadDetach " + std::to_string(reinterpret_cast<char*>(thread) - gAttachedThreads));
}

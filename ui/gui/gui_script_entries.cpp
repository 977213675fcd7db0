/*
 * Finds the managed GUI entry points and calls them from native code. The table is built on the
 * first request after the class caches report the assemblies loaded, and dropped when they are
 * freed. Every call function asks for the table anew, so none holds on to a method of an unloaded
 * assembly. Each then builds a static call, adds its arguments in the order the managed method
 * takes them, and invokes it with a local slot for an exception.
 */
#include "ui/gui/gui_script_entries.h"

#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/script_runtime_bridge.h"

namespace {

GuiScriptEntryPoints* g_table = nullptr;
// Set between the class caches' build and free: only then may the engine assembly be searched.
bool g_assembliesLoaded = false;

// A method that is not found is stored as null, and the call functions test their entry before
// using it.
ManagedMethod* EntryMethod(ManagedClass* klass, const char* name) { return FindMethodByName(klass, name).method; }

void LoadEntryPoints() {
  ManagedClass* klass = FindManagedClassOrReport(kEngineAssemblyName, kEngineManagedNamespace, kGuiEntryClassName);
  // The table stays null here, so the next request searches for the class again.
  if (klass == nullptr) return;
  // Filled as a local and handed over in one piece, so a partly filled table is never seen.
  GuiScriptEntryPoints entries{};
  entries.beginEvent = EntryMethod(klass, "BeginEvent");
  entries.callWindow = EntryMethod(klass, "CallWindow");
  entries.windowClasses[0] = FindManagedClass(kEngineAssemblyName, kEngineManagedNamespace, "GuiWindowFunction");
  entries.windowClasses[1] = FindManagedClass(kEngineAssemblyName, kEngineManagedNamespace, "GuiSkin");
  entries.displayMask = EntryMethod(klass, "GetDisplayMask");
  entries.filterException = EntryMethod(klass, "FilterException");
  entries.beginGui = EntryMethod(klass, "BeginGui");
  entries.endGui = EntryMethod(klass, "EndGui");
  entries.contentClasses[0] = FindManagedClass(kEngineAssemblyName, kEngineManagedNamespace, "GuiContent");
  entries.contentClasses[1] = FindManagedClass(kEngineAssemblyName, kEngineManagedNamespace, "GuiEvent");
  SetGuiScriptEntryPoints(&entries);
}

// Only raises the flag; the search itself waits until something asks for the table.
void MarkAssembliesLoaded() { g_assembliesLoaded = true; }
void ForgetEntryPoints() {
  // Lowered along with dropping the table: if it stayed up, the next request would search
  // assemblies that are going away.
  g_assembliesLoaded = false;
  SetGuiScriptEntryPoints(nullptr);
}

ManagedMethodCall StaticCall(ManagedMethod* method) {
  ManagedMethodCall call;
  call.Construct(method, false);
  // Logging is on, unlike for a participant's own method, because the begin and end calls do
  // nothing with the exception they get back and the log is where it shows.
  call.logExceptions = 1;
  return call;
}

}  // namespace

GuiScriptEntryPoints* GetGuiScriptEntryPoints() {
  // A table that was set directly is returned whatever the flag says, so tests can work with no
  // assembly loaded.
  if (g_table == nullptr && g_assembliesLoaded) LoadEntryPoints();
  return g_table;
}

bool SetGuiScriptEntryPoints(const GuiScriptEntryPoints* entries) {
  if (entries == nullptr) {
    // The struct holds nothing but pointers to managed classes and methods, which it does not own,
    // so freeing the block is enough.
    if (g_table != nullptr) ENGINE_FREE(g_table, kMemoryTagGuiScriptEntries);
    g_table = nullptr;
    return true;
  }
  // An existing table is overwritten in place, so a pointer handed out earlier then sees the new
  // entries. Passing null is what makes such a pointer invalid.
  if (g_table == nullptr) {
    void* memory = ENGINE_ALLOCATE(sizeof(GuiScriptEntryPoints), kMemoryTagGuiScriptEntries);
    if (memory == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not keep the managed GUI entries");
      return false;
    }
    g_table = new (memory) GuiScriptEntryPoints{};
  }
  *g_table = *entries;
  return true;
}

void RegisterGuiScriptEntryPoints() {
  static bool registered = false;
  // Without this guard a second call would hand the same two callbacks to the class caches again.
  if (registered) return;
  RegisterScriptClassCache(&MarkAssembliesLoaded, &ForgetEntryPoints);
  registered = true;
}

void CallGuiBeginEvent(int32_t display) {
  GuiScriptEntryPoints* entries = GetGuiScriptEntryPoints();
  if (entries == nullptr || entries->beginEvent == nullptr) return;
  ManagedMethodCall call = StaticCall(entries->beginEvent);
  call.AddInt(display);
  ManagedObject* exception = nullptr;
  call.Invoke(&exception);
}

void CallGuiBeginGui(int32_t modeValue, int32_t instanceId, bool layout) {
  GuiScriptEntryPoints* entries = GetGuiScriptEntryPoints();
  if (entries == nullptr || entries->beginGui == nullptr) return;
  ManagedMethodCall call = StaticCall(entries->beginGui);
  call.AddInt(modeValue);
  call.AddInt(instanceId);
  call.AddBool(layout);
  ManagedObject* exception = nullptr;
  call.Invoke(&exception);
}

void CallGuiEndGui(bool layout) {
  GuiScriptEntryPoints* entries = GetGuiScriptEntryPoints();
  if (entries == nullptr || entries->endGui == nullptr) return;
  ManagedMethodCall call = StaticCall(entries->endGui);
  call.AddBool(layout);
  ManagedObject* exception = nullptr;
  call.Invoke(&exception);
}

bool CallGuiExceptionFilter(ManagedObject* exception) {
  GuiScriptEntryPoints* entries = GetGuiScriptEntryPoints();
  // False means not handled, so without a filter RunGuiMethod logs the exception as an ordinary
  // script error.
  if (entries == nullptr || entries->filterException == nullptr || exception == nullptr) return false;
  ManagedMethodCall call = StaticCall(entries->filterException);
  call.AddManagedObject(exception);
  ManagedObject* thrown = nullptr;
  return call.InvokeReturningBool(&thrown, 0);
}

int32_t CallGuiDisplayMask(ManagedObject* scriptType) {
  GuiScriptEntryPoints* entries = GetGuiScriptEntryPoints();
  if (entries == nullptr || entries->displayMask == nullptr || scriptType == nullptr) return 1;
  ManagedMethodCall call = StaticCall(entries->displayMask);
  call.AddManagedObject(scriptType);
  ManagedObject* thrown = nullptr;
  ManagedObject* result = call.Invoke(&thrown, 0);
  // A throw or a null result falls back to display 0, so a script whose mask cannot be read is
  // still drawn.
  if (thrown != nullptr || result == nullptr) return 1;
  int32_t mask = 0;
  // The result is a boxed integer: its value starts kManagedBoxedValueOffset bytes into the
  // object, and copying the bytes avoids reading the object through an unrelated pointer type.
  std::memcpy(&mask, reinterpret_cast<const char*>(result) + kManagedBoxedValueOffset, sizeof mask);
  // -1 is the managed side's "no answer": such a script draws on the first display, as without a mask.
  return mask == -1 ? 1 : mask;
}

/*
 * Builds, publishes and releases the one table of engine classes and methods, and runs two managed
 * helpers out of it. The entry list in the header is expanded into one look-up per field, so the
 * struct and the build cannot drift apart. The current table lives in gTypes, which is null before
 * the first build and after each release; the helpers read it directly and give up when it is
 * null.
 */
#include "scripting/classes/common_managed_types.h"

#include <new>

#include "foundation/reporting/report.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_startup.h"

// A class takes one pointer-sized word and a method two, so the table is 73 + 74 = 147 words, or
// 1176 bytes with 8-byte pointers. Changing the list means changing these counts.
static_assert(sizeof(CommonManagedTypes) == (73 + 37 * 2) * sizeof(void*), "73 class words and 37 method pairs");

namespace {

CommonManagedTypes* gTypes = nullptr;
bool gRegistered = false;

ManagedClass* LookUpClass(bool reported, int32_t space, const char* name) {
  const char* nameSpace = kCommonTypeNamespaces[space];
  return reported ? FindManagedClassOrReport(kEngineAssemblyName, nameSpace, name)
                  : FindManagedClass(kEngineAssemblyName, nameSpace, name);
}

ManagedMethodRef LookUpMethod(bool reported, int32_t space, const char* className, const char* methodName) {
  const char* nameSpace = kCommonTypeNamespaces[space];
  return reported ? FindManagedMethod(kEngineAssemblyName, nameSpace, className, methodName)
                  : FindManagedMethodQuiet(kEngineAssemblyName, nameSpace, className, methodName);
}

// The registered build: another cache's build may have asked for the table first.
void BuildCommonManagedTypesIfReleased() {
  // Building again would free a table that was just made and leave references to it dangling.
  if (gTypes == nullptr) BuildCommonManagedTypes();
}

}  // namespace

void BuildCommonManagedTypes() {
  // Released before the allocation, so a failure below leaves no table instead of one from an
  // earlier build.
  ReleaseCommonManagedTypes();
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(CommonManagedTypes), 16, kMemoryTagCommonManagedTypes);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "The common managed types table could not be allocated");
    return;
  }
  auto* types = new (memory) CommonManagedTypes{};
  // Published before the look-ups: a nested request for the table gets this partly filled one and
  // does not start a second build.
  gTypes = types;
#define COMMON_MANAGED_CLASS_LOOKUP(field, reported, space, name) types->field = LookUpClass(reported, space, name);
#define COMMON_MANAGED_METHOD_LOOKUP(field, reported, space, className, methodName) \
  types->field = LookUpMethod(reported, space, className, methodName);
  // For example, colorClass has reported 1 and space 0, so it becomes LookUpClass(1, 0, "Color"),
  // which searches "GameEngine" and reports a miss.
  COMMON_MANAGED_TYPES(COMMON_MANAGED_CLASS_LOOKUP, COMMON_MANAGED_METHOD_LOOKUP)
#undef COMMON_MANAGED_CLASS_LOOKUP
#undef COMMON_MANAGED_METHOD_LOOKUP
  SetCommonTypesHelperMethod(kCommonTypesWordEntry, types->typeWordMethod);
  SetCommonTypesHelperMethod(kCommonTypesClassEntry, types->typeClassMethod);
  SetCommonTypesHelperMethod(kCommonTypesObjectEntry, types->typeObjectMethod);
}

void ReleaseCommonManagedTypes() {
  if (gTypes == nullptr) return;
  // Empties the helper entries first, so that they do not keep methods of an assembly about to be
  // unloaded. The loop relies on the three entries having consecutive values.
  for (int32_t entry = kCommonTypesWordEntry; entry <= kCommonTypesObjectEntry; ++entry) {
    SetCommonTypesHelperMethod(entry, ManagedMethodRef{});
  }
  CommonManagedTypes* types = gTypes;
  gTypes = nullptr;
  ENGINE_FREE(types, kMemoryTagCommonManagedTypes);
}

const CommonManagedTypes& GetCommonManagedTypes() {
  if (!gRegistered) {
    // Set before registering, so the cache is registered once even if that call leads back here.
    gRegistered = true;
    RegisterScriptClassCache(&BuildCommonManagedTypesIfReleased, &ReleaseCommonManagedTypes);
  }
  if (gTypes == nullptr) BuildCommonManagedTypes();
  // Only a failed allocation leaves no table: its users then find every entry empty.
  static const CommonManagedTypes kEmpty{};
  // The reference holds only until the next release or rebuild; fetch it again after an assembly
  // reload.
  return gTypes != nullptr ? *gTypes : kEmpty;
}

const CommonManagedTypes* FindCommonManagedTypes() { return gTypes; }

bool ProcessTextInManagedCode(const char* text, CoreString& out) {
  if (gTypes == nullptr || !HasGlobalSlot(kSlotScriptManager)) return false;
  const ManagedMethodRef& method = gTypes->textProcessingMethod;
  if (method.IsEmpty()) return false;
  ManagedMethodCall call;
  call.Construct(method.method, method.IsInstance());
  // An exception is handled here by returning false, before out is touched.
  call.logExceptions = 0;
  call.AddString(text);
  call.AddInt(1);
  ManagedObject* exception = nullptr;
  ManagedObject* result = call.Invoke(&exception, 0);
  if (exception != nullptr) return false;
  ManagedStringToCoreString(out, result);
  return true;
}

void CaptureManagedStackTrace(CoreString& out) {
  // Cleared first, so every early return below leaves an empty text.
  out.Assign("", 0);
  // Managed code runs only on a thread the runtime knows, with the engine's assembly loaded: any
  // other report (an engine thread's, one raised before the scripts load or after they unload)
  // carries no managed frame.
  if (!IsScriptRuntimeStarted() || !IsCurrentThreadAttachedToScriptRuntime()) return;
  if (gTypes == nullptr || !HasGlobalSlot(kSlotScriptManager)) return;
  const ManagedMethodRef& method = gTypes->callerStackTraceMethod;
  if (method.IsEmpty()) return;
  ManagedMethodCall call;
  call.Construct(method.method, method.IsInstance());
  call.logExceptions = 0;
  ManagedObject* exception = nullptr;
  ManagedObject* result = call.Invoke(&exception, 0);
  if (exception != nullptr || result == nullptr) return;
  ManagedStringToCoreString(out, result);
}

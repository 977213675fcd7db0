/*
 * Resolves class and method names to runtime handles in layers: the reporting functions wrap the
 * quiet ones, and the method searches by name first resolve the class and then search it. A class
 * that is not found travels on as null and ends as an empty method, so callers need to test only
 * the final result.
 */
#include "scripting/classes/managed_class_lookup.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/script_runtime_api.h"

namespace {

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

ManagedClass* FindNestedClass(ManagedClass* outer, const char* name) {
  // The runtime keeps its position in this variable; it must start as null and be passed unchanged
  // to each step.
  void* iterator = nullptr;
  while (ManagedClass* nested = gScriptRuntimeApi.RuntimeClassNextNestedClass(outer, &iterator)) {
    if (std::strcmp(gScriptRuntimeApi.RuntimeClassGetName(nested), name) == 0) return nested;
  }
  return nullptr;
}

}  // namespace

ManagedClass* FindManagedClass(const char* assemblyName, const char* nameSpace, const char* className) {
  className = OrEmpty(className);
  // A name without '/' needs no copy and goes straight to the assembly search.
  if (std::strchr(className, '/') == nullptr) return FindClassInAssemblyByText(assemblyName, nameSpace, className);
  size_t length = std::strlen(className);
  // The name is cut in place at each slash, so this works on a copy and leaves the caller's text
  // alone.
  auto* segments = static_cast<char*>(ENGINE_ALLOCATE(length + 1, kMemoryTagThreadTemp));
  if (segments == nullptr) return nullptr;
  std::memcpy(segments, className, length + 1);
  char* segment = segments;
  char* slash = std::strchr(segment, '/');
  *slash = 0;
  ManagedClass* klass = FindClassInAssemblyByText(assemblyName, nameSpace, segment);
  // For "Outer/Inner/Leaf", "Outer" is found in the assembly, then "Inner" inside it, then "Leaf"
  // inside that. The loop ends after the last segment, when slash is null, or at the first segment
  // not found; both ways reach the free below.
  while (klass != nullptr && slash != nullptr) {
    segment = slash + 1;
    slash = std::strchr(segment, '/');
    if (slash != nullptr) *slash = 0;
    klass = FindNestedClass(klass, segment);
  }
  ENGINE_FREE(segments, kMemoryTagThreadTemp);
  return klass;
}

ManagedClass* FindManagedClassOrReport(const char* assemblyName, const char* nameSpace, const char* className) {
  ManagedClass* klass = FindManagedClass(assemblyName, nameSpace, className);
  if (klass == nullptr) {
    ENGINE_ERROR("The managed class '%s' of namespace '%s' was not found in assembly '%s'", OrEmpty(className),
                 OrEmpty(nameSpace), OrEmpty(assemblyName));
  }
  return klass;
}

ManagedMethodRef FindManagedMethodQuiet(const char* assemblyName, const char* nameSpace, const char* className,
                                        const char* methodName) {
  return FindMethodByName(FindManagedClass(assemblyName, nameSpace, className), methodName);
}

ManagedMethodRef FindManagedMethod(const char* assemblyName, const char* nameSpace, const char* className,
                                   const char* methodName) {
  ManagedMethodRef method = FindManagedMethodQuiet(assemblyName, nameSpace, className, methodName);
  // A missing class also ends up here and is reported as a missing method, since the quiet search
  // does not tell the two apart.
  if (method.IsEmpty()) {
    ENGINE_ERROR("The managed method '%s' was not found in class '%s' of namespace '%s' in assembly '%s'",
                 OrEmpty(methodName), OrEmpty(className), OrEmpty(nameSpace), OrEmpty(assemblyName));
  }
  return method;
}

ManagedMethodRef FindMethodByName(ManagedClass* klass, const char* methodName) {
  if (klass == nullptr) return {};
  // -1 accepts any parameter count, so the caller has to know the signature it gets.
  return FindMethodInClass(klass, methodName, -1, 0);
}

ManagedMethodRef FindMethodByQualifiedName(const char* assemblyName, const char* nameSpace, const char* className,
                                           const char* methodName) {
  return FindMethodByName(FindClassInAssemblyByText(assemblyName, nameSpace, className), methodName);
}

ManagedMethodRef FindManagedMethodInHierarchy(ManagedClass* klass, const char* methodName, int32_t searchFlags) {
  if (klass == nullptr) return {};
  return FindMethodInClass(klass, methodName, -1, searchFlags);
}

ManagedMethodRef FindManagedMethodUpToBase(const char* methodName, ManagedClass* klass, ManagedClass* stopClass) {
  ManagedClass* level = klass;
  while (level != nullptr) {
    ManagedMethodRef method = FindMethodInClass(level, methodName, -1, kMethodSearchThisClassOnly);
    // The most derived match wins, so an override hides the base's method.
    if (!method.IsEmpty()) return method;
    level = gScriptRuntimeApi.RuntimeClassGetParent(level);
    // Tested after the step up, so the starting class is searched even when it equals stopClass.
    if (level == stopClass) break;
  }
  return {};
}

ManagedClass* FindFirstUsableClass(ManagedClass* klass, ManagedClass* stopClass) {
  // The stop class is compared before the predicates run, so it is returned whatever kind of class
  // it is.
  while (klass != nullptr && klass != stopClass &&
         (gScriptRuntimeApi.RuntimeClassPredicate91(klass) != 0 || gScriptRuntimeApi.RuntimeClassPredicate92(klass) != 0)) {
    klass = gScriptRuntimeApi.RuntimeClassGetParent(klass);
  }
  return klass;
}

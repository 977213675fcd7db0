// The engine's managed-runtime library over the Mono 6.8 embedding interface. Most entries forward
// to one Mono function; the ones that add behaviour say why. The library keeps a little state of its
// own (the engine's per-class words, the native-library callbacks, the last load error), all of it
// guarded or thread-local, because Mono has no place for it.
#include "platform/script_runtime/script_runtime_entries.h"

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>
#include <mono/metadata/threads.h>
#include <mono/utils/mono-dl-fallback.h>
#include <mono/utils/mono-logger.h>
#include <dlfcn.h>
#include <sys/stat.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

SCRIPT_RUNTIME_ENTRIES(SCRIPT_RUNTIME_DECLARE_ENTRY, SCRIPT_RUNTIME_DECLARE_UNUSED)

namespace {

template <typename To, typename From>
To* As(From* from) {
  return reinterpret_cast<To*>(from);
}

// ECMA-335 attribute bits the predicates test.
constexpr uint32_t kTypeAttributeInterface = 0x20;
constexpr uint32_t kTypeAttributeAbstract = 0x80;
constexpr uint32_t kMethodAttributeAbstract = 0x400;

// Mono starts once per process: after its clean-up the start-up entries touch nothing (Mono's own
// configuration calls would free its released state again) and the root domain is refused, so that
// the engine's start-up fails cleanly.
bool gCleanedUp = false;

// The child domain of the game's assemblies (null before the first load and after shutdown).
MonoDomain* gScriptDomain = nullptr;
constexpr const char* kScriptDomainName = "game scripts";

bool IsFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The engine's word per class (its type record), kept here because Mono's class records have no
// spare word for it.
std::mutex gClassWordLock;
std::unordered_map<MonoClass*, void*> gClassWords;

// The native-library callbacks of managed code and the engine's lookup of loaded plug-ins.
struct NativeLibraryHooks {
  ManagedNativeModuleLookup moduleLookup = nullptr;
  ManagedLibraryOpen open = nullptr;
  ManagedLibrarySymbol symbol = nullptr;
  ManagedLibraryClose close = nullptr;
  void* userData = nullptr;
  MonoDlFallbackHandler* registered = nullptr;
};
NativeLibraryHooks gLibraryHooks;
ManagedAssemblyFolderCheck gAssemblyFolderCheck = nullptr;

void* OpenNativeLibrary(const char* name, int flags, char** error, void*) {
  // A plug-in the engine loaded already wins over any search of the runtime's own.
  if (gLibraryHooks.moduleLookup != nullptr) {
    if (void* module = gLibraryHooks.moduleLookup(name)) return module;
  }
  return gLibraryHooks.open != nullptr ? gLibraryHooks.open(name, flags, error, gLibraryHooks.userData) : nullptr;
}
void* FindNativeSymbol(void* library, const char* name, char** error, void*) {
  return gLibraryHooks.symbol != nullptr ? gLibraryHooks.symbol(library, name, error, gLibraryHooks.userData)
                                         : nullptr;
}
void* CloseNativeLibrary(void* library, void*) {
  return gLibraryHooks.close != nullptr ? gLibraryHooks.close(library, gLibraryHooks.userData) : nullptr;
}

void RegisterLibraryHooks() {
  if (gLibraryHooks.registered != nullptr) return;
  if (gLibraryHooks.moduleLookup == nullptr && gLibraryHooks.open == nullptr) return;
  gLibraryHooks.registered =
      mono_dl_fallback_register(OpenNativeLibrary, FindNativeSymbol, CloseNativeLibrary, nullptr);
}

// Mono 6.8 has no public record of why a method's signature failed to load; the library keeps the
// class and method it failed on, per thread, and makes the type-load exception from them.
struct LoadErrorRecord {
  char className[256];
  char memberName[256];
  int32_t pending;
};
thread_local LoadErrorRecord tLoadError;
thread_local ManagedCodeInfo tCodeInfo;

// The reference collector: the engine's roots of one pass, reported in batches.
struct ReferenceCollector {
  MonoClass* filter;
  int32_t batchSize;
  ManagedReferenceReport report;
  void* userData;
  ManagedCollectorNotify begin;
  ManagedCollectorNotify end;
  std::unordered_map<MonoObject*, uint32_t> roots;  // every object met this pass -> its pin
  std::vector<MonoObject*> starts;                   // the objects added for this pass
};

void ReportBatch(ReferenceCollector* collector, MonoObject** objects, int32_t count) {
  if (count > 0 && collector->report != nullptr) {
    collector->report(reinterpret_cast<ManagedObject**>(objects), count, collector->userData);
  }
}

}  // namespace

// Shutdown, in the order the engine calls them: back to the root domain, finalisers run, the
// native-library hooks removed, the library's own tables dropped.
extern "C" void RuntimeShutdownStep1() {
  if (MonoDomain* root = mono_get_root_domain()) mono_domain_set(root, 0);
  gScriptDomain = nullptr;  // the runtime's clean-up takes it with the root domain
}
extern "C" void RuntimeShutdownStep2() { mono_gc_collect(mono_gc_max_generation()); }
// The fallback stays registered: the runtime's clean-up closes the libraries it opened through it and
// then still calls its close function, which must not have been freed. The engine's callbacks are
// forgotten, so from here on the fallback finds and closes nothing.
extern "C" void RuntimeShutdownStep3() {
  MonoDlFallbackHandler* registered = gLibraryHooks.registered;
  gLibraryHooks = NativeLibraryHooks{};
  gLibraryHooks.registered = registered;
  gAssemblyFolderCheck = nullptr;
}
extern "C" void RuntimeShutdownStep4() {
  std::lock_guard<std::mutex> lock(gClassWordLock);
  gClassWords.clear();
}

extern "C" ManagedMethod* RuntimeObjectGetVirtualMethod(ManagedObject* object, ManagedMethod* method) {
  return As<ManagedMethod>(mono_object_get_virtual_method(As<MonoObject>(object), As<MonoMethod>(method)));
}

// Mono cannot unload assemblies from the root domain, so the game's assemblies live in a child
// domain: step 9 unloads the one there is (back in the root domain first), step 8 makes a new one
// and step 39 makes it the main thread's current domain, into which the assemblies then load.
extern "C" void RuntimeReloadStep9(int32_t) {
  if (gScriptDomain == nullptr) return;
  if (MonoDomain* root = mono_get_root_domain()) mono_domain_set(root, 0);
  // The public unload enters the runtime's own thread state first; the try form expects the caller
  // to have done so.
  mono_domain_unload(gScriptDomain);
  gScriptDomain = nullptr;
}
extern "C" void RuntimeReloadStep8(int32_t) {
  if (gScriptDomain != nullptr || gCleanedUp) return;
  gScriptDomain = mono_domain_create_appdomain(const_cast<char*>(kScriptDomainName), nullptr);
}
extern "C" void RuntimeReloadStep39(int32_t) {
  if (gScriptDomain != nullptr) mono_domain_set(gScriptDomain, 0);
}
// 152 and 151 bracket a reload or a scene change: the collections counted at the start, and at the
// end the finalisers of whatever became garbage in between run, when there were collections.
extern "C" intptr_t RuntimeReloadValue152() { return static_cast<intptr_t>(mono_gc_collection_count(0)); }
extern "C" void RuntimeReloadFinish151(intptr_t collections) {
  if (static_cast<intptr_t>(mono_gc_collection_count(0)) != collections) mono_gc_invoke_finalizers();
}

extern "C" void RuntimeAddInternalCall(const char* name, const void* function) { mono_add_internal_call(name, function); }
extern "C" void RuntimeCleanup(ManagedDomain* domain) {
  mono_jit_cleanup(As<MonoDomain>(domain));
  gCleanedUp = true;
}

extern "C" ManagedDomain* RuntimeInitRootDomain(const char* name, const char* version) {
  if (gCleanedUp || mono_get_root_domain() != nullptr) return nullptr;
  // The runtime's hybrid suspend aborts now and then at start-up ("cannot transition thread from
  // STATE_BLOCKING with DO_BLOCKING") when our threads are already running; the preemptive suspend
  // has no such state changes. A value the user set is kept.
  setenv("MONO_THREADS_SUSPEND", "preemptive", 0);
  // The runtime's own native helper library (number formatting, files, sockets) resolves the
  // runtime's functions from the global scope; this library was loaded with its dependencies kept
  // local, so the runtime's library is made global before the first class library call needs it.
  Dl_info runtime{};
  if (dladdr(reinterpret_cast<void*>(&mono_jit_init_version), &runtime) != 0 && runtime.dli_fname != nullptr) {
    dlopen(runtime.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
  }
  return As<ManagedDomain>(mono_jit_init_version(name, version));
}

extern "C" ManagedClass* RuntimeClassFromName(ManagedImage* image, const char* nameSpace, const char* name) {
  return As<ManagedClass>(mono_class_from_name(As<MonoImage>(image), nameSpace, name));
}
extern "C" ManagedObject* RuntimeObjectNew(ManagedDomain* domain, ManagedClass* klass) {
  return As<ManagedObject>(mono_object_new(As<MonoDomain>(domain), As<MonoClass>(klass)));
}
extern "C" ManagedObject* RuntimeInvokeMethod(ManagedMethod* method, void* target, void** arguments,
                                              ManagedObject** exception) {
  return As<ManagedObject>(
      mono_runtime_invoke(As<MonoMethod>(method), target, arguments, reinterpret_cast<MonoObject**>(exception)));
}

extern "C" uint32_t RuntimeFieldGetOffset(ManagedField* field) { return mono_field_get_offset(As<MonoClassField>(field)); }
extern "C" ManagedField* RuntimeClassNextField(ManagedClass* klass, void** iterator) {
  return As<ManagedField>(mono_class_get_fields(As<MonoClass>(klass), iterator));
}
extern "C" ManagedClass* RuntimeClassNextNestedClass(ManagedClass* klass, void** iterator) {
  return As<ManagedClass>(mono_class_get_nested_types(As<MonoClass>(klass), iterator));
}
extern "C" ManagedMethod* RuntimeClassNextMethod(ManagedClass* klass, void** iterator) {
  return As<ManagedMethod>(mono_class_get_methods(As<MonoClass>(klass), iterator));
}

// Mono's class records have no engine word: -1 tells the engine to use the library's table
// (stored with RuntimeEntry033) instead of reading at an offset.
extern "C" int32_t RuntimeGetClassUserDataOffset() { return -1; }
extern "C" void RuntimeEntry033(void* klass, void* word) {
  std::lock_guard<std::mutex> lock(gClassWordLock);
  if (word == nullptr) {
    gClassWords.erase(static_cast<MonoClass*>(klass));
  } else {
    gClassWords[static_cast<MonoClass*>(klass)] = word;
  }
}

extern "C" ManagedDomain* RuntimeDomainGetCurrent() { return As<ManagedDomain>(mono_domain_get()); }
extern "C" ManagedDomain* RuntimeDomainGetRoot() { return As<ManagedDomain>(mono_get_root_domain()); }
extern "C" void RuntimeImageClose(ManagedImage* image) { mono_image_close(As<MonoImage>(image)); }
extern "C" const char* RuntimeImageGetName(ManagedImage* image) { return mono_image_get_name(As<MonoImage>(image)); }

// Source positions in managed stack traces.
extern "C" void RuntimeStartupOption42(int32_t enable) {
  if (gCleanedUp) return;
  if (enable != 0) mono_debug_init(MONO_DEBUG_FORMAT_MONO);
}

extern "C" void RuntimeSetCommandLine(int32_t count, char** arguments, int32_t) {
  if (gCleanedUp) return;
  mono_runtime_set_main_args(count, arguments);
}

// Stores a reference into an element of a reference array with the collector's write barrier: the
// generational collector must learn of old arrays that point at young objects.
extern "C" void RuntimeEntry046(void* element, uintptr_t array, uintptr_t value, ManagedObject** exception) {
  if (exception != nullptr) *exception = nullptr;
  mono_gc_wbarrier_set_arrayref(reinterpret_cast<MonoArray*>(array), element, reinterpret_cast<MonoObject*>(value));
}

extern "C" char* RuntimeArrayElementAddress(ManagedObject* array, int32_t size, uintptr_t index) {
  return mono_array_addr_with_size(As<MonoArray>(array), size, index);
}

extern "C" const char* RuntimeFieldGetName(ManagedField* field) { return mono_field_get_name(As<MonoClassField>(field)); }
extern "C" ManagedClass* RuntimeFieldGetParent(ManagedField* field) {
  return As<ManagedClass>(mono_field_get_parent(As<MonoClassField>(field)));
}
extern "C" ManagedType* RuntimeFieldGetType(ManagedField* field) {
  return As<ManagedType>(mono_field_get_type(As<MonoClassField>(field)));
}
extern "C" int32_t RuntimeTypeGetKind(ManagedType* type) { return mono_type_get_type(As<MonoType>(type)); }
extern "C" const char* RuntimeMethodGetName(ManagedMethod* method) { return mono_method_get_name(As<MonoMethod>(method)); }
extern "C" char* RuntimeMethodGetFullName(ManagedMethod* method, int32_t signature) {
  return mono_method_full_name(As<MonoMethod>(method), signature);
}
extern "C" ManagedImage* RuntimeAssemblyGetImage(ManagedAssembly* assembly) {
  return As<ManagedImage>(mono_assembly_get_image(As<MonoAssembly>(assembly)));
}
extern "C" ManagedClass* RuntimeMethodGetClass(ManagedMethod* method) {
  return As<ManagedClass>(mono_method_get_class(As<MonoMethod>(method)));
}
extern "C" ManagedClass* RuntimeObjectGetClass(ManagedObject* object) {
  return As<ManagedClass>(mono_object_get_class(As<MonoObject>(object)));
}

// Class predicates: 59 value type, 91 delegate, 92 array, 172 interface, 173 abstract.
extern "C" int32_t RuntimeClassPredicate59(ManagedClass* klass) { return mono_class_is_valuetype(As<MonoClass>(klass)); }
extern "C" int32_t RuntimeClassPredicate91(ManagedClass* klass) { return mono_class_is_delegate(As<MonoClass>(klass)); }
extern "C" int32_t RuntimeClassPredicate92(ManagedClass* klass) { return mono_class_get_rank(As<MonoClass>(klass)) > 0; }
extern "C" int32_t RuntimeClassPredicate172(ManagedClass* klass) {
  return (mono_class_get_flags(As<MonoClass>(klass)) & kTypeAttributeInterface) != 0;
}
extern "C" int32_t RuntimeClassPredicate173(ManagedClass* klass) {
  return (mono_class_get_flags(As<MonoClass>(klass)) & kTypeAttributeAbstract) != 0;
}

extern "C" uint32_t RuntimeSignatureGetParamCount(ManagedSignature* signature) {
  return mono_signature_get_param_count(As<MonoMethodSignature>(signature));
}
extern "C" char* RuntimeStringToUtf8(ManagedObject* string) { return mono_string_to_utf8(As<MonoString>(string)); }
extern "C" ManagedObject* RuntimeStringNewFromUtf8(const char* text) {
  return As<ManagedObject>(mono_string_new_wrapper(text));
}
extern "C" ManagedObject* RuntimeStringNewFromUtf8Length(ManagedDomain* domain, const char* text, uint32_t length) {
  return As<ManagedObject>(mono_string_new_len(As<MonoDomain>(domain), text, length));
}
extern "C" ManagedObject* RuntimeStringNewFromUtf16(const char16_t* text) {
  return As<ManagedObject>(mono_string_from_utf16(reinterpret_cast<mono_unichar2*>(const_cast<char16_t*>(text))));
}
extern "C" ManagedClass* RuntimeClassGetParent(ManagedClass* klass) {
  return As<ManagedClass>(mono_class_get_parent(As<MonoClass>(klass)));
}
extern "C" const char* RuntimeClassGetNamespace(ManagedClass* klass) { return mono_class_get_namespace(As<MonoClass>(klass)); }
extern "C" int32_t RuntimeClassIsSubclassOf(ManagedClass* klass, ManagedClass* other, int32_t checkInterfaces) {
  return mono_class_is_subclass_of(As<MonoClass>(klass), As<MonoClass>(other), checkInterfaces);
}
extern "C" const char* RuntimeClassGetName(ManagedClass* klass) { return mono_class_get_name(As<MonoClass>(klass)); }
extern "C" char* RuntimeTypeGetName(ManagedType* type) { return mono_type_get_name(As<MonoType>(type)); }

// The element class of an array type; the class itself for any other type.
extern "C" ManagedClass* RuntimeEntry070(ManagedType* type) {
  MonoClass* klass = mono_class_from_mono_type(As<MonoType>(type));
  if (klass != nullptr && mono_class_get_rank(klass) > 0) return As<ManagedClass>(mono_class_get_element_class(klass));
  return As<ManagedClass>(klass);
}

extern "C" ManagedObject* RuntimeExceptionFromName(ManagedImage* image, const char* nameSpace, const char* name,
                                                   const char* message) {
  return As<ManagedObject>(mono_exception_from_name_msg(As<MonoImage>(image), nameSpace, name, message));
}
extern "C" ManagedObject* RuntimeExceptionArgumentNull(const char* parameter) {
  return As<ManagedObject>(mono_get_exception_argument_null(parameter));
}
// The raise unwinds the native frames of the binding without returning through them; under the
// address sanitizer their stack poison must be lifted first, as the compiler does before any call
// that does not return.
extern "C" void RuntimeRaiseException(ManagedObject* exception) {
#if defined(__SANITIZE_ADDRESS__)
  __asan_handle_no_return();
#endif
  mono_raise_exception(As<MonoException>(exception));
}

extern "C" ManagedObject* RuntimeArrayNew(ManagedDomain* domain, ManagedClass* elementClass, uintptr_t count) {
  return As<ManagedObject>(mono_array_new(As<MonoDomain>(domain), As<MonoClass>(elementClass), count));
}
extern "C" ManagedObject* RuntimeEntry087(ManagedDomain* domain, ManagedClass* arrayClass, uintptr_t* lengths,
                                          intptr_t* lowerBounds) {
  return As<ManagedObject>(mono_array_new_full(As<MonoDomain>(domain), As<MonoClass>(arrayClass), lengths, lowerBounds));
}
extern "C" ManagedClass* RuntimeEntry088(ManagedClass* elementClass, uint32_t rank) {
  return As<ManagedClass>(mono_array_class_get(As<MonoClass>(elementClass), rank));
}
extern "C" int32_t RuntimeClassGetArrayElementSize(ManagedClass* klass) {
  return mono_class_array_element_size(As<MonoClass>(klass));
}
extern "C" ManagedObject* RuntimeTypeGetObject(ManagedDomain* domain, ManagedType* type) {
  return As<ManagedObject>(mono_type_get_object(As<MonoDomain>(domain), As<MonoType>(type)));
}

// Method predicates: 93 abstract, 94 declared by an interface. The method search skips abstract
// methods of classes, which cannot be invoked.
extern "C" int32_t RuntimeMethodPredicate93(ManagedMethod* method) {
  uint32_t implementation = 0;
  return (mono_method_get_flags(As<MonoMethod>(method), &implementation) & kMethodAttributeAbstract) != 0;
}
extern "C" int32_t RuntimeMethodPredicate94(ManagedMethod* method) {
  return RuntimeClassPredicate172(RuntimeMethodGetClass(method));
}

extern "C" ManagedThread* RuntimeThreadAttach(ManagedDomain* domain) {
  return As<ManagedThread>(mono_thread_attach(As<MonoDomain>(domain)));
}
extern "C" void RuntimeThreadDetach(ManagedThread* thread) { mono_thread_detach(As<MonoThread>(thread)); }
// Mono asserts when asked for the thread object of a thread it does not know; a thread without a
// current domain is not attached.
extern "C" ManagedThread* RuntimeThreadCurrent() {
  if (mono_get_root_domain() == nullptr || mono_domain_get() == nullptr) return nullptr;
  return As<ManagedThread>(mono_thread_current());
}
extern "C" void RuntimeSetMainThread(ManagedThread* thread) { mono_thread_set_main(As<MonoThread>(thread)); }

extern "C" void RuntimeSetNativeModuleLookup(ManagedNativeModuleLookup lookup) {
  gLibraryHooks.moduleLookup = lookup;
  RegisterLibraryHooks();
}
// Kept for the reload, which asks it which loaded assemblies lie in the game's folders.
extern "C" void RuntimeSetAssemblyFolderCheck(ManagedAssemblyFolderCheck check) { gAssemblyFolderCheck = check; }

namespace {
MonoBreakPolicy IgnoreBreak(MonoMethod*) { return MONO_BREAK_POLICY_NEVER; }
}  // namespace
// Managed break requests stop only when the engine asks for it.
extern "C" void RuntimeStartupOption103(int32_t honourBreaks) {
  if (honourBreaks == 0) mono_set_break_policy(IgnoreBreak);
}

// entry point of the script runtime's entry table: slot 104; no caller in game.
extern "C" ManagedClass* RuntimeClassGetNestingClass(ManagedClass* klass) {
  return As<ManagedClass>(mono_class_get_nesting_type(As<MonoClass>(klass)));
}

extern "C" ManagedSignature* RuntimeMethodGetSignature(ManagedMethod* method) {
  MonoMethodSignature* signature = mono_method_signature(As<MonoMethod>(method));
  if (signature == nullptr) {
    MonoClass* klass = mono_method_get_class(As<MonoMethod>(method));
    std::snprintf(tLoadError.className, sizeof tLoadError.className, "%s.%s", mono_class_get_namespace(klass),
                  mono_class_get_name(klass));
    std::snprintf(tLoadError.memberName, sizeof tLoadError.memberName, "%s", mono_method_get_name(As<MonoMethod>(method)));
    tLoadError.pending = 1;
  }
  return As<ManagedSignature>(signature);
}
extern "C" ManagedType* RuntimeSignatureNextParam(ManagedSignature* signature, void** iterator) {
  return As<ManagedType>(mono_signature_get_params(As<MonoMethodSignature>(signature), iterator));
}
extern "C" ManagedType* RuntimeSignatureGetReturnType(ManagedSignature* signature) {
  return As<ManagedType>(mono_signature_get_return_type(As<MonoMethodSignature>(signature)));
}
extern "C" ManagedType* RuntimeClassGetType(ManagedClass* klass) { return As<ManagedType>(mono_class_get_type(As<MonoClass>(klass))); }
extern "C" uint32_t RuntimeFieldGetFlags(ManagedField* field) { return mono_field_get_flags(As<MonoClassField>(field)); }

extern "C" ManagedImage* RuntimeImageOpenFromData(char* data, uint32_t size, int32_t copy, int32_t* status,
                                                  int32_t refOnly, const char* name) {
  MonoImageOpenStatus openStatus = MONO_IMAGE_OK;
  MonoImage* image = mono_image_open_from_data_with_name(data, size, copy, &openStatus, refOnly, name);
  *status = openStatus;
  return As<ManagedImage>(image);
}

// The name is checked by parsing it; the record keeps the text for the load.
extern "C" int32_t RuntimeAssemblyNameParse(const char* text, ManagedAssemblyNameRecord* record) {
  if (text == nullptr || std::strlen(text) >= sizeof record->text) return 0;
  MonoAssemblyName* name = mono_assembly_name_new(text);
  if (name == nullptr) return 0;
  mono_assembly_name_free(name);
  mono_free(name);
  std::snprintf(record->text, sizeof record->text, "%s", text);
  return 1;
}
extern "C" ManagedAssembly* RuntimeAssemblyLoadByName(ManagedAssemblyNameRecord* record) {
  MonoAssemblyName* name = mono_assembly_name_new(record->text);
  if (name == nullptr) return nullptr;
  MonoAssembly* assembly = mono_assembly_loaded(name);
  if (assembly == nullptr) {
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    assembly = mono_assembly_load(name, nullptr, &status);
  }
  mono_assembly_name_free(name);
  mono_free(name);
  return As<ManagedAssembly>(assembly);
}

extern "C" ManagedImage* RuntimeClassGetImage(ManagedClass* klass) { return As<ManagedImage>(mono_class_get_image(As<MonoClass>(klass))); }
extern "C" int32_t RuntimeSignatureIsInstance(ManagedSignature* signature) {
  return mono_signature_is_instance(As<MonoMethodSignature>(signature));
}
extern "C" ManagedClass* RuntimeGetBuiltinClass130() { return As<ManagedClass>(mono_get_object_class()); }

// The runtime's own log level ("error", "warning", "info", "debug").
extern "C" void RuntimeStartupOption133(const char* level) {
  if (!gCleanedUp) mono_trace_set_level_string(level);
}

extern "C" void RuntimeSetAssemblySearchPath(const char* path) {
  if (!gCleanedUp) mono_set_assemblies_path(path);
}

// Every strong handle pins its object: the engine keeps raw addresses of objects and of their fields
// in native memory, and the collector must not move what a handle holds.
extern "C" uint32_t RuntimeHandleNew(ManagedObject* object, int32_t) { return mono_gchandle_new(As<MonoObject>(object), 1); }
extern "C" ManagedObject* RuntimeHandleGetTarget(uint32_t handle) { return As<ManagedObject>(mono_gchandle_get_target(handle)); }
extern "C" uint32_t RuntimeHandleNewKind2(ManagedObject* object, int32_t trackResurrection) {
  return mono_gchandle_new_weakref(As<MonoObject>(object), trackResurrection);
}
extern "C" void RuntimeHandleFree(uint32_t handle) { mono_gchandle_free(handle); }

extern "C" ManagedCodeInfo* RuntimeFindCodeInfo(ManagedDomain* domain, void* address) {
  MonoJitInfo* info = mono_jit_info_table_find(As<MonoDomain>(domain), address);
  if (info == nullptr) return nullptr;
  tCodeInfo.method = As<ManagedMethod>(mono_jit_info_get_method(info));
  tCodeInfo.codeStart = mono_jit_info_get_code_start(info);
  tCodeInfo.codeSize = mono_jit_info_get_code_size(info);
  return &tCodeInfo;
}
extern "C" ManagedSourceLocation* RuntimeGetSourceLocation(ManagedMethod* method, uint32_t offset, ManagedDomain* domain) {
  MonoDebugSourceLocation* location =
      mono_debug_lookup_source_location(As<MonoMethod>(method), offset, As<MonoDomain>(domain));
  if (location == nullptr) return nullptr;
  size_t fileLength = location->source_file != nullptr ? std::strlen(location->source_file) : 0;
  auto* record = static_cast<ManagedSourceLocation*>(std::malloc(sizeof(ManagedSourceLocation) + fileLength + 1));
  if (record != nullptr) {
    char* file = reinterpret_cast<char*>(record + 1);
    if (fileLength > 0) std::memcpy(file, location->source_file, fileLength);
    file[fileLength] = 0;
    record->file = file;
    record->line = static_cast<int32_t>(location->row);
    record->column = static_cast<int32_t>(location->column);
  }
  mono_debug_free_source_location(location);
  return record;
}

extern "C" int32_t RuntimeClassIsEnum(ManagedClass* klass) { return mono_class_is_enum(As<MonoClass>(klass)); }
extern "C" ManagedType* RuntimeClassGetEnumBaseType(ManagedClass* klass) {
  return As<ManagedType>(mono_class_enum_basetype(As<MonoClass>(klass)));
}
// 160: bytes of an instance, header included; 174: bytes of the value without the header.
extern "C" uintptr_t RuntimeEntry160(ManagedClass* klass) { return mono_class_instance_size(As<MonoClass>(klass)); }
extern "C" uintptr_t RuntimeEntry174(ManagedClass* klass) {
  uint32_t alignment = 0;
  return static_cast<uintptr_t>(mono_class_value_size(As<MonoClass>(klass), &alignment));
}

extern "C" ManagedAssembly* RuntimeAssemblyLoadFromImage(ManagedImage* image, const char* path, int32_t* status,
                                                         int32_t refOnly) {
  MonoImageOpenStatus openStatus = MONO_IMAGE_OK;
  MonoAssembly* assembly = mono_assembly_load_from_full(As<MonoImage>(image), path, &openStatus, refOnly);
  *status = openStatus;
  return As<ManagedAssembly>(assembly);
}

extern "C" ManagedClass* RuntimeTypeGetClass(ManagedType* type) { return As<ManagedClass>(mono_class_from_mono_type(As<MonoType>(type))); }
extern "C" ManagedClass* RuntimeClassGetElementClass(ManagedClass* klass) {
  return As<ManagedClass>(mono_class_get_element_class(As<MonoClass>(klass)));
}
extern "C" ManagedImage* RuntimeGetCoreImage() { return As<ManagedImage>(mono_get_corlib()); }
extern "C" ManagedField* RuntimeClassGetFieldByName(ManagedClass* klass, const char* name) {
  return As<ManagedField>(mono_class_get_field_from_name(As<MonoClass>(klass), name));
}
extern "C" uint32_t RuntimeClassGetFlags(ManagedClass* klass) { return mono_class_get_flags(As<MonoClass>(klass)); }

// 182 answers whether signals the runtime does not own go on to the handlers installed before it
// (the engine's crash handler, the sanitizers); 183 sets that.
extern "C" intptr_t RuntimeStartupValue182(int32_t) { return 1; }
extern "C" void RuntimeStartupOption183(int32_t, intptr_t chain) {
  if (gCleanedUp) return;
  mono_set_signal_chaining(chain != 0);
  mono_set_crash_chaining(chain != 0);
}
// The runtime's configuration file (library maps); the default one when the folder has none.
extern "C" void RuntimeStartupOption184(int32_t) {
  if (!gCleanedUp) mono_config_parse(nullptr);
}

// The folders hold the runtime's own class libraries only when they were shipped with the game;
// otherwise the system's installation serves and the game's folders are only searched.
extern "C" void RuntimeSetDirectories(const char* assemblyFolder, const char* configFolder) {
  if (gCleanedUp) return;
  std::string assemblies = assemblyFolder != nullptr ? assemblyFolder : "";
  std::string config = configFolder != nullptr ? configFolder : "";
  bool shipped = !assemblies.empty() && IsFolder(assemblies + "/mono/4.5");
  bool shippedConfig = !config.empty() && IsFolder(config + "/mono");
  mono_set_dirs(shipped ? assemblies.c_str() : nullptr, shippedConfig ? config.c_str() : nullptr);
}

extern "C" int32_t RuntimeAttributesHas(ManagedAttributeSet* set, ManagedClass* attribute) {
  return mono_custom_attrs_has_attr(As<MonoCustomAttrInfo>(set), As<MonoClass>(attribute));
}
extern "C" ManagedAttributeSet* RuntimeAttributesOfField(ManagedClass* klass, ManagedField* field) {
  return As<ManagedAttributeSet>(mono_custom_attrs_from_field(As<MonoClass>(klass), As<MonoClassField>(field)));
}
extern "C" ManagedAttributeSet* RuntimeAttributesOfMethod(ManagedMethod* method) {
  return As<ManagedAttributeSet>(mono_custom_attrs_from_method(As<MonoMethod>(method)));
}
extern "C" ManagedAttributeSet* RuntimeAttributesOfClass(ManagedClass* klass) {
  return As<ManagedAttributeSet>(mono_custom_attrs_from_class(As<MonoClass>(klass)));
}
extern "C" void RuntimeAttributesFree(ManagedAttributeSet* set) { mono_custom_attrs_free(As<MonoCustomAttrInfo>(set)); }

extern "C" ManagedLoadError* RuntimeGetLoaderError() {
  return tLoadError.pending != 0 ? reinterpret_cast<ManagedLoadError*>(&tLoadError) : nullptr;
}
extern "C" ManagedObject* RuntimeLoaderErrorToException(ManagedLoadError* error) {
  auto* record = reinterpret_cast<LoadErrorRecord*>(error);
  char message[600];
  if (record == nullptr) {
    std::snprintf(message, sizeof message, "A type could not be loaded");
  } else {
    std::snprintf(message, sizeof message, "The signature of %s::%s could not be loaded", record->className,
                  record->memberName);
    record->pending = 0;
  }
  return As<ManagedObject>(mono_exception_from_name_msg(mono_get_corlib(), "System", "TypeLoadException", message));
}

extern "C" void RuntimeSetNativeLibraryLoader(ManagedLibraryOpen open, ManagedLibrarySymbol symbol,
                                              ManagedLibraryClose close, void* userData) {
  gLibraryHooks.open = open;
  gLibraryHooks.symbol = symbol;
  gLibraryHooks.close = close;
  gLibraryHooks.userData = userData;
  RegisterLibraryHooks();
}

// The collector reports every object of the filtered class that is reachable from the objects added
// for this pass, following reference fields and reference arrays. Each object it meets is pinned by a
// handle until the pass ends, so that no address it reports has been moved by the collector.
extern "C" ManagedReferenceCollector* RuntimeReferenceCollectorNew(ManagedClass* filter, int32_t batchSize,
                                                                   ManagedReferenceReport report, void* userData,
                                                                   ManagedCollectorNotify begin,
                                                                   ManagedCollectorNotify end) {
  auto* collector = new ReferenceCollector{As<MonoClass>(filter), batchSize > 0 ? batchSize : 64, report, userData,
                                           begin, end, {}, {}};
  return As<ManagedReferenceCollector>(collector);
}

namespace {
void ReleasePins(ReferenceCollector* collector) {
  for (auto& entry : collector->roots) mono_gchandle_free(entry.second);
  collector->roots.clear();
}

// Queues an object once, pinned.
void Visit(ReferenceCollector* collector, MonoObject* object, std::vector<MonoObject*>& pending) {
  if (object == nullptr || collector->roots.count(object) != 0) return;
  collector->roots.emplace(object, mono_gchandle_new(object, 1));
  pending.push_back(object);
}

void VisitReferences(ReferenceCollector* collector, MonoObject* object, std::vector<MonoObject*>& pending) {
  MonoClass* klass = mono_object_get_class(object);
  if (mono_class_get_rank(klass) > 0) {
    MonoClass* element = mono_class_get_element_class(klass);
    if (mono_class_is_valuetype(element)) return;
    auto* array = reinterpret_cast<MonoArray*>(object);
    uintptr_t count = mono_array_length(array);
    for (uintptr_t i = 0; i < count; ++i) {
      Visit(collector, mono_array_get(array, MonoObject*, i), pending);
    }
    return;
  }
  for (MonoClass* level = klass; level != nullptr; level = mono_class_get_parent(level)) {
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(level, &iterator)) {
      if ((mono_field_get_flags(field) & 0x10) != 0) continue;  // static
      if (!mono_type_is_reference(mono_field_get_type(field))) continue;
      MonoObject* target = nullptr;
      mono_field_get_value(object, field, &target);
      Visit(collector, target, pending);
    }
  }
}
}  // namespace

extern "C" void RuntimeReferenceCollectorFree(ManagedReferenceCollector* handle) {
  auto* collector = As<ReferenceCollector>(handle);
  if (collector == nullptr) return;
  ReleasePins(collector);
  delete collector;
}
extern "C" void RuntimeReferenceCollectorAddObject(ManagedObject* object, ManagedReferenceCollector* handle) {
  auto* collector = As<ReferenceCollector>(handle);
  if (collector == nullptr || object == nullptr) return;
  auto* monoObject = As<MonoObject>(object);
  if (collector->roots.count(monoObject) != 0) return;
  collector->roots.emplace(monoObject, mono_gchandle_new(monoObject, 1));
  collector->starts.push_back(monoObject);
}
extern "C" void RuntimeReferenceCollectorRun(ManagedReferenceCollector* handle) {
  auto* collector = As<ReferenceCollector>(handle);
  if (collector == nullptr) return;
  if (collector->begin != nullptr) collector->begin(collector->userData);
  std::vector<MonoObject*> pending = std::move(collector->starts);
  collector->starts.clear();
  std::vector<MonoObject*> batch;
  size_t limit = static_cast<size_t>(collector->batchSize);
  while (!pending.empty()) {
    MonoObject* object = pending.back();
    pending.pop_back();
    VisitReferences(collector, object, pending);
    if (collector->filter == nullptr ||
        mono_class_is_subclass_of(mono_object_get_class(object), collector->filter, 0)) {
      batch.push_back(object);
      if (batch.size() == limit) {
        ReportBatch(collector, batch.data(), static_cast<int32_t>(batch.size()));
        batch.clear();
      }
    }
  }
  ReportBatch(collector, batch.data(), static_cast<int32_t>(batch.size()));
  ReleasePins(collector);
  if (collector->end != nullptr) collector->end(collector->userData);
}

extern "C" void RuntimeFree(void* memory) {
  // Mono's texts and the library's own source-location blocks both come from the C heap.
  mono_free(memory);
}

// The entries the engine never calls: they exist so that the table binds, and say so when reached.
#define SCRIPT_RUNTIME_DEFINE_UNUSED(slot, name)                                              \
  extern "C" void name() { std::fprintf(stderr, "runtime entry %d is not in use\n", slot); }
#define SCRIPT_RUNTIME_SKIP_ENTRY(slot, name, result, parameters)
SCRIPT_RUNTIME_ENTRIES(SCRIPT_RUNTIME_SKIP_ENTRY, SCRIPT_RUNTIME_DEFINE_UNUSED)

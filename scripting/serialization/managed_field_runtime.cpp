// What the script field commands need of the managed runtime, over the runtime table: objects,
// arrays and strings made in the current domain, every managed store through the collector's write
// barrier (the collector moves and ages objects), the array accessor of array and list fields, and
// the object ids of engine object wrappers.
#include <cstring>

#include "objects/core/object.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_record.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/serialization/managed_field_selection.h"
#include "scripting/serialization/managed_transfer_programs.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "serialization/script/script_field_commands.h"
#include "serialization/transfers/gui_style_transfers.h"

namespace {

class ManagedFieldRuntime final : public ScriptFieldRuntime {
 public:
  ManagedObject* NewObject(ManagedClass* klass) override { return klass != nullptr ? NewManagedObject(klass) : nullptr; }
  ManagedObject* NewObjectConstructed(ManagedClass* klass) override {
    return klass != nullptr ? NewManagedObjectConstructedLogged(klass) : nullptr;
  }
  ManagedObject* NewArray(ManagedClass* elementClass, uint32_t count) override {
    if (elementClass == nullptr) return nullptr;
    return gScriptRuntimeApi.RuntimeArrayNew(gScriptRuntimeApi.RuntimeDomainGetCurrent(), elementClass, count);
  }
  uint32_t GetArrayLength(ManagedObject* array) override { return static_cast<uint32_t>(GetManagedArrayLength(array)); }
  // The leading :: picks the free helper; without it the name would find this method, which would
  // call itself without end.
  bool IsValueTypeClass(ManagedClass* klass) override { return klass != nullptr && ::IsValueTypeClass(klass); }
  uint32_t GetArrayElementSize(ManagedClass* elementClass) override {
    return elementClass != nullptr ? static_cast<uint32_t>(gScriptRuntimeApi.RuntimeClassGetArrayElementSize(elementClass))
                                   : sizeof(void*);
  }
  // The holder is passed along with the address because the barrier has to know which object
  // receives the reference, not just which slot changes.
  void StoreReference(char* holder, void* address, ManagedObject* value) override {
    ManagedObject* exception = nullptr;
    gScriptRuntimeApi.RuntimeEntry046(address, reinterpret_cast<uintptr_t>(holder), reinterpret_cast<uintptr_t>(value),
                                      &exception);
  }
  void StoreArrayElement(ManagedObject* array, uint32_t index, ManagedObject* value) override {
    ManagedArraySetReference(array, index, value);
  }
  ManagedObject* NewString(const char* text, uint32_t length) override { return NewManagedString(text, length); }
  void StringToUtf8(ManagedObject* string, CoreString& out) override {
    if (string == nullptr) {
      out.Assign("");
      return;
    }
    ManagedStringToCoreString(out, string);
  }
  // Id 0 stands for no object, both here and on the way back in GetWrapperForId, so a missing
  // reference is still null after a write and a read.
  GlobalObjectId GetObjectIdOfWrapper(ManagedObject* wrapper) override {
    Object* object = GetNativeObjectOfWrapper(wrapper);
    return object != nullptr ? object->GetObjectId() : 0;
  }
  ManagedObject* GetWrapperForId(GlobalObjectId id, ArchiveFlags, ManagedClass*) override {
    return id != 0 ? GetScriptObjectForObjectId(id) : nullptr;
  }
  // A length of -1 marks a missing array or list, as distinct from an empty one of length 0. A
  // list without an item array counts as missing too.
  ManagedArraySlot LoadArraySlot(const ScriptFieldContext& context, const ScriptTransferTarget& target) override {
    ManagedObject* held = LoadFieldReference(LocateScriptField(context, target));
    if (held == nullptr) return {nullptr, -1};
    if (context.declaredTypeCode == kScriptTypeArray) {
      return {held, static_cast<int32_t>(GetManagedArrayLength(held))};
    }
    ManagedObject* items = LoadFieldReference(reinterpret_cast<char*>(held) + context.listItemsOffset);
    if (items == nullptr) return {nullptr, -1};
    int32_t count;
    // A list's item array may have spare room, so the length comes from the count field: 3 items
    // in an array of 8 give a length of 3.
    std::memcpy(&count, reinterpret_cast<char*>(held) + context.listCountOffset, sizeof count);
    return {items, count};
  }
  // For an array the field itself is replaced. An existing list object stays and its item array
  // and count are replaced, so other references to that list see the new contents.
  void StoreArraySlot(const ScriptFieldContext& context, const ScriptTransferTarget& target,
                      const ManagedArraySlot& slot) override {
    char* address = LocateScriptField(context, target);
    if (context.declaredTypeCode == kScriptTypeArray) {
      StoreReference(target.base, address, slot.array);
      return;
    }
    ManagedObject* list = LoadFieldReference(address);
    if (list == nullptr) {
      list = NewManagedObjectConstructedLogged(context.fieldClass);
      if (list == nullptr) return;
      // The new list is attached to its owner first, with the owner as holder; after that the list
      // is the holder of its own items.
      StoreReference(target.base, address, list);
    }
    char* listBase = reinterpret_cast<char*>(list);
    StoreReference(listBase, listBase + context.listItemsOffset, slot.array);
    // A missing slot of length -1 is stored as count 0, so the list becomes empty and never gets a
    // negative count. The count is a plain integer and needs no write barrier.
    const int32_t count = slot.length > 0 ? slot.length : 0;
    std::memcpy(listBase + context.listCountOffset, &count, sizeof count);
  }
  void* GetWrappedNativeValue(ManagedObject* wrapper) override {
    if (wrapper == nullptr) return nullptr;
    void* native;
    // Reads the pointer right behind the header, which is right only for classes that passed
    // IsNativeValueWrapperClass.
    std::memcpy(&native, reinterpret_cast<char*>(wrapper) + kManagedObjectHeaderSize, sizeof native);
    return native;
  }
  void CallGuiStyleAfterRead(ManagedObject* wrapper) override {
    if (wrapper == nullptr) return;
    ManagedMethodRef method = FindManagedMethodInHierarchy(gScriptRuntimeApi.RuntimeObjectGetClass(wrapper),
                                                           kGuiStyleAfterReadMethodName, kMethodSearchInstanceOnly);
    if (method.IsEmpty()) return;
    ManagedObject* exception = nullptr;
    gScriptRuntimeApi.RuntimeInvokeMethod(method.method, wrapper, nullptr, &exception);
    // An exception thrown by the script is logged and goes no further, so control returns to the
    // transfer as usual.
    if (exception != nullptr) GetScriptRuntimeInterface().LogScriptException(exception);
  }
  void InvokeHook(const ManagedMethodRef& method, void* target) override {
    if (method.IsEmpty()) return;
    ManagedObject* exception = nullptr;
    gScriptRuntimeApi.RuntimeInvokeMethod(method.method, target, nullptr, &exception);
    if (exception != nullptr) GetScriptRuntimeInterface().LogScriptException(exception);
  }
};

}  // namespace

void InstallManagedFieldSerialization() {
  static ManagedFieldRuntime runtime;
  // Both sizes are filled in before the runtime is handed out, since commands may need them as
  // soon as it is set. The object is static, so the pointer stays valid after this function
  // returns.
  runtime.objectHeaderSize = static_cast<uint32_t>(kManagedObjectHeaderSize);
  runtime.arrayDataOffset = static_cast<uint32_t>(GetManagedArrayDataOffset());
  SetScriptFieldRuntime(&runtime);
  // Class records keep their cache as a bare pointer, so the release function that matches
  // BuildTransferProgramCache has to be supplied here.
  SetSerializationCacheRelease(&DestroyTransferProgramCache);
  RegisterManagedSerializationClasses();
}

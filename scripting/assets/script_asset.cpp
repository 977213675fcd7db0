/*
 * Implements an asset of two texts and, derived from it, an asset that names a script class and
 * holds one reference to that class's shared record. The names come from a stored form, from Set
 * or from a managed class; CompleteSetup or a later request then has ResolveClass look the class
 * up through the script manager and replace the record. The managed class and the kind are read
 * from that record alone, so the names must be in place before resolving.
 */
#include "scripting/assets/script_asset.h"

#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "scripting/assets/text_pair_asset.h"
#include "scripting/classes/script_class_record.h"
#include "scripting/game_script_runtime.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/byte_block_transfers.h"

TypeInfo StringPairAsset::typeInfo;
TypeInfo ScriptAsset::typeInfo;

namespace {

// Does not contain the bit that defers class resolution, so CompleteSetup resolves the class at
// once when given this mode.
constexpr int32_t kSetupNewObject = 4;
// The first text is shown as a text area by the tools that read the layout.
constexpr FieldMetaFlags kFieldLongText = 0x4000000;

// Allocates on a 16-byte boundary and constructs in place. When the allocation fails the
// constructor is not run and the result is null.
template <class T>
Object* CreateAligned(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(T), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) T(memoryTag, creationMode) : nullptr;
}

// Lengths are compared first, so the byte comparison stays within both texts and a mere prefix
// does not match.
bool Equal(const CoreString& a, const char* b) {
  return a.Size() == std::strlen(b) && std::memcmp(a.CStr(), b, a.Size()) == 0;
}

}  // namespace

Object* StringPairAsset::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateAligned<StringPairAsset>(memoryTag, creationMode);
}

bool StringPairAsset::SetFirstText(const char* text, bool skipCheck) {
  firstText.Assign(text != nullptr ? text : "");
  // The check below calls into the script runtime, so without a started runtime the text is kept
  // unchecked.
  if (skipCheck || GetScriptManager() == nullptr || !IsScriptRuntimeStarted()) return true;
  // The managed string serves only as a test of the text and is not kept.
  if (gScriptRuntimeApi.RuntimeStringNewFromUtf8(firstText.CStr()) != nullptr) return true;
  // The runtime refused the text as UTF-8: keep its plain characters.
  CoreString plain;
  for (size_t i = 0; i < firstText.Size(); ++i) {
    // The unsigned cast matters: where char is signed, bytes from 128 up would be negative and
    // pass the test below. All bytes of a multi-byte character are dropped, and so is 127 itself.
    const auto c = static_cast<unsigned char>(firstText.CStr()[i]);
    if (c < 127) plain.PushBack(static_cast<char>(c));
  }
  firstText = plain;
  return true;
}

template <class Archive>
void StringPairAsset::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  archive.Transfer(firstText, kStringPairFirstField, kFieldLongText | kFieldCarried);
  // A text can end at any byte, so the archive is aligned again before the next field.
  archive.Align();
  archive.Transfer(secondText, kStringPairSecondField, kFieldCarried);
  archive.Align();
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(StringPairAsset, "StringPairAsset")
ENGINE_INSTANTIATE_TRANSFERS(StringPairAsset);

ScriptAsset::ScriptAsset(MemoryTag memoryTag, int32_t creationMode) : StringPairAsset(memoryTag, creationMode) {}

ScriptAsset::~ScriptAsset() { ReleaseClassRecord(); }

Object* ScriptAsset::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateAligned<ScriptAsset>(memoryTag, creationMode);
}

void ScriptAsset::CompleteSetup(int32_t mode) {
  StringPairAsset::CompleteSetup(mode);
  if ((mode & kActivationSkipScriptResolve) == 0) ResolveClass();
}

ManagedClass* ScriptAsset::GetManagedClass() const { return classRecord != nullptr ? classRecord->scriptClass : nullptr; }

// -1 means that no record is held, which differs from the kind a record carries for a class that
// was not found.
int32_t ScriptAsset::GetKind() const { return classRecord != nullptr ? classRecord->kind : -1; }

// Replaces whatever out held. Namespace "Game" and class "Player" give "Game.Player"; an empty
// namespace gives "Player" without a leading separator.
void ScriptAsset::GetFullClassName(CoreString& out) const {
  out.Assign("");
  if (namespaceName.Size() > 0) {
    out.Append(namespaceName.CStr());
    out.PushBack(kFullClassNameSeparator);
  }
  out.Append(className.CStr());
}

void ScriptAsset::ResolveClass() {
  ScriptManager* manager = GetScriptManager();
  // Without a manager the record already held stays in place.
  if (manager == nullptr) return;
  // The result is passed on even when no class was found, so a missing class still gets a record.
  ManagedClass* found = manager->FindClassInAssembly(className, namespaceName, assemblyName);
  // Releasing clears the field, so if no new record can be had the asset is left with none rather
  // than with one it no longer holds.
  ReleaseClassRecord();
  ScriptClassRecord* record = GetOrCreateScriptClassRecord(found, kindHint, GetObjectId(), executionOrder);
  if (record == nullptr) return;
  // The reference is taken before the field is set, so a non-null classRecord always stands for
  // one reference, which ReleaseClassRecord gives back.
  RetainAndRegisterScriptClassRecord(record);
  classRecord = record;
}

void ScriptAsset::ReleaseClassRecord() {
  if (classRecord == nullptr) return;
  ScriptClassRecord* record = classRecord;
  // Cleared before the release, so a second call finds null and cannot give the same reference
  // back twice.
  classRecord = nullptr;
  ReleaseScriptClassRecord(record);
}

// Changes the names but does not resolve: a record already held still belongs to the former class
// until ResolveClass runs. Null texts become empty, the properties hash is reset, and the
// execution order is kept.
void ScriptAsset::Set(const char* assetName, const char* classNameText, const char* nameSpace,
                      const char* assemblyNameText, uint8_t hint) {
  SetName(assetName);
  className.Assign(classNameText != nullptr ? classNameText : "");
  namespaceName.Assign(nameSpace != nullptr ? nameSpace : "");
  assemblyName.Assign(assemblyNameText != nullptr ? assemblyNameText : "");
  kindHint = hint;
  propertiesHash = Hash128{};
  if (ScriptManager* manager = GetScriptManager()) manager->AddScriptAsset(GetObjectId());
}

void ScriptAsset::SetFromClass(ManagedClass* managedClass) {
  const char* name = gScriptRuntimeApi.RuntimeClassGetName(managedClass);
  const char* nameSpace = gScriptRuntimeApi.RuntimeClassGetNamespace(managedClass);
  // The image's name serves as the assembly name, which ResolveClass later hands to the manager's
  // lookup.
  const char* image = gScriptRuntimeApi.RuntimeImageGetName(gScriptRuntimeApi.RuntimeClassGetImage(managedClass));
  Set("", name, nameSpace, image, 0);
}

template <class Archive>
void ScriptAsset::Transfer(Archive& archive) {
  constexpr FieldMetaFlags kOwnField = 0x10;
  // Goes straight to AssetObject and passes over StringPairAsset, so the two inherited texts are
  // not part of this stored form.
  AssetObject::Transfer(archive);
  archive.Transfer(executionOrder, kScriptAssetOrderField, kOwnField);
  TransferHash128Field(propertiesHash, kScriptAssetHashField, archive, kOwnField);
  archive.Transfer(className, kScriptAssetClassField, kOwnField);
  archive.Align();
  archive.Transfer(namespaceName, kScriptAssetNamespaceField, kOwnField);
  archive.Align();
  archive.Transfer(assemblyName, kScriptAssetAssemblyField, kOwnField);
  archive.Align();
  archive.Transfer(kindHint, kScriptAssetHintField, kFieldCarried);
  // Runs after the ordinary fields, so the upgraded names overwrite what was just read. Other
  // archive kinds compile without this step.
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    if (!archive.IsStoredVersionAtMost(1)) return;
    CoreString old;
    archive.Transfer(old, kScriptAssetOldAssemblyField, kFieldCarried);
    // An old "EngineScripts" becomes "GameEngine.dll", and the namespace read above is replaced by
    // "GameEngine".
    for (int i = 0; i < 2; ++i) {
      if (Equal(old, kScriptAssetOldAssemblyNames[i])) {
        assemblyName.Assign(kScriptAssetUpgradedAssemblyNames[i]);
        namespaceName.Assign(kScriptAssetUpgradedNamespaces[i]);
        return;
      }
    }
    // Any other old name is wrapped and the namespace stays as read: "Tools" becomes
    // "User-Tools.dll".
    assemblyName.Assign(kScriptAssetOldAssemblyPrefix);
    assemblyName.Append(old.CStr());
    assemblyName.Append(kScriptAssetOldAssemblySuffix);
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(ScriptAsset, "ScriptAsset")
ENGINE_INSTANTIATE_TRANSFERS(ScriptAsset);

ScriptAsset* CreateScriptAssetForClass(ManagedClass* managedClass) {
  Object* object = CreateObjectOfType(&ScriptAsset::typeInfo, 0, kMemoryTagScriptAsset, kCreateRegisterLocked);
  if (object == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A script asset could not be made");
    return nullptr;
  }
  auto* asset = static_cast<ScriptAsset*>(object);
  // The order matters: defaults first, so they cannot overwrite the names, and the setup last,
  // because it resolves the class by those names.
  asset->ResetToDefaults();
  asset->SetFromClass(managedClass);
  asset->CompleteSetup(kSetupNewObject);
  return asset;
}

ScriptAsset* AsScriptAsset(Object* object) {
  if (object == nullptr) return nullptr;
  const TypeInfo* type = GetTypeInfoOfObject(object);
  // Walks up the parent types, so a class derived from ScriptAsset is accepted too, while a plain
  // StringPairAsset gives null.
  for (; type != nullptr; type = type->parent) {
    if (type == &ScriptAsset::typeInfo) return static_cast<ScriptAsset*>(object);
  }
  return nullptr;
}

bool DefineScriptAssetClasses() {
  // Each result is kept in a variable of its own, so the second class is defined even when the
  // first fails. The text pair class is defined only after both have succeeded.
  const bool first = DefineCoreClass(kClassIdStringPairAsset,
                                     {&StringPairAsset::typeInfo, &StringPairAsset::Create,
                                      static_cast<int32_t>(sizeof(StringPairAsset)), nullptr, nullptr, nullptr});
  const bool second = DefineCoreClass(kClassIdScriptAsset, {&ScriptAsset::typeInfo, &ScriptAsset::Create,
                                                            static_cast<int32_t>(sizeof(ScriptAsset)), nullptr,
                                                            nullptr, nullptr});
  return first && second && DefineTextPairAssetClass();
}

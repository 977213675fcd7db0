// The script assets. A StringPairAsset (class 49) is a small asset holding two texts. A ScriptAsset
// (class 115, derived from it) is the stored, referencable name of a script class: class name,
// namespace and assembly, with the class's update order. Script components refer to their script
// through one; the asset resolves the class when it is activated and keeps one reference of the
// class's shared ScriptClassRecord until the assemblies are unloaded.
#pragma once

#include <cstdint>

#include "foundation/hashes/hash128.h"
#include "foundation/text/core_string.h"
#include "objects/core/asset_object.h"
#include "objects/core/core_classes.h"
#include "platform/script_runtime/script_runtime_entries.h"

struct ScriptClassRecord;

constexpr ClassId kClassIdStringPairAsset = 49;
constexpr MemoryTag kMemoryTagScriptAsset = 50;
constexpr int16_t kScriptAssetTransferVersion = 4;
// Activation flag that defers the class resolution.
constexpr int32_t kActivationSkipScriptResolve = 0x2;
// Between namespace and class name in full class names.
constexpr char kFullClassNameSeparator = '.';

// Stored field names.
constexpr const char* kStringPairFirstField = "firstText";
constexpr const char* kStringPairSecondField = "secondText";
constexpr const char* kScriptAssetOrderField = "executionOrder";
constexpr const char* kScriptAssetHashField = "propertiesHash";
constexpr const char* kScriptAssetClassField = "className";
constexpr const char* kScriptAssetNamespaceField = "namespaceName";
constexpr const char* kScriptAssetAssemblyField = "assemblyName";
constexpr const char* kScriptAssetHintField = "kindHint";
// Version-1 data kept the assembly under this name; two old assembly names are upgraded to the
// engine's assemblies with their namespaces, any other gets the user-assembly prefix and suffix.
constexpr const char* kScriptAssetOldAssemblyField = "assembly";
constexpr const char* kScriptAssetOldAssemblyNames[2] = {"EngineScripts", "EngineEditorScripts"};
constexpr const char* kScriptAssetUpgradedAssemblyNames[2] = {"GameEngine.dll", "GameEngine.Tools.dll"};
constexpr const char* kScriptAssetUpgradedNamespaces[2] = {"GameEngine", "GameEngine.Tools"};
constexpr const char* kScriptAssetOldAssemblyPrefix = "User-";
constexpr const char* kScriptAssetOldAssemblySuffix = ".dll";

class StringPairAsset : public AssetObject {
 public:
  StringPairAsset(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {}
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Stores the text; unless skipCheck is set and while a script manager exists, a text the runtime
  // cannot make a managed string of keeps only its characters below 127. Always true.
  // Entry point for callers outside the engine: nothing in game calls it.
  bool SetFirstText(const char* text, bool skipCheck);
  void SetSecondText(const char* text) { secondText.Assign(text); }
  // The class name of a script asset; the first text here.
  virtual const char* GetClassNameText() const { return firstText.CStr(); }

  // In this order, so that destruction frees the second text, then the first.
  CoreString firstText;
  CoreString secondText;

  static TypeInfo typeInfo;
};

class ScriptAsset : public StringPairAsset {
 public:
  static constexpr int16_t kTransferVersion = kScriptAssetTransferVersion;

  ScriptAsset(MemoryTag memoryTag, int32_t creationMode);
  ~ScriptAsset() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // The base activation, then ResolveClass unless the flags defer it.
  void CompleteSetup(int32_t mode) override;
  // Any request resolves the class again (the script manager asks after a reload).
  void HandleRequest(int32_t) override { ResolveClass(); }

  ManagedClass* GetManagedClass() const;
  int32_t GetKind() const;
  const char* GetClassNameText() const override { return className.CStr(); }
  void GetFullClassName(CoreString& out) const;
  // Finds the class through the script manager and takes its record (kind -7 when it is missing);
  // nothing without a script manager.
  void ResolveClass();
  void ReleaseClassRecord();
  void Set(const char* assetName, const char* classNameText, const char* nameSpace, const char* assemblyNameText,
           uint8_t hint);
  void SetFromClass(ManagedClass* managedClass);

  int32_t executionOrder = 0;
  Hash128 propertiesHash{};
  ScriptClassRecord* classRecord = nullptr;
  CoreString className;
  CoreString namespaceName;
  CoreString assemblyName;
  uint8_t kindHint = 0;

  static TypeInfo typeInfo;
};

// A new registered, activated asset of the class; null when it could not be made (reported).
ScriptAsset* CreateScriptAssetForClass(ManagedClass* managedClass);
// The object when it is a ScriptAsset, else null.
ScriptAsset* AsScriptAsset(Object* object);

// Supplies both classes to the object model; call before the core classes register.
bool DefineScriptAssetClasses();

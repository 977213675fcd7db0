// What the component rules, creation and destruction ask of the script bridge about managed script
// classes: the script class of a ScriptComponent and its teardown state, the script asset of a class,
// the required-type and single-instance marks of a class, the subclass test, and assigning a script
// to a new component. The bridge installs itself when the runtime starts; until then the default
// answers that there is no managed class at all.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"

class Component;
class Object;
// A managed class of the script runtime; only the bridge knows its layout.
struct ManagedClass;

// Status of a script asset's class as the bridge checked it: 0 usable.
constexpr int32_t kScriptAssetUsable = 0;

class ComponentScriptInterface {
 public:
  virtual ~ComponentScriptInterface() = default;

  // The script class of a ScriptComponent (null when it has none).
  virtual ManagedClass* GetComponentScriptClass(const Component* component);
  // The bridge started the component's managed teardown calls.
  virtual bool IsScriptComponentInTeardown(const Component* component);
  // The script asset (a ScriptAsset object) of a managed class, or of the managed class with this
  // name; null when there is none.
  virtual Object* FindScriptAssetOfClass(ManagedClass* managedClass);
  virtual Object* FindScriptAssetByClassName(const char* className);
  virtual ManagedClass* GetScriptAssetClass(Object* scriptAsset);
  // The asset's check status (0 usable) and its flag byte.
  virtual int32_t GetScriptAssetStatus(Object* scriptAsset);
  virtual bool GetScriptAssetFlag(Object* scriptAsset);
  // The class among managedClass and its bases that carries the single-instance mark, or null.
  virtual ManagedClass* GetSingleInstanceBase(ManagedClass* managedClass);
  // The types the class's required-type marks name, in order (entries may be null).
  virtual void CollectRequiredTypes(ManagedClass* managedClass, DynamicArray<ManagedClass*>& out);
  // Whether managedClass equals base or derives from it.
  virtual bool IsSameOrSubclass(ManagedClass* managedClass, ManagedClass* base);
  // The managed class registered for an engine class (by class-tree index), or null.
  virtual ManagedClass* GetManagedClassOfEngineClass(uint32_t classTreeIndex);
  // Whether the type lives in the engine's own namespace, and its name without the namespace.
  virtual bool IsEngineType(ManagedClass* managedClass);
  virtual const char* GetManagedClassName(ManagedClass* managedClass);
  // Gives a new ScriptComponent its script, through the asset when there is one.
  virtual bool AssignScript(Component* component, Object* scriptAsset, ManagedClass* managedClass);
  // Binds a ScriptComponent's clone to its source's script, before the source's data is copied in,
  // so that the clone's instance is of the same class; nothing by default.
  virtual void CopyScriptToClone(Object* clone, Object* source);
  // A camera joined the entity of an active ScriptComponent: the script's image effect, when it has
  // one, joins the camera; nothing by default.
  virtual void JoinNewCameraImageEffects(Component* component);
};

// The installed bridge, or the default one; installing null restores the default.
void SetComponentScriptInterface(ComponentScriptInterface* bridge);
ComponentScriptInterface& GetComponentScriptInterface();

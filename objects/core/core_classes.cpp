/*
 * Joins a fixed table of class ids, names and parents with the definitions that supply a class's
 * TypeInfo, size and functions, and registers the result with the type system. A row takes its
 * definition from DefineCoreClass first, then from the classes this layer defines itself, and
 * otherwise stands on a placeholder TypeInfo. RegisterCoreClasses uses whatever is defined at that
 * moment, so owners have to define their classes before it runs. Children store the parent's
 * TypeInfo address when they register, so a parent defined later would leave them pointing at its
 * placeholder.
 */
#include "objects/core/core_classes.h"

#include "foundation/reporting/report.h"
#include "objects/core/asset_object.h"
#include "objects/entities/component.h"
#include "objects/entities/enableable_component.h"
#include "objects/core/content_object.h"
#include "objects/entities/entity.h"
#include "objects/core/manager_object.h"
#include "objects/core/object.h"
#include "objects/scenes/scene_preload_table.h"
#include "objects/transforms/transform.h"
#include "objects/updates/ordered_update_registries.h"
#include "objects/updates/timed_call_scheduler.h"

// Indexed by class id minus kFirstValueTypeClassId, not by the registration order of kValueTypes.
TypeInfo gBuiltinValueTypes[kValueTypeCount];

namespace {

// The registration order is fixed; it is not the order of the class tree (a class may come before
// its parent). Names are the ones every owner registers under: siblings are numbered in name order.
constexpr CoreClassRecord kCoreClasses[kCoreClassCount] = {
    {142, "ContentPackage", 130, false},
    {290, "ContentPackageManifest", 130, false},
    {8, "EnableableComponent", 2, true},
    {226, "ImpostorAsset", 130, false},
    {227, "ImpostorRenderer", 25, false},
    {141, "ContentManifest", 6, false},
    {20, "Camera", 8, false},
    {72, "ComputeProgram", 130, false},
    {89, "CubeTexture", 28, false},
    {188, "CubeArrayTexture", 27, false},
    {109, "TextPairAsset", 49, false},
    {98, "TimedCallScheduler", 6, false},
    {320, "GraphDrivenComponent", 8, true},
    {18, "ContentObject", 0, true},
    {121, "FlareAsset", 130, false},
    {124, "HaloLayer", 8, false},
    {1, "Entity", 18, false},
    {9, "ManagerObject", 0, true},
    {6, "GlobalManager", 9, true},
    {30, "GraphicsConfig", 6, false},
    {133, "ScreenElement", 8, true},
    {92, "ScreenElementLayer", 8, false},
    {131, "ScreenTextureElement", 133, false},
    {122, "LightHalo", 8, false},
    {125, "FlareLayer", 8, false},
    {13, "InputConfig", 6, false},
    {123, "FlareComponent", 8, false},
    {3, "PerSceneManager", 9, true},
    {108, "Light", 8, false},
    {220, "ListedComponent", 8, false},
    {259, "ProbeGroup", 8, false},
    {258, "ProbeSetData", 130, false},
    {157, "LightingDataHolder", 3, false},
    {120, "LineStripRenderer", 25, false},
    {205, "DetailLevelGroup", 2, false},
    {21, "Material", 130, false},
    {43, "Mesh", 130, false},
    {33, "MeshHolder", 2, false},
    {23, "MeshRenderComponent", 25, false},
    {130, "AssetObject", 18, true},
    {192, "VisibilityVolume", 2, false},
    {363, "VisibilityDataAsset", 130, false},
    {41, "VisibilityGate", 2, false},
    {129, "ApplicationSettings", 6, false},
    {150, "ScenePreloadTable", 130, false},
    {185, "GeneratedMaterial", 21, false},
    {186, "GeneratedTexture", 27, false},
    {119, "DecalProjector", 8, false},
    {215, "CubeProbe", 8, false},
    {25, "Renderer", 2, true},
    {104, "SceneRenderSettings", 3, false},
    {84, "RenderTarget", 27, false},
    {147, "ResourceIndex", 6, false},
    {300, "SceneLoadMethodTable", 6, false},
    {94, "BuiltinResourceRegistry", 6, false},
    {48, "Shader", 130, false},
    {200, "ShaderVariantList", 130, false},
    {137, "SkinnedRenderer", 25, false},
    {45, "CameraSkyComponent", 8, false},
    {171, "TiledTexture", 27, false},
    {228, "VegetationResponse", 130, false},
    {212, "SpriteRenderComponent", 25, false},
    {213, "Sprite", 130, false},
    {184, "GeneratorPackage", 130, false},
    {78, "TagAndLayerRegistry", 6, false},
    {5, "FrameClock", 6, false},
    {49, "StringPairAsset", 130, false},
    {27, "Texture", 130, true},
    {28, "Texture2D", 27, false},
    {187, "Texture2DArray", 27, false},
    {117, "Texture3D", 27, false},
    {96, "StreakRenderer", 25, false},
    {4, "TransformComponent", 2, false},
    {47, "RenderPresetTable", 6, false},
    {182, "ZoneComponent", 8, false},
    {2, "Component", 18, false},
    {224, "LayoutTransformComponent", 4, false},
    {114, "ScriptComponent", 8, false},
    {116, "ScriptManager", 6, false},
    {115, "ScriptAsset", 49, false},
    {155, "SecondaryNetworkManager", 6, false},
    {149, "NetworkManager", 6, false},
    {148, "NetworkSyncComponent", 8, false},
};

struct ValueTypeRecord {
  ClassId classId;
  const char* name;
};
// Registration order of the value types.
constexpr ValueTypeRecord kValueTypes[kValueTypeCount] = {
    {100000, "int"},          {100001, "bool"},         {100002, "float"},          {100011, "BuiltinValue11"},
    {100010, "BuiltinValue10"}, {100005, "CharacterHit"}, {100009, "BuiltinValue9"}, {100008, "BuiltinValue8"},
    {100004, "PhysicsEvent"}, {100007, "PhysicsEvent2D"}, {100003, "ManagedObject"}, {100006, "BuiltinValue6"},
};

// One per row, so that a class without a definition still has an address of its own for children
// to name as parent.
TypeInfo gPlaceholderTypes[kCoreClassCount];
CoreClassDefinition gDefinitions[kCoreClassCount];
// Decides whether the entry in gDefinitions counts; undefining a class clears only this flag and
// leaves the old entry unread.
bool gDefined[kCoreClassCount];
// Null until a module layer sets it; called at the end of RegisterCoreClasses.
ModuleClassRegistration gModuleClassRegistration = nullptr;

// The row index found here is shared by kCoreClasses, gPlaceholderTypes, gDefinitions and
// gDefined. Returns -1 for an id outside the table.
int32_t IndexOfCoreClass(ClassId classId) {
  for (int32_t i = 0; i < kCoreClassCount; ++i) {
    if (kCoreClasses[i].classId == classId) return i;
  }
  return -1;
}

template <typename T>
CoreClassDefinition DefinitionOf(CreateObjectFunction create, ClassCallback initialize = nullptr,
                                 ClassCallback cleanup = nullptr) {
  // The values follow the member order of CoreClassDefinition. The null between initialize and
  // cleanup is the post-initialize callback, which no class defined through this helper has.
  return {&T::typeInfo, create, static_cast<int32_t>(sizeof(T)), initialize, nullptr, cleanup};
}

// The classes this layer defines itself.
bool GetBuiltinDefinition(ClassId classId, CoreClassDefinition* out) {
  // Abstract classes get CreateAbstractObjectInstance in place of a real creation function, but
  // still supply their TypeInfo and size.
  switch (classId) {
    case kClassIdContentObject:
      *out = DefinitionOf<ContentObject>(&CreateAbstractObjectInstance);
      return true;
    case kClassIdAssetObject:
      *out = DefinitionOf<AssetObject>(&CreateAbstractObjectInstance);
      return true;
    case kClassIdEntity:
      *out = DefinitionOf<Entity>(&Entity::Create, &Entity::InitializeClass, &Entity::CleanupClass);
      return true;
    case kClassIdComponent:
      *out = DefinitionOf<Component>(&Component::Create);
      return true;
    case kClassIdManagerObject:
      *out = DefinitionOf<ManagerObject>(&CreateAbstractObjectInstance);
      return true;
    case kClassIdGlobalManager:
      *out = DefinitionOf<GlobalManager>(&CreateAbstractObjectInstance);
      return true;
    case kClassIdPerSceneManager:
      *out = DefinitionOf<PerSceneManager>(&CreateAbstractObjectInstance);
      return true;
    case kClassIdTransformComponent:
      *out = DefinitionOf<TransformComponent>(&TransformComponent::Create, &TransformComponent::StaticInit,
                                              &TransformComponent::StaticCleanup);
      return true;
    case kClassIdEnableableComponent:
      *out = DefinitionOf<EnableableComponent>(&CreateAbstractObjectInstance, &CreateOrderedListRegistries,
                                               &DestroyOrderedListRegistries);
      // The ordered-list registries live and die with this class's registration, as its initialize
      // and cleanup callbacks.
      return true;
    case kClassIdTimedCallScheduler:
      *out = DefinitionOf<TimedCallScheduler>(&TimedCallScheduler::Create);
      return true;
    case kClassIdScenePreloadTable:
      *out = DefinitionOf<ScenePreloadTable>(&ScenePreloadTable::Create, &ScenePreloadTable::InitializeClass,
                                             &ScenePreloadTable::CleanupClass);
      return true;
    default:
      // Not an error: the row's owner may supply the definition through DefineCoreClass. The
      // output is left untouched.
      return false;
  }
}

// The definition a row registers with; false while the class has none.
bool GetDefinition(int32_t index, CoreClassDefinition* out) {
  // An owner's definition wins over the built-in one, so a class this layer defines can be
  // replaced.
  if (gDefined[index]) {
    *out = gDefinitions[index];
    return true;
  }
  return GetBuiltinDefinition(kCoreClasses[index].classId, out);
}

TypeInfo* TypeInfoOfRow(int32_t index) {
  CoreClassDefinition definition;
  // A row's own registration and its children's parent pointers both go through this choice, so
  // they agree as long as the definitions do not change in between.
  if (GetDefinition(index, &definition) && definition.typeInfoStorage != nullptr) return definition.typeInfoStorage;
  return &gPlaceholderTypes[index];
}

TypeInfo* ParentTypeInfo(ClassId parentId) {
  // The root class comes from Object itself, since the table lookup answers null for an id without
  // a row.
  if (parentId == kClassIdObject) return Object::GetRootTypeInfo();
  return GetCoreClassTypeInfo(parentId);
}

}  // namespace

TypeInfo* GetBuiltinValueType(ClassId classId) {
  // The upper bound is exclusive, and the check comes before the subtraction so that the index
  // stays inside the array.
  if (classId < kFirstValueTypeClassId || classId >= kFirstValueTypeClassId + kValueTypeCount) return nullptr;
  return &gBuiltinValueTypes[classId - kFirstValueTypeClassId];
}

const CoreClassRecord* GetCoreClassTable() { return kCoreClasses; }

const CoreClassRecord* FindCoreClassRecord(ClassId classId) {
  const int32_t index = IndexOfCoreClass(classId);
  return index >= 0 ? &kCoreClasses[index] : nullptr;
}

bool DefineCoreClass(ClassId classId, const CoreClassDefinition& definition) {
  const int32_t index = IndexOfCoreClass(classId);
  // Storage is required because TypeInfoOfRow would otherwise answer with the placeholder for a
  // row marked as defined.
  if (index < 0 || definition.typeInfoStorage == nullptr) {
    ENGINE_ERROR("Class id %d is not a core class (or its definition has no TypeInfo); it must be registered on its own",
                 classId);
    return false;
  }
  // The definition is copied, so the caller's struct may go away, but the TypeInfo it points at
  // has to stay. Defining a class again replaces the earlier entry.
  gDefinitions[index] = definition;
  gDefined[index] = true;
  return true;
}

void UndefineCoreClass(ClassId classId) {
  const int32_t index = IndexOfCoreClass(classId);
  // Unknown ids are ignored. A class this layer defines itself falls back to its built-in
  // definition; others return to their placeholder.
  if (index >= 0) gDefined[index] = false;
}

TypeInfo* GetCoreClassTypeInfo(ClassId classId) {
  const int32_t index = IndexOfCoreClass(classId);
  return index >= 0 ? TypeInfoOfRow(index) : nullptr;
}

bool IsCoreClassPlaceholder(ClassId classId) {
  const int32_t index = IndexOfCoreClass(classId);
  CoreClassDefinition definition;
  // An id outside the table gives false, so false alone does not prove that the class is defined.
  return index >= 0 && !GetDefinition(index, &definition);
}

void RegisterBuiltinValueTypes() {
  for (const ValueTypeRecord& record : kValueTypes) {
    RegisterBuiltinValueType(record.classId, GetBuiltinValueType(record.classId), record.name, "");
  }
}

void RegisterCoreClasses() {
  RegisterBuiltinValueTypes();
  for (int32_t index = 0; index < kCoreClassCount; ++index) {
    const CoreClassRecord& record = kCoreClasses[index];
    // Zeroed because GetDefinition writes nothing for a row without a definition.
    CoreClassDefinition definition{};
    const bool defined = GetDefinition(index, &definition);
    TypeRegistration registration{};
    // Only the parent's address is needed, so it may register later: EnableableComponent comes
    // third, while its parent Component stands near the end of the table.
    registration.info.parent = ParentTypeInfo(record.parentId);
    // An abstract class, and a class whose owner has not defined it yet, create nothing.
    registration.info.createFunction = &CreateAbstractObjectInstance;
    // The table's abstract flag has the last word: a creation function supplied for an abstract
    // row is not used.
    if (defined && !record.isAbstract && definition.createFunction != nullptr) {
      registration.info.createFunction = definition.createFunction;
    }
    registration.info.className = record.className;
    registration.info.nameQualifier = "";
    registration.info.classId = record.classId;
    // -1 marks a size that is not known; it goes with the abstract mark set below.
    registration.info.objectSize = defined ? definition.objectSize : -1;
    // Starting values for the class-tree numbering, which cannot be settled here because a parent
    // may still be missing from the registry.
    registration.info.firstTreeIndex = kUnnumberedClassTreeIndex;
    registration.info.subtreeCount = 0;
    // A class without its owner's definition has no objects yet: marked abstract, the enumerations
    // of concrete classes leave it out until its owner defines it.
    registration.info.isAbstract = record.isAbstract || !defined ? 1 : 0;
    registration.typeInfoStorage = TypeInfoOfRow(index);
    // Without a definition the callbacks keep the null from the braces above.
    if (defined) {
      registration.initializeClass = definition.initializeClass;
      registration.postInitializeClass = definition.postInitializeClass;
      registration.cleanupClass = definition.cleanupClass;
    }
    RegisterType(registration);
  }
  // Comes after the loop, so that module classes can name any core class as their parent.
  if (gModuleClassRegistration != nullptr) gModuleClassRegistration();
}

// Has to be set before RegisterCoreClasses to take effect. There is a single slot: a second call
// replaces the first, and null turns the step off.
void SetModuleClassRegistration(ModuleClassRegistration registration) { gModuleClassRegistration = registration; }

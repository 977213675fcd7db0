#include "files/builtin_resource_registry.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "serialization/archives/archives.h"
#include "serialization/shader/shader.h"

TypeInfo BuiltinResourceRegistry::typeInfo;
const char* const BuiltinResourcePair::kTransferTypeName = kTypeNamePair;
const char* const BuiltinResourceEntries::kTransferTypeName = kTypeNameBuiltinResourceEntries;

namespace {

struct ResourceRename {
  const char* oldName;
  const char* currentName;
};

// Resources that moved from flat names to folders by kind.
constexpr ResourceRename kRenames[kBuiltinResourceRenameCount] = {
    {"Diffuse.shader", "Shaders/Diffuse.shader"},
    {"Specular.shader", "Shaders/Specular.shader"},
    {"Bumped Diffuse.shader", "Shaders/Bumped-Diffuse.shader"},
    {"Bumped Specular.shader", "Shaders/Bumped-Specular.shader"},
    {"VertexLit.shader", "Shaders/VertexLit.shader"},
    {"Parallax Diffuse.shader", "Shaders/Parallax-Diffuse.shader"},
    {"Parallax Specular.shader", "Shaders/Parallax-Specular.shader"},
    {"Decal.shader", "Shaders/Decal.shader"},
    {"Self-Illumin Diffuse.shader", "Shaders/Self-Illumin-Diffuse.shader"},
    {"Reflective Diffuse.shader", "Shaders/Reflective-Diffuse.shader"},
    {"Transparent Diffuse.shader", "Shaders/Transparent-Diffuse.shader"},
    {"Transparent Cutout.shader", "Shaders/Transparent-Cutout.shader"},
    {"Transparent VertexLit.shader", "Shaders/Transparent-VertexLit.shader"},
    {"Particles Additive.shader", "Shaders/Particles-Additive.shader"},
    {"Particles Alpha Blended.shader", "Shaders/Particles-Alpha-Blended.shader"},
    {"Particles Multiply.shader", "Shaders/Particles-Multiply.shader"},
    {"Skybox.shader", "Shaders/Skybox.shader"},
    {"Skybox Cubed.shader", "Shaders/Skybox-Cubed.shader"},
    {"Sprites Default.shader", "Shaders/Sprites-Default.shader"},
    {"UI Default.shader", "Shaders/UI-Default.shader"},
    {"GUI Text.shader", "Shaders/GUI-Text.shader"},
    {"Font Default.shader", "Shaders/Font-Default.shader"},
    {"Lightmap Diffuse.shader", "Shaders/Lightmap-Diffuse.shader"},
    {"Lightmap Specular.shader", "Shaders/Lightmap-Specular.shader"},
    {"Legacy Water.shader", "Shaders/Legacy-Water.shader"},
    {"Terrain Splat.shader", "Shaders/Terrain-Splat.shader"},
    {"Cube.fbx", "Meshes/Cube.mesh"},
    {"Sphere.fbx", "Meshes/Sphere.mesh"},
    {"Capsule.fbx", "Meshes/Capsule.mesh"},
    {"Cylinder.fbx", "Meshes/Cylinder.mesh"},
    {"Plane.fbx", "Meshes/Plane.mesh"},
    {"Quad.fbx", "Meshes/Quad.mesh"},
    {"Torus.fbx", "Meshes/Torus.mesh"},
    {"Checker.png", "Textures/Checker.png"},
    {"Default Particle.png", "Textures/Default-Particle.png"},
    {"Soft Particle.png", "Textures/Soft-Particle.png"},
    {"Font Texture.png", "Textures/Font-Texture.png"},
    {"Cursor.png", "Textures/Cursor.png"},
    {"White.png", "Textures/White.png"},
    {"Black.png", "Textures/Black.png"},
    {"Grey.png", "Textures/Grey.png"},
    {"Normal Flat.png", "Textures/Normal-Flat.png"},
    {"Noise.png", "Textures/Noise.png"},
    {"Gradient.png", "Textures/Gradient.png"},
    {"Flare.png", "Textures/Flare.png"},
    {"Halo.png", "Textures/Halo.png"},
    {"Splash.png", "Textures/Splash.png"},
    {"Button.png", "Textures/Button.png"},
    {"Box.png", "Textures/Box.png"},
    {"Slider.png", "Textures/Slider.png"},
    {"Toggle.png", "Textures/Toggle.png"},
    {"Scrollbar.png", "Textures/Scrollbar.png"},
    {"Window.png", "Textures/Window.png"},
    {"Text Field.png", "Textures/Text-Field.png"},
    {"Knob.png", "Textures/Knob.png"},
    {"Background.png", "Textures/Background.png"},
    {"Checkmark.png", "Textures/Checkmark.png"},
    {"Dropdown Arrow.png", "Textures/Dropdown-Arrow.png"},
    {"Input Field Background.png", "Textures/Input-Field-Background.png"},
    {"Ui Mask.png", "Textures/Ui-Mask.png"},
    {"Sprite Frame.png", "Textures/Sprite-Frame.png"},
    {"Shadow Falloff.png", "Textures/Shadow-Falloff.png"},
    {"Attenuation.png", "Textures/Attenuation.png"},
    {"Cookie.png", "Textures/Cookie.png"},
    {"Spot Cookie.png", "Textures/Spot-Cookie.png"},
    {"Point Cookie.png", "Textures/Point-Cookie.png"},
    {"Light Halo.png", "Textures/Light-Halo.png"},
    {"Lens Flare.png", "Textures/Lens-Flare.png"},
    {"Sun Flare.png", "Textures/Sun-Flare.png"},
    {"Default Skin.png", "Textures/Default-Skin.png"},
    {"Sky Gradient.png", "Textures/Sky-Gradient.png"},
    {"Ramp.png", "Textures/Ramp.png"},
    {"Dither.png", "Textures/Dither.png"},
    {"Blue Noise.png", "Textures/Blue-Noise.png"},
    {"Brdf Table.png", "Textures/Brdf-Table.png"},
    {"Fog Ramp.png", "Textures/Fog-Ramp.png"},
    {"Grid.png", "Textures/Grid.png"},
    {"Pixel.png", "Textures/Pixel.png"},
};

}  // namespace

BuiltinResourceRegistry::BuiltinResourceRegistry(MemoryTag memoryTag, int32_t creationMode)
    : GlobalManager(memoryTag, creationMode) {
  entries.objectNames.tag = memoryTag;
  entries.objectsByName.entries.tag = memoryTag;
}

BuiltinResourceRegistry::~BuiltinResourceRegistry() = default;

Object* BuiltinResourceRegistry::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(BuiltinResourceRegistry), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) BuiltinResourceRegistry(memoryTag, creationMode) : nullptr;
}

bool BuiltinResourceRegistry::Add(const char* name, GlobalObjectId object) {
  if (name == nullptr) name = "";
  if (!entries.Insert(object, name)) {
    ENGINE_REPORT(kReportMemoryError, "Could not add the built-in resource %s", name);
    return false;
  }
  return true;
}

Object* BuiltinResourceRegistry::LookUp(const char* name) const {
  Object* result = nullptr;
  const StringReferenceMap& byName = entries.objectsByName;
  for (size_t i = byName.LowerBound(name);
       i < byName.entries.size && std::strcmp(byName.entries[i].first.CStr(), name) == 0; ++i) {
    GlobalObjectId id = byName.entries[i].second;
    if (id == 0) continue;
    Object* object = ResolveObjectReference(&id);
    if (object == nullptr) object = GetObjectFileRegistryInterface().LoadObjectById(id);
    if (object == nullptr) continue;
    if (result == nullptr || (object->GetObjectFlags() & kBuiltinResourceKeepFirstMask) != kBuiltinResourceKeepFirstMask) {
      result = object;
    }
  }
  return result;
}

template <class Archive>
void BuiltinResourcePair::Transfer(Archive& archive) {
  archive.TransferReference(object, kPairFirstFieldName, 0, kTypeNameShaderReference);
  archive.Transfer(name, kPairSecondFieldName);
  archive.Align();
}

bool BuiltinResourceEntries::Insert(GlobalObjectId object, const char* name) {
  BuiltinResourcePair* position =
      std::lower_bound(objectNames.begin(), objectNames.end(), object,
                       [](const BuiltinResourcePair& pair, GlobalObjectId id) { return pair.object < id; });
  if (position != objectNames.end() && position->object == object) return true;  // the first name stays
  BuiltinResourcePair pair;
  pair.object = object;
  if (!pair.name.Assign(name)) return false;
  if (objectNames.Insert(static_cast<size_t>(position - objectNames.begin()), pair) == nullptr) return false;
  return objectsByName.Insert(name, object);
}

void BuiltinResourceEntries::RebuildNameIndex() {
  objectsByName.Clear();
  for (const BuiltinResourcePair& pair : objectNames) {
    if (!objectsByName.Insert(pair.name.CStr(), pair.object)) {
      ENGINE_REPORT(kReportMemoryError, "Could not index the built-in resource %s", pair.name.CStr());
      return;
    }
  }
}

template <class Archive>
void BuiltinResourceEntries::Transfer(Archive& archive) {
  constexpr bool kBinaryRead =
      Archive::kKind == ArchiveKind::kBinaryReader || Archive::kKind == ArchiveKind::kSwappedBinaryReader;
  if constexpr (kBinaryRead) ResizeArrayElements(objectNames, 0, objectNames.tag);
  TransferTypedArrayField(objectNames, kObjectNamesFieldName, kTypeNameMap, archive);
  if constexpr (kArchiveReads<Archive>) {
    // Keys are unique and ordered: of pairs with one object the first read is kept.
    std::stable_sort(objectNames.begin(), objectNames.end(),
                     [](const BuiltinResourcePair& a, const BuiltinResourcePair& b) { return a.object < b.object; });
    size_t kept = 0;
    for (size_t i = 0; i < objectNames.size; ++i) {
      if (kept != 0 && objectNames[kept - 1].object == objectNames[i].object) continue;
      if (kept != i) objectNames[kept] = std::move(objectNames[i]);
      ++kept;
    }
    ResizeArrayElements(objectNames, kept, objectNames.tag);
    RebuildNameIndex();
  }
}

template <class Archive>
void BuiltinResourceRegistry::Transfer(Archive& archive) {
  // The value the object holds decides, before the byte itself is read.
  if ((archive.flags & kArchiveOmitEmptyOptional) == 0 || forceEntryTransfer != 0) {
    archive.Transfer(entries, kBuiltinEntriesFieldName);
  }
  if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper) {
    archive.Transfer(forceEntryTransfer, kForceEntryTransferFieldName);
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(BuiltinResourceRegistry, "BuiltinResourceRegistry")
ENGINE_INSTANTIATE_TRANSFERS(BuiltinResourceRegistry);

Object* BuiltinResourceRegistry::FindByName(const char* name) const {
  if (name == nullptr) return nullptr;
  if (Object* found = LookUp(name)) return found;
  const char* current = FindRenamedResourceName(name);
  return current != nullptr ? LookUp(current) : nullptr;  // renamed once, not followed further
}

BuiltinResourceRegistry* GetBuiltinResourceRegistry() {
  return static_cast<BuiltinResourceRegistry*>(GetGlobalSlot(kBuiltinResourceRegistrySlot));
}

const char* FindRenamedResourceName(const char* name) {
  if (name == nullptr) return nullptr;
  for (const ResourceRename& rename : kRenames) {
    if (std::strcmp(rename.oldName, name) == 0) return rename.currentName;
  }
  return nullptr;
}

namespace {

Shader* AsShader(Object* object) {
  const TypeInfo* type = object != nullptr ? GetTypeInfoOfObject(object) : nullptr;
  return type != nullptr && type->classId == kClassIdShader ? static_cast<Shader*>(object) : nullptr;
}

Shader* LiveOrLoadedShader(GlobalObjectId id) {
  Object* object = ResolveObjectReference(&id);
  if (object == nullptr) object = GetObjectFileRegistryInterface().LoadObjectById(id);
  return AsShader(object);
}

bool SameName(const char* a, const char* b) {
  size_t length = std::strlen(a);
  return length == std::strlen(b) && std::memcmp(a, b, length) == 0;
}

}  // namespace

Shader* LookUpShaderByName(const char* name, std::vector<GlobalObjectId>& shaderIds, bool listOnly) {
  if (name == nullptr) return nullptr;
  Shader* found = nullptr;
  if (listOnly) {
    const char* current = FindRenamedResourceName(name);
    for (GlobalObjectId id : shaderIds) {
      if (id == 0) continue;
      Shader* shader = LiveOrLoadedShader(id);
      if (shader == nullptr) continue;
      if (shader->needsRebuild != 0) shader->EnsureBuilt();
      if (SameName(shader->GetName(), name) || (current != nullptr && std::strcmp(current, shader->GetName()) == 0)) {
        found = shader;
        break;
      }
    }
  } else if (BuiltinResourceRegistry* registry = GetBuiltinResourceRegistry()) {
    found = AsShader(registry->FindByName(name));
  }
  if (found == nullptr) return nullptr;
  if (found->needsRebuild != 0) found->EnsureBuilt();
  if (!listOnly && std::find(shaderIds.begin(), shaderIds.end(), found->GetObjectId()) == shaderIds.end()) {
    shaderIds.push_back(found->GetObjectId());
  }
  return found;
}

bool DefineBuiltinResourceRegistryClass() {
  return DefineCoreClass(kClassIdBuiltinResourceRegistry,
                         {&BuiltinResourceRegistry::typeInfo, &BuiltinResourceRegistry::Create,
                          static_cast<int32_t>(sizeof(BuiltinResourceRegistry)), nullptr, nullptr, nullptr});
}

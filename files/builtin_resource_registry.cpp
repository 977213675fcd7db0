#include "files/builtin_resource_registry.h"

#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "serialization/archives/archives.h"

TypeInfo BuiltinResourceRegistry::typeInfo;
const char* const kBuiltinResourcesFieldName = "resources";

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
  resources_.entries.tag = memoryTag;
}

BuiltinResourceRegistry::~BuiltinResourceRegistry() = default;

Object* BuiltinResourceRegistry::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(BuiltinResourceRegistry), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) BuiltinResourceRegistry(memoryTag, creationMode) : nullptr;
}

bool BuiltinResourceRegistry::Add(const char* name, GlobalObjectId object) {
  if (name == nullptr) name = "";
  if (!resources_.Insert(name, object)) {
    ENGINE_REPORT(kReportMemoryError, "Could not add the built-in resource %s", name);
    return false;
  }
  return true;
}

Object* BuiltinResourceRegistry::LookUp(const char* name) const {
  Object* result = nullptr;
  const DynamicArray<StringReferencePair>& entries = resources_.entries;
  for (size_t i = resources_.LowerBound(name); i < entries.size && std::strcmp(entries[i].first.CStr(), name) == 0;
       ++i) {
    GlobalObjectId id = entries[i].second;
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
void BuiltinResourceRegistry::Transfer(Archive& archive) {
  TransferStringMultimapField(resources_, kBuiltinResourcesFieldName, archive);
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

bool DefineBuiltinResourceRegistryClass() {
  return DefineCoreClass(kClassIdBuiltinResourceRegistry,
                         {&BuiltinResourceRegistry::typeInfo, &BuiltinResourceRegistry::Create,
                          static_cast<int32_t>(sizeof(BuiltinResourceRegistry)), nullptr, nullptr, nullptr});
}

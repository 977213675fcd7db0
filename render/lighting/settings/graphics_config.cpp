/*
 * Stores the project's graphics settings and answers lookups in them. Shaders, prewarm sets and
 * materials are held as object ids and resolved when needed, so an id may name nothing or an
 * object of another type. Lookups by kind or tier fall back to entry 0 instead of failing, while
 * the free functions also cope with a configuration that is not loaded yet. EnsureBuiltinMaterial
 * connects the slots to materials that its callers keep, and PrewarmShaderCollections works
 * through a function installed from outside.
 */
#include "render/lighting/settings/graphics_config.h"

#include <new>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/textures/materials/material.h"
#include "serialization/archives/archives.h"
#include "serialization/shader/shader.h"
#include "serialization/transfers/array_transfers.h"

TypeInfo GraphicsConfig::typeInfo;
const char* const BuiltinShaderSlot::kTransferTypeName = "BuiltinShaderSlot";
const char* const DeviceTierRecord::kTransferTypeName = "DeviceTierRecord";

namespace {

constexpr char kModeField[] = "mode";
constexpr char kShaderField[] = "shader";
constexpr char kShaderReferenceType[] = "Ref<Shader>";
constexpr char kShadersField[] = "shaders";
constexpr char kPrewarmSetsField[] = "prewarmSets";
constexpr char kDefaultMaterialField[] = "defaultMaterial";
constexpr char kMaterialReferenceType[] = "Ref<Material>";
constexpr char kRenderingPathField[] = "renderingPath";
constexpr char kScreenShadowsField[] = "screenShadows";
// One field per slot, by kind; they are stored in the order of kStoredSlotKinds.
constexpr const char* kSlotFields[kBuiltinShaderKindCount] = {
    "lightingPassShader", "lightingPassShaderB", "deferredLightShader", "screenShadowShader",
    "depthNormalsShader", "extraPassShader",     "haloShader",          "flareShader"};
// Kinds 2 and 3 change places: screenShadowShader is transferred before deferredLightShader. This
// order is part of the stored layout, whereas kSlotFields stays indexed by kind.
constexpr int32_t kStoredSlotKinds[kBuiltinShaderKindCount] = {0, 1, 3, 2, 4, 5, 6, 7};
constexpr const char* kTierFields[kDeviceTierCount] = {"tier0", "tier1", "tier2"};
// The object bits of an engine-owned built-in material: hidden and never saved.
constexpr uint32_t kBuiltinMaterialObjectBits = 0x3D;

ShaderPrewarmFunction gPrewarm = nullptr;

void InitializeGraphicsConfigClass() { CreateCameraRegistry(); }
void CleanupGraphicsConfigClass() { DestroyCameraRegistry(); }

// Gives null for id 0, for an id that resolves to nothing and for an object that is not a Shader;
// the type check is what makes the cast valid.
Shader* ResolveShader(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &Shader::typeInfo) ? static_cast<Shader*>(object) : nullptr;
}

}  // namespace

void SetShaderPrewarmFunction(ShaderPrewarmFunction function) { gPrewarm = function; }

template <class Archive>
void BuiltinShaderSlot::Transfer(Archive& archive) {
  // The mode goes first although the struct declares the shader first; the stored order follows
  // these calls, not the member order.
  archive.Transfer(mode, kModeField);
  archive.TransferReference(shader, kShaderField, 0, kShaderReferenceType);
}

template <class Archive>
void DeviceTierRecord::Transfer(Archive& archive) {
  archive.Transfer(renderingPath, kRenderingPathField);
  archive.Transfer(screenShadows, kScreenShadowsField, kFieldBool);
  // The switch takes a single byte, so the archive is aligned again before the next tier's record.
  archive.Align();
}

GraphicsConfig::GraphicsConfig(MemoryTag memoryTag, int32_t creationMode) : GlobalManager(memoryTag, creationMode) {
  shaders.tag = kMemoryTagGraphicsConfigLists;
  prewarmSets.tag = kMemoryTagGraphicsConfigLists;
}

GraphicsConfig::~GraphicsConfig() {
  // Only the id arrays are freed; the shaders and sets they name are not destroyed here.
  shaders.FreeStorage();
  prewarmSets.FreeStorage();
}

Object* GraphicsConfig::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(GraphicsConfig), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) GraphicsConfig(memoryTag, creationMode) : nullptr;
}

template <class Archive>
void GraphicsConfig::Transfer(Archive& archive) {
  for (int32_t kind : kStoredSlotKinds) archive.Transfer(builtinShaders[kind], kSlotFields[kind]);
  TransferReferenceArrayField(shaders, kShadersField, archive);
  TransferReferenceArrayField(prewarmSets, kPrewarmSetsField, archive);
  archive.TransferReference(defaultMaterial, kDefaultMaterialField, 0, kMaterialReferenceType);
  for (int32_t tier = 0; tier < kDeviceTierCount; ++tier) archive.Transfer(tiers[tier], kTierFields[tier]);
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(GraphicsConfig, "GraphicsConfig")
ENGINE_INSTANTIATE_TRANSFERS(GraphicsConfig);

void GraphicsConfig::ResetToDefaults() {
  GlobalManager::ResetToDefaults();
  for (BuiltinShaderSlot& slot : builtinShaders) slot.mode = 1;
  // A fresh record also puts the two settings that are not transferred, shadowQuality and
  // cascadedShadows, back to 1.
  for (DeviceTierRecord& tier : tiers) tier = DeviceTierRecord{};
}

BuiltinShaderSlot* GraphicsConfig::GetBuiltinShaderSetting(int32_t kind) {
  // Kinds such as -1 or 8 give slot 0, so the result is never null. It points into the
  // configuration, and writing through it changes the setting.
  return &builtinShaders[kind >= 1 && kind < kBuiltinShaderKindCount ? kind : 0];
}

const DeviceTierRecord& GraphicsConfig::GetTierRecord(int32_t tier) const {
  return tiers[tier >= 0 && tier < kDeviceTierCount ? tier : 0];
}

// Returned by value, so the defaults can be handed out when there is no configuration to refer to.
// Without capabilities the device counts as tier 0.
DeviceTierRecord GetCurrentTierRecord() {
  const GraphicsConfig* config = GetGraphicsConfig();
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if (config == nullptr) return DeviceTierRecord{};
  return config->GetTierRecord(caps != nullptr ? caps->graphicsTier : 0);
}

// The caller keeps the material pointer and passes it again each time: the first successful call
// creates the material, later calls only switch its shader if the slot now names another. The
// slot's mode is not looked at here.
void GraphicsConfig::EnsureBuiltinMaterial(BuiltinShaderSlot* slot, Material** material, int32_t requiredPassCount) {
  if (slot == nullptr || material == nullptr) return;
  Shader* shader = ResolveShader(slot->shader);
  if (shader == nullptr) return;
  const auto* data = reinterpret_cast<const ShaderData*>(shader->compiledState);
  // The list is checked before the active sub-shader is asked for, so a shader without compiled
  // data or sub-shaders ends in the report below.
  const SubShader* active = data != nullptr && !data->subShaders.empty() ? data->GetActiveSubShader() : nullptr;
  if (active == nullptr || active->passCount < requiredPassCount) {
    ReportFormatted(kReportError, __FILE__, __LINE__, shader->GetObjectId(),
                    "A built-in shader must have at least %d passes; its material keeps its shader",
                    static_cast<int>(requiredPassCount));
    // Leaving before the material is touched means that with 3 passes required and 2 present, an
    // existing material keeps its shader and a null pointer stays null.
    return;
  }
  if (*material == nullptr) {
    *material = Material::CreateForShader(shader, kBuiltinMaterialObjectBits);
  } else if ((*material)->GetShaderOrDefault() != shader) {
    (*material)->SetShader(shader);
  }
}

int32_t GraphicsConfig::PrewarmShaderCollections() {
  const size_t count = prewarmSets.size;
  int32_t drawn = 0;
  // Both bounds matter, since resolving or drawing a set may change the list: sets added meanwhile
  // wait for the next call, and a list that shrinks ends the loop early.
  for (size_t i = 0; i < count && i < prewarmSets.size; ++i) {
    GlobalObjectId id = prewarmSets[i];
    if (id == 0) continue;
    Object* set = ResolveObjectReference(&id);
    if (set != nullptr && gPrewarm != nullptr) drawn += gPrewarm(set);
  }
  return drawn;
}

// The cast is unchecked, so the slot must hold nothing but a GraphicsConfig; an empty slot gives
// null.
GraphicsConfig* GetGraphicsConfig() { return static_cast<GraphicsConfig*>(GetGlobalSlot(kSlotGraphicsConfig)); }

bool DefineGraphicsConfigClass() {
  return DefineCoreClass(kClassIdGraphicsConfig,
                         {&GraphicsConfig::typeInfo, &GraphicsConfig::Create, static_cast<int32_t>(sizeof(GraphicsConfig)),
                          &InitializeGraphicsConfigClass, nullptr, &CleanupGraphicsConfigClass});
}

void UndefineGraphicsConfigClass() { UndefineCoreClass(kClassIdGraphicsConfig); }

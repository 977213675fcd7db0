/*
 * Turns a stored shader description into runtime data, working from the top down: shader,
 * sub-shaders, passes, then each pass's state and programs. ShaderAssemblyBuild is the way in for
 * stored shaders; it treats CompiledShader as an opaque handle for ShaderData and forwards to the
 * free functions. A failure inside a sub-shader drops that sub-shader and lets assembly go on, and
 * the whole result is given up only when none is left. Objects are allocated and deleted under one
 * memory tag. Order matters in several places, because later steps read what earlier ones stored
 * in the pass or in the data.
 */
#include "render/pipeline/shaders/shader_assembly.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/interfaces/shader_build_interface.h"
#include "render/pipeline/shaders/gpu_program_creation.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_loader_services.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/textures/materials/builtin_materials.h"
#include "serialization/shader/shader.h"

namespace {
constexpr MemoryTag kMemoryTagAssembly = 20;
constexpr uint32_t kColorValue = 1;
// Bit of a property's flags that marks a value other than a kind 0 colour as a colour too.
constexpr uint32_t kGammaColorFlag = 0x20;

// Gives either a constant or a property to read it from. When a property is named, the stored
// constant is dropped and 0 takes its place.
FloatOrProperty Pair(const ShaderStateValue& stored) {
  if (stored.propertyName == kShaderPropertyNone) return {stored.value, kShaderPropertyNone};
  return {0.0f, stored.propertyName};
}

// Compares ids instead of text, so both strings go through the name map. A missing tag counts as
// no match.
bool TagIs(const std::map<int32_t, int32_t>& tags, const char* name, const char* value) {
  const int32_t nameId = NameToIdMap::Lookup(name);
  auto found = tags.find(nameId);
  return found != tags.end() && found->second == NameToIdMap::Lookup(value);
}

// True only for a fixed 1; a value read from a property fails even if that property holds 1 now.
bool IsUnitConstant(const FloatOrProperty& value) {
  return value.property == kShaderPropertyNone && value.value == kStateUnitValue;
}

// The stored shaders' build, served by this module.
class ShaderAssemblyBuild final : public ShaderBuildInterface {
 public:
  int32_t LookUpTagName(const char* text) override { return NameToIdMap::Lookup(text); }
  const char* GetTagName(int32_t id) override {
    // Kept in a member so that the returned pointer outlives the call. The next call overwrites
    // it, so callers must copy the text if they need it longer.
    name_ = NameToIdMap::GetName(id);
    return name_.CStr();
  }
  uint32_t SelectProgramPlatform(const uint32_t* codes, size_t count) override {
    return FindProgramFamilyIndex(codes, count);
  }
  CompiledShader* GetDefaultCompiledState() override {
    return reinterpret_cast<CompiledShader*>(GetShaderLoaderServices().GetDefaultShaderData());
  }
  void InitializeShaderLodLimit() override {
    // The limit is set up by the first call only; later calls leave it as it is.
    if (lodInitialized_) return;
    lodInitialized_ = true;
    InitializeGlobalMaximumLod();
  }
  CompiledShader* BuildCompiledShader(ShaderDescription& description, DynamicArray<GlobalObjectId>& dependencies,
                                      bool keepDependencies, Object* shader) override {
    // keepDependencies becomes useList: true works with the list as given, false clears it first.
    // An object that is not a Shader arrives as null.
    return reinterpret_cast<CompiledShader*>(
        CreateShaderRuntimeData(description, &dependencies, keepDependencies, dynamic_cast<Shader*>(shader)));
  }
  int32_t GetSubShaderCount(CompiledShader* state) override {
    auto* data = reinterpret_cast<ShaderData*>(state);
    return data != nullptr ? static_cast<int32_t>(data->subShaders.size()) : 0;
  }
  void AttachCompiledShader(CompiledShader* state, Object* shader) override {
    if (auto* data = reinterpret_cast<ShaderData*>(state)) data->SelectSubShader(dynamic_cast<Shader*>(shader));
  }
  void ReleaseCompiledShader(CompiledShader* state) override {
    // A shader the default stood in for still points at the default's data once that is gone.
    if (IsReleasedDefaultShaderData(reinterpret_cast<ShaderData*>(state))) return;
    DeleteTagged(reinterpret_cast<ShaderData*>(state), kMemoryTagAssembly);
  }
  void* FindPassByTagValue(CompiledShader* state, int32_t tagValue, int32_t* passIndex) override {
    return FindSpecialPass(reinterpret_cast<ShaderData*>(state), tagValue, passIndex);
  }

 private:
  CoreString name_;
  bool lodInitialized_ = false;
};
ShaderAssemblyBuild gBuild;
}  // namespace

// Writes one sheet entry for each property of kind 0 to 4, keyed by the id of its name.
ShaderValueSheet* CreateDefaultValues(const ShaderDescription& description) {
  auto* sheet = NewTagged<ShaderValueSheet>(kMemoryTagAssembly);
  if (sheet == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A shader's default values cannot be made: out of memory");
    return nullptr;
  }
  sheet->Construct(kMemoryTagAssembly);
  sheet->referenceCount = 0;
  for (const ShaderPropertyDescription& property : description.properties) {
    const int32_t name = ShaderPropertyName::IdFromString(property.name.CStr());
    // Kind 0 is a colour in any case, the other kinds only when the bit is set: flags 0x21 on a
    // kind 1 vector give a colour, flags 0x01 do not. Textures do not use the result.
    const uint32_t flags = property.kind == 0 || (property.flags & kGammaColorFlag) != 0 ? kColorValue : 0;
    const float* v = property.defaultValues;
    switch (property.kind) {
      case 0:
      case 1:
        sheet->SetVector(name, ShaderVector{v[0], v[1], v[2], v[3]}, flags);
        break;
      case 2:
      case 3:
        sheet->SetFloat(name, v[0], flags);
        break;
      case 4: {
        const CoreString& textureName = property.textureDefault.textureName;
        // An empty texture name is passed as -1 instead of being turned into an id.
        sheet->CreateTextureProperty(name, property.textureDefault.dimension,
                                     textureName.Empty() ? -1 : ShaderPropertyName::IdFromString(textureName.CStr()));
        break;
      }
      // Other kinds add nothing to the sheet.
      default:
        break;
    }
  }
  return sheet;
}

// Copies the numbered render-state values into the pass, each as a constant or a property, then
// lets the pass cache its device states. The caching comes last because it has to see the final
// values.
void ConvertPassState(ShaderPass& pass, const ShaderStateBlock& state, UsedPropertySet* statePropertySet) {
  // Values 1 to 6 are the block's first six, 7 to 18 its three stencil records, 19 to 24 the six
  // after them: value n of the render state.
  auto value = [&](int32_t n) -> const ShaderStateValue& {
    if (n <= 6) return state.frontValues[n - 1];
    // Each record holds four values: value 13 gives (13 - 7) / 4 = 1 and (13 - 7) % 4 = 2, so the
    // third value of the second record.
    if (n <= 18) return state.stencilStates[(n - 7) / 4].values[(n - 7) % 4];
    return state.backValues[n - 19];
  };
  pass.depth.write = Pair(value(2));
  pass.depth.function = Pair(value(1));
  pass.raster.cullMode = Pair(value(3));
  pass.raster.depthBias = Pair(value(5));
  pass.raster.slopeScaledDepthBias = Pair(value(4));
  pass.blend.values[kBlendValueAlphaToCoverage] = Pair(value(6));
  // Without separate targets only target 0 is converted, and the others keep what the pass was
  // constructed with.
  const int32_t targets = state.separateTargets != 0 ? kBlendTargetCount : 1;
  for (int32_t t = 0; t < targets; ++t) {
    for (int32_t k = 0; k < kBlendValuesPerTarget; ++k) {
      pass.blend.values[t * kBlendValuesPerTarget + k] = Pair(state.targets[t].values[k]);
    }
  }
  pass.blend.perTarget = state.separateTargets;
  StencilStateValues& stencil = pass.stencil;
  stencil.readMask = Pair(value(19));
  stencil.writeMask = Pair(value(20));
  StencilFaceValues* faces[3] = {&stencil.bothFaces, &stencil.frontFace, &stencil.backFace};
  for (int32_t f = 0; f < 3; ++f) {
    const int32_t first = 7 + 4 * f;  // each face: function, then pass, fail and depth-fail
    // In the stored record the function is the fourth value. For the front face f is 1 and first
    // is 11, so pass, fail and depth-fail are 11, 12 and 13 and the function is 14.
    faces[f]->function = Pair(value(first + 3));
    faces[f]->pass = Pair(value(first));
    faces[f]->fail = Pair(value(first + 1));
    faces[f]->depthFail = Pair(value(first + 2));
  }
  pass.stencilReference = Pair(value(21));
  // Set here because CreateNormalPass hands it to the program creation afterwards.
  pass.loaderValue = state.vectorState.propertyName;
  // Value 21 is the stencil reference. If it comes from an ordinary property, that id joins the
  // pass's used properties; built-in ids are left out.
  const int32_t extra = value(21).propertyName;
  if (extra != kShaderPropertyNone && extra < kFirstBuiltinPropertyId) InsertPassProperty(statePropertySet, extra);
  // Both biases must be the constant 1 and the tag must be present. A bias of 2, or one read from
  // a property, is left alone.
  if (IsUnitConstant(pass.raster.depthBias) && IsUnitConstant(pass.raster.slopeScaledDepthBias) &&
      TagIs(state.tags.tags, kNoDepthBiasTagName, kNoDepthBiasTagValue)) {
    pass.raster.depthBias.value = 0.0f;
    pass.raster.slopeScaledDepthBias.value = 0.0f;
  }
  const ShaderRenderState* global = GetGlobalShaderRenderState();
  // Without a global state the pass caches its device states with null sheets.
  const ShaderValueSheet* globalValues = global != nullptr ? &global->globalValues : nullptr;
  pass.CacheDeviceStates(0, globalValues, globalValues);
}

ShaderPass* CreateNormalPass(const ShaderPassDescription& description, Shader* shader) {
  const ShaderStateBlock& state = description.state;
  // Tested before anything is allocated, so a left-out pass costs nothing and has nothing to free.
  // Null therefore means either left out or out of memory, and only the second is reported.
  if (GetGraphicsCapabilities()->keepsTaggedOutPasses == 0 &&
      TagIs(state.tags.tags, kSkippedPassTagName, kSkippedPassTagValue)) {
    return nullptr;
  }
  ShaderPass* pass = NewTagged<ShaderPass>(kMemoryTagAssembly, kShaderPassNormal);
  if (pass == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A shader pass cannot be made: out of memory");
    return nullptr;
  }
  ConvertPassState(*pass, state, &pass->usedProperties);
  pass->tags = state.tags.tags;
  // A pass type the shader wrote itself wins; the default is added only when the tag is absent.
  if (state.blockFlag != 0 && pass->tags.count(kDefaultPassTypeTagName) == 0) {
    pass->tags[kDefaultPassTypeTagName] = kDefaultPassTypeTagValue;
  }
  pass->noStateRecording = description.passFlag;
  pass->name = state.name;
  for (int32_t stage = 0; stage < kShaderProgramSlotCount; ++stage) {
    // Bit n of the mask stands for stage n: a mask of 5 creates programs for stages 0 and 2.
    if ((description.programMask & (1u << stage)) == 0) continue;
    ShaderProgram* set = CreateProgramSet(description.programSlots[stage].variants, stage, pass->loaderValue,
                                          &pass->usedProperties, shader);
    // A stage whose programs cannot be made is skipped and the pass is kept.
    if (set == nullptr) continue;
    pass->SetProgram(stage, set);
    // Gives up the creation reference; from here on the set lives through the pass.
    set->Release();
  }
  // Has to follow the tag copy and the added default above, or the pass would not see them.
  pass->ReadTags();
  pass->RemoveStaleVariants(shader);
  return pass;
}

ShaderPass* CreateCapturePass(const ShaderPassDescription& description) {
  ShaderPass* pass = NewTagged<ShaderPass>(kMemoryTagAssembly, kShaderPassScreenCopy);
  if (pass == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A screen-capture pass cannot be made: out of memory");
    return nullptr;
  }
  pass->name = description.name;
  pass->tags = description.tags.tags;
  // An empty name leaves screenCopyTextureName as the constructor set it. The screen-copy code
  // takes -1 there as an unnamed copy.
  if (!description.targetPropertyName.Empty()) {
    pass->screenCopyTextureName = ShaderPropertyName::IdFromString(description.targetPropertyName.CStr());
  }
  pass->ReadTags();
  return pass;
}

void AppendUsedPasses(const CoreString& usePassName, DynamicArray<ShaderPass*>& passes,
                      const DynamicArray<int32_t>* shaderList, bool useList) {
  const char* text = usePassName.CStr();
  // The full length stands for no slash found, since a real position is smaller.
  size_t slash = usePassName.Size();
  for (size_t i = usePassName.Size(); i-- > 0;) {
    if (text[i] == '/') {
      slash = i;
      break;
    }
  }
  // Without a slash, or with the only one at the start, there is no shader name and nothing is
  // appended.
  if (slash == usePassName.Size() || slash == 0) return;
  CoreString shaderName;
  CoreString passName;
  // Split at the last slash, because shader names may hold slashes. "shader/name/Pass" has 16
  // characters and its last slash at 11, which gives "shader/name" and the 16 - 11 - 1 = 4
  // characters of "Pass".
  shaderName.Assign(text, slash);
  passName.Assign(text + slash + 1, usePassName.Size() - slash - 1);
  ShaderData* data = nullptr;
  if (!GetShaderLoaderServices().FindShaderByName(shaderName, shaderList, useList, &data) || data == nullptr) return;
  // Only the active sub-shader of the other shader is searched. A shader without one adds nothing,
  // which the caller sees as an empty list.
  if (const SubShader* active = data->GetActiveSubShader()) active->FindPassesByName(passName, &passes);
}

// Adds the passes in their stored order. The caller owns the result and has to skip null.
SubShader* CreateSubShader(const SubShaderDescription& description, const DynamicArray<int32_t>* shaderList,
                           bool useList, Shader* shader) {
  auto* subShader = NewTagged<SubShader>(kMemoryTagAssembly);
  if (subShader == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A sub-shader cannot be made: out of memory");
    return nullptr;
  }
  if (!subShader->passes.ReserveElements(description.passes.size)) {
    ENGINE_REPORT(kReportMemoryError, "The passes of a sub-shader cannot be kept: out of memory");
  }
  for (const ShaderPassDescription& stored : description.passes) {
    if (stored.kind == kShaderPassNormal) {
      // The pass may be null when the tag rule leaves it out, so AddPass must accept null.
      subShader->AddPass(CreateNormalPass(stored, shader));
    } else if (stored.kind == kShaderPassReference) {
      DynamicArray<ShaderPass*> used;
      used.tag = kMemoryTagAssembly;
      AppendUsedPasses(stored.usePassName, used, shaderList, useList);
      // One reference that finds no pass gives up the whole sub-shader, with the passes already
      // added, so that it does not run with a pass missing.
      if (used.size == 0) {
        used.FreeStorage();
        DeleteTagged(subShader, kMemoryTagAssembly);
        return nullptr;
      }
      // Each found pass carries the reference the sub-shader takes over.
      for (ShaderPass* pass : used) {
        // A pass that was not taken over still carries its reference, which is dropped here.
        if (!subShader->AddPass(pass)) pass->Release();
      }
      used.FreeStorage();
    } else if (stored.kind == kShaderPassScreenCopy) {
      subShader->AddPass(CreateCapturePass(stored));
    }
  }
  subShader->tags = description.tags.tags;
  subShader->levelOfDetail = description.lod;
  return subShader;
}

ShaderData* AssembleShaderRuntimeData(const ShaderDescription& description, DynamicArray<int32_t>* shaderList,
                                      bool useList, Shader* shader) {
  // Without useList the list starts empty for this build; with it the caller's entries are kept
  // and guide the lookups by name.
  if (!useList && shaderList != nullptr) shaderList->Clear();
  auto* data = NewTagged<ShaderData>(kMemoryTagAssembly);
  if (data == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A shader's parsed data cannot be made: out of memory");
    return nullptr;
  }
  // A fallback equal to the shader's own name is not stored, so the shader does not fall back to
  // itself.
  if (description.fallbackName.Empty() || !(description.fallbackName == description.name)) {
    data->fallbackName = description.fallbackName;
  }
  data->name = description.name;
  data->secondName = description.secondaryName;
  for (const ShaderDependencyName& dependency : description.dependencyNames) {
    data->dependencies.push_back(ShaderDependency{dependency.keyName, dependency.valueName});
  }
  data->SetDefaultValues(CreateDefaultValues(description));
  for (const SubShaderDescription& stored : description.subShaders) {
    SubShader* subShader = CreateSubShader(stored, shaderList, useList, shader);
    // A sub-shader that could not be made is left out and the rest keep their order.
    if (subShader != nullptr) data->AddSubShader(subShader);
  }
  // Runs after the shader's own sub-shaders are added, so those come first, and before PostLoad,
  // so the fallback's are present when it works on the data.
  data->AppendFallbackSubShaders(shaderList, useList);
  data->PostLoad(shader, shaderList, useList);
  return data;
}

// Success means at least one sub-shader is left after PostLoad. Otherwise the data is deleted and
// null returned, with the log lines as the only trace. A failed allocation returns null as well.
ShaderData* CreateShaderRuntimeData(const ShaderDescription& description, DynamicArray<int32_t>* shaderList,
                                    bool useList, Shader* shader) {
  ShaderData* data = AssembleShaderRuntimeData(description, shaderList, useList, shader);
  if (data == nullptr || !data->subShaders.empty()) return data;
  if (description.silentIfUnsupported == 0) {
    LogFormatted("No sub-shader of this shader can run on this device\n");
    LogFormatted("    shader '%s'\n", description.name.CStr());
  }
  DeleteTagged(data, kMemoryTagAssembly);
  return nullptr;
}

void InstallShaderAssembly() { SetShaderBuildInterface(&gBuild); }

void RemoveShaderAssembly() {
  // Clears the interface only while it is still this build, so another one installed later stays
  // in place.
  if (&GetShaderBuildInterface() == &gBuild) SetShaderBuildInterface(nullptr);
}

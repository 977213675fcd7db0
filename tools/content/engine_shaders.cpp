#include "tools/content/engine_shaders.h"

#include <cstring>
#include <string>
#include <vector>

#include "files/objectfiles/object_file_writer.h"
#include "render/pipeline/shaders/engine_shader_programs.h"
#include "render/pipeline/shaders/gpu_program_blob.h"
#include "render/pipeline/shaders/gpu_program_creation.h"
#include "render/pipeline/shaders/shader_program.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/pipeline/immediate/immediate_texture_drawing.h"
#include "render/textures/materials/builtin_material_names.h"
#include "serialization/shader/shader.h"
#include "serialization/shader/shader_stored_image.h"
#include "tools/content/d3d11_programs.h"
#include "tools/content/stored_record.h"
#include "tools/content/vulkan_programs.h"

namespace {

// State values as the shader passes read them.
constexpr float kDepthAlways = 8.0f;
constexpr float kDepthLessEqual = 4.0f;
constexpr float kCullBack = 2.0f;
constexpr float kCullOff = 0.0f;
constexpr float kStencilAlways = 8.0f;
constexpr float kStencilReplace = 2.0f;
constexpr float kAllChannels = 15.0f;
constexpr float kFullMask = 255.0f;
// Blend factors as the device tables number them.
constexpr float kBlendSourceAlphaFactor = 5.0f;
constexpr float kBlendOneMinusSourceAlphaFactor = 10.0f;
constexpr uint32_t kPositionChannel = 0;
constexpr uint32_t kNormalChannel = 1;
constexpr uint32_t kColorChannel = 2;
constexpr uint32_t kFirstUVChannel = 3;
constexpr int32_t kTextureDimension2D = 2;
constexpr uint32_t kChannelTableFirst = 12;

void Set(ShaderStateValue& value, float constant) { value = {constant, kNoShaderPropertyId}; }

// The pass's vertex and fragment slots both name blob blobIndex: the combined program.
void UseProgram(ShaderPassDescription& pass, uint32_t blobIndex) {
  pass.programMask = (1u << kShaderStageVertex) | (1u << kShaderStageFragment);
  for (int32_t slot : {kShaderStageVertex, kShaderStageFragment}) {
    RecordArray<ShaderProgramVariant>& variants = pass.programSlots[slot].variants;
    ResizeArrayElements(variants, 1, variants.tag);
    variants[0].kindA = kFirstSharedProgramFamily;
    // No type of its own: each block's blob names its type (GLSL or Vulkan), which the device checks.
    variants[0].kindB = 0;
    variants[0].programIndex = blobIndex;
  }
}

// The Direct3D 11 block: the pass's vertex slot also names blob 0 and its fragment slot blob 1 of
// that block, as programs of the Direct3D 11 types (the other devices skip those types).
bool AddDirect3D11Block(ShaderStoredImage& shader, D3D11EngineProgram program) {
  for (SubShaderDescription& subShader : shader.description.subShaders) {
    for (ShaderPassDescription& pass : subShader.passes) {
      const int32_t slots[2] = {kShaderStageVertex, kShaderStageFragment};
      const int32_t types[2] = {kD3D11VertexProgramType, kD3D11FragmentProgramType};
      for (uint32_t i = 0; i < 2; ++i) {
        RecordArray<ShaderProgramVariant>& variants = pass.programSlots[slots[i]].variants;
        if (!ResizeArrayElements(variants, variants.size + 1, variants.tag)) return false;
        ShaderProgramVariant& variant = variants[variants.size - 1];
        variant.kindA = kFirstSharedProgramFamily;
        variant.kindB = types[i];
        variant.programIndex = i;
      }
    }
  }
  const std::vector<uint8_t> table = MakeD3D11ProgramTable(program);
  return shader.AddBlock(kProgramPlatformDirect3D11, std::string(table.begin(), table.end()));
}

std::vector<uint8_t> Blob(const char* code, const std::vector<uint32_t>& channels,
                          const std::vector<GpuProgramBlobParameter>& loose) {
  GpuProgramBlobContents contents;
  contents.type = kEngineShaderProgramType;
  contents.code = code;
  for (uint32_t channel : channels) contents.channelPairs.push_back({channel, kChannelTableFirst + channel});
  contents.buffers.push_back({"", 0, loose});
  std::vector<uint8_t> bytes;
  WriteGpuProgramBlob(contents, bytes);
  return bytes;
}

// Adds the Vulkan program block beside the GLSL one.
bool AddVulkanBlock(ShaderStoredImage& shader, bool (*make)(std::vector<uint8_t>&)) {
  std::vector<uint8_t> blob;
  if (!make(blob)) return false;
  const std::vector<uint8_t> table = MakeGpuProgramBlobTable({blob});
  return shader.AddBlock(kProgramPlatformVulkan, std::string(table.begin(), table.end()));
}

void DescribeDefaultShader(ShaderDescription& description) {
  ResizeArrayElements(description.properties, 1, description.properties.tag);
  ShaderPropertyDescription& color = description.properties[0];
  color.name = "_Color";
  color.displayText = "Colour";
  color.kind = 0;
  for (float& value : color.defaultValues) value = 1.0f;
  ResizeArrayElements(description.subShaders, 1, description.subShaders.tag);
  ResizeArrayElements(description.subShaders[0].passes, 1, description.subShaders[0].passes.tag);
  ShaderPassDescription& pass = description.subShaders[0].passes[0];
  pass.state.name = "Main";
  Set(pass.state.frontValues[0], kDepthLessEqual);
  Set(pass.state.frontValues[1], 1.0f);
  Set(pass.state.frontValues[2], kCullBack);
  UseProgram(pass, 0);
}

// Pass n: colour when bit 0 is set, depth when bit 1 is, stencil (replaced by reference 0) when bit 2 is.
void DescribeImmediateDrawShader(ShaderDescription& description) {
  ResizeArrayElements(description.subShaders, 1, description.subShaders.tag);
  RecordArray<ShaderPassDescription>& passes = description.subShaders[0].passes;
  ResizeArrayElements(passes, 8, passes.tag);
  for (int32_t n = 0; n < 8; ++n) {
    ShaderStateBlock& state = passes[n].state;
    state.name = "Clear";
    Set(state.frontValues[0], kDepthAlways);
    Set(state.frontValues[1], (n & 2) != 0 ? 1.0f : 0.0f);
    Set(state.frontValues[2], kCullOff);
    Set(state.targets[0].values[6], (n & 1) != 0 ? kAllChannels : 0.0f);
    if ((n & 4) != 0) {
      Set(state.stencilStates[0].values[3], kStencilAlways);  // value 10: the function of both faces
      Set(state.stencilStates[0].values[0], kStencilReplace);  // value 7: their pass operation
      Set(state.backValues[0], kFullMask);                    // value 19: read mask
      Set(state.backValues[1], kFullMask);                    // value 20: write mask
    }
    UseProgram(passes[n], 0);
  }
}

// The _MainTex property (white by default) and one sub-shader of one pass, which is returned.
ShaderPassDescription& DescribeOneTexturePass(ShaderDescription& description) {
  ResizeArrayElements(description.properties, 1, description.properties.tag);
  ShaderPropertyDescription& texture = description.properties[0];
  texture.name = "_MainTex";
  texture.displayText = "Texture";
  texture.kind = kTextureProperty;
  texture.textureDefault.textureName = "white";
  texture.textureDefault.dimension = kTextureDimension2D;
  ResizeArrayElements(description.subShaders, 1, description.subShaders.tag);
  ResizeArrayElements(description.subShaders[0].passes, 1, description.subShaders[0].passes.tag);
  ShaderPassDescription& pass = description.subShaders[0].passes[0];
  return pass;
}

// A shader of count plain passes (no properties) named name.
RecordArray<ShaderPassDescription>& DescribePasses(ShaderStoredImage& shader, const char* name, int32_t count) {
  shader.name.AssignText(name, kMemoryTagDefault);
  ShaderDescription& description = shader.description;
  description.name = name;
  ResizeArrayElements(description.subShaders, 1, description.subShaders.tag);
  RecordArray<ShaderPassDescription>& passes = description.subShaders[0].passes;
  ResizeArrayElements(passes, count, passes.tag);
  return passes;
}

// Stores the shader with one GLSL block holding the program and, when makeVulkan is given, the
// Vulkan block it makes after it.
bool StoreWithGlslProgram(ShaderStoredImage& shader, const std::vector<uint8_t>& program, int64_t localId,
                          ObjectFileWriter& writer, bool (*makeVulkan)(std::vector<uint8_t>&) = nullptr) {
  const std::vector<uint8_t> table = MakeGpuProgramBlobTable({program});
  if (!shader.AddBlock(kProgramPlatformGLSL, std::string(table.begin(), table.end()))) return false;
  if (makeVulkan != nullptr && !AddVulkanBlock(shader, makeVulkan)) return false;
  writer.AddStored(content_tools::Store(shader, kTypeNameShader, kClassIdShader, localId, false));
  return true;
}

}  // namespace

bool StoreScreenSpaceShader(const char* name, const char* programText, bool (*makeVulkan)(std::vector<uint8_t>&),
                            int64_t localId, ObjectFileWriter& writer) {
  ShaderStoredImage shader;
  shader.name.AssignText(name, kMemoryTagDefault);
  ShaderDescription& description = shader.description;
  description.name = name;
  ShaderPassDescription& pass = DescribeOneTexturePass(description);
  pass.state.name = "ScreenSpace";
  Set(pass.state.frontValues[0], kDepthAlways);
  Set(pass.state.frontValues[1], 0.0f);
  Set(pass.state.frontValues[2], kCullOff);
  // Blended by the fragment's alpha, source-alpha over one-minus-source-alpha (alpha alike: devices
  // without separate alpha factors refuse anything else).
  ShaderTargetState& target = pass.state.targets[0];
  Set(target.values[0], kBlendSourceAlphaFactor);
  Set(target.values[1], kBlendOneMinusSourceAlphaFactor);
  Set(target.values[2], kBlendSourceAlphaFactor);
  Set(target.values[3], kBlendOneMinusSourceAlphaFactor);
  Set(target.values[6], kAllChannels);
  UseProgram(pass, 0);
  return StoreWithGlslProgram(shader, Blob(programText, {kPositionChannel, kColorChannel, kFirstUVChannel}, {}),
                              localId, writer, makeVulkan);
}

bool StoreSkyShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  ShaderStoredImage shader;
  RecordArray<ShaderPassDescription>& passes = DescribePasses(shader, name, 6);
  // One pass per face, all of the one colour; the sky lies behind everything drawn, writing no depth.
  for (int32_t face = 0; face < 6; ++face) {
    ShaderPassDescription& pass = passes[face];
    pass.state.name = "SkyFace";
    Set(pass.state.frontValues[0], kDepthLessEqual);
    Set(pass.state.frontValues[1], 0.0f);
    Set(pass.state.frontValues[2], kCullOff);
    UseProgram(pass, 0);
  }
  return StoreWithGlslProgram(shader, Blob(kSampleSkyProgram, {kPositionChannel}, {}), localId, writer,
                              &MakeSampleSkyVulkanBlob);
}

bool StoreVertexColorShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  ShaderStoredImage shader;
  ShaderPassDescription& pass = DescribePasses(shader, name, 1)[0];
  pass.state.name = "VertexColor";
  Set(pass.state.frontValues[0], kDepthLessEqual);
  Set(pass.state.frontValues[1], 1.0f);
  Set(pass.state.frontValues[2], kCullOff);
  UseProgram(pass, 0);
  if (!AddDirect3D11Block(shader, D3D11EngineProgram::kVertexColor)) return false;
  return StoreWithGlslProgram(shader, Blob(kEngineVertexColorProgram, {kPositionChannel, kColorChannel}, {}), localId,
                              writer);
}

bool IsEngineShaderName(const char* name) {
  return std::strcmp(name, kDefaultShaderName) == 0 || std::strcmp(name, kImmediateDrawShaderName) == 0 ||
         std::strcmp(name, kTextureDrawShaderName) == 0;
}

bool StoreLitShader(const char* name, const char* programText, int64_t localId, ObjectFileWriter& writer,
                    bool brokenVulkanCode) {
  ShaderStoredImage shader;
  shader.name.AssignText(name, kMemoryTagDefault);
  ShaderDescription& description = shader.description;
  description.name = name;
  ShaderPassDescription& pass = DescribeOneTexturePass(description);
  pass.name = "MainLight";
  pass.state.name = "MainLight";
  Set(pass.state.frontValues[0], kDepthLessEqual);
  Set(pass.state.frontValues[1], 1.0f);
  Set(pass.state.frontValues[2], kCullBack);
  // The main-light pass: the pipeline sets the main light and the ambient light before it draws.
  pass.state.tags.tags[kTagLightMode] = NameToIdMap::Lookup("MainLight");
  UseProgram(pass, 0);
  const std::vector<uint8_t> table =
      MakeGpuProgramBlobTable({Blob(programText, {kPositionChannel, kNormalChannel, kFirstUVChannel}, {})});
  if (!shader.AddBlock(kProgramPlatformGLSL, std::string(table.begin(), table.end()))) return false;
  bool (*make)(std::vector<uint8_t>&) = brokenVulkanCode ? &MakeBrokenSampleLitVulkanBlob : &MakeSampleLitVulkanBlob;
  if (!AddVulkanBlock(shader, make)) return false;
  if (!AddDirect3D11Block(shader, D3D11EngineProgram::kSampleLit)) return false;
  writer.AddStored(content_tools::Store(shader, kTypeNameShader, kClassIdShader, localId, false));
  return true;
}

bool StoreEngineShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  ShaderStoredImage shader;
  shader.name.AssignText(name, kMemoryTagDefault);
  shader.description.name = name;
  if (std::strcmp(name, kTextureDrawShaderName) == 0) {
    return StoreScreenSpaceShader(name, kEngineScreenTextureProgram, &MakeScreenTextureVulkanBlob, localId, writer);
  }
  std::vector<uint8_t> blob;
  const bool isDefault = std::strcmp(name, kDefaultShaderName) == 0;
  if (isDefault) {
    DescribeDefaultShader(shader.description);
    blob = Blob(kEngineDefaultProgram, {kPositionChannel}, {{"_Color", {0, 1, 4, 0, 0, 0}}});
  } else {
    DescribeImmediateDrawShader(shader.description);
    blob = Blob(kEngineVertexColorProgram, {kPositionChannel, kColorChannel}, {});
  }
  const std::vector<uint8_t> table = MakeGpuProgramBlobTable({blob});
  if (!shader.AddBlock(kProgramPlatformGLSL, std::string(table.begin(), table.end()))) return false;
  if (!AddVulkanBlock(shader, isDefault ? MakeEngineDefaultVulkanBlob : MakeVertexColorVulkanBlob)) return false;
  if (!AddDirect3D11Block(shader, isDefault ? D3D11EngineProgram::kDefault : D3D11EngineProgram::kVertexColor)) {
    return false;
  }
  writer.AddStored(content_tools::Store(shader, kTypeNameShader, kClassIdShader, localId, false));
  return true;
}

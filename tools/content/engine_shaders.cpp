#include "tools/content/engine_shaders.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files/objectfiles/object_file_writer.h"
#include "render/pipeline/shaders/engine_shader_programs.h"
#include "render/pipeline/shaders/gpu_program_blob.h"
#include "render/pipeline/shaders/gpu_program_creation.h"
#include "render/pipeline/shaders/shader_assembly.h"
#include "render/pipeline/shaders/shader_program.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/pipeline/immediate/immediate_texture_drawing.h"
#include "render/textures/materials/builtin_material_names.h"
#include "serialization/shader/shader.h"
#include "serialization/shader/shader_stored_image.h"
#include "graphics/d3d9/d3d9_gpu_programs.h"
#include "render/pipeline/deferred/deferred_light_pass.h"
#include "render/lighting/probes/cube_face_passes.h"
#include "tools/content/cube_pass_programs.h"
#include "tools/content/d3d11_programs.h"
#include "tools/content/d3d9_programs.h"
#include "tools/content/detail_shader_programs.h"
#include "tools/content/path_shader_programs.h"
#include "tools/content/sample_lit_program.h"
#include "tools/content/stored_record.h"
#include "tools/content/terrain_shader_programs.h"
#include "tools/content/tree_shader_programs.h"
#include "tools/content/gi_debug_shader_programs.h"
#include "gi/integration/debug/gi_debug_drawing.h"
#include "terrain/components/terrain_pass_hooks.h"
#include "terrain/rendering/detail_renderer.h"
#include "terrain/rendering/terrain_material_set.h"
#include "terrain/rendering/trees/tree_renderer.h"
#include "tools/content/vulkan_programs.h"

namespace {

// State values as the shader passes read them.
constexpr float kDepthAlways = 8.0f;
constexpr float kDepthLessEqual = 4.0f;
constexpr float kPassCullBack = 2.0f;
constexpr float kPassCullOff = 0.0f;
constexpr float kStencilAlways = 8.0f;
constexpr float kStencilReplace = 2.0f;
constexpr float kAllChannels = 15.0f;
constexpr float kFullMask = 255.0f;
// Blend factors as the device tables number them.
constexpr float kBlendZeroFactor = 0.0f;
constexpr float kBlendOneFactor = 1.0f;
constexpr float kBlendDestinationColorFactor = 2.0f;
constexpr float kBlendSourceAlphaFactor = 5.0f;
constexpr float kBlendOneMinusSourceAlphaFactor = 10.0f;
constexpr uint32_t kPositionChannel = 0;
constexpr uint32_t kNormalChannel = 1;
constexpr uint32_t kColorChannel = 2;
constexpr uint32_t kFirstUVChannel = 3;
constexpr uint32_t kTangentChannel = 7;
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

// A block of programs with types of their own: the pass's vertex slot also names blob 0 and its
// fragment slot blob 1 of that block, as programs of the block's two types (the other devices skip
// those types). With perPass, pass p of n (counted over the sub-shaders) names blobs p and n + p: the
// vertex programs come first, so that the untyped slot of pass p, which names blob p of every block,
// takes the pass's own vertex program and no pixel program of another pass.
bool AddTypedProgramBlock(ShaderStoredImage& shader, uint32_t platform, const int32_t (&types)[2],
                          const std::vector<uint8_t>& table, bool perPass = false) {
  uint32_t passCount = 0;
  for (const SubShaderDescription& subShader : shader.description.subShaders) passCount += subShader.passes.size;
  uint32_t passIndex = 0;
  for (SubShaderDescription& subShader : shader.description.subShaders) {
    for (ShaderPassDescription& pass : subShader.passes) {
      const int32_t slots[2] = {kShaderStageVertex, kShaderStageFragment};
      for (uint32_t i = 0; i < 2; ++i) {
        RecordArray<ShaderProgramVariant>& variants = pass.programSlots[slots[i]].variants;
        if (!ResizeArrayElements(variants, variants.size + 1, variants.tag)) return false;
        ShaderProgramVariant& variant = variants[variants.size - 1];
        variant.kindA = kFirstSharedProgramFamily;
        variant.kindB = types[i];
        variant.programIndex = perPass ? passIndex + i * passCount : i;
      }
      ++passIndex;
    }
  }
  return shader.AddBlock(platform, std::string(table.begin(), table.end()));
}

// The Direct3D 11 and Direct3D 9 blocks of the program; a broken one's Direct3D 11 pixel container
// (read by both Direct3D 11 and 12) is cut short.
bool AddDirect3DBlocks(ShaderStoredImage& shader, EngineProgram program, const char* texture = "_MainTex",
                       bool broken = false) {
  return AddTypedProgramBlock(shader, kProgramPlatformDirect3D11, {kD3D11VertexProgramType, kD3D11FragmentProgramType},
                              MakeD3D11ProgramTable(program, texture, broken)) &&
         AddTypedProgramBlock(shader, kProgramPlatformDirect3D9, {kD3D9ProgramTypeVertex2, kD3D9ProgramTypeFragment2},
                              MakeD3D9ProgramTable(program, texture));
}

// The Direct3D 11 and Direct3D 9 blocks of a shader whose pass p draws with programs[p] (textured
// ones with texture; a broken one's Direct3D 11 pixel containers cut short): the vertex blobs in pass
// order, then the fragment blobs.
bool AddDirect3DPassBlocks(ShaderStoredImage& shader, const std::vector<EngineProgram>& programs,
                           const char* texture = "_MainTex", bool broken = false) {
  const size_t count = programs.size();
  std::vector<std::vector<uint8_t>> d3d11(2 * count), d3d9(2 * count);
  for (size_t p = 0; p < count; ++p) {
    std::vector<std::vector<uint8_t>> blobs = MakeD3D11ProgramBlobs(programs[p], texture, broken);
    d3d11[p] = std::move(blobs[0]);
    d3d11[count + p] = std::move(blobs[1]);
    blobs = MakeD3D9ProgramBlobs(programs[p], texture);
    d3d9[p] = std::move(blobs[0]);
    d3d9[count + p] = std::move(blobs[1]);
  }
  return AddTypedProgramBlock(shader, kProgramPlatformDirect3D11, {kD3D11VertexProgramType, kD3D11FragmentProgramType},
                              MakeGpuProgramBlobTable(d3d11), true) &&
         AddTypedProgramBlock(shader, kProgramPlatformDirect3D9, {kD3D9ProgramTypeVertex2, kD3D9ProgramTypeFragment2},
                              MakeGpuProgramBlobTable(d3d9), true);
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

void AddSwitchProperty(ShaderDescription& description, const char* name) {
  ResizeArrayElements(description.properties, description.properties.size + 1, description.properties.tag);
  ShaderPropertyDescription& property = description.properties[description.properties.size - 1];
  property.name = name;
  property.displayText = name;
  property.kind = kFloatProperty;
  property.defaultValues[0] = 0.0f;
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
  Set(pass.state.frontValues[2], kPassCullBack);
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
    Set(state.frontValues[2], kPassCullOff);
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

// The _MainTex property (white by default) and one sub-shader of passCount passes (sized once: a
// pass holding tags cannot move), the first of which is returned.
// The one property of a shader: the 2D texture _MainTex, white by default (a material's texture of
// that name binds to it).
void DescribeMainTextureProperty(ShaderDescription& description) {
  ResizeArrayElements(description.properties, 1, description.properties.tag);
  ShaderPropertyDescription& texture = description.properties[0];
  texture.name = "_MainTex";
  texture.displayText = "Texture";
  texture.kind = kTextureProperty;
  texture.textureDefault.textureName = "white";
  texture.textureDefault.dimension = kTextureDimension2D;
}

ShaderPassDescription& DescribeOneTexturePass(ShaderDescription& description, int32_t passCount = 1) {
  DescribeMainTextureProperty(description);
  ResizeArrayElements(description.subShaders, 1, description.subShaders.tag);
  ResizeArrayElements(description.subShaders[0].passes, passCount, description.subShaders[0].passes.tag);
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

// A shader of one pass on program 0, depth-tested less-equal, writing depth when asked, without
// culling: geometry that may face either way.
ShaderPassDescription& DescribeUnculledPass(ShaderStoredImage& shader, const char* name, const char* stateName,
                                            bool depthWrite) {
  ShaderPassDescription& pass = DescribePasses(shader, name, 1)[0];
  pass.state.name = stateName;
  Set(pass.state.frontValues[0], kDepthLessEqual);
  Set(pass.state.frontValues[1], depthWrite ? 1.0f : 0.0f);
  Set(pass.state.frontValues[2], kPassCullOff);
  UseProgram(pass, 0);
  return pass;
}

// Stores the shader, or refuses it (false, with the reason on the error stream) when it lacks a
// block of a back-end the program can draw through: OpenGL, Vulkan, and unless direct3D is cleared
// Direct3D 11 and Direct3D 9. A shader without one would stand in on the default shader there.
bool StoreDrawableEverywhere(ShaderStoredImage& shader, int64_t localId, ObjectFileWriter& writer,
                             bool direct3D = true) {
  const struct {
    uint32_t platform;
    const char* name;
  } backEnds[] = {{kProgramPlatformGLSL, "OpenGL"},
                  {kProgramPlatformVulkan, "Vulkan"},
                  {kProgramPlatformDirect3D11, "Direct3D 11"},
                  {kProgramPlatformDirect3D9, "Direct3D 9"}};
  for (const auto& backEnd : backEnds) {
    if (!direct3D && (backEnd.platform == kProgramPlatformDirect3D11 || backEnd.platform == kProgramPlatformDirect3D9)) {
      continue;
    }
    bool found = false;
    for (size_t i = 0; i < shader.blocks.platforms.size; ++i) {
      found = found || shader.blocks.platforms[i] == backEnd.platform;
    }
    if (!found) {
      std::fprintf(stderr, "make_scene: the shader '%s' has no %s programs; it is not written\n",
                   shader.description.name.CStr(), backEnd.name);
      return false;
    }
  }
  writer.AddStored(content_tools::Store(shader, kTypeNameShader, kClassIdShader, localId, false));
  return true;
}

// Stores the shader with one GLSL block holding the program and, when makeVulkan is given, the
// Vulkan block it makes after it.
bool StoreWithGlslProgram(ShaderStoredImage& shader, const std::vector<uint8_t>& program, int64_t localId,
                          ObjectFileWriter& writer, bool (*makeVulkan)(std::vector<uint8_t>&) = nullptr) {
  const std::vector<uint8_t> table = MakeGpuProgramBlobTable({program});
  if (!shader.AddBlock(kProgramPlatformGLSL, std::string(table.begin(), table.end()))) return false;
  if (makeVulkan != nullptr && !AddVulkanBlock(shader, makeVulkan)) return false;
  return StoreDrawableEverywhere(shader, localId, writer);
}

// How a pass of our multi-pass shaders blends into its target.
enum class PassBlend { kNone, kAdd, kMultiply, kAlpha, kNoColor };

struct PassRecipe {
  const char* name;
  const char* program;
  PassBlend blend;
  bool depthTest;  // less-equal when set, else always
  bool depthWrite;
  float cull;
  const char* lightMode;  // null: none
};

void SetBlend(ShaderTargetState& target, PassBlend blend) {
  float source = kBlendOneFactor, destination = kBlendZeroFactor;
  switch (blend) {
    case PassBlend::kAdd: destination = kBlendOneFactor; break;
    case PassBlend::kMultiply: source = kBlendDestinationColorFactor; break;
    case PassBlend::kAlpha:
      source = kBlendSourceAlphaFactor;
      destination = kBlendOneMinusSourceAlphaFactor;
      break;
    case PassBlend::kNone: case PassBlend::kNoColor: break;
  }
  Set(target.values[0], source);
  Set(target.values[1], destination);
  Set(target.values[2], source);
  Set(target.values[3], destination);
  Set(target.values[6], blend == PassBlend::kNoColor ? 0.0f : kAllChannels);
}

void DescribeRecipePass(ShaderPassDescription& pass, const PassRecipe& recipe, uint32_t blobIndex) {
  pass.name = recipe.name;
  pass.state.name = recipe.name;
  Set(pass.state.frontValues[0], recipe.depthTest ? kDepthLessEqual : kDepthAlways);
  Set(pass.state.frontValues[1], recipe.depthWrite ? 1.0f : 0.0f);
  Set(pass.state.frontValues[2], recipe.cull);
  SetBlend(pass.state.targets[0], recipe.blend);
  // No stencil test of its own (every face always passes); the paths set theirs over it.
  for (ShaderStencilState& face : pass.state.stencilStates) Set(face.values[3], kStencilAlways);
  if (recipe.lightMode != nullptr) pass.state.tags.tags[kTagLightMode] = NameToIdMap::Lookup(recipe.lightMode);
  UseProgram(pass, blobIndex);
}

// A full-screen or volume pass of a path shader: no depth writes, no culling (the light passes set
// their own cull and depth states over these).
constexpr PassRecipe ScreenPass(const char* name, const char* program, PassBlend blend) {
  return {name, program, blend, false, false, kPassCullOff, nullptr};
}

struct PathShaderRecipe {
  const char* name;
  PassRecipe passes[2];
  int32_t passCount;
  // Each pass's Vulkan program, and its Direct3D 11 one.
  bool (*vulkan[2])(std::vector<uint8_t>&);
  EngineProgram direct3D[2];
};

const PathShaderRecipe kPathShaders[] = {
    {kDeferredShadingShaderName,
     {ScreenPass("Light", kDeferredLightProgram, PassBlend::kAdd),
      ScreenPass("Final", kDeferredFinalProgram, PassBlend::kAlpha)},
     2,
     {&MakeDeferredLightVulkanBlob, &MakeDeferredFinalVulkanBlob},
     {EngineProgram::kDeferredLight, EngineProgram::kDeferredFinal}},
    {kDeferredReflectionsShaderName,
     {ScreenPass("Probe", kReflectionsProbeProgram, PassBlend::kAdd),
      ScreenPass("Composite", kReflectionsCompositeProgram, PassBlend::kAdd)},
     2,
     {&MakeReflectionsProbeVulkanBlob, &MakeReflectionsCompositeVulkanBlob},
     {EngineProgram::kReflectionsProbe, EngineProgram::kReflectionsComposite}},
    {kPrePassLightingShaderName,
     {ScreenPass("Light", kPrePassLightProgram, PassBlend::kMultiply),
      ScreenPass("LightHdr", kPrePassLightHdrProgram, PassBlend::kAdd)},
     2,
     {&MakePrePassLightVulkanBlob, &MakePrePassLightHdrVulkanBlob},
     {EngineProgram::kPrePassLight, EngineProgram::kPrePassLightHdr}},
    {kStencilMarkShaderName, {ScreenPass("Mark", kStencilMarkProgram, PassBlend::kNoColor)}, 1,
     {&MakeStencilMarkVulkanBlob},
     {EngineProgram::kStencilMark}},
    {kDepthNormalsShaderName, {ScreenPass("DepthNormals", kDepthNormalsProgram, PassBlend::kNone)}, 1,
     {&MakeDepthNormalsVulkanBlob},
     {EngineProgram::kDepthNormals}},
};

const PathShaderRecipe* FindPathShader(const char* name) {
  for (const PathShaderRecipe& recipe : kPathShaders) {
    if (std::strcmp(recipe.name, name) == 0) return &recipe;
  }
  return nullptr;
}

}  // namespace

bool IsPathShaderName(const char* name) { return FindPathShader(name) != nullptr; }

bool StorePathShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  const PathShaderRecipe* recipe = FindPathShader(name);
  if (recipe == nullptr) return false;
  ShaderStoredImage shader;
  RecordArray<ShaderPassDescription>& passes = DescribePasses(shader, name, recipe->passCount);
  const size_t count = static_cast<size_t>(recipe->passCount);
  std::vector<std::vector<uint8_t>> blobs, vulkanBlobs(count), d3d11Blobs(2 * count);
  for (size_t p = 0; p < count; ++p) {
    DescribeRecipePass(passes[p], recipe->passes[p], static_cast<uint32_t>(p));
    blobs.push_back(Blob(recipe->passes[p].program, {kPositionChannel}, {}));
    if (!recipe->vulkan[p](vulkanBlobs[p])) return false;
    std::vector<std::vector<uint8_t>> d3d11 = MakeD3D11ProgramBlobs(recipe->direct3D[p]);
    d3d11Blobs[p] = std::move(d3d11[0]);
    d3d11Blobs[count + p] = std::move(d3d11[1]);
  }
  const std::vector<uint8_t> table = MakeGpuProgramBlobTable(blobs);
  if (!shader.AddBlock(kProgramPlatformGLSL, std::string(table.begin(), table.end()))) return false;
  const std::vector<uint8_t> vulkanTable = MakeGpuProgramBlobTable(vulkanBlobs);
  if (!shader.AddBlock(kProgramPlatformVulkan, std::string(vulkanTable.begin(), vulkanTable.end()))) return false;
  if (!AddTypedProgramBlock(shader, kProgramPlatformDirect3D11, {kD3D11VertexProgramType, kD3D11FragmentProgramType},
                            MakeGpuProgramBlobTable(d3d11Blobs), true)) {
    return false;
  }
  // The deferred paths' shaders read the G-buffer at their pixel's own position, which the
  // Direct3D 9 model-2 programs cannot name; they have no Direct3D 9 programs.
  return StoreDrawableEverywhere(shader, localId, writer, false);
}

bool StoreScreenSpaceShader(const char* name, const char* programText, bool (*makeVulkan)(std::vector<uint8_t>&),
                            EngineProgram direct3D, int64_t localId, ObjectFileWriter& writer) {
  ShaderStoredImage shader;
  shader.name.AssignText(name, kMemoryTagDefault);
  ShaderDescription& description = shader.description;
  description.name = name;
  ShaderPassDescription& pass = DescribeOneTexturePass(description);
  pass.state.name = "ScreenSpace";
  Set(pass.state.frontValues[0], kDepthAlways);
  Set(pass.state.frontValues[1], 0.0f);
  Set(pass.state.frontValues[2], kPassCullOff);
  // Blended by the fragment's alpha, source-alpha over one-minus-source-alpha (alpha alike: devices
  // without separate alpha factors refuse anything else).
  ShaderTargetState& target = pass.state.targets[0];
  Set(target.values[0], kBlendSourceAlphaFactor);
  Set(target.values[1], kBlendOneMinusSourceAlphaFactor);
  Set(target.values[2], kBlendSourceAlphaFactor);
  Set(target.values[3], kBlendOneMinusSourceAlphaFactor);
  Set(target.values[6], kAllChannels);
  UseProgram(pass, 0);
  if (!AddDirect3DBlocks(shader, direct3D)) return false;
  return StoreWithGlslProgram(shader, Blob(programText, {kPositionChannel, kColorChannel, kFirstUVChannel}, {}),
                              localId, writer, makeVulkan);
}

bool StoreSkyShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  ShaderStoredImage shader;
  RecordArray<ShaderPassDescription>& passes = DescribePasses(shader, name, 6);
  // One pass per face, all of the one colour; the sky lies behind everything drawn, writing no depth.
  // Six passes without the six-sided tag: the sky draws the six faces.
  for (int32_t face = 0; face < 6; ++face) {
    ShaderPassDescription& pass = passes[face];
    pass.state.name = "SkyFace";
    Set(pass.state.frontValues[0], kDepthLessEqual);
    Set(pass.state.frontValues[1], 0.0f);
    Set(pass.state.frontValues[2], kPassCullOff);
    UseProgram(pass, 0);
  }
  if (!AddDirect3DBlocks(shader, EngineProgram::kSampleSky)) return false;
  return StoreWithGlslProgram(shader, Blob(kSampleSkyProgram, {kPositionChannel}, {}), localId, writer,
                              &MakeSampleSkyVulkanBlob);
}

std::string TextureTimesColorProgram(const char* sampler) {
  const std::string name = sampler;
  return std::string(kGlowVertexStage) +
         "#ifdef FRAGMENT\n"
         "uniform sampler2D " +
         name +
         ";\n"
         "in vec4 v_Color;\n"
         "in vec2 v_TexCoord;\n"
         "out vec4 color;\n"
         "void main() { color = texture(" +
         name +
         ", v_TexCoord) * v_Color; }\n"
         "#endif\n";
}

// Flares and halos: one pass adding the fragment to the target (one plus one), tested against depth
// without writing it, no culling (their quads may face either way).
bool StoreAdditiveGlowShader(const char* name, const char* programText, int64_t localId, ObjectFileWriter& writer,
                             bool mainTexture, const std::vector<uint8_t>* vulkanBlob, const char* direct3DTexture,
                             EngineProgram direct3DProgram) {
  ShaderStoredImage shader;
  ShaderPassDescription& pass = DescribeUnculledPass(shader, name, "Glow", false);
  if (mainTexture) DescribeMainTextureProperty(shader.description);
  ShaderTargetState& target = pass.state.targets[0];
  Set(target.values[0], kBlendOneFactor);
  Set(target.values[1], kBlendOneFactor);
  Set(target.values[2], kBlendOneFactor);
  Set(target.values[3], kBlendOneFactor);
  Set(target.values[6], kAllChannels);
  if (vulkanBlob != nullptr) {
    const std::vector<uint8_t> table = MakeGpuProgramBlobTable({*vulkanBlob});
    if (!shader.AddBlock(kProgramPlatformVulkan, std::string(table.begin(), table.end()))) return false;
  }
  if (direct3DTexture != nullptr && !AddDirect3DBlocks(shader, direct3DProgram, direct3DTexture)) {
    return false;
  }
  return StoreWithGlslProgram(shader, Blob(programText, {kPositionChannel, kColorChannel, kFirstUVChannel}, {}),
                              localId, writer);
}

bool StoreParticleGlowShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  std::vector<uint8_t> vulkan;
  if (!MakeTextureTimesColorVulkanBlob("_MainTex", vulkan)) return false;
  return StoreAdditiveGlowShader(name, TextureTimesColorProgram("_MainTex").c_str(), localId, writer, true, &vulkan,
                                 "_MainTex");
}

bool StoreVertexColorShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  ShaderStoredImage shader;
  DescribeUnculledPass(shader, name, "VertexColor", true);
  if (!AddDirect3DBlocks(shader, EngineProgram::kVertexColor)) return false;
  return StoreWithGlslProgram(shader, Blob(kEngineVertexColorProgram, {kPositionChannel, kColorChannel}, {}), localId,
                              writer, &MakeVertexColorVulkanBlob);
}

bool StoreImpostorShader(const char* name, const char* programText, int64_t localId, ObjectFileWriter& writer,
                         const char* switchProperty, bool (*makeVulkan)(std::vector<uint8_t>&),
                         EngineProgram direct3D) {
  ShaderStoredImage shader;
  DescribeUnculledPass(shader, name, "ImpostorCard", true);
  if (switchProperty != nullptr) AddSwitchProperty(shader.description, switchProperty);
  if (!AddDirect3DBlocks(shader, direct3D)) return false;
  return StoreWithGlslProgram(shader, Blob(programText, {kPositionChannel, kFirstUVChannel, kFirstUVChannel + 1}, {}),
                              localId, writer, makeVulkan);
}

bool IsEngineShaderName(const char* name) {
  return std::strcmp(name, kDefaultShaderName) == 0 || std::strcmp(name, kImmediateDrawShaderName) == 0 ||
         std::strcmp(name, kTextureDrawShaderName) == 0;
}

bool StoreLitShader(const char* name, const char* programText, int64_t localId, ObjectFileWriter& writer,
                    bool brokenVulkanCode, bool giInputPass, bool giCubeMap) {
  ShaderStoredImage shader;
  shader.name.AssignText(name, kMemoryTagDefault);
  ShaderDescription& description = shader.description;
  description.name = name;
  // The main-light pass, the three passes of the deferred paths and the extra-light pass.
  ShaderPassDescription& pass = DescribeOneTexturePass(description, giInputPass ? 6 : 5);
  RecordArray<ShaderPassDescription>& passes = description.subShaders[0].passes;
  pass.name = "MainLight";
  pass.state.name = "MainLight";
  Set(pass.state.frontValues[0], kDepthLessEqual);
  Set(pass.state.frontValues[1], 1.0f);
  Set(pass.state.frontValues[2], kPassCullBack);
  // The main-light pass: the pipeline sets the main light and the ambient light before it draws.
  pass.state.tags.tags[kTagLightMode] = NameToIdMap::Lookup("MainLight");
  UseProgram(pass, 0);
  // The deferred paths' passes of the same surface, in the one sub-shader: the G-buffer pass (light
  // mode 10) and the light pre-pass base and final passes (modes 6 and 7), depth-tested as the
  // main-light pass. The final pass meets the base pass's depth, so it writes none.
  // The extra-light pass adds each further pixel light over the main-light pass's depth.
  const PassRecipe pathPasses[4] = {
      {"GBuffer", kSampleLitGBufferProgram, PassBlend::kNone, true, true, kPassCullBack, "BakeData"},
      {"PrePassBase", kSampleLitPrePassBaseProgram, PassBlend::kNone, true, true, kPassCullBack, "LightPrepassBase"},
      {"PrePassFinal", kSampleLitPrePassFinalProgram, PassBlend::kNone, true, false, kPassCullBack, "LightPrepassFinal"},
      {"ExtraLight", kSampleLitExtraLightProgram, PassBlend::kAdd, true, false, kPassCullBack, "ExtraLight"}};
  const std::vector<uint32_t> channels = {kPositionChannel, kNormalChannel, kFirstUVChannel};
  std::vector<uint32_t> mainChannels = channels;
  if (giInputPass) mainChannels.push_back(kFirstUVChannel + 1);
  std::vector<std::vector<uint8_t>> blobs = {Blob(programText, mainChannels, {})};
  for (uint32_t p = 0; p < 4; ++p) {
    DescribeRecipePass(passes[p + 1], pathPasses[p], p + 1);
    blobs.push_back(Blob(pathPasses[p].program, channels, {}));
  }
  if (giInputPass) {
    const PassRecipe input = {"GiInput", kSampleLitGiInputProgram, PassBlend::kNone, false, false, kPassCullOff,
                              "GiInput"};
    DescribeRecipePass(passes[5], input, 5);
    blobs.push_back(Blob(input.program, {kPositionChannel, kFirstUVChannel, kFirstUVChannel + 1}, {}));
    ResizeArrayElements(description.properties, 2, description.properties.tag);
    ShaderPropertyDescription& emission = description.properties[1];
    emission.name = "_EmissionColor";
    emission.displayText = "Emission";
    emission.kind = kColorProperty;
    emission.flags = kColorValueFlag;
  }
  const std::vector<uint8_t> table = MakeGpuProgramBlobTable(blobs);
  if (!shader.AddBlock(kProgramPlatformGLSL, std::string(table.begin(), table.end()))) return false;
  bool (*make)(std::vector<uint8_t>&) = brokenVulkanCode ? &MakeBrokenSampleLitVulkanBlob : &MakeSampleLitVulkanBlob;
  // On Vulkan the path passes and the extra-light pass have programs of their own; the broken
  // variant's passes all name its one damaged program. Under GI the main-light program adds the
  // realtime lightmap's light and the GI input pass has its own.
  std::vector<uint8_t> vulkanBlob;
  if (giInputPass && !brokenVulkanCode) make = giCubeMap ? &MakeSampleLitGiCubeVulkanBlob : &MakeSampleLitGiVulkanBlob;
  if (!make(vulkanBlob)) return false;
  std::vector<std::vector<uint8_t>> vulkanBlobs(blobs.size(), vulkanBlob);
  if (!brokenVulkanCode) {
    std::vector<std::vector<uint8_t>> pathBlobs;
    if (!MakeSampleLitPathVulkanBlobs(pathBlobs)) return false;
    for (size_t p = 0; p < pathBlobs.size(); ++p) vulkanBlobs[p + 1] = pathBlobs[p];
    if (giInputPass && !MakeSampleLitGiInputVulkanBlob(vulkanBlobs[5])) return false;
  }
  const std::vector<uint8_t> vulkanTable = MakeGpuProgramBlobTable(vulkanBlobs);
  if (!shader.AddBlock(kProgramPlatformVulkan, std::string(vulkanTable.begin(), vulkanTable.end()))) return false;
  // On Direct3D 11 the deferred paths' passes and the extra-light pass have programs of their own
  // (Direct3D 9 draws the paths' passes with the main-light program); under GI the main-light pass
  // adds the realtime lightmap's light and the GI input pass has its own.
  std::vector<EngineProgram> direct3D(blobs.size(), EngineProgram::kSampleLit);
  direct3D[1] = EngineProgram::kSampleLitGBuffer;
  direct3D[2] = EngineProgram::kSampleLitPrePassBase;
  direct3D[3] = EngineProgram::kSampleLitPrePassFinal;
  direct3D[4] = EngineProgram::kSampleLitExtraLight;
  if (giInputPass) {
    direct3D.front() = EngineProgram::kSampleLitGi;
    direct3D.back() = EngineProgram::kSampleLitGiInput;
  }
  if (!AddDirect3DPassBlocks(shader, direct3D, "_MainTex", brokenVulkanCode)) return false;
  return StoreDrawableEverywhere(shader, localId, writer);
}

bool StoreEngineShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  ShaderStoredImage shader;
  shader.name.AssignText(name, kMemoryTagDefault);
  shader.description.name = name;
  if (std::strcmp(name, kTextureDrawShaderName) == 0) {
    return StoreScreenSpaceShader(name, kEngineScreenTextureProgram, &MakeScreenTextureVulkanBlob,
                                  EngineProgram::kScreenTexture, localId, writer);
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
  if (!AddDirect3DBlocks(shader, isDefault ? EngineProgram::kDefault : EngineProgram::kVertexColor)) {
    return false;
  }
  return StoreDrawableEverywhere(shader, localId, writer);
}

// ---- Cube-map pass shaders ------------------------------------------------------------------------

namespace {
struct CubePassRecipe {
  const char* name;
  const char* program;
  int32_t vulkanKind;  // MakeCubePassVulkanBlob's kind
};
const CubePassRecipe* FindCubePassShader(const char* name) {
  static const CubePassRecipe kRecipes[] = {{kCubeDownsampleShaderName, kCubeDownsampleProgram, 0},
                                            {kCubeCopyShaderName, kCubeCopyProgram, 1},
                                            {kCubeBlendShaderName, kCubeBlendProgram, 2}};
  for (const CubePassRecipe& recipe : kRecipes) {
    if (std::strcmp(recipe.name, name) == 0) return &recipe;
  }
  return nullptr;
}
}  // namespace

bool IsCubePassShaderName(const char* name) { return FindCubePassShader(name) != nullptr; }

bool StoreCubePassShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  const CubePassRecipe* recipe = FindCubePassShader(name);
  if (recipe == nullptr) return false;
  ShaderStoredImage shader;
  ShaderPassDescription& pass = DescribePasses(shader, name, 1)[0];
  // Every face quad overwrites its texels: no depth, no culling, no blending.
  pass.state.name = "CubeFace";
  Set(pass.state.frontValues[0], kDepthAlways);
  Set(pass.state.frontValues[1], 0.0f);
  Set(pass.state.frontValues[2], kPassCullOff);
  UseProgram(pass, 0);
  const EngineProgram direct3D[3] = {EngineProgram::kCubeDownsample, EngineProgram::kCubeCopy, EngineProgram::kCubeBlend};
  // Direct3D 9's are of model 3, which reads a cube map at a given level.
  if (!AddTypedProgramBlock(shader, kProgramPlatformDirect3D11, {kD3D11VertexProgramType, kD3D11FragmentProgramType},
                            MakeD3D11ProgramTable(direct3D[recipe->vulkanKind])) ||
      !AddTypedProgramBlock(shader, kProgramPlatformDirect3D9, {kD3D9ProgramTypeVertex3, kD3D9ProgramTypeFragment3},
                            MakeD3D9ProgramTable(direct3D[recipe->vulkanKind]))) {
    return false;
  }
  std::vector<uint8_t> vulkan;
  if (!MakeCubePassVulkanBlob(recipe->vulkanKind, vulkan)) return false;
  const std::vector<uint8_t> vulkanTable = MakeGpuProgramBlobTable({vulkan});
  if (!shader.AddBlock(kProgramPlatformVulkan, std::string(vulkanTable.begin(), vulkanTable.end()))) return false;
  return StoreWithGlslProgram(shader, Blob(recipe->program, {kPositionChannel, kFirstUVChannel}, {}), localId, writer);
}

// ---- Copy-blit shaders ----------------------------------------------------------------------------

namespace {
// The blits draw their quad without vertex colours: the copy takes the source texel as it is.
#define TEXTURED_VERTEX_STAGE \
    "#version 330 core\n" \
    "#ifdef VERTEX\n" \
    "in vec3 in_Position;\n" \
    "in vec2 in_TexCoord0;\n" \
    "uniform mat4 _DrawModelViewProjection;\n" \
    "out vec2 v_TexCoord;\n" \
    "void main() {\n" \
    "  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);\n" \
    "  v_TexCoord = in_TexCoord0;\n" \
    "}\n" \
    "#endif\n"
constexpr const char* kCopyBlitProgram =
    TEXTURED_VERTEX_STAGE
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "in vec2 v_TexCoord;\n"
    "out vec4 color;\n"
    "void main() { color = texture(_MainTex, v_TexCoord); }\n"
    "#endif\n";
constexpr const char* kImageInvertProgram =
    TEXTURED_VERTEX_STAGE
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "in vec2 v_TexCoord;\n"
    "out vec4 color;\n"
    "void main() { color = vec4(vec3(1.0) - texture(_MainTex, v_TexCoord).rgb, 1.0); }\n"
    "#endif\n";
}  // namespace

bool StoreUnlitTextureShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  ShaderStoredImage shader;
  shader.name.AssignText(name, kMemoryTagDefault);
  ShaderDescription& description = shader.description;
  description.name = name;
  ShaderPassDescription& pass = DescribeOneTexturePass(description);
  pass.state.name = "Unlit";
  Set(pass.state.frontValues[0], kDepthLessEqual);
  Set(pass.state.frontValues[1], 1.0f);
  Set(pass.state.frontValues[2], kPassCullOff);
  UseProgram(pass, 0);
  if (!AddDirect3DBlocks(shader, EngineProgram::kUnlitTexture)) return false;
  return StoreWithGlslProgram(shader, Blob(kEngineUnlitTextureProgram, {kPositionChannel, kFirstUVChannel}, {}),
                              localId, writer, &MakeUnlitTextureVulkanBlob);
}

namespace {
// One pass on _MainTex that overwrites every texel of the blit's quad: no depth test or writes, no
// culling.
void DescribeFullScreenPass(ShaderStoredImage& shader, const char* name, const char* passName) {
  shader.name.AssignText(name, kMemoryTagDefault);
  ShaderDescription& description = shader.description;
  description.name = name;
  ShaderPassDescription& pass = DescribeOneTexturePass(description);
  pass.state.name = passName;
  Set(pass.state.frontValues[0], kDepthAlways);
  Set(pass.state.frontValues[1], 0.0f);
  Set(pass.state.frontValues[2], kPassCullOff);
  UseProgram(pass, 0);
}
}  // namespace

bool StoreCopyBlitShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  ShaderStoredImage shader;
  DescribeFullScreenPass(shader, name, "Copy");
  if (!AddDirect3DBlocks(shader, EngineProgram::kScreenTexture)) return false;
  return StoreWithGlslProgram(shader, Blob(kCopyBlitProgram, {kPositionChannel, kFirstUVChannel}, {}), localId, writer,
                              &MakeScreenTextureVulkanBlob);
}

bool StoreImageInvertShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  ShaderStoredImage shader;
  DescribeFullScreenPass(shader, name, "Invert");
  if (!AddDirect3DBlocks(shader, EngineProgram::kImageInvert)) return false;
  return StoreWithGlslProgram(shader, Blob(kImageInvertProgram, {kPositionChannel, kFirstUVChannel}, {}), localId,
                              writer, &MakeImageInvertVulkanBlob);
}

// ---- Terrain shaders ------------------------------------------------------------------------------

namespace {

enum class TerrainShaderKind { kNone, kFirstPass, kAddPass, kBaseMap, kHeightGrey };

TerrainShaderKind FindTerrainShaderKind(const char* name) {
  for (int32_t kind = 0; kind < 3; ++kind) {
    const TerrainShaderNames* names = GetTerrainShaderNames(kind);
    if (std::strcmp(name, names->firstPass) == 0) return TerrainShaderKind::kFirstPass;
    if (std::strcmp(name, names->addPass) == 0) return TerrainShaderKind::kAddPass;
    if (std::strcmp(name, names->baseMap) == 0) return TerrainShaderKind::kBaseMap;
  }
  if (std::strcmp(name, kTerrainFallbackShaderName) == 0) return TerrainShaderKind::kBaseMap;
  if (std::strcmp(name, kTerrainHeightGreyShaderName) == 0) return TerrainShaderKind::kHeightGrey;
  return TerrainShaderKind::kNone;
}

bool StoreTerrainShaderOfKind(const char* name, TerrainShaderKind kind, int64_t localId, ObjectFileWriter& writer);

void AddTextureProperty(ShaderDescription& description, const char* name, const char* defaultTexture) {
  ResizeArrayElements(description.properties, description.properties.size + 1, description.properties.tag);
  ShaderPropertyDescription& property = description.properties[description.properties.size - 1];
  property.name = name;
  property.displayText = name;
  property.kind = kTextureProperty;
  property.textureDefault.textureName = defaultTexture;
  property.textureDefault.dimension = kTextureDimension2D;
}

// A float (kFloatProperty) or four-float (kind 1) value property with its first default.
void AddValueProperty(ShaderDescription& description, const std::string& name, int32_t kind, float value) {
  ResizeArrayElements(description.properties, description.properties.size + 1, description.properties.tag);
  ShaderPropertyDescription& property = description.properties[description.properties.size - 1];
  property.name = name.c_str();
  property.displayText = name.c_str();
  property.kind = kind;
  property.defaultValues[0] = value;
}

// The per-layer values the material set writes: the normal map, the layer colour, its w and its
// scalar (1 by default: the texture's alpha as it is).
void AddSplatLayerProperties(ShaderDescription& description) {
  for (int32_t k = 0; k < 4; ++k) {
    const std::string index = std::to_string(k);
    AddTextureProperty(description, ("_TerrainSplat" + index).c_str(), "white");
    AddTextureProperty(description, ("_TerrainNormal" + index).c_str(), "bump");
    AddValueProperty(description, "_TerrainLayerColor" + index, 1, 0.0f);
    AddValueProperty(description, "_TerrainLayerW" + index, kFloatProperty, 0.0f);
    AddValueProperty(description, "_TerrainLayerScalar" + index, kFloatProperty, 1.0f);
  }
}

}  // namespace

bool IsTerrainShaderName(const char* name) {
  return FindTerrainShaderKind(name) != TerrainShaderKind::kNone;
}

bool StoreTerrainShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  const TerrainShaderKind kind = FindTerrainShaderKind(name);
  if (kind == TerrainShaderKind::kNone) return false;
  // The passes' light-mode tags are stored as names, looked up in the tag numbering.
  const bool ownTagNames = NameToIdMap::Get() == nullptr && NameToIdMap::Create();
  InstallShaderAssembly();
  const bool stored = StoreTerrainShaderOfKind(name, kind, localId, writer);
  if (ownTagNames) NameToIdMap::Destroy();
  return stored;
}

namespace {

bool StoreTerrainShaderOfKind(const char* name, TerrainShaderKind kind, int64_t localId, ObjectFileWriter& writer) {
  ShaderStoredImage shader;
  // The base-map shaders draw the terrain into the GI input images too, in a second pass.
  const bool giInput = kind == TerrainShaderKind::kBaseMap;
  RecordArray<ShaderPassDescription>& passes = DescribePasses(shader, name, giInput ? 2 : 1);
  ShaderPassDescription& pass = passes[0];
  ShaderDescription& description = shader.description;
  const char* program = kTerrainBaseMapProgram;
  PassRecipe recipe{"TerrainBase", program, PassBlend::kNone, true, true, kPassCullBack, "MainLight"};
  switch (kind) {
    case TerrainShaderKind::kFirstPass:
    case TerrainShaderKind::kAddPass:
      AddTextureProperty(description, "_TerrainControl", "black");
      AddSplatLayerProperties(description);
      recipe.program = program = kTerrainSplatProgram;
      if (kind == TerrainShaderKind::kAddPass) {
        // Over the first pass: the next layers' share added, the depth already written.
        recipe = {"TerrainAdd", program, PassBlend::kAdd, true, false, kPassCullBack, "MainLight"};
      } else {
        recipe.name = "TerrainSplat";
      }
      break;
    case TerrainShaderKind::kBaseMap:
      AddTextureProperty(description, "_TerrainBaseMap", "white");
      AddTextureProperty(description, "_TerrainSurfaceGrey", "black");
      break;
    case TerrainShaderKind::kHeightGrey: {
      ResizeArrayElements(description.properties, 1, description.properties.tag);
      ShaderPropertyDescription& range = description.properties[0];
      range.name = kTerrainHeightRangeProperty;
      range.displayText = "Height range";
      range.kind = 2;
      range.defaultValues[0] = 1.0f;
      recipe = {"HeightGrey", kTerrainHeightGreyProgram, PassBlend::kNone, true, true, kPassCullBack, nullptr};
      program = kTerrainHeightGreyProgram;
      break;
    }
    case TerrainShaderKind::kNone: return false;
  }
  DescribeRecipePass(pass, recipe, 0);
  std::vector<std::vector<uint8_t>> blobs = {Blob(program, {kPositionChannel, kNormalChannel, kFirstUVChannel}, {})};
  if (giInput) {
    // Both sides, no depth: the input rendering looks at the terrain's square from either side.
    const PassRecipe input = {"GiInput", kTerrainGiInputProgram, PassBlend::kNone, false, false, kPassCullOff,
                              "GiInput"};
    DescribeRecipePass(passes[1], input, 1);
    blobs.push_back(Blob(input.program, {kPositionChannel, kFirstUVChannel}, {}));
  }
  const std::vector<uint8_t> table = MakeGpuProgramBlobTable(blobs);
  if (!shader.AddBlock(kProgramPlatformGLSL, std::string(table.begin(), table.end()))) return false;
  // Vulkan draws every pass with a program of its own.
  std::vector<std::vector<uint8_t>> vulkanBlobs(blobs.size());
  bool made = false;
  switch (kind) {
    case TerrainShaderKind::kFirstPass: case TerrainShaderKind::kAddPass:
      made = MakeTerrainSplatVulkanBlob(vulkanBlobs[0]);
      break;
    case TerrainShaderKind::kBaseMap: made = MakeTerrainBaseMapVulkanBlob(vulkanBlobs[0]); break;
    case TerrainShaderKind::kHeightGrey: made = MakeTerrainHeightGreyVulkanBlob(vulkanBlobs[0]); break;
    case TerrainShaderKind::kNone: break;
  }
  if (!made || (giInput && !MakeTerrainGiInputVulkanBlob(vulkanBlobs[1]))) return false;
  // So do Direct3D 11 and 9.
  std::vector<EngineProgram> direct3D = {kind == TerrainShaderKind::kBaseMap     ? EngineProgram::kTerrainBaseMap
                                         : kind == TerrainShaderKind::kHeightGrey ? EngineProgram::kTerrainHeightGrey
                                                                                  : EngineProgram::kTerrainSplat};
  if (giInput) direct3D.push_back(EngineProgram::kTerrainGiInput);
  if (!AddDirect3DPassBlocks(shader, direct3D)) return false;
  const std::vector<uint8_t> vulkanTable = MakeGpuProgramBlobTable(vulkanBlobs);
  if (!shader.AddBlock(kProgramPlatformVulkan, std::string(vulkanTable.begin(), vulkanTable.end()))) return false;
  return StoreDrawableEverywhere(shader, localId, writer);
}

}  // namespace

// ---- Tree shaders ---------------------------------------------------------------------------------

bool IsTreeShaderName(const char* name) {
  return std::strcmp(name, kTreeBillboardBatchShaderName) == 0 || std::strcmp(name, kTreeBillboardPassShaderName) == 0;
}

bool StoreTreeShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  const bool batch = std::strcmp(name, kTreeBillboardBatchShaderName) == 0;
  if (!batch && std::strcmp(name, kTreeBillboardPassShaderName) != 0) return false;
  ShaderStoredImage shader;
  DescribeUnculledPass(shader, name, batch ? "TreeBatch" : "TreeBillboard", true);
  if (batch) {
    AddTextureProperty(shader.description, kTreeAtlasTextureProperty, "white");
    if (!AddDirect3DBlocks(shader, EngineProgram::kTreeBillboardBatch, kTreeAtlasTextureProperty)) return false;
    return StoreWithGlslProgram(shader,
                                Blob(kTreeBillboardBatchProgram,
                                     {kPositionChannel, kColorChannel, kFirstUVChannel, kFirstUVChannel + 1}, {}),
                                localId, writer, &MakeTreeBillboardBatchVulkanBlob);
  }
  DescribeMainTextureProperty(shader.description);
  if (!AddDirect3DBlocks(shader, EngineProgram::kTreeBillboardPass)) return false;
  // The blits' vertex stage: positions through the draw matrix, the first UV set passed on.
  static constexpr const char* kBillboardPassProgram = TEXTURED_VERTEX_STAGE TREE_BILLBOARD_PASS_FRAGMENT_STAGE;
  return StoreWithGlslProgram(shader, Blob(kBillboardPassProgram, {kPositionChannel, kFirstUVChannel}, {}), localId,
                              writer, &MakeTreeBillboardPassVulkanBlob);
}

// ---- Ground-cover shaders -------------------------------------------------------------------------

namespace {

// The program of a ground-cover shader name (null: not one) and its kind (kDetailKindCount: the
// fallback); billboard when it reads the corners.
const char* FindDetailProgram(const char* name, bool& billboard, int32_t& kind) {
  billboard = false;
  kind = kDetailKindCount;
  if (std::strcmp(name, kDetailFallbackShaderName) == 0) return kDetailFallbackProgram;
  const char* const programs[kDetailKindCount] = {kDetailBillboardProgram, kDetailMeshProgram, kDetailGrassProgram};
  for (kind = 0; kind < kDetailKindCount; ++kind) {
    if (std::strcmp(name, kDetailShaderNames[kind]) != 0) continue;
    billboard = programs[kind] == kDetailBillboardProgram;
    return programs[kind];
  }
  return nullptr;
}

}  // namespace

bool IsDetailShaderName(const char* name) {
  bool billboard = false;
  int32_t kind = 0;
  return FindDetailProgram(name, billboard, kind) != nullptr;
}

bool StoreDetailShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  bool billboard = false;
  int32_t kind = 0;
  const char* program = FindDetailProgram(name, billboard, kind);
  if (program == nullptr) return false;
  ShaderStoredImage shader;
  // Cards and blades show from both sides; the main light lights them.
  ShaderPassDescription& pass = DescribePasses(shader, name, 1)[0];
  const bool ownTagNames = NameToIdMap::Get() == nullptr && NameToIdMap::Create();
  InstallShaderAssembly();
  DescribeRecipePass(pass, {"Detail", program, PassBlend::kNone, true, true, kPassCullOff, "MainLight"}, 0);
  if (ownTagNames) NameToIdMap::Destroy();
  AddTextureProperty(shader.description, "_DetailTexture", "white");
  std::vector<uint32_t> channels{kPositionChannel, kNormalChannel, kColorChannel, kFirstUVChannel, kFirstUVChannel + 1};
  if (billboard) channels.push_back(kTangentChannel);
  std::vector<uint8_t> vulkan;
  if (!MakeDetailVulkanBlob(kind, vulkan)) return false;
  const std::vector<uint8_t> vulkanTable = MakeGpuProgramBlobTable({vulkan});
  if (!shader.AddBlock(kProgramPlatformVulkan, std::string(vulkanTable.begin(), vulkanTable.end()))) return false;
  if (!AddTypedProgramBlock(shader, kProgramPlatformDirect3D11, {kD3D11VertexProgramType, kD3D11FragmentProgramType},
                            MakeDetailD3D11ProgramTable(kind)) ||
      !AddTypedProgramBlock(shader, kProgramPlatformDirect3D9, {kD3D9ProgramTypeVertex2, kD3D9ProgramTypeFragment2},
                            MakeDetailD3D9ProgramTable(kind))) {
    return false;
  }
  return StoreWithGlslProgram(shader, Blob(program, channels, {}), localId, writer);
}

bool StoreDependentMeshShader(const char* name, const char* programText, int64_t localId, ObjectFileWriter& writer,
                              const char* dependencyKey, const char* dependencyShader, const char* switchProperty,
                              bool (*makeVulkan)(std::vector<uint8_t>&), EngineProgram direct3D) {
  ShaderStoredImage shader;
  // The drawing pass and the shadow casters' pass, both on the one program: a shadow map keeps the
  // depth alone.
  RecordArray<ShaderPassDescription>& passes = DescribePasses(shader, name, 2);
  for (size_t p = 0; p < 2; ++p) {
    ShaderPassDescription& pass = passes[p];
    pass.state.name = p == 0 ? "Mesh" : "ShadowCaster";
    Set(pass.state.frontValues[0], kDepthLessEqual);
    Set(pass.state.frontValues[1], 1.0f);
    Set(pass.state.frontValues[2], kPassCullBack);
    UseProgram(pass, 0);
  }
  // The light-mode tag is stored as its name, through the tag numbering.
  const bool ownTagNames = NameToIdMap::Get() == nullptr && NameToIdMap::Create();
  InstallShaderAssembly();
  passes[1].state.tags.tags[kTagLightMode] = NameToIdMap::Lookup("CastShadow");
  DescribeMainTextureProperty(shader.description);
  ShaderDescription& description = shader.description;
  if (switchProperty != nullptr) AddSwitchProperty(description, switchProperty);
  ResizeArrayElements(description.dependencyNames, 1, description.dependencyNames.tag);
  description.dependencyNames[0].keyName = dependencyKey;
  description.dependencyNames[0].valueName = dependencyShader;
  // The dependency is a built-in shader of another file: the shader lists no dependency objects and
  // has its dependencies looked up by name among the built-in resources.
  shader.keepDependencies = 0;
  const bool stored =
      AddDirect3DBlocks(shader, direct3D) &&
      StoreWithGlslProgram(shader, Blob(programText, {kPositionChannel, kNormalChannel, kFirstUVChannel}, {}), localId,
                           writer, makeVulkan);
  if (ownTagNames) NameToIdMap::Destroy();
  return stored;
}

// ---- GI debug view shaders ------------------------------------------------------------------------

bool IsGiDebugShaderName(const char* name) {
  return std::strcmp(name, kGiPreviewShaderName) == 0 || std::strcmp(name, kGiWireShaderName) == 0 ||
         std::strcmp(name, kGiUvOverlayShaderName) == 0;
}

bool StoreGiDebugShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  if (!IsGiDebugShaderName(name)) return false;
  ShaderStoredImage shader;
  // Over the finished picture: depth always, no writes, no culling.
  ShaderPassDescription& pass = DescribeUnculledPass(shader, name, "GiDebug", false);
  Set(pass.state.frontValues[0], kDepthAlways);
  if (std::strcmp(name, kGiPreviewShaderName) == 0) {
    DescribeMainTextureProperty(shader.description);
    if (!AddDirect3DBlocks(shader, EngineProgram::kGiPreview)) return false;
    return StoreWithGlslProgram(shader, Blob(kGiPreviewProgram, {kPositionChannel, kFirstUVChannel}, {}), localId,
                                writer, &MakeGiPreviewVulkanBlob);
  }
  if (std::strcmp(name, kGiWireShaderName) == 0) {
    if (!AddDirect3DBlocks(shader, EngineProgram::kDefault)) return false;
    return StoreWithGlslProgram(shader, Blob(kEngineDefaultProgram, {kPositionChannel}, {}), localId, writer,
                                &MakeEngineDefaultVulkanBlob);
  }
  if (!AddDirect3DBlocks(shader, EngineProgram::kGiChartOverlay)) return false;
  return StoreWithGlslProgram(shader, Blob(kGiChartOverlayProgram, {kPositionChannel, kFirstUVChannel + 1}, {}),
                              localId, writer, &MakeGiChartOverlayVulkanBlob);
}

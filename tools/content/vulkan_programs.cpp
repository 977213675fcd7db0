/*
 * Builds the Vulkan program blobs: a vertex and a fragment stage read as SPIR-V files and packed
 * compactly, together with a description of the vertex channels, uniform blocks and textures they
 * use. The public functions fill in that description, directly or through a few shared helpers,
 * and end in MakeVulkanProgramBlob, which reads, encodes and writes. Nothing is derived from the
 * SPIR-V itself, so block sizes, offsets and binding numbers have to agree with the shader sources
 * by hand. Uniform blocks sit in set 0, with the draw matrices at binding 0, and textures in set
 * 1. A stage that cannot be read or encoded makes the function return false.
 */
#include "tools/content/vulkan_programs.h"

#include <cstdio>
#include <cstring>

#include "graphics/device/programs/gpu_programs.h"
#include "graphics/vulkan/vulkan_stage_code.h"
#include "tools/content/compact_spirv_encoder.h"
#include "tools/content/program_blob_parameters.h"
#include "tools/content/sample_impostor_program.h"

// Lays the stages out behind a fixed header that records where each one lies. The index in stages
// is the slot in the header, so the order matters: MakeVulkanProgramBlob puts the vertex stage at
// 0 and the fragment stage at 1. Entries past kVulkanStageCount are ignored, and on a false return
// out holds a partial blob.
bool MakeVulkanStageBlob(const std::vector<std::vector<uint32_t>>& stages, std::vector<uint8_t>& out) {
  // The header starts zeroed, so a stage skipped below as empty keeps an offset and a size of 0.
  out.assign(kVulkanProgramBlobHeaderSize, 0);
  for (size_t i = 0; i < stages.size() && i < static_cast<size_t>(kVulkanStageCount); ++i) {
    if (stages[i].empty()) continue;
    std::vector<uint8_t> encoded;
    if (!EncodeCompactSpirv(stages[i].data(), stages[i].size(), encoded)) return false;
    while (out.size() % 4 != 0) out.push_back(0);
    // The offset counts from the start of the blob, header included, and is taken after the
    // padding, so it is a multiple of 4. The size is that of the encoded bytes and leaves out any
    // padding that follows.
    const uint32_t record[2] = {static_cast<uint32_t>(out.size()), static_cast<uint32_t>(encoded.size())};
    // Records start at byte 4 and take 8 bytes each: stage 0 has bytes 4 to 11, stage 1 bytes 12
    // to 19. The address is computed afresh for each stage because out grows in this loop and may
    // move.
    std::memcpy(out.data() + 4 + 8 * i, record, sizeof record);
    out.insert(out.end(), encoded.begin(), encoded.end());
  }
  return true;
}

// Loads a compiled stage as 32-bit words, taken in the byte order of the file. An empty file, or
// one whose length is not a multiple of 4, gives false, but only a file that cannot be opened
// prints a message.
bool ReadVulkanStage(const char* name, std::vector<uint32_t>& words) {
  const std::string path = std::string(VULKAN_SHADER_DIR) + "/" + name + ".spv";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "make_scene: cannot read the compiled stage %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) != 0) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  // The division rounds down, so the copy stays inside bytes: a file of 10 bytes gives 2 words and
  // copies 8. The length check in the return then turns such a file down.
  words.assign(bytes.size() / 4, 0);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return bytes.size() % 4 == 0 && !words.empty();
}

// The common last step of the blob functions. The contents come by value because the type and the
// code are filled in here, whatever the caller left in them. Until both stages are read and
// encoded out is not touched, so a failure leaves it as it was.
bool MakeVulkanProgramBlob(const char* vertexStage, const char* fragmentStage, GpuProgramBlobContents contents,
                           std::vector<uint8_t>& out, bool damagedFragment) {
  std::vector<std::vector<uint32_t>> stages(2);
  if (!ReadVulkanStage(vertexStage, stages[0]) || !ReadVulkanStage(fragmentStage, stages[1])) return false;
  std::vector<uint8_t> code;
  if (!MakeVulkanStageBlob(stages, code)) return false;
  if (damagedFragment) {
    // Every byte of the fragment stage's compact code continues a word that never ends.
    uint32_t record[2];
    // The fragment stage is slot 1, so its record lies 8 bytes past the first one. The offset and
    // size read back from it confine the overwrite to that stage's code: the header and the vertex
    // stage keep their bytes, and the blob keeps its length.
    std::memcpy(record, code.data() + 4 + 8, sizeof record);
    std::memset(code.data() + record[0], 0xFF, record[1]);
  }
  contents.type = kProgramTypeVulkan;
  contents.code.assign(code.begin(), code.end());
  // Cleared first, so that a vector the caller used before does not leave old bytes ahead of the
  // blob.
  out.clear();
  WriteGpuProgramBlob(contents, out);
  return true;
}

using namespace content_tools;

namespace {

// The starting point of most descriptions: the vertex channels, then the block of draw matrices.
// Callers append their own blocks and textures afterwards. withWorld has to follow the vertex
// stage, since it decides whether the block declares _DrawWorld at all.
GpuProgramBlobContents Contents(const std::vector<uint32_t>& channels, bool withWorld) {
  GpuProgramBlobContents contents;
  AddChannelPairs(contents, channels);
  // The list opens with a buffer of size 0 and no parameters, which makes DrawValues its second
  // entry. MakeGuiVulkanBlob, which does not come through here, keeps the same order.
  contents.buffers.push_back({"", 0, {}});
  // The per-draw matrices: set 0, binding 0, read by the vertex stage.
  GpuProgramBlobBuffer draw{"DrawValues", withWorld ? 128u : 64u, {MatrixParameter("_DrawModelViewProjection", 0)}};
  // A 4 x 4 float matrix takes 64 bytes, so the world matrix begins at 64, right behind the first
  // one, and the block grows from 64 to 128.
  if (withWorld) draw.parameters.push_back(MatrixParameter("_DrawWorld", 64));
  contents.buffers.push_back(draw);
  // MakeBindingWord takes the binding, then the set, then the stages that read it. Swapping the
  // first two goes unnoticed here, where both are 0, but not in the calls below.
  contents.bindings.push_back({"DrawValues", kBlobBindingConstantBuffer, MakeBindingWord(0, 0, kEngineStageVertex), 0});
  return contents;
}


// Both lit blobs share this description, so the damaged one differs from the good one in nothing
// but the bytes of its fragment code.
bool MakeLitVulkanBlob(std::vector<uint8_t>& out, bool damaged) {
  GpuProgramBlobContents contents = Contents({kPositionChannel, kNormalChannel, kFirstUVChannel}, true);
  contents.buffers.push_back(content_tools::SampleLitLightValues("LightValues", 144, 16));
  // Binding 0 of set 0 belongs to DrawValues, so a program's own block goes to binding 1. The name
  // has to repeat that of the buffer pushed above, which is what ties the two entries together.
  contents.bindings.push_back(
      {"LightValues", kBlobBindingConstantBuffer, MakeBindingWord(1, 0, kEngineStageFragment), 0});
  contents.bindings.push_back(
      {"_MainTex", kBlobBindingTexture, MakeBindingWord(0, 1, kEngineStageFragment), kTextureDimension2D});
  return MakeVulkanProgramBlob("sample_lit.vert", "sample_lit.frag", contents, out, damaged);
}
}  // namespace

bool MakeSampleLitVulkanBlob(std::vector<uint8_t>& out) { return MakeLitVulkanBlob(out, false); }
bool MakeBrokenSampleLitVulkanBlob(std::vector<uint8_t>& out) { return MakeLitVulkanBlob(out, true); }

// The one block besides the matrix holds a single vec4, hence 16 bytes with _Color at 0.
bool MakeEngineDefaultVulkanBlob(std::vector<uint8_t>& out) {
  GpuProgramBlobContents contents = Contents({kPositionChannel}, false);
  contents.buffers.push_back({"MaterialValues", 16, {VectorParameter("_Color", 0)}});
  contents.bindings.push_back(
      {"MaterialValues", kBlobBindingConstantBuffer, MakeBindingWord(1, 0, kEngineStageFragment), 0});
  return MakeVulkanProgramBlob("engine_default.vert", "engine_default.frag", contents, out);
}

// The colour comes in through the vertex channel, so the draw matrix is the only constant and no
// texture is declared.
bool MakeVertexColorVulkanBlob(std::vector<uint8_t>& out) {
  return MakeVulkanProgramBlob("engine_vertex_color.vert", "engine_vertex_color.frag",
                               Contents({kPositionChannel, kColorChannel}, false), out);
}

namespace {
// The screen-space programs: the draw matrix in set 0, the texture (under the property sampler) in
// set 1.
bool MakeScreenSpaceVulkanBlob(const char* fragmentStage, std::vector<uint8_t>& out, const char* sampler = "_MainTex") {
  GpuProgramBlobContents contents = Contents({kPositionChannel, kColorChannel, kFirstUVChannel}, false);
  contents.bindings.push_back(
      {sampler, kBlobBindingTexture, MakeBindingWord(0, 1, kEngineStageFragment), kTextureDimension2D});
  return MakeVulkanProgramBlob("engine_textured_color.vert", fragmentStage, contents, out);
}
}  // namespace

// Uses the same two stages as MakeScreenTextureVulkanBlob; only the property name attached to the
// texture changes. That works without another shader because Vulkan finds a texture by set and
// binding, not by name.
bool MakeTextureTimesColorVulkanBlob(const char* sampler, std::vector<uint8_t>& out) {
  return MakeScreenSpaceVulkanBlob("engine_screen_texture.frag", out, sampler);
}

// Shares the vertex stage of the screen-space programs and therefore their channels, but declares
// no texture, which is why it does not go through MakeScreenSpaceVulkanBlob.
bool MakeSampleHaloVulkanBlob(std::vector<uint8_t>& out) {
  return MakeVulkanProgramBlob("engine_textured_color.vert", "sample_halo.frag",
                               Contents({kPositionChannel, kColorChannel, kFirstUVChannel}, false), out);
}

// The impostor's values are declared for the vertex stage alone, and no texture is bound.
// kFirstUVChannel + 1 is the second UV set.
bool MakeSampleImpostorVulkanBlob(std::vector<uint8_t>& out) {
  GpuProgramBlobContents contents = Contents({kPositionChannel, kFirstUVChannel, kFirstUVChannel + 1}, false);
  // Four vectors at 0, 16, 32 and 48 fill the first 64 bytes; the view array begins at 64 with 16
  // bytes for each view. Changing kSampleImpostorMaxViews changes the block's size, so the array
  // in the vertex stage has to change with it.
  GpuProgramBlobBuffer values{"ImpostorValues",
                              64 + 16 * kSampleImpostorMaxViews,
                              {VectorParameter("_ImpostorRight", 0), VectorParameter("_ImpostorCamera", 16),
                               VectorParameter("_ImpostorViewCount", 32), VectorParameter("_ImpostorSize", 48)}};
  GpuProgramBlobParameter views = VectorParameter("_ImpostorViews", 64);
  views.words[4] = kSampleImpostorMaxViews;  // the array size
  // The array size must be in place before this push, which stores a copy of views; a later change
  // to the local would not reach the buffer.
  values.parameters.push_back(views);
  contents.buffers.push_back(values);
  contents.bindings.push_back(
      {"ImpostorValues", kBlobBindingConstantBuffer, MakeBindingWord(1, 0, kEngineStageVertex), 0});
  return MakeVulkanProgramBlob("sample_impostor.vert", "sample_impostor.frag", contents, out);
}

bool MakeScreenTextureVulkanBlob(std::vector<uint8_t>& out) {
  return MakeScreenSpaceVulkanBlob("engine_screen_texture.frag", out);
}

bool MakeFontVulkanBlob(std::vector<uint8_t>& out) { return MakeScreenSpaceVulkanBlob("engine_font.frag", out); }

namespace {
// Fills the contents by itself instead of calling Contents, because its DrawValues holds three
// matrices, at 0, 64 and 128, 192 bytes in all. Both GUI programs use one vertex stage and differ
// in the fragment stage only.
bool MakeGuiVulkanBlob(const char* fragmentStage, std::vector<uint8_t>& out) {
  GpuProgramBlobContents contents;
  AddChannelPairs(contents, {kPositionChannel, kColorChannel, kFirstUVChannel});
  contents.buffers.push_back({"", 0, {}});
  contents.buffers.push_back({"DrawValues",
                              192,
                              {MatrixParameter("_DrawModelViewProjection", 0), MatrixParameter("_DrawModelView", 64),
                               MatrixParameter("_GuiClipMatrix", 128)}});
  contents.bindings.push_back({"DrawValues", kBlobBindingConstantBuffer, MakeBindingWord(0, 0, kEngineStageVertex), 0});
  contents.bindings.push_back(
      {"_MainTex", kBlobBindingTexture, MakeBindingWord(0, 1, kEngineStageFragment), kTextureDimension2D});
  // The second texture takes binding 1 of set 1, next to _MainTex at binding 0.
  contents.bindings.push_back(
      {"_GuiClipTexture", kBlobBindingTexture, MakeBindingWord(1, 1, kEngineStageFragment), kTextureDimension2D});
  return MakeVulkanProgramBlob("engine_gui.vert", fragmentStage, contents, out);
}
}  // namespace

bool MakeGuiTextureVulkanBlob(std::vector<uint8_t>& out) { return MakeGuiVulkanBlob("engine_gui_texture.frag", out); }
bool MakeGuiTextVulkanBlob(std::vector<uint8_t>& out) { return MakeGuiVulkanBlob("engine_gui_text.frag", out); }

bool MakeUnlitTextureVulkanBlob(std::vector<uint8_t>& out) {
  GpuProgramBlobContents contents = Contents({kPositionChannel, kFirstUVChannel}, false);
  contents.bindings.push_back(
      {"_MainTex", kBlobBindingTexture, MakeBindingWord(0, 1, kEngineStageFragment), kTextureDimension2D});
  return MakeVulkanProgramBlob("engine_unlit_texture.vert", "engine_unlit_texture.frag", contents, out);
}

namespace {
// The terrain values' block: the lit shader's light values (nine vectors), then _ViewPosition.
GpuProgramBlobBuffer TerrainValues(uint32_t size) {
  // The nine light vectors take bytes 0 to 143, so _ViewPosition lands at 144 and ends at 160. A
  // size below 160 would not hold it; callers with more values pass a larger size and append from
  // 160 on.
  GpuProgramBlobBuffer values = content_tools::SampleLitLightValues("TerrainValues", size, 16);
  values.parameters.push_back(VectorParameter("_ViewPosition", 144));
  return values;
}

// The terrain programs drawn with light values share terrain.vert, and with it these channels and
// the world matrix. The caller chooses the fragment stage, the block and the textures.
bool MakeTerrainBlob(const char* fragment, const GpuProgramBlobBuffer& values, const std::vector<std::string>& textures,
                     std::vector<uint8_t>& out) {
  GpuProgramBlobContents contents = Contents({kPositionChannel, kNormalChannel, kFirstUVChannel}, true);
  contents.buffers.push_back(values);
  contents.bindings.push_back(
      {values.name, kBlobBindingConstantBuffer, MakeBindingWord(1, 0, kEngineStageFragment), 0});
  // A texture's place in the list is its binding in set 1, so reordering the names would make the
  // shader read the wrong textures without any error here.
  for (uint32_t k = 0; k < textures.size(); ++k) {
    contents.bindings.push_back(
        {textures[k], kBlobBindingTexture, MakeBindingWord(k, 1, kEngineStageFragment), kTextureDimension2D});
  }
  return MakeVulkanProgramBlob("terrain.vert", fragment, contents, out);
}
}  // namespace

bool MakeTerrainSplatVulkanBlob(std::vector<uint8_t>& out) {
  // std140: the vectors from 160 on, then the eight floats packed from 288.
  GpuProgramBlobBuffer values = TerrainValues(320);
  std::vector<std::string> textures = {"_TerrainControl"};
  for (int32_t k = 0; k < 4; ++k) {
    const std::string index = std::to_string(k);
    // The parameters are listed layer by layer, but in memory each kind lies together:
    // scale-offsets from 160, colours from 224, W values from 288, scalars from 304. Layer 2 has
    // its own at 192, 256, 296 and 312. The last scalar, at 316, ends the block at 320.
    values.parameters.push_back(VectorParameter(("_TerrainSplat" + index + "_ScaleOffset").c_str(), 160 + 16 * k));
    values.parameters.push_back(VectorParameter(("_TerrainLayerColor" + index).c_str(), 224 + 16 * k));
    values.parameters.push_back(content_tools::FloatParameter(("_TerrainLayerW" + index).c_str(), 288 + 4 * k));
    values.parameters.push_back(content_tools::FloatParameter(("_TerrainLayerScalar" + index).c_str(), 304 + 4 * k));
    textures.push_back("_TerrainSplat" + index);
  }
  // A second loop, so that the normal maps follow all the splat textures: the control texture has
  // binding 0, the splats 1 to 4 and the normal maps 5 to 8.
  for (int32_t k = 0; k < 4; ++k) textures.push_back("_TerrainNormal" + std::to_string(k));
  return MakeTerrainBlob("terrain_splat.frag", values, textures, out);
}

// Needs no values beyond the light and the view position, so the block is exactly 160 bytes. The
// base map has binding 0 and the grey surface map binding 1.
bool MakeTerrainBaseMapVulkanBlob(std::vector<uint8_t>& out) {
  return MakeTerrainBlob("terrain_base_map.frag", TerrainValues(160), {"_TerrainBaseMap", "_TerrainSurfaceGrey"}, out);
}

bool MakeTerrainGiInputVulkanBlob(std::vector<uint8_t>& out) {
  GpuProgramBlobContents contents = Contents({kPositionChannel, kFirstUVChannel}, false);
  contents.buffers.push_back({"GiInputValues",
                              32,
                              {VectorParameter("_TerrainBaseMap_ScaleOffset", 0),
                               VectorParameter("_GiInputPassRequest", 16)}});
  // One block serves both stages: as in the GLSL form of this program, the vertex stage places the
  // terrain by the scale-offset and the fragment stage chooses the image by the request. Declaring
  // it for one stage would leave the other without its value.
  contents.bindings.push_back({"GiInputValues", kBlobBindingConstantBuffer,
                               MakeBindingWord(1, 0, kEngineStageVertex | kEngineStageFragment), 0});
  contents.bindings.push_back(
      {"_TerrainBaseMap", kBlobBindingTexture, MakeBindingWord(0, 1, kEngineStageFragment), kTextureDimension2D});
  return MakeVulkanProgramBlob("terrain_gi_input.vert", "terrain_gi_input.frag", contents, out);
}

// Takes over the default program's vertex stage, so position is its only channel; unlike that
// program it declares no MaterialValues block.
bool MakeSampleSkyVulkanBlob(std::vector<uint8_t>& out) {
  return MakeVulkanProgramBlob("engine_default.vert", "sample_sky.frag", Contents({kPositionChannel}, false), out);
}

namespace {

// A program of the stages given: the draw matrices in set 0 (binding 0), an optional buffer of
// fragment values at binding 1, and the textures in set 1 at bindings 0, 1, ... in order.
struct TexturedStages {
  const char* vertex;
  const char* fragment;
  std::vector<uint32_t> channels;
  bool withWorld;
  // Borrowed, and null when the program has no block of its own. The buffer has to live until
  // MakeTexturedStagesBlob returns; callers point at a local of their own.
  const GpuProgramBlobBuffer* values;
  // Property name and texture dimension. The dimension is given for each texture because some
  // passes mix 2D textures with cube maps.
  std::vector<std::pair<const char*, uint32_t>> textures;
};

// Turns a TexturedStages into a blob. The block is declared for the fragment stage only, so a
// program whose vertex stage reads its values, such as the tree billboard batch, must fill in the
// contents itself.
bool MakeTexturedStagesBlob(const TexturedStages& stages, std::vector<uint8_t>& out) {
  GpuProgramBlobContents contents = Contents(stages.channels, stages.withWorld);
  if (stages.values != nullptr) {
    contents.buffers.push_back(*stages.values);
    contents.bindings.push_back(
        {stages.values->name, kBlobBindingConstantBuffer, MakeBindingWord(1, 0, kEngineStageFragment), 0});
  }
  for (uint32_t k = 0; k < stages.textures.size(); ++k) {
    contents.bindings.push_back({stages.textures[k].first, kBlobBindingTexture,
                                 MakeBindingWord(k, 1, kEngineStageFragment), stages.textures[k].second});
  }
  return MakeVulkanProgramBlob(stages.vertex, stages.fragment, contents, out);
}

const std::vector<uint32_t> kLitChannels = {kPositionChannel, kNormalChannel, kFirstUVChannel};

// A light pass of the paths: the light's textures first (path_light.glsl), then the pass's own.
bool MakePathLightBlob(const char* fragment, std::vector<const char*> own, std::vector<uint8_t>& out) {
  // This local backs the pointer in stages, so it has to stay in scope up to the final call.
  const GpuProgramBlobBuffer values = content_tools::DeferredLightValues();
  TexturedStages stages{"path_shader.vert", fragment, {kPositionChannel}, false, &values,
                        {{"_CameraDepthTexture", kTextureDimension2D},
                         {"_DeferredFalloff", kTextureDimension2D},
                         {"_DeferredSpotTexture", kTextureDimension2D}}};
  // The three shared textures hold bindings 0 to 2, so a pass's own start at 3: for the deferred
  // light, _GBufferTexture0 is 3 and _GBufferTexture2 is 4.
  for (const char* name : own) stages.textures.push_back({name, kTextureDimension2D});
  return MakeTexturedStagesBlob(stages, out);
}

// For passes that need only the draw matrix and textures; the null pointer means no block at
// binding 1.
bool MakePathScreenBlob(const char* fragment, std::vector<std::pair<const char*, uint32_t>> textures,
                        std::vector<uint8_t>& out) {
  return MakeTexturedStagesBlob({"path_shader.vert", fragment, {kPositionChannel}, false, nullptr, textures}, out);
}
}  // namespace

// The four blobs come out in a fixed order that callers index by: the G-buffer pass, the prepass
// base, the prepass final and the extra light. They share one vertex stage, and so the lit
// channels and the world matrix.
bool MakeSampleLitPathVulkanBlobs(std::vector<std::vector<uint8_t>>& out) {
  const GpuProgramBlobBuffer light = content_tools::SampleLitLightValues("LightValues", 144, 16);
  // Two vectors at 0 and 16, then the matrix at 32, whose 64 bytes end the block at 96.
  const GpuProgramBlobBuffer extra{"ExtraLightValues",
                                   96,
                                   {VectorParameter("_MainLightPosition", 0), VectorParameter("_MainLightColor", 16),
                                    MatrixParameter("_LightMatrix", 32)}};
  const TexturedStages passes[4] = {
      {"sample_lit_path.vert", "sample_lit_gbuffer.frag", kLitChannels, true, &light,
       {{"_MainTex", kTextureDimension2D}}},
      {"sample_lit_path.vert", "sample_lit_prepass_base.frag", kLitChannels, true, nullptr, {}},
      {"sample_lit_path.vert", "sample_lit_prepass_final.frag", kLitChannels, true, &light,
       {{"_MainTex", kTextureDimension2D}, {"_LightBuffer", kTextureDimension2D}}},
      {"sample_lit_path.vert", "sample_lit_extra_light.frag", kLitChannels, true, &extra,
       {{"_MainTex", kTextureDimension2D},
        {"_LightTexture", kTextureDimension2D},
        {"_LightTextureB", kTextureDimension2D}}}};
  // Old contents are dropped and four empty blobs put in place before any is made. If pass 2
  // fails, entries 0 and 1 are filled while 2 and 3 stay empty, so the result is of use only when
  // true comes back.
  out.assign(4, {});
  for (int p = 0; p < 4; ++p) {
    if (!MakeTexturedStagesBlob(passes[p], out[p])) return false;
  }
  return true;
}

bool MakeDeferredLightVulkanBlob(std::vector<uint8_t>& out) {
  return MakePathLightBlob("deferred_light.frag", {"_GBufferTexture0", "_GBufferTexture2"}, out);
}
bool MakePrePassLightVulkanBlob(std::vector<uint8_t>& out) {
  return MakePathLightBlob("prepass_light.frag", {"_CameraNormalsTexture"}, out);
}
// Declares exactly what MakePrePassLightVulkanBlob does; the fragment stage is the only
// difference, so a change to the textures of one belongs in the other too.
bool MakePrePassLightHdrVulkanBlob(std::vector<uint8_t>& out) {
  return MakePathLightBlob("prepass_light_hdr.frag", {"_CameraNormalsTexture"}, out);
}
bool MakeDeferredFinalVulkanBlob(std::vector<uint8_t>& out) {
  return MakePathScreenBlob("deferred_final.frag", {{"_LightBuffer", kTextureDimension2D}}, out);
}
// The probe is a cube map and has to be declared as one; the two G-buffer textures before it are
// 2D and take bindings 0 and 1, which leaves 2 for the cube.
bool MakeReflectionsProbeVulkanBlob(std::vector<uint8_t>& out) {
  return MakePathScreenBlob("reflections_probe.frag",
                            {{"_GBufferTexture1", kTextureDimension2D},
                             {"_GBufferTexture2", kTextureDimension2D},
                             {"_ProbeCube", kTextureDimensionCube}},
                            out);
}
bool MakeReflectionsCompositeVulkanBlob(std::vector<uint8_t>& out) {
  return MakePathScreenBlob("reflections_composite.frag", {{"_DeferredReflections", kTextureDimension2D}}, out);
}
bool MakeStencilMarkVulkanBlob(std::vector<uint8_t>& out) { return MakePathScreenBlob("stencil_mark.frag", {}, out); }
// The depth texture has binding 1 here, whereas the light passes have it at binding 0.
bool MakeDepthNormalsVulkanBlob(std::vector<uint8_t>& out) {
  return MakePathScreenBlob("depth_normals.frag",
                            {{"_GBufferTexture2", kTextureDimension2D}, {"_CameraDepthTexture", kTextureDimension2D}},
                            out);
}

// Keeps the channels and the world matrix of the other programs on terrain.vert, though its block
// holds one float at 0. The 16 bytes round that float up to a whole vector.
bool MakeTerrainHeightGreyVulkanBlob(std::vector<uint8_t>& out) {
  const GpuProgramBlobBuffer values{"HeightValues", 16, {FloatParameter("_TerrainHeightRange", 0)}};
  return MakeTexturedStagesBlob({"terrain.vert", "terrain_height_grey.frag", kLitChannels, true, &values, {}}, out);
}

bool MakeTreeBillboardBatchVulkanBlob(std::vector<uint8_t>& out) {
  GpuProgramBlobContents contents =
      Contents({kPositionChannel, kColorChannel, kFirstUVChannel, kFirstUVChannel + 1}, false);
  // The atlas axis moves the quad's corners, so the block is declared for the vertex stage; the
  // fragment stage reads only the atlas.
  contents.buffers.push_back({"TreeBatchValues", 16, {VectorParameter("_TreeAtlasAxis0", 0)}});
  contents.bindings.push_back(
      {"TreeBatchValues", kBlobBindingConstantBuffer, MakeBindingWord(1, 0, kEngineStageVertex), 0});
  contents.bindings.push_back(
      {"_TreeAtlas", kBlobBindingTexture, MakeBindingWord(0, 1, kEngineStageFragment), kTextureDimension2D});
  return MakeVulkanProgramBlob("tree_batch.vert", "tree_batch.frag", contents, out);
}

// Reuses the unlit texture program's vertex stage and its two channels, and adds the tint as the
// fragment stage's block.
bool MakeTreeBillboardPassVulkanBlob(std::vector<uint8_t>& out) {
  const GpuProgramBlobBuffer values{"BillboardValues", 16, {VectorParameter("_TreeBillboardTint", 0)}};
  return MakeTexturedStagesBlob({"engine_unlit_texture.vert", "tree_billboard_pass.frag",
                                 {kPositionChannel, kFirstUVChannel}, false, &values,
                                 {{"_MainTex", kTextureDimension2D}}},
                                out);
}

// sample_lit.vert calls for the normal and the world matrix, so both are declared, although no
// light values go to this fragment stage.
bool MakeSampleTreeBoxVulkanBlob(std::vector<uint8_t>& out) {
  return MakeTexturedStagesBlob(
      {"sample_lit.vert", "sample_tree_box.frag", kLitChannels, true, nullptr, {{"_MainTex", kTextureDimension2D}}},
      out);
}

// Runs on the impostor's vertex stage, so the channels and the block's name, binding and stage
// repeat those of MakeSampleImpostorVulkanBlob; a change to that shader's inputs touches both.
bool MakeSampleTreeCardVulkanBlob(std::vector<uint8_t>& out) {
  GpuProgramBlobContents contents = Contents({kPositionChannel, kFirstUVChannel, kFirstUVChannel + 1}, false);
  contents.buffers.push_back(content_tools::SampleImpostorValues("ImpostorValues", 16));
  contents.bindings.push_back(
      {"ImpostorValues", kBlobBindingConstantBuffer, MakeBindingWord(1, 0, kEngineStageVertex), 0});
  return MakeVulkanProgramBlob("sample_impostor.vert", "sample_tree_card.frag", contents, out);
}

bool MakeDetailVulkanBlob(int32_t kind, std::vector<uint8_t>& out) {
  // Kinds 0 to 2 as the detail renderer numbers them; the fallback's stages for any other.
  static const char* const kStages[4][2] = {{"detail_billboard.vert", "detail_lit.frag"},
                                            {"detail_mesh.vert", "detail_lit.frag"},
                                            {"detail_grass.vert", "detail_grass.frag"},
                                            {"detail_fallback.vert", "detail_fallback.frag"}};
  // Kinds 0, 1 and 2 keep their own row; a negative kind, or 3 and above, gets row 3, so kStages
  // is never read out of range.
  const int32_t row = kind >= 0 && kind < 3 ? kind : 3;
  std::vector<uint32_t> channels = {kPositionChannel, kNormalChannel, kColorChannel, kFirstUVChannel,
                                    kFirstUVChannel + 1};
  // The billboard row alone has the tangent channel; declaring it for the others would ask for
  // vertex data their stages do not take.
  if (row == 0) channels.push_back(content_tools::kTangentChannel);
  GpuProgramBlobContents contents = Contents(channels, true);
  GpuProgramBlobBuffer values = content_tools::SampleLitLightValues("DetailValues", 224, 16);
  const char* const names[] = {"_DetailCamera", "_DetailWind", "_DetailTint", "_DetailRight", "_DetailUp"};
  // Five vectors follow the 144 bytes of light values, at 144, 160, 176, 192 and 208, which brings
  // the block to the 224 bytes given above. Another name needs both the loop's bound and that size
  // raised.
  for (uint32_t k = 0; k < 5; ++k) values.parameters.push_back(VectorParameter(names[k], 144 + 16 * k));
  contents.buffers.push_back(values);
  contents.bindings.push_back({"DetailValues", kBlobBindingConstantBuffer,
                               MakeBindingWord(1, 0, kEngineStageVertex | kEngineStageFragment), 0});
  // The fallback declares no texture, but keeps the same channels and values as the mesh and grass
  // rows.
  if (row != 3) {
    contents.bindings.push_back(
        {"_DetailTexture", kBlobBindingTexture, MakeBindingWord(0, 1, kEngineStageFragment), kTextureDimension2D});
  }
  return MakeVulkanProgramBlob(kStages[row][0], kStages[row][1], contents, out);
}

bool MakeImageInvertVulkanBlob(std::vector<uint8_t>& out) {
  return MakeTexturedStagesBlob({"engine_unlit_texture.vert", "image_invert.frag", {kPositionChannel, kFirstUVChannel},
                                 false, nullptr, {{"_MainTex", kTextureDimension2D}}},
                                out);
}

// Kind 0 downsamples, kind 1 copies, and any other value blends two cubes. The variants share a
// vertex stage and the block name CubeValues, but not the layout inside it.
bool MakeCubePassVulkanBlob(int32_t kind, std::vector<uint8_t>& out) {
  const std::vector<uint32_t> channels = {kPositionChannel, kFirstUVChannel};
  if (kind == 0) {
    // Four floats at 0, 4, 8 and 12 fill the 16 bytes exactly.
    const GpuProgramBlobBuffer values{"CubeValues",
                                      16,
                                      {FloatParameter("_CubeSourceLevel", 0), FloatParameter("_CubeTexelSize", 4),
                                       FloatParameter("_CubeFilterWeight", 8),
                                       FloatParameter("_CubeFilterParameter", 12)}};
    return MakeTexturedStagesBlob(
        {"cube_pass.vert", "cube_downsample.frag", channels, false, &values, {{"_CubeSource", kTextureDimensionCube}}},
        out);
  }
  if (kind == 1) {
    const GpuProgramBlobBuffer values{"CubeValues", 16, {FloatParameter("_CubeSourceLevel", 0)}};
    return MakeTexturedStagesBlob(
        {"cube_pass.vert", "cube_copy.frag", channels, false, &values, {{"_CubeSource", kTextureDimensionCube}}}, out);
  }
  // The source level sits at 4 here, behind the blend factor, not at 0 as in the other two kinds.
  // Code that sets it must go by the blob's own parameter offsets.
  const GpuProgramBlobBuffer values{
      "CubeValues", 16, {FloatParameter("_CubeBlendFactor", 0), FloatParameter("_CubeSourceLevel", 4)}};
  return MakeTexturedStagesBlob({"cube_pass.vert", "cube_blend.frag", channels, false, &values,
                                 {{"_CubeBlendFirst", kTextureDimensionCube}, {"_CubeBlendSecond", kTextureDimensionCube}}},
                                out);
}

bool MakeGiPreviewVulkanBlob(std::vector<uint8_t>& out) {
  // The vector takes bytes 0 to 15 and the two floats 16 to 23; the size is rounded up to 32, a
  // whole number of vectors.
  const GpuProgramBlobBuffer values{"PreviewValues",
                                    32,
                                    {VectorParameter("_GiPreviewRange", 0), FloatParameter("_GiPreviewDecode", 16),
                                     FloatParameter("_GiPreviewGamma", 20)}};
  return MakeTexturedStagesBlob({"engine_unlit_texture.vert", "gi_preview.frag", {kPositionChannel, kFirstUVChannel},
                                 false, &values, {{"_MainTex", kTextureDimension2D}}},
                                out);
}

// Pairs its own vertex stage with the default program's fragment stage, so MaterialValues must
// keep the layout and the binding 1 it has in MakeEngineDefaultVulkanBlob. Of the UV sets only the
// second is declared.
bool MakeGiChartOverlayVulkanBlob(std::vector<uint8_t>& out) {
  GpuProgramBlobContents contents = Contents({kPositionChannel, kFirstUVChannel + 1}, false);
  contents.buffers.push_back({"MaterialValues", 16, {VectorParameter("_Color", 0)}});
  contents.bindings.push_back(
      {"MaterialValues", kBlobBindingConstantBuffer, MakeBindingWord(1, 0, kEngineStageFragment), 0});
  contents.buffers.push_back({"OverlayValues", 16, {VectorParameter("_DynamicLightmapScaleOffset", 0)}});
  // Binding 2, because the fragment stage's block already holds 1 in the same set; the two stages
  // share one numbering.
  contents.bindings.push_back(
      {"OverlayValues", kBlobBindingConstantBuffer, MakeBindingWord(2, 0, kEngineStageVertex), 0});
  return MakeVulkanProgramBlob("gi_chart_overlay.vert", "engine_default.frag", contents, out);
}

// The lit description with a second UV set, a block for the vertex stage at binding 2 and a
// lightmap next to the main texture. The light block is the one MakeLitVulkanBlob declares.
bool MakeSampleLitGiVulkanBlob(std::vector<uint8_t>& out) {
  GpuProgramBlobContents contents =
      Contents({kPositionChannel, kNormalChannel, kFirstUVChannel, kFirstUVChannel + 1}, true);
  contents.buffers.push_back(content_tools::SampleLitLightValues("LightValues", 144, 16));
  contents.bindings.push_back(
      {"LightValues", kBlobBindingConstantBuffer, MakeBindingWord(1, 0, kEngineStageFragment), 0});
  contents.buffers.push_back({"LightmapValues", 16, {VectorParameter("_DynamicLightmapScaleOffset", 0)}});
  contents.bindings.push_back(
      {"LightmapValues", kBlobBindingConstantBuffer, MakeBindingWord(2, 0, kEngineStageVertex), 0});
  contents.bindings.push_back(
      {"_MainTex", kBlobBindingTexture, MakeBindingWord(0, 1, kEngineStageFragment), kTextureDimension2D});
  contents.bindings.push_back(
      {"_DynamicLightmap", kBlobBindingTexture, MakeBindingWord(1, 1, kEngineStageFragment), kTextureDimension2D});
  return MakeVulkanProgramBlob("sample_lit_gi.vert", "sample_lit_gi.frag", contents, out);
}

// Matches MakeSampleLitGiVulkanBlob in channels and blocks; the stages differ, and binding 1 of
// set 1 holds a cube map instead of the 2D lightmap. A change to the shared blocks has to be made
// in both.
bool MakeSampleLitGiCubeVulkanBlob(std::vector<uint8_t>& out) {
  GpuProgramBlobContents contents =
      Contents({kPositionChannel, kNormalChannel, kFirstUVChannel, kFirstUVChannel + 1}, true);
  contents.buffers.push_back(content_tools::SampleLitLightValues("LightValues", 144, 16));
  contents.bindings.push_back(
      {"LightValues", kBlobBindingConstantBuffer, MakeBindingWord(1, 0, kEngineStageFragment), 0});
  contents.buffers.push_back({"LightmapValues", 16, {VectorParameter("_DynamicLightmapScaleOffset", 0)}});
  contents.bindings.push_back(
      {"LightmapValues", kBlobBindingConstantBuffer, MakeBindingWord(2, 0, kEngineStageVertex), 0});
  contents.bindings.push_back(
      {"_MainTex", kBlobBindingTexture, MakeBindingWord(0, 1, kEngineStageFragment), kTextureDimension2D});
  contents.bindings.push_back(
      {"_GiCubeMap", kBlobBindingTexture, MakeBindingWord(1, 1, kEngineStageFragment), kTextureDimensionCube});
  return MakeVulkanProgramBlob("sample_lit_gi_cube.vert", "sample_lit_gi_cube.frag", contents, out);
}

bool MakeSampleLitGiInputVulkanBlob(std::vector<uint8_t>& out) {
  GpuProgramBlobContents contents = Contents({kPositionChannel, kFirstUVChannel, kFirstUVChannel + 1}, false);
  // Three vectors at 0, 16 and 32 make 48 bytes. The block is bound once for both stages, and no
  // world matrix or normal is declared.
  contents.buffers.push_back({"GiInputValues",
                              48,
                              {VectorParameter("_DynamicLightmapScaleOffset", 0), VectorParameter("_EmissionColor", 16),
                               VectorParameter("_GiInputPassRequest", 32)}});
  contents.bindings.push_back({"GiInputValues", kBlobBindingConstantBuffer,
                               MakeBindingWord(1, 0, kEngineStageVertex | kEngineStageFragment), 0});
  contents.bindings.push_back(
      {"_MainTex", kBlobBindingTexture, MakeBindingWord(0, 1, kEngineStageFragment), kTextureDimension2D});
  return MakeVulkanProgramBlob("sample_lit_gi_input.vert", "sample_lit_gi_input.frag", contents, out);
}

// GPU skinning through transform feedback, and vertex attribute set-up.
#include "graphics/gl/gl_skinning.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/gl/gl_buffer_pool.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/gl_geometry_buffer.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/vertex_channels/vertex_format.h"

namespace {

constexpr int32_t kPaletteTextureRow = 25;  // four 32-bit floats a texel
// Both names are written into the shader text and looked up again after linking, so the two uses
// must stay the same string.
constexpr const char* kPaletteName = "bonePalette";
constexpr const char* kPaletteBlockName = "BonePaletteBlock";

// GLSL wants the version line first, so every shader text starts with this. The precision lines
// matter to the ES fragment shader, which has no default precision for floats.
std::string VersionHeader(bool isES) {
  return isES ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 330 core\n";
}

// Input locations are handed out in the order of declaration, and SetUpVertexAttributes numbers
// the channels in ascending order; the two must agree. With normals, tangents and four bones:
// position 0, normal 1, indices 2, weights 3, tangent 4. Without normals everything after the
// position moves down by one.
std::string BuildVertexShader(uint32_t flags, int32_t bones, int32_t paletteKind, int32_t paletteBones, bool isES) {
  std::string text = VersionHeader(isES);
  int location = 0;
  auto input = [&](const char* type, const char* name) {
    text += "layout(location = " + std::to_string(location++) + ") in " + type + " " + name + ";\n";
  };
  input("vec3", "in_Position");
  if (flags & kSkinNormals) input("vec3", "in_Normal");
  // Channel order: the indices (channel 4) before the weights (channel 5) and the tangent (channel 7).
  if (bones == 1) {
    input("int", "in_BoneIndices");
  } else {
    // The indices are declared as integers, so the attribute has to be set up as an integer one;
    // ExecuteSkinningJobs gives this channel kVertexFormatInteger for that reason.
    input(bones == 2 ? "ivec2" : "ivec4", "in_BoneIndices");
    input(bones == 2 ? "vec2" : "vec4", "in_BoneWeights");
  }
  if (flags & kSkinTangents) input("vec4", "in_Tangent");
  text += "out vec3 out_Position;\n";
  if (flags & kSkinNormals) text += "out vec3 out_Normal;\n";
  if (flags & kSkinTangents) text += "out vec4 out_Tangent;\n";
  // Three vec4 rows a bone: 24 bones declare an array of 72. The size is fixed in the text, which
  // is why the bone count is part of the program's key.
  const std::string rows = std::to_string(paletteBones * 3);
  switch (paletteKind) {
    case kBonePaletteUniformArray:
      text += "uniform vec4 " + std::string(kPaletteName) + "[" + rows + "];\n";
      text += "vec4 PaletteRow(int i) { return " + std::string(kPaletteName) + "[i]; }\n";
      break;
    case kBonePaletteUniformBuffer:
      // In std140 an array of vec4 has no padding, so the 12 floats a bone that UploadBoneMatrices
      // writes can be read as they lie.
      text += "layout(std140) uniform " + std::string(kPaletteBlockName) + " { vec4 " + kPaletteName + "[" + rows +
              "]; };\n";
      text += "vec4 PaletteRow(int i) { return " + std::string(kPaletteName) + "[i]; }\n";
      break;
    default:
      text += "uniform highp sampler2D " + std::string(kPaletteName) + ";\n";
      // texelFetch takes whole texel coordinates and does no filtering, so neighbouring rows never
      // mix.
      text += "vec4 PaletteRow(int i) { return texelFetch(" + std::string(kPaletteName) + ", ivec2(i, 0), 0); }\n";
      break;
  }
  // Bone 5 reads rows 15, 16 and 17. The fourth float of a row is the translation, so a p.w of 1
  // moves positions and a p.w of 0 leaves directions unmoved.
  text +=
      "vec3 Skin(int bone, vec4 p) {\n"
      "  int i = bone * 3;\n"
      "  return vec3(dot(PaletteRow(i), p), dot(PaletteRow(i + 1), p), dot(PaletteRow(i + 2), p));\n"
      "}\n"
      "vec3 Blend(vec4 p) {\n";
  // A single bone has no weight input and counts in full. Otherwise the weights are used as given,
  // without being scaled to a sum of 1.
  if (bones == 1) {
    text += "  return Skin(in_BoneIndices, p);\n";
  } else if (bones == 2) {
    text += "  return in_BoneWeights.x * Skin(in_BoneIndices.x, p) + in_BoneWeights.y * Skin(in_BoneIndices.y, p);\n";
  } else {
    text +=
        "  return in_BoneWeights.x * Skin(in_BoneIndices.x, p) + in_BoneWeights.y * Skin(in_BoneIndices.y, p) +\n"
        "         in_BoneWeights.z * Skin(in_BoneIndices.z, p) + in_BoneWeights.w * Skin(in_BoneIndices.w, p);\n";
  }
  text += "}\nvoid main() {\n  out_Position = Blend(vec4(in_Position, 1.0));\n";
  // Blending or scaling matrices changes the length of a direction, hence the normalize. The
  // tangent's w is copied through untouched.
  if (flags & kSkinNormals) text += "  out_Normal = normalize(Blend(vec4(in_Normal, 0.0)));\n";
  if (flags & kSkinTangents) text += "  out_Tangent = vec4(normalize(Blend(vec4(in_Tangent.xyz, 0.0))), in_Tangent.w);\n";
  text += "  gl_Position = vec4(out_Position, 1.0);\n}\n";
  return text;
}

}  // namespace

// The flags have bits 0 to 15, the bones a vertex bits 16 to 18, the kind the bits from 19 and the
// palette size those from 25. Flags 0x3, 4 bones, kind 1 and 24 palette bones give 0x300C0003. A
// new flag must stay below 0x10000.
uint64_t SkinningProgramKey(uint32_t flags, int32_t bonesPerVertex, int32_t paletteKind, int32_t paletteBones) {
  return uint64_t{flags} + (static_cast<uint64_t>(bonesPerVertex) << 16) + (static_cast<uint64_t>(paletteKind) << 19) +
         (static_cast<uint64_t>(static_cast<uint32_t>(paletteBones)) << 25);
}

bool GLSkinning::PaletteFits(int32_t kind, int32_t bones) const {
  const GLApi& api = device_.GetApi();
  const GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  switch (kind) {
    // Four components make one vec4; ten vec4 are held back and each bone takes three. With 1024
    // components that is (256 - 10) / 3 = 82, and since the test is strict and counts are
    // multiples of 8, 80 bones is the most that fits.
    case kBonePaletteUniformArray: return bones < (gl.glMaxVertexUniformComponents / 4 - 10) / 3;
    // A bone takes 48 bytes, three rows of 16. A block limit of 16384 bytes allows 341, so 336
    // after rounding.
    case kBonePaletteUniformBuffer: return gl.glHasUniformBuffers && gl.glMaxUniformBlockSize / 48 >= bones;
    default: return api.GetCapabilities().maxTextureSize >= bones;
  }
}

// The buffer goes back to the pool for reuse while the textures are deleted. The caller's pointer
// is not cleared, so whoever holds it must drop it, as UploadBoneMatrices does.
void GLSkinning::DestroyPalette(GLBonePalette* palette) {
  if (palette == nullptr) return;
  if (palette->buffer != nullptr) {
    if (GLBufferPool* pool = GetGLBufferPool()) pool->Release(palette->buffer);
  }
  for (GLuint& texture : palette->textures) {
    if (texture != 0) device_.GetApi().DeleteTexture(&texture);
  }
  DeleteTagged(palette, kMemoryTagDeviceObject);
}

// Must run before SkinOnGPU, which refuses a mesh without a palette. Null matrices or a count of
// zero or less keep the earlier palette as it is.
void GLSkinning::UploadBoneMatrices(GLSkinnedMeshPalette& mesh, const float* matrices, int32_t boneCount) {
  if (matrices == nullptr || boneCount <= 0) return;
  GLApi& api = device_.GetApi();
  // 1 and 2
  const int32_t rounded = RoundBoneCount(boneCount);
  // A palette keeps its kind for as long as the new count fits it. With 1024 uniform components,
  // going from 80 to 88 bones no longer fits the array, so the palette is rebuilt as another kind;
  // going back to 80 does not return it to the array.
  if (mesh.palette != nullptr && rounded != mesh.boneCount && !PaletteFits(mesh.palette->kind, rounded)) {
    DestroyPalette(mesh.palette);
    mesh.palette = nullptr;
  }
  mesh.boneCount = rounded;
  if (mesh.palette == nullptr) {
    mesh.palette = NewTagged<GLBonePalette>(kMemoryTagDeviceObject);
    if (mesh.palette == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Out of memory for a bone palette of %d bones", rounded);
      return;
    }
    // The kinds are tried in order of preference, uniform array first; the texture is what remains
    // when neither uniform kind fits.
    mesh.palette->kind = PaletteFits(kBonePaletteUniformArray, rounded)    ? kBonePaletteUniformArray
                         : PaletteFits(kBonePaletteUniformBuffer, rounded) ? kBonePaletteUniformBuffer
                                                                           : kBonePaletteTexture;
  }
  GLBonePalette& palette = *mesh.palette;
  palette.boneCount = rounded;
  // 3: map r x 12 words.
  const size_t words = static_cast<size_t>(rounded) * 12;
  float* out = nullptr;
  if (palette.kind == kBonePaletteUniformBuffer) {
    GLBufferPool* pool = GetGLBufferPool();
    if (pool == nullptr) return;
    // A buffer that the GPU may still be reading is exchanged for another one from the pool, so
    // earlier draws keep their matrices. One too small for the new count is exchanged as well.
    if (palette.buffer != nullptr && (palette.buffer->IsInFlight() || palette.buffer->GetSize() < words * 4)) {
      pool->Release(palette.buffer);
      palette.buffer = nullptr;
    }
    if (palette.buffer == nullptr) palette.buffer = pool->Acquire(static_cast<uint32_t>(words * 4), kGLUniformBlockBufferKind, false);
    if (palette.buffer == nullptr) return;
    // The old contents are given up by the invalidate bit, and the mapping is for writing only:
    // out must not be read back.
    out = static_cast<float*>(palette.buffer->Map(0, static_cast<uint32_t>(words * 4),
                                                  GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
    if (out == nullptr) return;
  } else {
    // Bones added by rounding stay zero: 20 bones round to 24, so the last 48 of the 288 floats
    // are padding.
    palette.words.assign(words, 0.0f);
    out = palette.words.data();
  }
  // Three rows of four floats a bone, from column-major matrices.
  for (int32_t b = 0; b < boneCount; ++b) {
    const float* m = matrices + static_cast<size_t>(b) * 16;
    float* row = out + static_cast<size_t>(b) * 12;
    for (int r = 0; r < 3; ++r) {
      // Taking every fourth float turns columns into rows: row 0 is m[0], m[4], m[8], m[12]. The
      // matrix's bottom row, m[3], m[7], m[11] and m[15], is dropped, so the matrices have to be
      // affine.
      row[r * 4 + 0] = m[r];
      row[r * 4 + 1] = m[4 + r];
      row[r * 4 + 2] = m[8 + r];
      row[r * 4 + 3] = m[12 + r];
    }
  }
  // 4
  if (palette.kind == kBonePaletteUniformBuffer) {
    // GL does not let a draw read a buffer that is mapped this way, so this has to come before the
    // job runs. A uniform array needs no step here: BindPalette sends its words.
    palette.buffer->Unmap();
  } else if (palette.kind == kBonePaletteTexture) {
    GLuint& texture = palette.textures[palette.current];
    // One texel holds one row, so 24 bones make a texture 72 texels wide and one high, and an
    // upload of 72 * 16 = 1152 bytes.
    const int32_t texels = 3 * palette.boneCount;
    // Each of the three textures grows by itself when its turn comes. One that is larger than
    // needed is kept and only its left part rewritten.
    if (texture == 0 || palette.textureRows[palette.current] < palette.boneCount) {
      if (texture != 0) api.DeleteTexture(&texture);
      texture = api.CreateTexture(kGLTexture2D, kPaletteTextureRow, 1, texels, 1, 1);
      palette.textureRows[palette.current] = palette.boneCount;
    }
    api.UpdateTextureRegion(texture, kGLTexture2D, kPaletteTextureRow, 0, 0, 0, 0, texels, 1, 1, texels * 16,
                            palette.words.data());
  }
}

// Finds the program in the cache or builds it. The result points into programs_; a std::map does
// not move its elements, so it stays valid while others are added, until ReleaseSkinningPrograms.
// isES is not in the key, so it must be the same on every call. Failures are not stored, and the
// next call tries again.
const SkinningProgram* GLSkinning::GetSkinningProgram(uint32_t flags, int32_t bonesPerVertex, int32_t paletteBones,
                                                      int32_t paletteKind, bool isES) {
  const uint64_t key = SkinningProgramKey(flags, bonesPerVertex, paletteKind, paletteBones);
  // 1
  if (const auto found = programs_.find(key); found != programs_.end()) return &found->second;
  GLApi& api = device_.GetApi();
  // 2
  if (fragmentShader_ == 0) {
    // Nothing is rasterised, but ES needs a fragment shader to link a program. This one is made
    // once and shared by every skinning program.
    const std::string fragment = VersionHeader(isES) + "out vec4 color;\nvoid main() { color = vec4(0.0); }\n";
    fragmentShader_ = api.CreateShader(4, fragment.c_str());
    if (!api.CheckShaderCompiled(&fragmentShader_)) {
      // The failed check left kDeletedGLName here; only 0 makes the next call compile the shader
      // again.
      fragmentShader_ = 0;
      LogFormatted("The fragment shader of GPU skinning failed to compile\n");
      return nullptr;
    }
  }
  // 3 and 4
  const std::string vertex = BuildVertexShader(flags, bonesPerVertex, paletteKind, paletteBones, isES);
  SkinningProgram program;
  program.vertexShader = api.CreateShader(0, vertex.c_str());
  if (!api.CheckShaderCompiled(&program.vertexShader)) {
    LogFormatted("A GPU skinning vertex shader (%d bones a vertex, palette kind %d) failed to compile\n",
                 bonesPerVertex, paletteKind);
    return nullptr;
  }
  // 5
  program.program = api.CreateProgram(program.vertexShader, 0, 0, 0, fragmentShader_);
  // This order is the vertex layout of the destination: position at byte 0, normal at 12, tangent
  // at 24, or at 12 without normals. It matches the layout in which ExecuteSkinningJobs reads the
  // source.
  const char* varyings[3];
  GLsizei count = 0;
  varyings[count++] = "out_Position";
  if (flags & kSkinNormals) varyings[count++] = "out_Normal";
  if (flags & kSkinTangents) varyings[count++] = "out_Tangent";
  // GL takes the varyings into account at the next link, so this has to stand between
  // CreateProgram and LinkProgram.
  api.glTransformFeedbackVaryings(program.program, count, varyings, GL_INTERLEAVED_ATTRIBS);
  api.LinkProgram(program.program);
  if (!api.CheckProgramLinked(&program.program)) {
    // The check has already deleted the program. The vertex shader belongs to this attempt alone
    // and goes too, while the shared fragment shader stays.
    api.DeleteShader(&program.vertexShader);
    LogFormatted("A GPU skinning program failed to link\n");
    return nullptr;
  }
  // 6
  if (paletteKind == kBonePaletteUniformBuffer) {
    program.paletteLocation = static_cast<GLint>(api.glGetUniformBlockIndex(program.program, kPaletteBlockName));
    // Ties the block to binding point 0, where BindPalette binds the palette's buffer.
    api.glUniformBlockBinding(program.program, static_cast<GLuint>(program.paletteLocation), 0);
  } else {
    program.paletteLocation = api.glGetUniformLocation(program.program, kPaletteName);
    if (paletteKind == kBonePaletteTexture) {
      // glUniform1i writes to the current program, so this one is bound first. The sampler keeps
      // its value in the program, so unit 0 is set just once, and BindPalette uses texture stage 0
      // to match.
      SetDeviceProgram(api, program.program, false, 0);
      api.glUniform1i(program.paletteLocation, 0);
    }
  }
  // 7
  return &programs_.emplace(key, program).first->second;
}

// The job is only queued unless executeNow is set, and then the whole queue runs, not just this
// job. It keeps the pointers to the buffers and the mesh, which must live until
// ExecuteSkinningJobs has run.
bool GLSkinning::SkinOnGPU(DeviceBuffer* source, int32_t sourceStride, DeviceBuffer* destination,
                           GLSkinnedMeshPalette* mesh, DeviceBuffer* skinStream, int32_t vertexCount,
                           int32_t bonesPerVertex, uint32_t flags, bool executeNow) {
  if (source == nullptr || destination == nullptr || mesh == nullptr || mesh->palette == nullptr ||
      skinStream == nullptr || vertexCount <= 0 || (bonesPerVertex != 1 && bonesPerVertex != 2 && bonesPerVertex != 4)) {
    return false;
  }
  const bool isES = IsESGLLevel(device_.GetApi().GetGLCapabilitiesRecord().glLevel);
  const SkinningProgram* program =
      GetSkinningProgram(flags, bonesPerVertex, mesh->palette->boneCount, mesh->palette->kind, isES);
  if (program == nullptr) {
    ENGINE_ERROR("A mesh cannot be skinned on the GPU: its skinning program could not be built");
    return false;
  }
  // Keyed by the GL name, jobs of one program lie next to each other and SetDeviceProgram can skip
  // repeated binds. Jobs with equal keys keep the order in which they were queued.
  jobs_.emplace(program->program, SkinningJob{program, source, sourceStride, destination, mesh, skinStream, vertexCount,
                                              bonesPerVertex, flags});
  if (executeNow) ExecuteSkinningJobs();
  return true;
}

// The job's program must be current already, since glUniform4fv writes to whichever program is.
void GLSkinning::BindPalette(GLBonePalette& palette, GLint location) {
  GLApi& api = device_.GetApi();
  switch (palette.kind) {
    case kBonePaletteUniformArray:
      // The count is in vec4, not floats: 288 words are 72 rows.
      api.glUniform4fv(location, static_cast<GLsizei>(palette.words.size() / 4), palette.words.data());
      break;
    case kBonePaletteUniformBuffer:
      if (palette.buffer != nullptr) api.BindUniformBuffer(0, palette.buffer->GetName());
      break;
    default:
      BindTextureStage(api, device_.GetStateCache().textureStages, palette.textures[palette.current], kGLTexture2D, 0, 4);
      break;
  }
}

void GLSkinning::AfterDraw(GLBonePalette& palette) {
  if (palette.kind == kBonePaletteUniformBuffer) {
    // Marked once the draw has been issued; UploadBoneMatrices asks IsInFlight before it writes to
    // the same buffer again.
    if (palette.buffer != nullptr) palette.buffer->MarkUsed();
  } else if (palette.kind == kBonePaletteTexture) {
    BindTextureStage(device_.GetApi(), device_.GetStateCache().textureStages, 0, kGLTexture2D, 0, 4);
    // Steps 0, 1, 2 and back to 0, so the next upload writes to a different texture from the one
    // this draw reads.
    palette.current = (palette.current + 1) % 3;
  }
}

void GLSkinning::ExecuteSkinningJobs() {
  if (jobs_.empty()) return;
  GLApi& api = device_.GetApi();
  // 1
  api.EnableCapability(kGLRasterizerDiscard);
  // 2
  for (auto& entry : jobs_) {
    SkinningJob& job = entry.second;
    auto* destination = static_cast<GLGeometryBuffer*>(job.destination);
    // A negative size is treated as 0, as the cast would make it a huge unsigned number. If the
    // buffer cannot be had, the job is skipped and dropped with the rest of the queue below.
    if (!destination->EnsureBuffer(static_cast<uint32_t>(std::max(destination->size, 0)))) continue;
    destination->GetGLBuffer()->EnsureSize(static_cast<uint32_t>(std::max(destination->size, 0)));
    api.BindTransformFeedbackBuffer(0, destination->GetName());
    // Comes before BindPalette, which needs this program to be current.
    SetDeviceProgram(api, job.program->program, false, 0);
    if (job.palette->palette != nullptr) BindPalette(*job.palette->palette, job.program->paletteLocation);
    // The fixed layout: stream 0 the source, stream 1 the skin stream.
    VertexLayoutKey layout{};
    const uint32_t floatFormat = kVertexFormatFloat32;
    // The entries are stream, byte offset, format and dimension. Positions are three floats, so
    // what follows starts at byte 12.
    layout.channels[kChannelPosition] = {0, 0, static_cast<uint8_t>(floatFormat), 3};
    uint32_t mask = 1u << kChannelPosition;
    if (job.flags & kSkinNormals) {
      layout.channels[kChannelNormal] = {0, 12, static_cast<uint8_t>(floatFormat), 3};
      mask |= 1u << kChannelNormal;
    }
    if (job.flags & kSkinTangents) {
      // Behind position and normal the tangent starts at 24; without normals it takes their place
      // at 12.
      layout.channels[kChannelTangent] = {0, static_cast<uint8_t>(job.flags & kSkinNormals ? 24 : 12),
                                          static_cast<uint8_t>(floatFormat), 4};
      mask |= 1u << kChannelTangent;
    }
    const int32_t bones = job.bonesPerVertex;
    // The skin stream holds the weights first, then the indices: two weights fill 8 bytes and four
    // fill 16. A single bone has no weights, so its index is at 0.
    layout.channels[kChannelTexCoord1] = {1, static_cast<uint8_t>(bones == 1 ? 0 : bones == 2 ? 8 : 16),
                                          kVertexFormatInteger, static_cast<uint8_t>(bones)};
    mask |= 1u << kChannelTexCoord1;
    if (bones > 1) {
      layout.channels[kChannelTexCoord2] = {1, 0, static_cast<uint8_t>(floatFormat), static_cast<uint8_t>(bones)};
      mask |= 1u << kChannelTexCoord2;
    }
    // An index and a weight take 4 bytes each: 2 * 8 = 16 and 4 * 8 = 32, and a lone index just 4.
    const int32_t skinStride = bones == 1 ? 4 : bones == 2 ? 16 : 32;
    const VertexStream streams[2] = {{job.source, job.sourceStride}, {job.skinStream, skinStride}};
    // The default vertex count of 0 rules out default streams: the inputs come from these two
    // buffers only.
    SetUpVertexAttributes(device_, mask, layout, streams, 0, 2, 0);
    // As points, each source vertex is captured exactly once and in order, so vertex n of the
    // destination comes from vertex n of the source.
    api.DrawTransformFeedback(kTopologyPoints, job.vertexCount);
    if (job.palette->palette != nullptr) AfterDraw(*job.palette->palette);
    destination->GetGLBuffer()->MarkUsed();
    destination->GetGLBuffer()->MarkMappedWrite();
  }
  // 3
  jobs_.clear();
  // Left on, this would keep later draws from producing any pixels.
  api.DisableCapability(kGLRasterizerDiscard);
  if (api.GetGLCapabilitiesRecord().glHasUniformBuffers) api.BindUniformBuffer(0, 0);
  // The destination must not stay bound for feedback when a later draw reads it as vertex input;
  // GL leaves that combination undefined.
  api.BindTransformFeedbackBuffer(0, 0);
}

// The destructor does not delete GL objects, so this has to be called while the context is still
// there. Queued jobs point into programs_, so run them first.
void GLSkinning::ReleaseSkinningPrograms() {
  GLApi& api = device_.GetApi();
  for (auto& entry : programs_) {
    api.DeleteProgram(&entry.second.program);
    api.DeleteShader(&entry.second.vertexShader);
  }
  programs_.clear();
  api.DeleteShader(&fragmentShader_);
  // DeleteShader leaves kDeletedGLName, but GetSkinningProgram builds the shader only when it
  // finds 0.
  fragmentShader_ = 0;
}

void SetUpVertexAttributes(OpenGLRenderDevice& device, uint32_t channelMask, const VertexLayoutKey& layout,
                           const VertexStream* streams, int32_t firstVertex, int32_t streamCount,
                           uint32_t defaultVertexCount) {
  GLApi& api = device.GetApi();
  const int32_t limit = std::min(api.GetGLCapabilitiesRecord().glMaxVertexAttribs, kGLMaxVertexAttributes);
  uint32_t used = 0;
  int32_t index = 0;
  for (int32_t channel = 0; channel < kVertexChannelCount; ++channel) {
    const VertexChannelInfo& info = layout.channels[channel];
    // A channel the layout lacks takes no index, so those after it move down.
    if ((channelMask >> channel & 1u) == 0 || info.dimension == 0) continue;
    // 1: every present channel of the mask takes the next index.
    const int32_t attribute = index++;
    // 2
    VertexStream stream;
    // The index is already taken at this point. A channel skipped from here on leaves a gap, and
    // later channels keep the locations the shader expects.
    if (info.stream < streamCount) {
      stream = streams[info.stream];
    } else if (info.stream == streamCount && defaultVertexCount != 0) {
      // Normals and tangents get a default stream of their own kind; the other channels share kind
      // 0.
      const int32_t kind = channel == kChannelNormal || channel == kChannelTangent ? 1 : 0;
      stream = device.GetDefaultVertexStream(kind, defaultVertexCount);
    } else {
      continue;
    }
    if (stream.buffer == nullptr) continue;
    // 3
    if (attribute >= limit) {
      LogFormatted("Vertex attribute %d is beyond the %d the device has\n", attribute, limit);
      continue;
    }
    used |= 1u << attribute;
    const int32_t kind = info.format == kVertexFormatInteger ? 2 : info.format == kVertexFormatUNorm8 ? 1 : 0;
    // Byte channels are passed with four components whatever dimension the layout gives.
    const int32_t components = info.format == kVertexFormatUNorm8 ? 4 : info.dimension;
    // The first vertex is folded into the offset: offset 12, first vertex 100 and stride 40 give
    // 4012. A negative first vertex counts as 0.
    const uintptr_t offset = info.offset + static_cast<uintptr_t>(std::max(firstVertex, 0)) * static_cast<uint32_t>(stream.stride);
    api.SetVertexAttribute(attribute, device.GetBufferNativeHandle(stream.buffer), kind, components, info.format,
                           stream.stride, offset);
  }
  // 4
  for (int32_t attribute = 1; attribute < limit; ++attribute) {
    // Arrays left on by an earlier draw would still be read from their old buffers. With used at
    // binary 1011, attribute 2 and those from 4 up are switched off; the loop starts at 1, so
    // attribute 0 is left alone.
    if ((used >> attribute & 1u) == 0) api.DisableVertexAttribute(attribute);
  }
}

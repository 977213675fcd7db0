// GPU skinning of the OpenGL device and the vertex input set-up every draw shares. A skinning job
// runs a generated vertex program over the source vertices with transform feedback into the
// destination buffer and rasterisation off, reading the bone matrices (three rows of four floats a
// bone) from a palette in a uniform array, a uniform buffer or a float texture, whichever the
// context can hold. Jobs run in batches sorted by program. Context thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "graphics/device/device_types.h"
#include "graphics/gl/gl_types.h"

class GLApi;
class GLPooledBuffer;
class OpenGLRenderDevice;
struct VertexLayoutKey;

// Skinning flags: position output, normals in and out, tangents in and out.
constexpr uint32_t kSkinPosition = 0x1;
constexpr uint32_t kSkinNormals = 0x2;
constexpr uint32_t kSkinTangents = 0x80;
// Palette kinds.
constexpr int32_t kBonePaletteUniformArray = 0;
constexpr int32_t kBonePaletteUniformBuffer = 1;
constexpr int32_t kBonePaletteTexture = 2;
// The vertex format of integer channels (bone indices), beside the VertexFormat numbers.
constexpr uint8_t kVertexFormatInteger = 4;

// Bone counts are rounded up to multiples of 8, so that a palette serves small changes.
constexpr int32_t RoundBoneCount(int32_t count) { return (count + 7) & ~7; }

struct GLBonePalette {
  int32_t kind = kBonePaletteUniformArray;
  std::vector<float> words;          // kinds 0 and 2
  GLPooledBuffer* buffer = nullptr;  // kind 1
  GLuint textures[3] = {};           // kind 2, used in turn
  int32_t textureRows[3] = {};       // bones each texture holds
  int32_t current = 0;
  int32_t boneCount = 0;  // the rounded count the words hold
};

// The palette of one skinned mesh (the device layer's skin buffer).
struct GLSkinnedMeshPalette {
  int32_t boneCount = 0;
  GLBonePalette* palette = nullptr;
};

struct SkinningProgram {
  GLuint program = 0;
  GLuint vertexShader = 0;
  GLint paletteLocation = -1;  // uniform location, or the uniform block index of a buffer palette
};

struct SkinningJob {
  const SkinningProgram* program;
  DeviceBuffer* source;
  int32_t sourceStride;
  DeviceBuffer* destination;
  GLSkinnedMeshPalette* palette;
  DeviceBuffer* skinStream;
  int32_t vertexCount;
  int32_t bonesPerVertex;
  uint32_t flags;
};

class GLSkinning {
 public:
  explicit GLSkinning(OpenGLRenderDevice& device) : device_(device) {}
  ~GLSkinning() = default;
  GLSkinning(const GLSkinning&) = delete;
  GLSkinning& operator=(const GLSkinning&) = delete;

  void UploadBoneMatrices(GLSkinnedMeshPalette& mesh, const float* matrices, int32_t boneCount);
  // Queues a job (false when its program cannot be built: the job is dropped and reported).
  bool SkinOnGPU(DeviceBuffer* source, int32_t sourceStride, DeviceBuffer* destination, GLSkinnedMeshPalette* mesh,
                 DeviceBuffer* skinStream, int32_t vertexCount, int32_t bonesPerVertex, uint32_t flags,
                 bool executeNow);
  void ExecuteSkinningJobs();
  const SkinningProgram* GetSkinningProgram(uint32_t flags, int32_t bonesPerVertex, int32_t paletteBones,
                                            int32_t paletteKind, bool isES);
  void ReleaseSkinningPrograms();
  void DestroyPalette(GLBonePalette* palette);
  size_t GetProgramCount() const { return programs_.size(); }
  size_t GetQueuedCount() const { return jobs_.size(); }

 private:
  bool PaletteFits(int32_t kind, int32_t bones) const;
  void BindPalette(GLBonePalette& palette, GLint location);
  void AfterDraw(GLBonePalette& palette);

  OpenGLRenderDevice& device_;
  std::map<uint64_t, SkinningProgram> programs_;
  GLuint fragmentShader_ = 0;
  std::multimap<GLuint, SkinningJob> jobs_;
};

// The key of a skinning program: the four terms never overlap.
uint64_t SkinningProgramKey(uint32_t flags, int32_t bonesPerVertex, int32_t paletteKind, int32_t paletteBones);

// Binds the channels of mask from the layout: each present channel of the mask takes the next
// attribute index; a channel on the stream one past the last given reads the device's default
// stream (skipped without a default vertex count), higher streams are skipped; attributes not
// bound are switched off.
void SetUpVertexAttributes(OpenGLRenderDevice& device, uint32_t channelMask, const VertexLayoutKey& layout,
                           const VertexStream* streams, int32_t firstVertex, int32_t streamCount,
                           uint32_t defaultVertexCount);

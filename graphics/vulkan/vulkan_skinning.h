// GPU skinning on Vulkan: a built-in compute kernel (its SPIR-V carried in the library) reads a
// mesh's stream-0 vertices, its bone influences and a bone palette as storage buffers and writes
// the skinned vertices into a vertex buffer bound as storage, which is then drawn as it is. The
// palette is the device's skin buffer: three rows per bone, in a host-visible buffer replaced
// whenever the GPU may still read the one before. Dispatches record outside render passes, with
// barriers that order them after the uploads of their inputs and before the draws of their output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/vulkan/vulkan_headers.h"

class VulkanBuffer;
class VulkanBufferFactory;
class VulkanDescriptorPoolList;
struct Matrix44;

// The kernel's SPIR-V, generated from shaders/skin_vertices.comp at build time.
extern const uint32_t kVulkanSkinVerticesSpirv[];
extern const size_t kVulkanSkinVerticesSpirvWordCount;

constexpr uint32_t kVulkanSkinGroupSize = 64;  // invocations per work group (the kernel's local size)
constexpr uint32_t kVulkanNoSkinAttribute = 0xFFFFFFFFu;

// The skin buffer a RenderDevice hands out: the bone palette of one skinned mesh.
struct VulkanSkinPalette {
  VulkanBuffer* rows = nullptr;  // boneCount x 3 float4 rows
  int32_t boneCount = 0;
};

// Where a vertex of stream 0 keeps its attributes, by its stride: 12 position, 24 position and
// normal, 28 position and tangent, 40 all three. False for any other stride.
struct VulkanSkinLayout {
  uint32_t strideWords;
  uint32_t normalWord;   // kVulkanNoSkinAttribute without one
  uint32_t tangentWord;  // kVulkanNoSkinAttribute without one
};
bool GetVulkanSkinLayout(int32_t stride, VulkanSkinLayout* out);
// Bytes of bone influences per vertex: 4, 16 or 32 for 1, 2 or 4 bones; 0 for any other count.
uint32_t GetVulkanSkinInfluenceStride(int32_t bonesPerVertex);

// Writes count matrices as palette rows (rows 0 to 2 of each column-major matrix) into a palette
// buffer the GPU does not read, made anew when the current one is busy or of another count. False
// (reported) when no buffer can be had; the palette then keeps no rows.
bool UploadVulkanSkinPalette(VulkanSkinPalette& palette, const Matrix44* matrices, int32_t count,
                             VulkanBufferFactory& factory);
// Releases the palette's buffer once the GPU is done with it.
void ReleaseVulkanSkinPalette(VulkanSkinPalette& palette);

// The four buffers of one skinning dispatch, with the sizes of what they hold.
struct VulkanSkinBuffers {
  VkBuffer source;
  VkBuffer influences;
  VkBuffer rows;
  VkBuffer destination;
};
struct VulkanSkinDispatch {
  uint32_t vertexCount;
  uint32_t bonesPerVertex;
  uint32_t boneCount;
  VulkanSkinLayout layout;
};
// Records the dispatch, between its two barriers, into commandBuffer with a descriptor set from pools; false
// (reported) when the kernel or a set cannot be had.
bool RecordVulkanSkinning(VkCommandBuffer commandBuffer, VulkanDescriptorPoolList& pools, const VulkanSkinBuffers& buffers,
                          const VulkanSkinDispatch& dispatch);
// The kernel's objects, made on first use for the shader device; destroyed at device shutdown.
void DestroyVulkanSkinningKernel();

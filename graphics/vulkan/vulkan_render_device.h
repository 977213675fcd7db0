// VulkanRenderDevice: the Vulkan implementation of RenderDevice, recording draws, dispatches,
// transfers and state changes into Vulkan command buffers. It serves in two roles: the main device
// (a derived class that adds the objects that exist once per process: worker, swap chain, pools,
// pipeline cache and the deferred-release queue) and recording devices, one per recording job, that
// borrow the main device's shared objects. This class holds what both have; the shared pointers of a
// recording device always point at the main device's objects. Members that later parts of the
// back-end fill start null.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/lock_free_stack.h"
#include "graphics/device/render_device.h"
#include "graphics/vulkan/vulkan_constant_buffers.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_descriptor_binding.h"
#include "graphics/vulkan/vulkan_draw_state.h"
#include "graphics/vulkan/vulkan_state_tracker.h"

class GraphicsPipelineCache;
class ReleaseQueue;
class RenderPassCache;
class VulkanDrawRecorder;
class VulkanFramebufferCache;
class VulkanBufferFactory;
class VulkanCommandBufferSet;
class VulkanImageManager;
class VulkanMemoryAllocator;
class VulkanRenderTargetBinder;
class VulkanSampler;
class InternedStateCaches;
class VulkanSwapChain;
class VulkanBuffer;
struct VulkanComputeProgram;

constexpr int kVulkanBuiltinSamplerCount = 4;

class VulkanRenderDevice : public RenderDevice {
 public:
  explicit VulkanRenderDevice(VulkanContext* context);
  ~VulkanRenderDevice() override;

  // The base render state of source, and, when source is a Vulkan device, its swap-chain image and
  // its shared objects. When source is the main device handing this device out for recording (on
  // the main device's thread): a current set from its pool, a copy of its constant table, this
  // device's own binder (made on first use, kept after) on the main binder's targets with their
  // contents loaded, and the main device's viewport and scissor.
  void CopyStateFrom(const RenderDevice* source) override;
  // A recording job's device, on the main device's thread: CopyStateFrom the main device, and the
  // upload set given. False (reported) when a set, the constant table or the device's recording
  // objects cannot be had.
  bool PrepareRecordingJob(VulkanRenderDevice& main, VulkanCommandBufferSet* upload);
  // At the end of a job, on its thread: the pass ended with what it drew stored, and the constant
  // values it wrote copied into the device copy of the ring in the upload set, which runs first.
  void EndRecordingJob();
  // The deferred-release queue; the main device owns it, a recording device has none of its own.
  virtual ReleaseQueue* GetReleaseQueue() { return nullptr; }
  // Submits what the current set holds, waits for the GPU and begins the set again, so that results
  // can be read on the CPU. False when the device has no submission path (the worker adds it).
  virtual bool FlushAndWait() { return false; }

  // The upload set (acquired from the main device's pool on first use), null when none can be had.
  virtual VulkanCommandBufferSet* GetUploadCommandBuffer();
  // Where the constant-buffer ring records the copy of its pending values when it grows: the upload
  // set, which is submitted ahead of the set the draws and dispatches are in, so that the copy lands
  // before every command that reads them, those of passes already ended included. The set's own
  // primary buffer only when no upload set can be had.
  VkCommandBuffer RingCopyCommands(VulkanCommandBufferSet& set);
  // The current set, acquired (and the applied draw state reset) when there is none.
  VulkanCommandBufferSet* EnsureCurrentCommandBuffer();
  // Before the back buffer is bound: the main device acquires a swap-chain image where it has none.
  virtual void PrepareBackBuffer() {}

  // Operations of the one list (vulkan_device_operations.cpp).
  void InvalidateState() override;
  bool IsDeviceReady() override { return drawRecorder != nullptr; }
  void Clear(uint32_t flags, const float* color, float depth, int32_t stencil) override;
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_STATE_OBJECT_OPERATIONS)
  void SetStencilReference(int32_t stencilRef) override;
  void SetInvertCulling(bool invert) override;
  void SetObjectInvertCulling(bool invert) override;
  void SetForcedCullMode(int32_t mode) override;
  void SetWireframe(bool enable) override;
  bool GetWireframe() override;
  void SetGlobalDepthBias(float bias, float slopeBias) override;
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_VIEWPORT_OPERATIONS)
  void SetTextures(int32_t stage, int32_t count, const TextureBinding* entries) override;
  void SetTextureParameters(TextureId texture, int32_t dimension, int32_t filter, int32_t wrapU, int32_t wrapV,
                            int32_t wrapW, int32_t anisotropy, float mipBias, int32_t comparison) override;
  // Applies the sheet's values to the bound program at once: a per-draw sheet set after the pass
  // (its textures among them) reaches the next draw.
  void SetShaderValues(const ShaderValueSheet* values) override;
  void SetGpuPrograms(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
                      uint32_t flags) override;
  void ApplyGpuPrograms(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
                        const uint8_t* const* valueBlocks) override;
  bool HasProgramForStage(int32_t stage) override;
  void DestroyGpuProgram(GpuProgramBindings* program) override;
  void SetGpuProgramName(GpuProgramBindings* program, const char* name) override;
  DeviceBuffer* CreateIndexBuffer() override;
  DeviceBuffer* CreateVertexBuffer() override;
  // A buffer resource of kind 0 (vertex) or 1 (index) over the device's memory, linked into the
  // device's resource list; null (reported) when memory runs out.
  virtual DeviceBuffer* CreateBuffer(int32_t kind);
  void UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t hint, int32_t size, const void* data,
                    int32_t dataStaysValid) override;
  void* MapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) override;
  void UnmapBuffer(DeviceBuffer* buffer, int32_t bytesWritten) override;
  void DeleteBuffer(DeviceBuffer* buffer) override;
  void* CreateVertexLayout(const VertexLayoutDesc* desc) override;
  void DrawBuffers(DeviceBuffer* indexBuffer, const VertexStream* streams, int32_t streamCount, const DrawRange* ranges,
                   int32_t rangeCount, VertexLayoutEntry* layout, uint32_t channelMask) override;
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_PROCEDURAL_DRAW_OPERATIONS)
  DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
  void ApplyRenderTargets(const RenderTargetSetup* setup) override;
  RenderSurface** GetActiveColorSurface(RenderSurface** out, int32_t index) override;
  RenderSurface** GetActiveDepthSurface(RenderSurface** out) override;
  int32_t GetActiveColorSurfaceCount() override;
  void DestroyRenderSurface(RenderSurface* surface) override;
  void DiscardRenderSurface(RenderSurface* surface) override;
  void CopyRenderSurface(RenderSurface* destination, const RenderSurface* source) override;
  void ResolveRenderSurface(RenderSurface* source, RenderSurface* destination) override;
  void ResolveDepthToTexture(RenderSurface* source, RenderSurface* destination) override;
  void GenerateSurfaceMips(RenderSurface** surface) override;
  void GrabIntoRenderSurface(RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                             int32_t height) override;
  void CopyTargetToTexture(RenderSurface* destination, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                           int32_t height) override;
  void SetSurfaceName(RenderSurface* surface, const char* name) override;
  // A cube array: cubeCount cubes of six faces, each face's mip chain faceDataSize bytes, one after
  // another; nothing (reported) on a device without cube-array images.
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_TEXTURE_UPLOAD_OPERATIONS)
  // A region copy: mipCount mips of one element (layer or face) from source to destination, each mip
  // whole.
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_TEXTURE_COPY_OPERATIONS)
  bool ReadPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) override;
  // Compute buffers and programs.
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_COMPUTE_RESOURCE_OPERATIONS)
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_COMPUTE_BUFFER_OPERATIONS)
  DeviceHandleCell* CreateComputeProgram(DeviceHandleCell* cell, const void* data, int32_t size) override;
  // Waits for the device, destroys the cell's program and clears the cell.
  void DestroyComputeProgram(DeviceHandleCell* cell) override;
  // A kernel's constant buffers are standalone records of the constant-buffer table
  // (vulkan_compute_operations.cpp).
  void SetComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells, uint32_t dirtyMask, int32_t dataSize,
                                 const void* data, const int32_t* sizes, const int32_t* offsets,
                                 const int32_t* bindPoints) override;
  // A kernel's named values: the members of its "KernelValues" block become its uniform entries,
  // written into a record the program keeps and binds at each dispatch.
  void ResolveComputeKernel(DeviceHandleCell* program, ComputeKernel* kernel,
                            DynamicArray<ComputeConstantBuffer, 8>* constantBuffers,
                            DynamicArray<ComputeUniformEntry, 4>* uniformEntries, uint8_t deviceFlag) override;
  void SetComputeUniform(DeviceHandleCell* program, const ComputeUniformEntry* entry, int32_t size,
                         const void* data) override;
  void BindComputeValues(VulkanComputeProgram& program);
  void ForgetComputeValues(VulkanComputeProgram& program);
  // The program of the kernel whose bindings follow; the compute bindings start afresh.
  void SetComputeProgram(DeviceHandleCell* program) override;
  void SetComputeResources(const ComputeResourceTables* tables) override;
  // A texture a kernel reads and a texture it writes; false when nothing was bound.
  bool BindComputeTexture(TextureId textureId, uint32_t bindPoint);
  bool BindComputeImage(TextureId textureId, uint32_t bindingWord);
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_COMPUTE_DISPATCH_OPERATIONS)
  // GPU skinning (vulkan_skinning.cpp): a skin buffer is a bone palette; SkinMesh records the
  // skinning kernel over stream 0 into the destination, outside any render pass. Bad arguments are
  // reported and skin nothing.
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_SKINNING_OPERATIONS)
  // The VkImage of a texture and the VkBuffer of a compute buffer; null for unknown ids.
  void* GetNativeTexture(TextureId texture) override;
  void* GetNativeBuffer(int32_t computeBufferId) override;
  // A compute buffer bound as storage at a binding word of the compute state.
  void BindComputeBuffer(uint32_t bindingWord, int32_t computeBufferId);
  // A compute buffer a program reads, bound as storage at a binding word of the draw state; nothing
  // for an unknown id.
  void BindDrawStorageBuffer(uint32_t bindingWord, int32_t computeBufferId);
  // The set that records copies now: the current one, with any open pass ended for as long as the
  // scope the caller opens lives.
  void BeginFrameMark() { frameMark = 1; }
  void EndFrameMark() { frameMark = 0; }
  // The engine texture format an image of the format reads back as.
  static int32_t ReadbackTextureFormat(VkFormat format);

  // Surfaces are VulkanRenderSurface records; their images are made into the upload set (the current
  // set when there is none). False (reported) without a set or an image manager.
  int32_t GetRenderSurfaceRecordSize(bool color) override;
  bool CreateColorSurfaceResource(RenderSurface* surface, int32_t createArgument) override;
  bool CreateDepthSurfaceResource(RenderSurface* surface, int32_t createArgument) override;
  void ReleaseRenderSurfaceResource(RenderSurface* surface) override;

  VulkanContext* context;  // not owned
  // The requested state: viewport and scissor as the engine set them, the bound program with its
  // parameters, and the requested draw-state record.
  VulkanStateTracker stateTracker;
  VulkanCommandBufferSet* currentCommandBuffer = nullptr;  // the set being recorded
  VulkanCommandBufferSet* uploadCommandBuffer = nullptr;   // transfers that precede the current set
  // Owned by the main device.
  VulkanMemoryAllocator* memoryAllocator = nullptr;
  VulkanImageManager* resourceTable = nullptr;
  VulkanBufferFactory* bufferFactory = nullptr;
  InternedStateCaches* stateCaches = nullptr;
  // The device's constant-buffer table: the main device's own ring; a recording device's is made a
  // copy of the main device's for each job (with a ring of its own), so that what a job writes
  // stays on its thread.
  VulkanConstantBufferManager constantBuffers;
  int32_t swapChainImageIndex = -1;  // -1 before the first acquisition
  DescriptorBindingState computeBindings{VK_PIPELINE_BIND_POINT_COMPUTE};
  // The command buffer the compute sets were last bound in: a kept set is bound only there, so a
  // dispatch recorded into another writes and binds its sets again.
  VkCommandBuffer computeRecordedInto = VK_NULL_HANDLE;
  DrawStateRecord appliedState;  // what was last recorded into the current set
  VulkanRenderTargetBinder* renderTargetBinder = nullptr;  // a recording device has its own
  // Created by the main device's initialisation and shared.
  VulkanBuffer* defaultVertexBuffer = nullptr;  // (1, 1, 1, 1) for channels a mesh lacks
  VulkanSampler* builtinSamplers[kVulkanBuiltinSamplerCount] = {};
  VulkanSwapChain* swapChain = nullptr;  // the main device's; presented by the worker

  // Recording devices handed back by the submission worker once the work recorded before them has
  // been submitted. Pushing takes a spare node or a new one; false (reported) when none can be had.
  bool PushRecordingDevice(VulkanRenderDevice* recordingDevice);
  // The device handed back last, or null.
  VulkanRenderDevice* PopRecordingDevice();
  LockFreeStack recordingDevicePool;
  LockFreeStack recordingDeviceNodes;  // spare nodes

  // Draw recording against the tracker's requested state.
  VulkanDrawRecorder* drawRecorder = nullptr;
  DeviceHandleCell* currentComputeProgram = nullptr;  // the last SetComputeProgram's, until destroyed
  // Shared with the main device, which owns them.
  GraphicsPipelineCache* pipelineCache = nullptr;
  VulkanFramebufferCache* framebufferCache = nullptr;
  RenderPassCache* renderPassCache = nullptr;
  const ShaderValueSheet* currentValues = nullptr;
  // The bound program's parameter block and the value stream it points into.
  VulkanProgramParameterBlock programBlock;
  DynamicArray<VulkanConstantBufferBinding> programBuffers;
  DynamicArray<uint8_t> valueStream;
  // The bound program's parameters, and the stream a per-draw sheet writes for them.
  GpuProgramParameters* boundParameters = nullptr;
  DynamicArray<uint8_t> sheetStream;
  uint8_t frameMark = 0;
  uint8_t wireframe = 0;
  uint8_t objectInvertCulling = 0;

 protected:
  // The last CopyStateFrom from the main device gave this device what recording needs.
  bool copiedForRecording_ = false;
  // The recorder and the binder of this device over the shared caches; false when one cannot be had.
  bool CreateRecordingObjects();
  void DestroyRecordingObjects();
  // Outside a render pass for the scope's life; the set it records into, or null.
  VulkanCommandBufferSet* CurrentSetOutsidePass();
  // A dispatch of program outside a render pass, with the program's values bound: groups x, y, z, or
  // the counts in arguments where it is a buffer. Nothing when no command buffer can be had.
  void RecordComputeDispatchOutsidePass(VulkanComputeProgram& program, uint32_t groupsX, uint32_t groupsY,
                                        uint32_t groupsZ, VkBuffer arguments);
  void ForgetRequestedDescriptorSets();
  void BindProgram(GpuProgramBindings* program, GpuProgramParameters* parameters, const uint8_t* stream,
                   size_t streamSize);
};

// The operations the OpenGL device overrides that answer here as the base does, each with why.
struct VulkanBaseAnswer {
  const char* operation;
  const char* reason;
};
extern const VulkanBaseAnswer kVulkanBaseAnswers[];
extern const int kVulkanBaseAnswerCount;

// The main Vulkan device, set by its initialisation; null when there is none.
VulkanRenderDevice* GetCurrentMainVulkanDevice();
void SetCurrentMainVulkanDevice(VulkanRenderDevice* device);

// CommandBuffer: a recorded list of rendering commands (draws, render-target changes, clears,
// temporary targets, global shader values) that scripts build once and attach to fixed points of a
// camera's or a light's rendering. Each time the point is reached the buffer is replayed in two
// steps: Prepare, before the view's nodes are sorted, resolves object references into the buffer's
// own tables, acquires temporary targets and turns draws into nodes of the event's queue; Execute
// issues the commands to the current device and restores the device's targets and matrices
// afterwards, also when a command fails half-way. After the camera or light is done,
// ReleaseFrameResources gives the temporary targets back to the pool.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/text/core_string.h"
#include "render/pipeline/loop/command_stream.h"

class MaterialValueBlock;
class Material;
class RenderNodeQueue;
class RenderTarget;
class RenderSurface;
class ShaderValueSheet;
struct Matrix44;
struct ShaderRenderState;

// Buffers that scripts make.
constexpr MemoryTag kMemoryTagCommandBuffer = 52;
constexpr uint32_t kCommandStreamInitialCapacity = 256;
constexpr uint32_t kCommandStreamGrowth = 8192;
constexpr const char* kCommandBufferDefaultName = "Unnamed command buffer";
static_assert(sizeof("Unnamed command buffer") - 1 == 22);

// A render target as scripts pass it: {type, property name id, object reference}.
struct RenderTargetIdentifier {
  int32_t type;
  int32_t nameId;
  int32_t objectReference;
};

class CommandBuffer {
 public:
  // A new buffer with one reference, or null (reported) when memory runs out.
  static CommandBuffer* Construct(MemoryTag memoryTag);
  // A deep copy: the stream, both counters, the name and new copies of the sheets; null (reported)
  // when memory runs out.
  static CommandBuffer* CopyConstruct(const CommandBuffer& source);

  void AddReference() { referenceCount_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last destroys the buffer and frees it with its memory tag.
  void Release();
  int32_t GetReferenceCount() const { return referenceCount_.load(std::memory_order_acquire); }

  // Empties the stream and releases the sheets; temporary targets and material data stay until
  // ReleaseFrameResources.
  void Clear();

  // Recording: each appends one command; false (reported, nothing appended) when memory runs out.
  // Object references are ids, 0 for none. Sheets are copied at recording time.
  bool RecordDrawRenderer(int32_t renderer, int32_t material, int32_t submesh, int32_t pass);
  bool RecordDrawMesh(const Matrix44& matrix, int32_t mesh, int32_t material, int32_t submesh, int32_t pass,
                      const ShaderValueSheet* sheet);
  bool RecordDrawProcedural(const Matrix44& matrix, int32_t material, int32_t pass, int32_t topology,
                            int32_t vertexCount, int32_t instanceCount, const ShaderValueSheet* sheet);
  bool RecordDrawProceduralIndirect(const Matrix44& matrix, int32_t material, int32_t pass, int32_t topology,
                                    int32_t argumentBuffer, int32_t argumentOffset, const ShaderValueSheet* sheet);
  bool RecordDrawMeshInstanced(int32_t mesh, int32_t submesh, int32_t material, int32_t pass,
                               const Matrix44* matrices, int32_t count, const ShaderValueSheet* sheet);
  bool RecordSetTarget(const RenderTargetIdentifier& target, int32_t mip, int32_t face, int32_t slice);
  // count outside 1..8 is refused with a report.
  bool RecordSetTargets(const RenderTargetIdentifier* colors, int32_t count, const RenderTargetIdentifier& depth,
                        int32_t mip, int32_t face, int32_t slice);
  bool RecordCopyTexture(const RenderTargetIdentifier& source, const RenderTargetIdentifier& destination,
                         int32_t material, int32_t pass);
  bool RecordClearTarget(uint32_t flags, const float color[4], float depth, int32_t stencil);
  bool RecordAcquireTemporaryTarget(int32_t nameId, int32_t width, int32_t height, int32_t depthMode,
                                    int32_t filter, int32_t format, int32_t readWrite, int32_t antiAliasing);
  bool RecordReleaseTemporaryTarget(int32_t nameId);
  bool RecordSetGlobalFloat(int32_t nameId, float value);
  bool RecordSetGlobalVector(int32_t nameId, const float value[4]);
  bool RecordSetGlobalMatrix(int32_t nameId, const Matrix44& value);
  // texture.type -1: a plain object reference.
  bool RecordSetGlobalTexture(int32_t nameId, const RenderTargetIdentifier& texture);
  bool RecordSetGlobalBuffer(int32_t nameId, uint32_t buffer);
  bool RecordSetGlobalFloatArray(int32_t nameId, const float* values, int32_t count);
  bool RecordSetGlobalVectorArray(int32_t nameId, const float* values, int32_t count);
  bool RecordSetGlobalMatrixArray(int32_t nameId, const float* values, int32_t count);
  bool RecordSetShadowSamplingMode(const RenderTargetIdentifier& target, int32_t mode);
  bool RecordDeviceEvent(int32_t first, int32_t second);

  // Replay (main thread). Prepare runs before Execute for the same view and queue.
  void Prepare(ShaderRenderState* renderState, RenderNodeQueue* queue);
  void Execute(ShaderRenderState* renderState, RenderNodeQueue* queue);
  // The global-value commands alone, into the state's sheet, without drawing.
  void ApplyGlobalValues(ShaderRenderState* renderState);
  // Every temporary target back to the pool, every material data reference released.
  void ReleaseFrameResources();

  // The target a (type, name id) pair names; inOut holds the object's target and is kept for type 0
  // with name id -1. False (warned once per text) when the slot or temporary is missing.
  bool ResolveTarget(int32_t type, int32_t nameId, const char* context, RenderTarget** inOut);
  // The material's built data with a reference taken and listed for release; null for null.
  MaterialValueBlock* AcquireMaterialData(Material* material);

  // Reading.
  const uint8_t* StreamData() const { return stream_.data; }
  size_t StreamSize() const { return stream_.size; }
  size_t StreamCapacity() const { return stream_.Capacity(); }
  int32_t GetNodeCommandCount() const { return nodeCommandCount_; }
  bool HasGlobalValues() const { return hasGlobalValues_ != 0; }
  size_t GetSheetCount() const { return sheets_.size; }
  const ShaderValueSheet* GetSheet(size_t index) const { return sheets_[index]; }
  size_t GetTemporaryTargetCount() const { return temporaryTargets_.size; }
  size_t GetMaterialDataCount() const { return materialData_.size; }
  const char* GetName() const { return name_.CStr(); }
  void SetName(const char* name);
  MemoryTag GetMemoryTag() const { return memoryTag_; }
  // Replaces the stream with raw bytes (for tools and tests that hand-write streams); the counters
  // are left as they are.
  bool SetStreamBytes(const void* bytes, size_t size);

  struct TemporaryTarget {
    int32_t nameId;
    RenderTarget* target;
  };

  // Through Construct and Release only (public for the tagged allocator).
  explicit CommandBuffer(MemoryTag memoryTag);
  ~CommandBuffer();
  CommandBuffer(const CommandBuffer&) = delete;
  CommandBuffer& operator=(const CommandBuffer&) = delete;

 private:
  void Destroy();

  // Appends the kind and room for the payload (extra bytes after the fixed payload for counted
  // kinds); the returned payload is zeroed. Null (reported) when memory runs out.
  uint8_t* Append(uint32_t kind, size_t payloadBytes);
  bool AppendArray(uint32_t kind, int32_t nameId, const void* values, int32_t count);
  // Appends a command whose payload is filled already.
  template <typename Payload>
  bool Emit(uint32_t kind, const Payload& payload);
  // The sheet copied into the buffer, its index; -1 for null; -2 (reported) when memory runs out.
  int32_t AddSheet(const ShaderValueSheet* sheet);
  void ReleaseSheets();

  // Resolved-object tables: slots hold index + 1, 0 for none.
  uint32_t Remember(void* object);
  void* Recall(uint32_t slot) const;
  MaterialValueBlock* RecallMaterialData(uint32_t slot) const;
  uint32_t RememberMaterialData(Material* material);
  RenderTarget* FindTemporary(int32_t nameId) const;
  RenderTarget* ResolveReference(int32_t reference, int32_t nameId, int32_t type, const char* context);

  void PrepareCommand(const CommandView& command, RenderNodeQueue* queue, int32_t* nextNode, void* writer);
  struct ExecuteState;
  void ExecuteCommand(const CommandView& command, ExecuteState& state);
  void ApplyGlobalCommand(const CommandView& command, ShaderRenderState* renderState, bool viaDeviceTables);

  std::atomic<int32_t> referenceCount_{1};
  DynamicArray<uint8_t, 64> stream_;
  int32_t nodeCommandCount_ = 0;
  int32_t hasGlobalValues_ = 0;
  DynamicArray<ShaderValueSheet*> sheets_;
  DynamicArray<TemporaryTarget> temporaryTargets_;
  DynamicArray<MaterialValueBlock*> materialData_;
  RenderTarget* builtinTargets_[16] = {};
  CoreString name_;
  MemoryTag memoryTag_;
  // Objects Prepare resolved, for the commands' 32-bit slots; emptied by every Prepare.
  DynamicArray<void*> resolved_;
};

// The script-facing depth mode of a depth-buffer bit count: 0 (0 or less), 1 (up to 16), 2 (more).
int32_t DepthModeFromBits(int32_t bits);

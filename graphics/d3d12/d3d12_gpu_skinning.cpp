/*
 * Skins vertices on the GPU by drawing them as points through a vertex-stage program that writes
 * into an unordered-access buffer. Upload packs the bone matrices into 48-byte entries and records
 * their copy into a default-heap buffer; SkinOnGpu binds that buffer's view, picks the program
 * from the channel set and bone count, and records the draw. Both work on a command list that the
 * caller submits later. Between uses the palette rests in the non-pixel shader-resource state and
 * the destination in the state its usage gives, and each function must leave them there. A draw
 * without a successfully created palette is skipped.
 */
#include "graphics/d3d12/d3d12_gpu_skinning.h"

#include <atomic>
#include <cstring>

#include "foundation/math/matrix44.h"
#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d12/d3d12_command_list.h"
#include "graphics/d3d12/d3d12_geometry_buffer.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_skinning_shaders.h"
#include "graphics/d3d12/d3d12_upload.h"
#include "graphics/device/skin_channels.h"
#include "graphics/vertex_channels/vertex_data.h"

// The view goes back only while the render device exists, because the descriptor allocator belongs
// to that device.
D3D12BonePaletteBuffer::~D3D12BonePaletteBuffer() {
  ReleaseResource();
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  if (view.record != nullptr && main != nullptr) main->GetViewDescriptorAllocator().Free(&view);
}

void D3D12BonePaletteBuffer::ReleaseResource() {
  // The resource is retired instead of released because command lists already recorded may still
  // read it. matrixCount keeps its old value, so Upload tests the resource before it compares the
  // count.
  RetireD3D12Resource(resource);
  resource = nullptr;
}

void WriteD3D12BonePaletteRows(const Matrix44& matrix, float out[12]) {
  Matrix44 transposed = matrix;
  // Transposing a copy leaves the caller's matrix as it was. The 48 bytes copied are 12 of the 16
  // floats, so the last four of the transpose are dropped.
  transposed.Transpose();
  memcpy(out, transposed.m, kD3D12BonePaletteStride);
}

bool D3D12BonePaletteBuffer::Upload(D3D12CommandList* list, const Matrix44* matrices, int32_t count) {
  ID3D12Device* device = GetD3D12Device();
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  if (device == nullptr || main == nullptr || list == nullptr || list->GetList() == nullptr || matrices == nullptr ||
      count <= 0) {
    return false;
  }
  // The product is widened to 64 bits before multiplying. For 60 bones it is 48 x 60 = 2880 bytes.
  const uint64_t bytes = uint64_t{kD3D12BonePaletteStride} * static_cast<uint32_t>(count);
  // Only an equal count reuses the buffer: going from 60 bones to 59 makes a new one too, so the
  // resource size and the view's NumElements match matrixCount.
  const bool reused = resource != nullptr && count == matrixCount;
  if (!reused) {
    ReleaseResource();
    matrixCount = count;
    D3D12_HEAP_PROPERTIES heap{};
    // The CPU cannot write to a default heap, which is why the rows travel through upload memory
    // and a recorded copy.
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    heap.CreationNodeMask = heap.VisibleNodeMask = 1;
    const D3D12_RESOURCE_DESC desc = MakeD3D12BufferDesc(bytes);
    // The buffer starts in COPY_DEST, so the first copy into it needs no barrier before it.
    const HRESULT result =
        device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                        IID_ID3D12Resource, reinterpret_cast<void**>(&resource));
    if (!D3D12Succeeded(result) || resource == nullptr) {
      // No view is kept without a resource: the skinning draw checks both.
      ENGINE_ERROR("Direct3D 12: a bone palette of %d bones could not be created (0x%08X)", count,
                   static_cast<uint32_t>(result));
      resource = nullptr;
      matrixCount = 0;
      if (view.record != nullptr) main->GetViewDescriptorAllocator().Free(&view);
      return false;
    }
    SetD3D12ObjectName(resource, FormatString("Bone palette (%d bones)", count).CStr());
    // A descriptor from an earlier count is kept and rewritten in place for the new resource; one
    // is allocated only when none is held.
    if (view.record == nullptr) view = main->GetViewDescriptorAllocator().Allocate();
    if (view.record != nullptr) {
      D3D12_SHADER_RESOURCE_VIEW_DESC srv{};
      // A structured buffer view has no format of its own: the element size comes from
      // StructureByteStride.
      srv.Format = DXGI_FORMAT_UNKNOWN;
      srv.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
      srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
      srv.Buffer.NumElements = static_cast<UINT>(count);
      srv.Buffer.StructureByteStride = kD3D12BonePaletteStride;
      device->CreateShaderResourceView(resource, &srv, view.handle);
    }
  }
  const D3D12UploadAllocation upload = list->AllocateUpload(static_cast<uint32_t>(bytes), kD3D12BonePaletteStride);
  if (upload.cpuAddress == nullptr) return false;
  float rows[12];
  for (int32_t i = 0; i < count; ++i) {
    WriteD3D12BonePaletteRows(matrices[i], rows);
    // Bone i lands at byte i x 48, so bone 2 starts at byte 96, matching the stride of the view.
    memcpy(upload.cpuAddress + static_cast<size_t>(i) * kD3D12BonePaletteStride, rows, kD3D12BonePaletteStride);
  }
  // The palette lives outside the tracked states: its own barriers take it to the copy and back.
  ID3D12GraphicsCommandList* commands = list->GetList();
  // Only a reused buffer rests in the shader-resource state. A new one is already in COPY_DEST,
  // and a barrier naming the wrong earlier state would be invalid.
  if (reused) {
    list->TransitionSubresource(resource, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE,
                                D3D12_RESOURCE_STATE_COPY_DEST, kD3D12AllSubresources);
  }
  // The upload allocation is a piece of a larger resource, so the copy starts at its offset, while
  // the palette is filled from byte 0.
  commands->CopyBufferRegion(resource, 0, upload.resource, upload.offset, bytes);
  // This is the state the skinning program reads in, and the one the next reusing Upload names as
  // its starting state.
  list->TransitionSubresource(resource, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE,
                              kD3D12AllSubresources);
  return true;
}

int32_t SelectD3D12SkinningEntry(uint32_t channels, int32_t bones) {
  // The bone count becomes a group number, 0, 1 or 2. Position with normal at four bones gives
  // group 2 and combination 1, so entry 4 x 2 + 1 = 9.
  const int32_t group = bones == 1 ? 0 : bones == 2 ? 1 : bones == 4 ? 2 : -1;
  if (group < 0) return -1;
  int32_t combination = 0;
  // The set must match exactly: one extra channel bit leads to the default case, which reports it
  // and keeps combination 0.
  switch (channels) {
    case kSkinChannelPosition: combination = 0; break;
    case kSkinChannelPosition | kSkinChannelNormal: combination = 1; break;
    case kSkinChannelPosition | kSkinChannelNormal | kSkinChannelTangent: combination = 2; break;
    case kSkinChannelPosition | kSkinChannelTangent: combination = 3; break;
    default:
      ENGINE_ERROR("Direct3D 12: skinning channels 0x%x have no program; the position alone is skinned", channels);
      break;
  }
  return kD3D12SkinningCombinations * group + combination;
}

// SkinOnGpu asks for the stride only after the entry was found, so the fallback of 1 is not
// reached from there.
uint32_t GetD3D12BoneWeightStride(int32_t bones) { return bones == 1 ? 4u : bones == 2 ? 16u : bones == 4 ? 32u : 1u; }

// ---- The skinning draw ---------------------------------------------------------------------------

SkinBuffer* D3D12ContextDevice::CreateSkinBuffer() {
  // SkinBuffer serves as an opaque handle. Every function that receives one must cast it back to
  // D3D12BonePaletteBuffer, and deletion must use the same memory tag.
  return reinterpret_cast<SkinBuffer*>(NewTagged<D3D12BonePaletteBuffer>(kMemoryTagD3D12Objects));
}

void D3D12ContextDevice::DeleteSkinBuffer(SkinBuffer* skin) {
  DeleteTagged(reinterpret_cast<D3D12BonePaletteBuffer*>(skin), kMemoryTagD3D12Objects);
}

void D3D12ContextDevice::UpdateSkinBones(SkinBuffer* skin, const Matrix44* matrices, int32_t count) {
  if (skin == nullptr) return;
  // The result is not passed on. If the buffer could not be created, the later draw finds no
  // resource and returns without drawing.
  reinterpret_cast<D3D12BonePaletteBuffer*>(skin)->Upload(currentContext, matrices, count);
}

void D3D12ContextDevice::SkinMesh(DeviceBuffer* source, DeviceBuffer* destination, SkinBuffer* skin,
                                  DeviceBuffer* weights, int32_t vertexCount, int32_t boneCount, int32_t stride,
                                  bool) {
  // SkinOnGpu dereferences these four without testing them again, so null has to be stopped here.
  if (source == nullptr || destination == nullptr || skin == nullptr || weights == nullptr) return;
  // The interface passes no channel set, so it is derived from the source stride. The unnamed last
  // parameter has no effect.
  SkinOnGpu(static_cast<D3D12GeometryBuffer*>(source), static_cast<uint32_t>(stride),
            static_cast<D3D12GeometryBuffer*>(weights), *reinterpret_cast<const D3D12BonePaletteBuffer*>(skin),
            static_cast<D3D12GeometryBuffer*>(destination), vertexCount, boneCount, SkinChannelsOfStride(stride));
}

namespace {

// Whether count elements of stride bytes fit the buffer's resource (reported once when not).
bool Holds(const D3D12GeometryBuffer* buffer, int32_t count, uint32_t stride, const char* what) {
  // The product is taken in 64 bits so that a large count cannot wrap and appear to fit. A buffer
  // that is exactly full passes: 1000 vertices of 32 bytes need 32000. A missing resource counts
  // as too small.
  if (buffer->GetResource() != nullptr && int64_t{count} * stride <= int64_t{buffer->size}) return true;
  ReportMessageOnce(FormatString("Direct3D 12: the skinning %s buffer does not hold %d vertices of %u bytes", what,
                                 count, stride).CStr(),
                    kReportError, 0, __FILE__, __LINE__);
  return false;
}

}  // namespace

bool D3D12ContextDevice::SkinOnGpu(const D3D12GeometryBuffer* source, uint32_t sourceStride,
                                   const D3D12GeometryBuffer* weights, const D3D12BonePaletteBuffer& palette,
                                   D3D12GeometryBuffer* destination, int32_t vertexCount, int32_t bones,
                                   uint32_t channels) {
  D3D12RenderDevice* main = GetD3D12RenderDevice();
  ID3D12Device* device = GetD3D12Device();
  if (main == nullptr || device == nullptr || currentContext == nullptr || currentContext->GetList() == nullptr ||
      vertexCount <= 0) {
    return false;
  }
  const int32_t entry = SelectD3D12SkinningEntry(channels, bones);
  if (entry < 0) {
    ReportMessageOnce(FormatString("Direct3D 12: %d bones per vertex cannot be skinned (1, 2 or 4)", bones).CStr(),
                      kReportError, 0, __FILE__, __LINE__);
    return false;
  }
  const D3D12SkinningShader& shader = skinningShaders[entry];
  // The entry is split back into its parts because the built-in programs are ordered the other way
  // round, with the bone group varying fastest. Entry 9 gives combination 1 and group 2, hence
  // program kD3D12SkinningBoneGroups x 1 + 2 after the first.
  const int32_t combination = entry % kD3D12SkinningCombinations;
  const int32_t group = entry / kD3D12SkinningCombinations;
  const D3D12ShaderBytecode* bytecode =
      GetBuiltinShaderBytecode(kD3D12BuiltinSkinningFirst + kD3D12SkinningBoneGroups * combination + group);
  // A palette without a resource or view was reported when it was uploaded.
  if (shader.bytecode == nullptr || bytecode == nullptr || palette.resource == nullptr ||
      palette.view.record == nullptr) {
    return false;
  }
  if (destination->usage != 3) {
    ReportMessageOnce("Direct3D 12: a skinning destination must be a buffer the GPU writes (usage 3)", kReportError, 0,
                      __FILE__, __LINE__);
    return false;
  }
  const uint32_t weightStride = GetD3D12BoneWeightStride(bones);
  // Each buffer is checked with its own stride: the draw reads vertexCount elements from both
  // inputs and writes as many to the destination.
  if (!Holds(source, vertexCount, sourceStride, "source") || !Holds(weights, vertexCount, weightStride, "weight") ||
      !Holds(destination, vertexCount, shader.stride, "destination")) {
    return false;
  }
  VertexLayoutKey key{};
  // An empty channel set is laid out as position alone, which agrees with the combination
  // SelectD3D12SkinningEntry falls back to.
  ComputeVertexChannelOffsets(channels != 0 ? channels : kSkinChannelPosition, kDefaultChannelFormats, key.channels);
  const auto* layout = static_cast<const D3D12VertexLayout*>(main->GetSharedMaps().GetOrCreate(key));
  if (layout == nullptr) return false;
  // The binding state is made on the first draw that gets this far and kept for later ones, which
  // only replace the slots set below.
  if (skinBinding_ == nullptr) {
    skinBinding_ = NewTagged<D3D12BindingState>(kMemoryTagD3D12Objects);
    if (skinBinding_ == nullptr) return false;
    skinBinding_->Construct(GetEmptySlotDescriptors());
  }
  // The destination's temporary view: its descriptor is copied into the shader-visible heap when
  // the state is applied, so it goes back to the allocator after the draw.
  D3D12Descriptor view = main->GetViewDescriptorAllocator().Allocate();
  if (view.record == nullptr) return false;
  // From here to the Free below there is no return. One added in between would have to give the
  // view back first.
  D3D12_UNORDERED_ACCESS_VIEW_DESC access{};
  access.Format = DXGI_FORMAT_UNKNOWN;
  access.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
  access.Buffer.NumElements = static_cast<UINT>(vertexCount);
  access.Buffer.StructureByteStride = shader.stride;
  device->CreateUnorderedAccessView(destination->GetResource(), nullptr, &access, view.handle);
  // Palette and destination change state by their own barriers, so the tables name no resource.
  skinBinding_->srvHandles[1][0] = palette.view.handle;
  skinBinding_->srvResources[1][0] = nullptr;
  skinBinding_->uavHandles[0] = view.handle;
  skinBinding_->uavResources[0] = nullptr;

  // The changes go to a copy, so the desired state of this context's ordinary draws is not
  // disturbed.
  D3D12DrawState state = binding.desired;
  ResetD3D12DrawState(&state, true);
  state.pipelineKey.stages[kD3D12StageVertex] = bytecode;
  state.pipelineKey.vertexLayout = layout;
  state.pipelineKey.topology = kTopologyPoints;
  // The bone count is part of the pipeline key, so draws with one, two and four bones get
  // different pipelines even when their channel layout is equal.
  state.pipelineKey.flags = static_cast<uint32_t>(bones) << kD3D12KeyLayoutVariantShift;
  state.rootKey.srvCounts[0] = 1;
  state.rootKey.uavCountAndFlags = 1;
  state.viewport[2] = state.viewport[3] = 1.0f;
  currentContext->ApplyGraphicsState(this, state, skinBinding_);
  main->GetViewDescriptorAllocator().Free(&view);
  // This test comes before the barriers, so a draw skipped for want of a pipeline leaves the
  // destination in its resting state.
  if (!currentContext->IsPipelineReady()) return false;

  ID3D12GraphicsCommandList* list = currentContext->GetList();
  const D3D12_VERTEX_BUFFER_VIEW streams[2] = {
      {source->GetResource()->GetGPUVirtualAddress(), static_cast<UINT>(source->size), sourceStride},
      {weights->GetResource()->GetGPUVirtualAddress(), static_cast<UINT>(weights->size), weightStride}};
  list->IASetVertexBuffers(0, 1, &streams[0]);
  // The weights have a stream slot of their own, separate from the mesh's slot 0, so the two views
  // are bound by two calls.
  list->IASetVertexBuffers(kD3D12SkinStreamSlot, 1, &streams[1]);
  list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
  // The resting state is looked up instead of assumed, since it depends on the buffer's usage and
  // kind. The same value closes the second barrier.
  const uint32_t resting = GetD3D12BufferUsage(destination->usage, destination->kind).initialState;
  currentContext->TransitionSubresource(destination->GetResource(), resting, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                        kD3D12AllSubresources);
  list->DrawInstanced(static_cast<UINT>(vertexCount), 1, 0, 0);
  // Leaving the unordered-access state also makes later reads of the vertices wait for the writes
  // of this draw.
  currentContext->TransitionSubresource(destination->GetResource(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS, resting,
                                        kD3D12AllSubresources);
  // The log says once that skinning runs here, so that a run shows which path skinned its meshes.
  static std::atomic<bool> logged{false};
  // The exchange returns the earlier value, so exactly one caller logs even if several threads
  // skin at once.
  if (!logged.exchange(true)) {
    LogFormatted("Direct3D 12: meshes are skinned on the GPU (the first: %d vertices of %u bytes, %d bones each)\n",
                 vertexCount, shader.stride, bones);
  }
  return true;
}

/*
 * Adds to the newest log entry what the plain argument capture cannot keep, and builds the answers
 * that differ from the null device's. Each logged operation first appends its record, then runs
 * its Detail overload, then Answer. Some overloads copy data into that record, while others leave
 * a result in a member such as madeState_, makeInvalid_, listOut_ or wrap_, which Answer or its
 * helpers read within the same call.
 */
#include "graphics/device/tests/support/recording_render_device.h"

#include "graphics/device/threaded/device_command_list.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/device/cpu_device_buffer.h"
#include "graphics/device/geometry/vertex_layout_cache.h"

namespace {
// Returns a copy, so later writes to the buffer don't alter the log. A null buffer fails the cast
// and gives an empty result, as does another buffer type.
std::vector<uint8_t> BytesOf(const DeviceBuffer* buffer) {
  const auto* cpu = dynamic_cast<const CpuDeviceBuffer*>(buffer);
  if (cpu == nullptr || cpu->storage == nullptr) return {};
  return std::vector<uint8_t>(cpu->storage, cpu->storage + cpu->size);
}
}  // namespace

RecordingRenderDevice::RecordingRenderDevice(int32_t kind) { rendererKind = kind; }

RecordingRenderDevice::~RecordingRenderDevice() {
  // The list holds raw pointers, so destroying it would release nothing.
  ReleaseHeldTextureData();
  ReleaseCommonResources();
  // As a back-end's going does: the declarations built for this device are built again for the next.
  ForgetVertexLayoutDeclarations(nullptr);
}

void RecordingRenderDevice::ReleaseHeldTextureData() {
  std::vector<RefCounted*> held;
  // Swapping first leaves the member empty before any release runs, so a second call finds nothing
  // to release twice.
  held.swap(heldTextureData);
  // The qualified call bypasses the logging override, whose Hold would put the data straight back
  // on the list while holdSharedTextureData is set.
  for (RefCounted* data : held) NullRenderDevice::ReleaseSharedTextureData(data);
}

// The parameter types must match the operation's exactly: if a conversion were needed, the empty
// Detail template would win and these copies would silently stop.
void RecordingRenderDevice::Detail(DeviceBuffer* indexBuffer, const VertexStream* streams, int32_t streamCount,
                                   const DrawRange* ranges, int32_t rangeCount, VertexLayoutEntry*, uint32_t) {
  RecordedCall& call = calls.back();
  if (ranges != nullptr && rangeCount > 0) call.ranges.assign(ranges, ranges + rangeCount);
  call.indexBytes = BytesOf(indexBuffer);
  for (int32_t i = 0; streams != nullptr && i < streamCount; ++i) {
    // A buffer without readable bytes still adds an empty entry, so streamBytes[i] and
    // streamStrides[i] both belong to stream i.
    call.streamBytes.push_back(BytesOf(streams[i].buffer));
    call.streamStrides.push_back(streams[i].stride);
  }
}

void RecordingRenderDevice::Detail(TextureId, int32_t, const void* data, int32_t dataSize, int32_t, int32_t, int32_t,
                                   int32_t, uint32_t, int32_t, int32_t) {
  if (data != nullptr && dataSize > 0) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    calls.back().dataBytes.assign(bytes, bytes + dataSize);
  }
}

void RecordingRenderDevice::Detail(const BlendStateDesc* desc) {
  blendStates.push_back(BlendState{desc != nullptr ? *desc : BlendStateDesc{}, nullptr});
  // The address stays good as more states are added, because push_back on a deque doesn't move
  // existing elements.
  madeState_ = &blendStates.back();
}
void RecordingRenderDevice::Detail(const DepthStateDesc* desc) {
  depthStates.push_back(DepthState{desc != nullptr ? *desc : DepthStateDesc{}, nullptr});
  madeState_ = &depthStates.back();
}
void RecordingRenderDevice::Detail(const RasterStateDesc* desc) {
  rasterStates.push_back(RasterState{desc != nullptr ? *desc : RasterStateDesc{}, nullptr});
  madeState_ = &rasterStates.back();
}
void RecordingRenderDevice::Detail(const StencilStateDesc* desc) {
  stencilStates.push_back(StencilState{desc != nullptr ? *desc : StencilStateDesc{}, nullptr});
  madeState_ = &stencilStates.back();
}

void RecordingRenderDevice::Detail(ShaderVariant* const* variants, const ShaderValueSheet*, const ShaderValueSheet*) {
  // A null array leaves items empty, whereas a null stage is kept as a null entry.
  for (int stage = 0; variants != nullptr && stage < 6; ++stage) calls.back().items.push_back(variants[stage]);
}

void RecordingRenderDevice::Detail(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
                                   const uint8_t* const* valueBlocks) {
  RecordedCall& call = calls.back();
  // Null arrays are padded, so there are 18 items at fixed places: for stage 2, the program is
  // items[2], its parameters items[8] and its value block items[14].
  for (int stage = 0; stage < 6; ++stage) call.items.push_back(programs != nullptr ? programs[stage] : nullptr);
  for (int stage = 0; stage < 6; ++stage) call.items.push_back(parameters != nullptr ? parameters[stage] : nullptr);
  for (int stage = 0; stage < 6; ++stage) call.items.push_back(valueBlocks != nullptr ? valueBlocks[stage] : nullptr);
}

void RecordingRenderDevice::Detail(int32_t, const DynamicArray<uint8_t, 4>& source, int32_t) {
  const std::vector<uint8_t> bytes(source.begin(), source.end());
  // Reset for each source, so one invalid program doesn't mark the next.
  makeInvalid_ = false;
  for (const std::vector<uint8_t>& invalid : invalidProgramSources) makeInvalid_ = makeInvalid_ || invalid == bytes;
}

std::vector<RecordedCall> RecordingRenderDevice::Only(int32_t operation) const {
  std::vector<RecordedCall> out;
  for (const RecordedCall& call : calls) {
    if (call.operation == operation) out.push_back(call);
  }
  return out;
}

size_t RecordingRenderDevice::Count(int32_t operation) const {
  size_t count = 0;
  for (const RecordedCall& call : calls) count += call.operation == operation ? 1 : 0;
  return count;
}

bool RecordingRenderDevice::MakeCommandList() {
  DeviceCommandList** out = listOut_;
  // Cleared at once, so a later call can't write through an old caller's pointer.
  listOut_ = nullptr;
  if (out == nullptr) return false;
  auto* list = NewTagged<DeviceCommandList>(kMemoryTagDeviceObject);
  *out = list;
  if (list == nullptr) return false;
  list->replay = &RecordingRenderDevice::CountReplay;
  ++commandListsMade;
  return true;
}

// The count goes to the device replaying the list, which need not be the one that made it.
void RecordingRenderDevice::CountReplay(DeviceCommandList*, RenderDevice* device, const ShaderValueSheet*) {
  if (auto* recording = dynamic_cast<RecordingRenderDevice*>(device)) ++recording->commandListReplays;
}

RenderSurface* RecordingRenderDevice::WrapNative() {
  if (wrap_.nativeSurface == nullptr) return nullptr;
  // Calling the base directly keeps this inner creation out of the log.
  RenderSurface* surface = NullRenderDevice::CreateRenderSurface(wrap_.color);
  if (surface == nullptr) return nullptr;
  surface->textureId = wrap_.texture;
  surface->width = nativeSurfaceSize[0];
  surface->height = nativeSurfaceSize[1];
  surface->depth = 1;
  surface->samples = 1;
  surface->dimension = 2;  // a plain two-dimensional surface
  surface->flags = 0;
  surface->backBuffer = 0;
  wrappedNativeSurfaces[surface] = wrap_.nativeSurface;
  return surface;
}

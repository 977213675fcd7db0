// The RenderDevice operations of the Vulkan device: ids looked up, the work handed to the objects
// that do it, and the command-buffer set chosen. New textures upload into the upload set, which is
// submitted before the current one and so needs no pass ended; everything that must not run inside
// a render pass opens an OutsideRenderPassScope on the current set.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/compute_resource_tables.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/geometry/immediate_geometry.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/vulkan/vulkan_buffer.h"
#include "graphics/vulkan/vulkan_buffer_resource.h"
#include "graphics/vulkan/vulkan_channel_layout.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_compute_buffer.h"
#include "graphics/vulkan/vulkan_compute_program.h"
#include "graphics/vulkan/vulkan_constant_buffers.h"
#include "graphics/vulkan/vulkan_draw_recording.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_gpu_program.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_image_manager.h"
#include "graphics/vulkan/vulkan_image_transfers.h"
#include "graphics/vulkan/vulkan_main_render_device.h"
#include "graphics/vulkan/vulkan_pipeline_cache.h"
#include "graphics/vulkan/vulkan_render_device.h"
#include "graphics/vulkan/vulkan_render_pass.h"
#include "graphics/vulkan/vulkan_render_surface.h"
#include "graphics/vulkan/vulkan_render_target_binder.h"
#include "graphics/device/interned_state_caches.h"
#include "graphics/vulkan/vulkan_texture.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/pixel_formats/image_view.h"

namespace {
// The main device is where command-buffer sets, vertex layouts and the release queue come from.
// The cast gives null when there is no current device or it is of another type, so callers must
// test the result.
VulkanMainRenderDevice* Main() { return dynamic_cast<VulkanMainRenderDevice*>(GetCurrentMainVulkanDevice()); }

// Null for a null program and for one that is not a Vulkan program. DestroyGpuProgram tests for
// null first, so that it can tell the two apart.
VulkanGpuProgram* AsVulkanProgram(GpuProgramBindings* program) {
  return dynamic_cast<VulkanGpuProgram*>(program);
}

bool HasDeviceLocalMemory() { return GetGraphicsCapabilities()->backend.vulkan.hasDeviceLocalMemory != 0; }

// The built-in matrices in the order of the block's slots.
constexpr const char* kBuiltinMatrixSlotNames[kVulkanBuiltinMatrixCount] = {
    "_DrawModelViewProjection", "_DrawModelView", "_DrawWorld", "_DrawWorldInverse", "_DrawModelViewTransposed",
    "_DrawModelViewInverseTransposed"};

}  // namespace

// Makes the binder, then the recorder. Both work on the same stateTracker, the binder through a
// pointer to its requested state, so that state must outlive them. The pipeline cache must exist
// already, because the recorder is given a reference to it. On failure a binder already made stays
// in its member, where DestroyRecordingObjects deletes it.
bool VulkanRenderDevice::CreateRecordingObjects() {
  renderTargetBinder =
      new (std::nothrow) VulkanRenderTargetBinder(&stateTracker.requested, framebufferCache, renderPassCache);
  if (renderTargetBinder == nullptr || pipelineCache == nullptr) return false;
  drawRecorder = new (std::nothrow)
      VulkanDrawRecorder(*this, stateTracker, *pipelineCache, constantBuffers, defaultVertexBuffer);
  valueStream.tag = kMemoryTagDeviceArray;
  return drawRecorder != nullptr;
}

// Goes in the reverse order of making. The pointers are set to null because Clear,
// EnsureCurrentCommandBuffer and CurrentSetOutsidePass test them before use. The three streams are
// freed here too, so nothing may still point into their storage, as programBlock does between
// binds.
void VulkanRenderDevice::DestroyRecordingObjects() {
  delete drawRecorder;
  drawRecorder = nullptr;
  delete renderTargetBinder;
  renderTargetBinder = nullptr;
  valueStream.FreeStorage();
  sheetStream.FreeStorage();
  programBuffers.FreeStorage();
}

// The upload set is acquired from the main device at the first request and then kept in the
// member. When this device is itself the main one, nothing is acquired here and the member is
// returned as it stands, null included.
VulkanCommandBufferSet* VulkanRenderDevice::GetUploadCommandBuffer() {
  if (uploadCommandBuffer == nullptr) {
    if (VulkanMainRenderDevice* main = Main(); main != nullptr && main != this) {
      uploadCommandBuffer = main->AcquireCommandBuffer();
    }
  }
  return uploadCommandBuffer;
}

// Copies that fill a ring go into the upload set when there is one: it is submitted first, so the
// data is in place before the current set reads it, and no render pass has to end for them.
// Without an upload set they go into the primary buffer of the set passed in.
VkCommandBuffer VulkanRenderDevice::RingCopyCommands(VulkanCommandBufferSet& set) {
  VulkanCommandBufferSet* upload = GetUploadCommandBuffer();
  return upload != nullptr ? upload->primary : set.primary;
}

// Acquires a set at the first work recorded and hands the same one back until the member is
// cleared. Null means that there is no main device or that it had no set to give; callers then
// record nothing.
VulkanCommandBufferSet* VulkanRenderDevice::EnsureCurrentCommandBuffer() {
  if (currentCommandBuffer != nullptr) return currentCommandBuffer;
  VulkanMainRenderDevice* main = Main();
  if (main == nullptr) return nullptr;
  currentCommandBuffer = main->AcquireCommandBuffer();
  // A new command buffer starts with no pipeline, descriptor sets or dynamic state bound. What the
  // recorder believes is applied belongs to the previous buffer, and without this reset a draw
  // could skip a bind that the new buffer needs.
  if (currentCommandBuffer != nullptr && drawRecorder != nullptr) drawRecorder->ResetApplied();
  return currentCommandBuffer;
}

// The way in for copies, image transitions and dispatches, which Vulkan does not allow inside a
// render pass or allows there only in part. An open pass is ended here and not opened again, so a
// call costs a pass break even if the caller then records nothing. That is why callers check as
// much as they can before calling it.
VulkanCommandBufferSet* VulkanRenderDevice::CurrentSetOutsidePass() {
  VulkanCommandBufferSet* set = EnsureCurrentCommandBuffer();
  if (set != nullptr && renderTargetBinder != nullptr && renderTargetBinder->open != 0) {
    // The attachments are stored because drawing to the same targets may go on after the
    // interruption.
    renderTargetBinder->EndPass(*set, kVulkanNoDepthStore, kVulkanPassEndStoreAll);
    // When drawing goes on, the targets must be loaded. With the old load actions left in place, a
    // clear asked for at the start would run a second time and wipe what had been drawn.
    renderTargetBinder->ResetLoadActions(kVulkanLoadActionLoad);
  }
  return set;
}

// Called after uploads, sampler changes and deletions. A descriptor set names an image view and a
// sampler directly, so a set written before the change could still name the old ones if it were
// bound again.
void VulkanRenderDevice::ForgetRequestedDescriptorSets() {
  ForgetDescriptorSets(stateTracker.requested.bindings);
}

// Both sides have to forget: the device's own state cache and the recorder's record of what the
// command buffer holds. With one of them left, a state could be taken as already set when it is
// not.
void VulkanRenderDevice::InvalidateState() {
  InvalidateStateCache();
  if (drawRecorder != nullptr) drawRecorder->ResetApplied();
}

// A null colour clears to zero in all four channels, alpha included. Nothing is cleared when there
// is no set to record into or no recorder.
void VulkanRenderDevice::Clear(uint32_t flags, const float* color, float depth, int32_t stencil) {
  static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (EnsureCurrentCommandBuffer() == nullptr || drawRecorder == nullptr) return;
  drawRecorder->Clear(flags, color != nullptr ? color : kBlack, depth, static_cast<uint32_t>(stencil));
}

// A null description or a missing cache gives null, here and in the three creators below. The
// state returned belongs to the cache, so the caller does not delete it.
const BlendState* VulkanRenderDevice::CreateBlendState(const BlendStateDesc* desc) {
  return desc != nullptr && stateCaches != nullptr ? stateCaches->CreateBlendState(*desc) : nullptr;
}
const DepthState* VulkanRenderDevice::CreateDepthState(const DepthStateDesc* desc) {
  return desc != nullptr && stateCaches != nullptr ? stateCaches->CreateDepthState(*desc) : nullptr;
}
const StencilState* VulkanRenderDevice::CreateStencilState(const StencilStateDesc* desc) {
  return desc != nullptr && stateCaches != nullptr ? stateCaches->CreateStencilState(*desc) : nullptr;
}
const RasterState* VulkanRenderDevice::CreateRasterState(const RasterStateDesc* desc) {
  return desc != nullptr && stateCaches != nullptr ? stateCaches->CreateRasterState(*desc) : nullptr;
}
// These setters only change the requested state in the tracker. They record no commands and need
// no command buffer, so they can be called before the frame's first draw.
void VulkanRenderDevice::SetBlendState(const BlendState* state) { stateTracker.SetBlendState(state); }
void VulkanRenderDevice::SetRasterState(const RasterState* state) { stateTracker.SetRasterState(state); }
void VulkanRenderDevice::SetDepthState(const DepthState* state) { stateTracker.SetDepthState(state); }
void VulkanRenderDevice::SetStencilState(const StencilState* state, int32_t stencilRef) {
  stateTracker.SetStencilState(state, stencilRef);
}
// Writes the reference straight into the requested state and leaves the stencil state itself
// alone, so it can change between draws without naming the state again.
void VulkanRenderDevice::SetStencilReference(int32_t stencilRef) { stateTracker.requested.stencilRef = stencilRef; }
// The device-wide inversion and the object's inversion below go to the tracker through separate
// calls, so that setting one does not overwrite the other.
void VulkanRenderDevice::SetInvertCulling(bool invert) {
  RenderDevice::SetInvertCulling(invert);
  stateTracker.SetWindingInversion0(invert);
}
void VulkanRenderDevice::SetObjectInvertCulling(bool invert) {
  objectInvertCulling = invert ? 1 : 0;
  stateTracker.SetWindingInversion1(invert);
}
void VulkanRenderDevice::SetForcedCullMode(int32_t mode) {
  RenderDevice::SetForcedCullMode(mode);
  stateTracker.SetCullOverride(mode);
}
void VulkanRenderDevice::SetWireframe(bool enable) {
  wireframe = enable ? 1 : 0;
  stateTracker.SetWireframe(enable);
}
bool VulkanRenderDevice::GetWireframe() { return wireframe != 0; }
void VulkanRenderDevice::SetGlobalDepthBias(float bias, float slopeBias) {
  RenderDevice::SetGlobalDepthBias(bias, slopeBias);
  stateTracker.SetDepthBias(bias, slopeBias);
}
void VulkanRenderDevice::SetViewport(const RectInt& rect) { stateTracker.SetViewport(rect); }
// Gives back the rectangle the caller set, as the tracker keeps it, and not a viewport turned over
// for Vulkan. A null out is returned unchanged.
RectInt* VulkanRenderDevice::GetViewport(RectInt* out) {
  if (out != nullptr) *out = stateTracker.userViewport;
  return out;
}
void VulkanRenderDevice::SetScissorRect(const RectInt& rect) { stateTracker.SetScissor(rect); }
void VulkanRenderDevice::DisableScissor() { stateTracker.DisableScissor(); }
bool VulkanRenderDevice::IsScissorEnabled() {
  return (stateTracker.requested.recordFlags & kVulkanRecordScissorEnabled) != 0;
}
RectInt* VulkanRenderDevice::GetScissorRect(RectInt* out) {
  if (out != nullptr) *out = stateTracker.userScissor;
  return out;
}

// Binds the entries one at a time, each with its own slot, so the slots need not follow one
// another. The table is passed along because the tracker is given ids and needs it to find the
// textures.
void VulkanRenderDevice::SetTextures(int32_t, int32_t count, const TextureBinding* entries) {
  if (entries == nullptr || count <= 0 || resourceTable == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    const VulkanTextureBindingEntry entry = {static_cast<uint32_t>(entries[i].textureSlot), entries[i].texture};
    stateTracker.BindTextures(1, &entry, *resourceTable);
  }
}

void VulkanRenderDevice::SetTextureParameters(TextureId texture, int32_t, int32_t filter, int32_t wrapU, int32_t,
                                              int32_t, int32_t anisotropy, float mipBias, int32_t comparison) {
  if (resourceTable == nullptr) return;
  // An unknown id gets a texture record here, so sampler settings may come before the first
  // upload. The upload methods look the id up in the same way and find this record again.
  if (VulkanTexture* found = resourceTable->GetOrCreateTexture(texture)) {
    found->SetSamplerState(filter, wrapU, anisotropy, mipBias, comparison);
    ForgetRequestedDescriptorSets();
  }
}

// The common end of SetGpuPrograms and ApplyGpuPrograms. It fills programBlock with the value
// stream, the program's constant buffers and the places of its built-in matrices, then gives
// program and block to the tracker. The block holds pointers to the stream and to programBuffers,
// not copies, so both must stay alive and unmoved while the block is in use. A null program, or
// one that is not a Vulkan program, unbinds the current one.
void VulkanRenderDevice::BindProgram(GpuProgramBindings* program, GpuProgramParameters* parameters,
                                     const uint8_t* stream, size_t streamSize) {
  VulkanGpuProgram* vulkan = AsVulkanProgram(program);
  // Starts from a fresh block, so that matrices and buffers found for the previous program do not
  // carry over to one that does not declare them.
  programBlock = VulkanProgramParameterBlock{};
  // Parameters are passed on only together with a stream. Without one the program is still bound
  // with its buffers and matrix places, but there are no values to apply to it.
  programBlock.parameters = stream != nullptr ? parameters : nullptr;
  programBlock.stream = stream;
  programBlock.streamSize = streamSize;
  programBuffers.tag = kMemoryTagDeviceArray;
  programBuffers.Clear();
  if (vulkan != nullptr && parameters != nullptr) {
    // The program's constant buffers at their binding words, and where its built-in matrices go.
    for (int32_t b = 0; b < parameters->GetConstantBufferCount(); ++b) {
      const ConstantBufferParameters& buffer = parameters->GetConstantBuffer(b);
      // The key is made of name and size, so programs that declare a buffer of the same name and
      // size get the same record, and values written for one are there for the other. A buffer
      // with no size gets no record.
      VulkanConstantBuffer* record =
          buffer.size > 0 ? constantBuffers.FindOrCreate(ConstantBufferKey(buffer.name, buffer.size),
                                                          static_cast<uint32_t>(buffer.size))
                          : nullptr;
      // A bind index of -1 means that the buffer has no binding in this program. Its record has
      // still been found or made above, but it is not listed for binding.
      if (record != nullptr && buffer.bindIndex != -1 &&
          programBuffers.PushBack({static_cast<uint32_t>(buffer.bindIndex), record}) == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a program's constant-buffer bindings");
      }
    }
    // The device writes the draw matrices the program declares by name, wherever they lie.
    int32_t matrixIds[kVulkanBuiltinMatrixCount];
    // The names are turned into ids once, so that the nested loops below compare integers and not
    // strings.
    for (int k = 0; k < kVulkanBuiltinMatrixCount; ++k) {
      matrixIds[k] = ShaderPropertyName::IdFromString(kBuiltinMatrixSlotNames[k]);
    }
    for (int32_t b = 0; b < parameters->GetConstantBufferCount(); ++b) {
      const ConstantBufferParameters& buffer = parameters->GetConstantBuffer(b);
      if (buffer.size <= 0) continue;
      for (const ValueParameter& value : buffer.list.values) {
        for (int k = 0; k < kVulkanBuiltinMatrixCount; ++k) {
          // A negative offset is no place to write to, so the value is passed over. When more than
          // one buffer declares the same matrix, the last one found wins, because each match
          // overwrites the slot.
          if (value.name != matrixIds[k] || value.registerOrOffset < 0) continue;
          programBlock.builtinMatrices[k] = {
              value.registerOrOffset, constantBuffers.FindOrCreate(ConstantBufferKey(buffer.name, buffer.size),
                                                                    static_cast<uint32_t>(buffer.size))};
        }
      }
    }
    // And those the parameter scan took out of the value lists into the description's built-in
    // table: the same six matrices in the same order, at the location within their buffer.
    const BuiltinMatrixBindings& table = parameters->GetBuiltinMatrixBindings();
    // The loop stops at the shorter of the two tables, so a change in the size of either cannot
    // make it read past the end.
    for (int k = 0; k < kVulkanBuiltinMatrixCount && k < kBuiltinParameterNameCount; ++k) {
      const BuiltinMatrixBinding& entry = table.entries[k];
      // An entry without a location, or with a buffer index outside the program's buffers, is
      // skipped. The slot then keeps what the value lists gave it, while a valid entry replaces
      // that.
      if (entry.location < 0 || entry.constantBuffer < 0 || entry.constantBuffer >= parameters->GetConstantBufferCount()) {
        continue;
      }
      const ConstantBufferParameters& buffer = parameters->GetConstantBuffer(entry.constantBuffer);
      if (buffer.size <= 0) continue;
      programBlock.builtinMatrices[k] = {
          entry.location, constantBuffers.FindOrCreate(ConstantBufferKey(buffer.name, buffer.size),
                                                        static_cast<uint32_t>(buffer.size))};
    }
    // The pointer is taken after the last PushBack, since growing the array may move its storage
    // and leave an earlier pointer dangling.
    programBlock.constantBuffers = programBuffers.data;
    programBlock.constantBufferCount = static_cast<uint32_t>(programBuffers.size);
  }
  // Stays null for a program of another type, which makes SetShaderValues leave the bound state
  // alone.
  boundParameters = vulkan != nullptr ? parameters : nullptr;
  stateTracker.SetProgram(vulkan, &programBlock, *this, constantBuffers);
}

// Keeps the sheet for the next SetGpuPrograms and, when a program is bound, applies its values to
// it at once. Only the pointer is kept, so the sheet must live until another one, or null, is set.
// With null the program's present values stay as they are.
void VulkanRenderDevice::SetShaderValues(const ShaderValueSheet* values) {
  currentValues = values;
  VulkanGpuProgram* program = stateTracker.program;
  if (values == nullptr || program == nullptr || boundParameters == nullptr) return;
  // A stream of its own is used here, because programBlock may still point into valueStream, which
  // must not be cleared or moved under it.
  sheetStream.tag = kMemoryTagDeviceArray;
  sheetStream.Clear();
  if (!WriteProgramValueStream(boundParameters, values, sheetStream) || sheetStream.size == 0) return;
  program->ApplyParameters(*this, constantBuffers, *boundParameters, sheetStream.data, sheetStream.size);
}

// Binds the program in slot 0 or, when that is null, the one in slot 1, with values written here
// from the current sheet. ApplyGpuPrograms differs in that the caller brings the values ready
// made. With both slots null the bound program is removed.
void VulkanRenderDevice::SetGpuPrograms(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
                                        uint32_t) {
  GpuProgramBindings* program = programs != nullptr ? (programs[0] != nullptr ? programs[0] : programs[1]) : nullptr;
  // The parameters must come from the slot the program came from, so the index is worked out by
  // the same test: with programs {null, P} both are taken from slot 1.
  const int32_t slot = programs != nullptr && programs[0] == nullptr ? 1 : 0;
  GpuProgramParameters* set = parameters != nullptr ? parameters[slot] : nullptr;
  // A caller that gives no parameters gets the program's own reported ones. The cast is needed
  // because BindProgram takes a pointer that is not const.
  if (set == nullptr && program != nullptr) set = const_cast<GpuProgramParameters*>(program->reportedParameters);
  // Clearing here overwrites the values of the last bind, which programBlock may still point to.
  // BindProgram below replaces that pointer before anything new is drawn.
  valueStream.Clear();
  const bool written = program != nullptr && set != nullptr && WriteProgramValueStream(set, currentValues, valueStream);
  BindProgram(program, set, written ? valueStream.data : nullptr, written ? valueStream.size : 0);
}

// Binds a program with a value stream prepared earlier. The stream is used where it lies and is
// not copied here, so the caller's block must stay valid as long as the program's values may be
// read from it.
void VulkanRenderDevice::ApplyGpuPrograms(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
                                          const uint8_t* const* valueBlocks) {
  const int32_t slot = programs != nullptr && programs[0] == nullptr && programs[1] != nullptr ? 1 : 0;
  GpuProgramBindings* program = programs != nullptr ? programs[slot] : nullptr;
  GpuProgramParameters* set = parameters != nullptr ? parameters[slot] : nullptr;
  if (set == nullptr && program != nullptr) set = const_cast<GpuProgramParameters*>(program->reportedParameters);
  const uint8_t* stream = valueBlocks != nullptr ? valueBlocks[slot] : nullptr;
  // The block arrives without a length, so the size is measured by walking it with the same
  // parameter description that reads it later. A size of zero is treated as having no stream at
  // all.
  const size_t size = stream != nullptr && set != nullptr ? MeasureProgramValueStream(*set, stream) : 0;
  BindProgram(program, set, size != 0 ? stream : nullptr, size);
}

bool VulkanRenderDevice::HasProgramForStage(int32_t stage) {
  // The tracker numbers its stages as the device interface does (1 vertex to 5 domain).
  return stage >= kProgramStageVertex && stage <= kProgramStageDomain && stateTracker.ProgramHasStage(stage);
}

// A Vulkan program may still be in use by submitted work and by cached pipelines, so it is offered
// to ReleaseGpuProgram with the pipeline cache and the main device's release queue. It is deleted
// at once only when there is no main device or that call returns false. Once the call has returned
// true, the program must not be touched here again.
void VulkanRenderDevice::DestroyGpuProgram(GpuProgramBindings* program) {
  if (program == nullptr) return;
  VulkanGpuProgram* vulkan = AsVulkanProgram(program);
  // A program of another type has no Vulkan objects to wait for and can be deleted directly.
  if (vulkan == nullptr) {
    delete program;
    return;
  }
  // Unbound before it is released, so that the tracker does not keep a pointer to a program that
  // is gone by the next draw.
  if (stateTracker.program == vulkan) stateTracker.SetProgram(nullptr, nullptr, *this, constantBuffers);
  VulkanMainRenderDevice* main = Main();
  if (main == nullptr || !ReleaseGpuProgram(vulkan, pipelineCache, main->GetReleaseQueue())) delete vulkan;
}

void VulkanRenderDevice::SetGpuProgramName(GpuProgramBindings* program, const char* name) {
  if (GetGraphicsCapabilities()->backend.vulkan.useDebugNames == 0) return;
  if (VulkanGpuProgram* vulkan = AsVulkanProgram(program)) vulkan->SetShaderModuleNames(name);
}

// A kind of 1 makes an index buffer, and other values make a vertex buffer. The new buffer is
// linked into the device's resource list, and DeleteBuffer must take it out again. No storage is
// asked for here: UpdateBuffer gives the size later.
DeviceBuffer* VulkanRenderDevice::CreateBuffer(int32_t kind) {
  const bool index = kind == 1;
  auto* buffer = NewTagged<VulkanBufferResource>(kMemoryTagDeviceObject, bufferFactory, index);
  if (buffer == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a %s buffer", index ? "index" : "vertex");
    return nullptr;
  }
  LinkResource(buffer);
  return buffer;
}

DeviceBuffer* VulkanRenderDevice::CreateIndexBuffer() { return CreateBuffer(1); }
DeviceBuffer* VulkanRenderDevice::CreateVertexBuffer() { return CreateBuffer(0); }

void VulkanRenderDevice::UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t hint, int32_t size,
                                      const void* data, int32_t) {
  if (buffer == nullptr || size < 0) return;
  // The upload set is asked for only when there is device-local memory, which the CPU may be
  // unable to write, so that the data needs a copy command to get there. In the other case Update
  // receives VK_NULL_HANDLE and no set is acquired for nothing.
  VulkanCommandBufferSet* upload = HasDeviceLocalMemory() ? GetUploadCommandBuffer() : nullptr;
  static_cast<VulkanBufferResource*>(buffer)->Update(usage, hint, static_cast<uint32_t>(size), data,
                                                     upload != nullptr ? upload->primary : VK_NULL_HANDLE);
}

// Checks the range against the buffer's size and then locks from offset on. Null means that the
// range does not fit or the lock failed, and the caller must not write. Pair a successful call
// with UnmapBuffer.
void* VulkanRenderDevice::MapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) {
  if (buffer == nullptr || offset < 0 || size < 0) return nullptr;
  auto* resource = static_cast<VulkanBufferResource*>(buffer);
  // Added in 64 bits, since two large 32-bit values would wrap to a negative sum and pass the
  // test. In a buffer of 1024 bytes, offset 1000 with size 24 fits and with size 25 is refused.
  if (static_cast<int64_t>(offset) + size > resource->size) return nullptr;
  return resource->Lock(static_cast<uint32_t>(offset));
}

void VulkanRenderDevice::UnmapBuffer(DeviceBuffer* buffer, int32_t) {
  if (buffer != nullptr) static_cast<VulkanBufferResource*>(buffer)->Unlock();
}

void VulkanRenderDevice::DeleteBuffer(DeviceBuffer* buffer) {
  if (buffer == nullptr) return;
  // Taken out of the list before it is deleted, because the list would otherwise hold a pointer to
  // freed memory.
  UnlinkResource(buffer);
  DeleteTagged(static_cast<VulkanBufferResource*>(buffer), kMemoryTagDeviceObject);
}

// Layouts are asked of the main device, so that the recording devices draw with the same layout
// objects as it does. The result is null without a main device or a description, and DrawBuffers
// then draws nothing.
void* VulkanRenderDevice::CreateVertexLayout(const VertexLayoutDesc* desc) {
  VulkanMainRenderDevice* main = Main();
  return main != nullptr && desc != nullptr ? main->CreateVertexLayout(desc) : nullptr;
}

// Draws each range with the state requested so far. The checks come first, so an empty call
// acquires no command buffer. The recorder is used without a test, here and in the procedural
// draws below, so CreateRecordingObjects must have succeeded before drawing starts.
void VulkanRenderDevice::DrawBuffers(DeviceBuffer* indexBuffer, const VertexStream* streams, int32_t streamCount,
                                     const DrawRange* ranges, int32_t rangeCount, VertexLayoutEntry* layout,
                                     uint32_t channelMask) {
  if (ranges == nullptr || rangeCount <= 0 || EnsureCurrentCommandBuffer() == nullptr) return;
  // The layout cache's entry. Its device declaration may be a recording device's record, so the
  // channel layout pipelines point to is this device's own for the entry's layout. No entry: the
  // fixed layout of immediate vertices (full-screen quads and blits draw that way).
  const void* declaration = CreateVertexLayout(layout != nullptr ? &layout->layout : &ImmediateVertexLayoutKey());
  if (declaration == nullptr) return;
  drawRecorder->DrawBuffers(indexBuffer, streams, streamCount, ranges, rangeCount,
                            static_cast<const VulkanChannelLayout*>(declaration), channelMask);
  // Each range counts as a draw call of its own: one call with three ranges adds three.
  for (int32_t i = 0; i < rangeCount; ++i) ++currentStatistics.drawCalls;
}

// An instance count of zero or less draws one instance, so callers that do not use instancing can
// pass 0. A vertex count of zero or less draws nothing.
void VulkanRenderDevice::DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) {
  if (vertexCount <= 0 || EnsureCurrentCommandBuffer() == nullptr) return;
  drawRecorder->DrawProcedural(topology, static_cast<uint32_t>(vertexCount),
                               static_cast<uint32_t>(std::max(instanceCount, 1)));
}

// The vertex and instance counts come from the argument buffer when the GPU runs the draw, so
// there is nothing to check here but the offset, where a negative one becomes 0.
void VulkanRenderDevice::DrawProceduralIndirect(int32_t topology, int32_t argumentBufferId, int32_t byteOffset) {
  if (EnsureCurrentCommandBuffer() == nullptr) return;
  drawRecorder->DrawProceduralIndirect(topology, argumentBufferId, static_cast<uint32_t>(std::max(byteOffset, 0)));
}

// The index count must be positive, while the other two numbers are corrected and not refused:
// instances to at least 1 and the first index to at least 0.
void VulkanRenderDevice::DrawIndexedProcedural(int32_t topology, DeviceBuffer* indexBuffer, int32_t indexCount,
                                               int32_t instanceCount, int32_t firstIndex) {
  if (indexBuffer == nullptr || indexCount <= 0 || EnsureCurrentCommandBuffer() == nullptr) return;
  drawRecorder->DrawIndexedProcedural(topology, indexBuffer, static_cast<uint32_t>(indexCount),
                                      static_cast<uint32_t>(std::max(instanceCount, 1)),
                                      static_cast<uint32_t>(std::max(firstIndex, 0)));
}

void VulkanRenderDevice::DrawIndexedProceduralIndirect(int32_t topology, DeviceBuffer* indexBuffer,
                                                       int32_t argumentBufferId, int32_t byteOffset) {
  if (indexBuffer == nullptr || EnsureCurrentCommandBuffer() == nullptr) return;
  drawRecorder->DrawIndexedProceduralIndirect(topology, indexBuffer, argumentBufferId,
                                              static_cast<uint32_t>(std::max(byteOffset, 0)));
}

DynamicVertexBuffer* VulkanRenderDevice::CreateDynamicVertexBuffer() {
  // One ring of 4 MiB for vertices and one for indices, which the chunks are taken from.
  constexpr int32_t kTotalBytes = 0x400000;
  DynamicVertexBuffer* buffer = NewDeviceDynamicVertexBuffer(this, kDynamicBufferRing, kTotalBytes, kTotalBytes);
  if (buffer == nullptr) ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for the dynamic vertex buffer");
  return buffer;
}

// Gives the new targets to the binder, which deals with the passes, and to the tracker, which
// answers the GetActive calls and tells DestroyRenderSurface what is bound. Both must be given the
// same setup, or pipelines would be chosen for other targets than the pass has.
void VulkanRenderDevice::ApplyRenderTargets(const RenderTargetSetup* setup) {
  if (setup == nullptr) return;
  // The back buffer is made ready before the binder sees its surfaces. The null test on the depth
  // matters: without it a setup with no depth would match a device that has no back-buffer depth.
  if ((setup->colorCount > 0 && setup->color[0] == backBufferColor) ||
      (setup->depth != nullptr && setup->depth == backBufferDepth)) {
    PrepareBackBuffer();
  }
  VulkanCommandBufferSet* set = EnsureCurrentCommandBuffer();
  if (set == nullptr) return;
  renderTargetBinder->SetRenderTargets(*set, *setup);
  stateTracker.SetRenderTargets(*setup);
  ++currentStatistics.renderTargetChanges;
}

// An index outside the bound colour targets gives null and not an error. CopyTargetToTexture and
// GrabIntoRenderSurface rely on that to find out that nothing is bound.
RenderSurface** VulkanRenderDevice::GetActiveColorSurface(RenderSurface** out, int32_t index) {
  if (out == nullptr) return out;
  const RenderTargetSetup& targets = stateTracker.requested.renderTargets;
  *out = index >= 0 && index < targets.colorCount ? targets.color[index] : nullptr;
  return out;
}

RenderSurface** VulkanRenderDevice::GetActiveDepthSurface(RenderSurface** out) {
  if (out != nullptr) *out = stateTracker.requested.renderTargets.depth;
  return out;
}

int32_t VulkanRenderDevice::GetActiveColorSurfaceCount() { return stateTracker.requested.renderTargets.colorCount; }

// A surface that is still bound is replaced by the back buffer first, so that neither the binder
// nor the tracker is left with a pointer to it. Then its image is released, the descriptor sets
// that may name it are forgotten, and the base destroys the surface itself. Back-buffer surfaces
// are neither released nor destroyed here, as they belong to the swap chain.
void VulkanRenderDevice::DestroyRenderSurface(RenderSurface* surface) {
  if (surface == nullptr) return;
  const RenderTargetSetup& targets = stateTracker.requested.renderTargets;
  bool bound = targets.depth == surface;
  for (int32_t i = 0; i < targets.colorCount && !bound; ++i) bound = targets.color[i] == surface;
  if (bound && backBufferColor != nullptr) {
    RenderTargetSetup backBuffer;
    // Zeroed first, so that the other colour slots and the remaining fields of the setup hold no
    // stray values.
    std::memset(&backBuffer, 0, sizeof backBuffer);
    backBuffer.color[0] = backBufferColor;
    backBuffer.colorCount = 1;
    backBuffer.depth = backBufferDepth;
    ApplyRenderTargets(&backBuffer);
  }
  if (surface->backBuffer == 0) ReleaseSurface(*AsVulkanSurface(surface));
  ForgetRequestedDescriptorSets();
  if (surface->backBuffer == 0) RenderDevice::DestroyRenderSurface(surface);
}

// Records nothing. It marks the first pending load action, so that the old contents need not be
// read back when a pass next loads the surface.
void VulkanRenderDevice::DiscardRenderSurface(RenderSurface* surface) {
  if (surface != nullptr) surface->pending[0] = kVulkanLoadActionDontCare;
}

void VulkanRenderDevice::CopyRenderSurface(RenderSurface* destination, const RenderSurface* source) {
  RenderDevice::CopyRenderSurface(destination, source);
}

// Copies one surface into another in one of three ways: turned over when just one of the two is
// the back buffer, resolved when the source is multisampled, and copied with its mips in the
// remaining case. The work needs the pass ended, since resolves, blits and copies are not allowed
// inside one.
void VulkanRenderDevice::ResolveRenderSurface(RenderSurface* source, RenderSurface* destination) {
  if (source == nullptr || destination == nullptr) return;
  // The samples are in the surface's own image. When there is none, the surface is treated as a
  // plain one and its ordinary image is used.
  const bool multisampled = source->samples > 1 && AsVulkanSurface(source)->ownImage != nullptr;
  VulkanImage* from =
      multisampled ? AsVulkanSurface(source)->ownImage : GetSurfaceImage(*AsVulkanSurface(source), swapChainImageIndex);
  VulkanImage* to = GetSurfaceImage(*AsVulkanSurface(destination), swapChainImageIndex);
  VulkanCommandBufferSet* set = CurrentSetOutsidePass();
  if (from == nullptr || to == nullptr || set == nullptr) return;
  const VkCommandBuffer commands = set->current;
  // Compares the two flags as booleans, so that two back buffers, or two ordinary surfaces, take
  // the unturned way below.
  if ((source->backBuffer != 0) != (destination->backBuffer != 0)) {
    // The back buffer's rows run from the top, every other target's from the bottom: the picture is
    // turned over between them (a multisampled one resolved first).
    VulkanImage* single = from;
    VulkanImage* resolved = nullptr;
    // Vulkan can blit only single-sampled images, and its resolve cannot turn a picture over. So
    // the samples are first resolved into a temporary image of the same kind, which is then
    // blitted.
    if (multisampled) {
      resolved = resourceTable->CreateImageLike(*from, VK_SAMPLE_COUNT_1_BIT);
      if (resolved == nullptr) return;
      ResolveMip(commands, *from, *resolved, 0, 0);
      single = resolved;
    }
    // The smaller of the two sizes is used for both boxes, so the picture is cropped and not
    // scaled when the sizes differ.
    const int32_t width = static_cast<int32_t>(std::min(single->extent.width, to->extent.width));
    const int32_t height = static_cast<int32_t>(std::min(single->extent.height, to->extent.height));
    const VkOffset3D fromBox[2] = {{0, 0, 0}, {width, height, 1}};
    // The destination box has its y ends exchanged, which makes the blit mirror the rows. With a
    // height of 1080 it runs from 1080 to 0, so source row 0 lands in row 1079.
    const VkOffset3D toBox[2] = {{0, height, 0}, {width, 0, 1}};
    BlitImageRegion(commands, *single, 0, 0, fromBox, *to, 0, 0, toBox);
    from->MarkUsed();
    to->MarkUsed();
    if (resolved != nullptr) ReleaseResource(resolved);
    return;
  }
  if (multisampled) {
    ResolveMip(commands, *from, *to, 0, 0);
    // Only level 0 was resolved: a texture that keeps its mips made has them made again from it.
    const uint32_t autoMips = kVulkanSurfaceMipMapped | kVulkanSurfaceAutoMips;
    if ((destination->flags & autoMips) == autoMips && to->mips > 1) GenerateMips(commands, *to, -1);
  } else {
    BlitOrCopyAllMips(commands, *from, *to);
  }
  from->MarkUsed();
  to->MarkUsed();
}

// The depth of the source (the bound depth target when null) copied into the destination's image. A
// copy keeps the values exactly; Vulkan's image resolve takes no depth, so a multisampled source
// would need a resolving render pass, which this device does not make: it is refused with a report.
void VulkanRenderDevice::ResolveDepthToTexture(RenderSurface* source, RenderSurface* destination) {
  // Without a source the depth target bound now is used. It may be null as well, which the next
  // test catches together with a copy of a surface onto itself.
  if (source == nullptr) GetActiveDepthSurface(&source);
  if (source == nullptr || destination == nullptr || source == destination) return;
  if (source->samples > 1) {
    ENGINE_ERROR("Vulkan: a multisampled depth surface cannot be resolved into a texture");
    return;
  }
  VulkanImage* from = GetSurfaceImage(*AsVulkanSurface(source), swapChainImageIndex);
  VulkanImage* to = GetSurfaceImage(*AsVulkanSurface(destination), swapChainImageIndex);
  if (from == nullptr || to == nullptr) return;
  // An image copy converts neither format nor size, so both must be equal, and the source must
  // have a depth aspect to copy.
  if (from->format != to->format || from->extent.width != to->extent.width ||
      from->extent.height != to->extent.height || (from->aspectMask & VK_IMAGE_ASPECT_DEPTH_BIT) == 0) {
    ENGINE_ERROR("Vulkan: a depth resolve needs two depth surfaces of one format and size");
    return;
  }
  // Asked for after the checks above, so that a refused resolve does not break the running pass.
  VulkanCommandBufferSet* set = CurrentSetOutsidePass();
  if (set == nullptr) return;
  CopyImageRegion(set->current, *from, 0, 0, {0, 0, 0}, *to, 0, 0, {0, 0, 0}, {from->extent.width, from->extent.height, 1});
  from->MarkUsed();
  to->MarkUsed();
}

// The mips are left to the binder and not recorded here. That is why the current set is taken
// without ending its pass: the image may be the very target being drawn to.
void VulkanRenderDevice::GenerateSurfaceMips(RenderSurface** surface) {
  if (surface == nullptr || *surface == nullptr) return;
  VulkanImage* image = GetSurfaceImage(*AsVulkanSurface(*surface), swapChainImageIndex);
  VulkanCommandBufferSet* set = EnsureCurrentCommandBuffer();
  if (image != nullptr && set != nullptr) renderTargetBinder->DeferMipGeneration(*set, *image);
}

void VulkanRenderDevice::GrabIntoRenderSurface(RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y,
                                               int32_t width, int32_t height) {
  RenderSurface* active = nullptr;
  GetActiveColorSurface(&active, 0);
  if (color == nullptr || active == nullptr) return;
  CopyTargetToTexture(color, depth, x, y, width, height);
}

// Copies a rectangle of the first bound colour target to the corner of the destination's first
// mip. A multisampled target is resolved into a temporary image first, because neither a blit nor
// a copy to a single-sampled image accepts it. After that the back buffer is blitted upside down,
// and other targets are copied as they are.
void VulkanRenderDevice::CopyTargetToTexture(RenderSurface* destination, RenderSurface*, int32_t x, int32_t y,
                                             int32_t width, int32_t height) {
  RenderSurface* active = nullptr;
  GetActiveColorSurface(&active, 0);
  if (active == nullptr || destination == nullptr || width <= 0 || height <= 0) return;
  const bool multisampled = active->samples > 1 && AsVulkanSurface(active)->ownImage != nullptr;
  VulkanImage* source =
      multisampled ? AsVulkanSurface(active)->ownImage : GetSurfaceImage(*AsVulkanSurface(active), swapChainImageIndex);
  VulkanImage* target = GetSurfaceImage(*AsVulkanSurface(destination), swapChainImageIndex);
  VulkanCommandBufferSet* set = CurrentSetOutsidePass();
  if (source == nullptr || target == nullptr || set == nullptr) return;
  const VkCommandBuffer commands = set->current;
  VulkanImage* resolved = nullptr;
  if (multisampled) {
    resolved = resourceTable->CreateImageLike(*source, VK_SAMPLE_COUNT_1_BIT);
    if (resolved == nullptr) return;
    ResolveMip(commands, *source, *resolved, 0, 0);
    // Marked now, because source points to the temporary image from the next line on and the mark
    // at the end reaches only that one.
    source->MarkUsed();
    source = resolved;
  }
  // y is measured from the bottom. The back buffer's rows run from the top, so its rectangle is turned
  // over into the texture, whose rows run from the bottom as every other target's do (the negative
  // viewport draws them so).
  RenderSurface* backBuffer = nullptr;
  GetBackBufferColorSurface(&backBuffer);
  if (active == backBuffer) {
    // Turns a distance from the bottom into one from the top. In a back buffer 1080 high, y = 100
    // with height 200 gives 1080 - 100 - 200 = 780, so rows 780 to 979 are read, and row 780 lands
    // in row 199 of the texture. A rectangle that reaches above the top starts at row 0.
    const int32_t top = std::max(static_cast<int32_t>(source->extent.height) - y - height, 0);
    const VkOffset3D from[2] = {{x, top, 0}, {x + width, top + height, 1}};
    const VkOffset3D to[2] = {{0, height, 0}, {width, 0, 1}};
    BlitImageRegion(commands, *source, 0, 0, from, *target, 0, 0, to);
  } else {
    CopyImageRegion(commands, *source, 0, 0, {x, y, 0}, *target, 0, 0, {0, 0, 0},
                    {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1});
  }
  source->MarkUsed();
  target->MarkUsed();
  if (resolved != nullptr) ReleaseResource(resolved);
}

void VulkanRenderDevice::SetSurfaceName(RenderSurface* surface, const char* name) {
  if (surface != nullptr && GetGraphicsCapabilities()->backend.vulkan.useDebugNames != 0) {
    SetSurfaceDebugName(*AsVulkanSurface(surface), name);
  }
}

namespace {
// The set a texture upload records into: the upload set for a new texture; the current set, with
// its pass ended, for one that has an image the frame may already read.
VkCommandBuffer UploadCommands(VulkanRenderDevice& device, VulkanTexture& texture,
                               VulkanCommandBufferSet* (VulkanRenderDevice::*outsidePass)()) {
  // The upload set runs before the current one. If new pixels for an existing image went there,
  // draws already recorded in this frame would see them too early. In the current set the upload
  // takes its place after those draws, at the price of ending the pass.
  if (texture.image != nullptr) {
    VulkanCommandBufferSet* set = (device.*outsidePass)();
    return set != nullptr ? set->current : VK_NULL_HANDLE;
  }
  // A new texture has no earlier readers, so its upload can run ahead of the whole frame.
  VulkanCommandBufferSet* upload = device.GetUploadCommandBuffer();
  return upload != nullptr ? upload->primary : VK_NULL_HANDLE;
}
}  // namespace

// The shared body of the texture uploads. It leaves the calling method by plain returns, so it
// fits only methods that return void, and it uses their resourceTable. The commands must be chosen
// before Upload is called, because the choice depends on whether the texture has an image yet. A
// negative size counts as 0 bytes and a mip count below 1 as 1. The requested descriptor sets are
// forgotten last, since the upload may have given the texture another image.
#define VULKAN_UPLOAD(textureId, dimension, data, dataSize, extent, layerCount, format, mipCount, srgbFlag)       \
  do {                                                                                                        \
    if (resourceTable == nullptr) return;                                                                     \
    VulkanTexture* found = resourceTable->GetOrCreateTexture(textureId);                                      \
    if (found == nullptr) return;                                                                             \
    const VkCommandBuffer commands = UploadCommands(*this, *found, &VulkanRenderDevice::CurrentSetOutsidePass); \
    if (commands == VK_NULL_HANDLE) return;                                                                   \
    VulkanTextureSource source;                                                                               \
    source.pixels = static_cast<const uint8_t*>(data);                                                        \
    source.byteCount = static_cast<size_t>(std::max<int32_t>(dataSize, 0));                                  \
    source.layers = layerCount;                                                                               \
    found->Upload(commands, dimension, source, extent, format, srgbFlag, std::max(mipCount, 1));              \
    ForgetRequestedDescriptorSets();                                                                          \
  } while (false)

void VulkanRenderDevice::UploadTexture2D(TextureId texture, int32_t, const void* data, int32_t dataSize, int32_t width,
                                         int32_t height, int32_t format, int32_t mipCount, uint32_t, int32_t,
                                         int32_t colorSpace) {
  const VkExtent3D extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  VULKAN_UPLOAD(texture, 2, data, dataSize, extent, 1, format, mipCount, colorSpace == 1);
}

// Changes part of a texture that already has an image; an unknown id is ignored and no record is
// made for it. The update goes into the current set and not the upload set, so that draws recorded
// earlier in the frame still read the old pixels.
void VulkanRenderDevice::UpdateTextureRegion(TextureId texture, int32_t mip, int32_t x, int32_t y, int32_t width,
                                             int32_t height, int32_t, const void* data, int32_t dataSize, int32_t) {
  if (resourceTable == nullptr || width <= 0 || height <= 0) return;
  VulkanTexture* found = resourceTable->FindTexture(texture);
  // The pass is ended only when there is an image to update, because the call stands in the branch
  // taken for that case.
  VulkanCommandBufferSet* set = found != nullptr && found->image != nullptr ? CurrentSetOutsidePass() : nullptr;
  if (set == nullptr) return;
  VulkanRegionSource source;
  source.pixels = static_cast<const uint8_t*>(data);
  source.rowCount = static_cast<uint32_t>(height);
  // The data is taken as height rows of equal length: 16384 bytes for 64 rows make a pitch of 256.
  // The height was checked above, so the division is never by zero.
  source.rowPitch = static_cast<uint32_t>(std::max(dataSize, 0)) / static_cast<uint32_t>(height);
  found->UpdateRegion(set->current, source, mip, x, y, {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1});
  ForgetRequestedDescriptorSets();
}

// A cube is uploaded as six layers of one square size. dataSize is used as the total for the six
// faces, unlike in the cube array below, where the size is given for one face.
void VulkanRenderDevice::UploadTextureCube(TextureId texture, const void* data, int32_t, int32_t dataSize, int32_t size,
                                           int32_t format, int32_t mipCount, uint32_t, int32_t colorSpace) {
  const VkExtent3D extent = {static_cast<uint32_t>(size), static_cast<uint32_t>(size), 1};
  VULKAN_UPLOAD(texture, 4, data, dataSize, extent, 6, format, mipCount, colorSpace == 1);
}

void VulkanRenderDevice::UploadTextureCubeArray(TextureId texture, const void* data, int32_t faceDataSize,
                                                int32_t size, int32_t cubeCount, int32_t format, int32_t mipCount,
                                                uint32_t, int32_t colorSpace) {
  // Vulkan allows cube-array views only when the imageCubeArray feature was enabled on the device,
  // so without it the upload is refused before any command is recorded.
  if (context == nullptr || context->enabledFeatures.imageCubeArray == 0) {
    ENGINE_ERROR("Vulkan: the device has no cube-array images; texture %d is not uploaded", static_cast<int>(texture));
    return;
  }
  // The total is passed on as a signed 32-bit number, so it is tested in 64 bits first. With faces
  // of 4 MiB, 85 cubes come to 2139095040 bytes and pass, while 86 cubes come to 2164260864 and
  // are refused.
  if (cubeCount <= 0 || faceDataSize < 0 || static_cast<int64_t>(faceDataSize) * 6 * cubeCount > INT32_MAX) {
    ENGINE_ERROR("Vulkan: a cube array of %d cubes of %d bytes a face cannot be uploaded", cubeCount, faceDataSize);
    return;
  }
  const VkExtent3D extent = {static_cast<uint32_t>(size), static_cast<uint32_t>(size), 1};
  VULKAN_UPLOAD(texture, kVulkanImageCubeArray, data, faceDataSize * 6 * cubeCount, extent, 6 * cubeCount, format,
                mipCount, colorSpace == 1);
}

// A volume is one layer whose depth is part of the extent, unlike the arrays, which put their
// slices in the layer count. It is uploaded without the sRGB flag.
void VulkanRenderDevice::UploadTexture3D(TextureId texture, const void* data, int32_t dataSize, int32_t width,
                                         int32_t height, int32_t depth, int32_t format, int32_t mipCount, uint32_t) {
  const VkExtent3D extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(depth)};
  VULKAN_UPLOAD(texture, 3, data, dataSize, extent, 1, format, mipCount, false);
}

void VulkanRenderDevice::UploadTexture2DArray(TextureId texture, const void* data, int32_t sliceDataSize, int32_t width,
                                              int32_t height, int32_t sliceCount, int32_t format, int32_t mipCount,
                                              uint32_t, int32_t colorSpace) {
  const VkExtent3D extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  // A slice size or count that is not positive gives 0 bytes, while the layer count passed below
  // is still at least 1, so the image has a valid number of layers.
  const int32_t total = sliceDataSize > 0 && sliceCount > 0 ? sliceDataSize * sliceCount : 0;
  VULKAN_UPLOAD(texture, 5, data, total, extent, std::max(sliceCount, 1), format, mipCount, colorSpace == 1);
}
#undef VULKAN_UPLOAD

// The descriptor sets are forgotten even when no texture was found. They may name the deleted
// image, and the next draw must not bind them.
void VulkanRenderDevice::DeleteTexture(TextureId texture) {
  if (resourceTable != nullptr) resourceTable->DestroyTexture(texture);
  ForgetRequestedDescriptorSets();
}

// Copies the whole texture with its mips. Both textures must have been uploaded already: the
// destination's image is not made here, and without it nothing is copied and the pass goes on.
void VulkanRenderDevice::CopyTexture(TextureId source, TextureId destination) {
  if (resourceTable == nullptr) return;
  VulkanTexture* from = resourceTable->FindTexture(source);
  VulkanTexture* to = resourceTable->FindTexture(destination);
  if (from == nullptr || to == nullptr || from->image == nullptr || to->image == nullptr) return;
  if (VulkanCommandBufferSet* set = CurrentSetOutsidePass()) BlitOrCopyAllMips(set->current, *from->image, *to->image);
}

namespace {
// Both textures' images, or null when either id has none.
bool TextureImages(const VulkanImageManager* manager, TextureId source, TextureId destination, VulkanImage** from,
                   VulkanImage** to) {
  // Both outputs are written in each case, also when the result is false, so the caller never
  // reads a stale pointer. A missing manager counts as finding nothing.
  VulkanTexture* a = manager != nullptr ? manager->FindTexture(source) : nullptr;
  VulkanTexture* b = manager != nullptr ? manager->FindTexture(destination) : nullptr;
  *from = a != nullptr ? a->image : nullptr;
  *to = b != nullptr ? b->image : nullptr;
  return *from != nullptr && *to != nullptr;
}
}  // namespace

// Copies whole mips of one layer to one layer of another texture. The elements are checked against
// the layers of both images before the pass is ended, and a count below 1 still copies one mip.
void VulkanRenderDevice::CopyTextureRegion(TextureId source, int32_t sourceElement, int32_t sourceMip,
                                           int32_t mipCount, TextureId destination, int32_t destinationElement,
                                           int32_t destinationMip, uint32_t) {
  VulkanImage* from = nullptr;
  VulkanImage* to = nullptr;
  if (!TextureImages(resourceTable, source, destination, &from, &to) || sourceMip < 0 || destinationMip < 0) return;
  if (sourceElement < 0 || sourceElement >= from->layers || destinationElement < 0 || destinationElement >= to->layers) {
    return;
  }
  VulkanCommandBufferSet* set = CurrentSetOutsidePass();
  if (set == nullptr) return;
  for (int32_t m = 0; m < std::max(mipCount, 1); ++m) {
    // Ends the copy at the first mip that either image lacks. Asked for 4 mips from mip 3 of a
    // source with 5, it copies mips 3 and 4.
    if (sourceMip + m >= from->mips || destinationMip + m >= to->mips) break;
    // The size is that of the source's mip, worked out from the first level and the format for
    // each step, since the mips get smaller as the loop goes on.
    const VkExtent3D extent = GetMipExtent(from->extent, from->format, sourceMip + m);
    BlitOrCopyImageRegion(set->current, *from, sourceElement, sourceMip + m, {0, 0, 0}, *to, destinationElement,
                          destinationMip + m, {0, 0, 0}, extent);
  }
  from->MarkUsed();
  to->MarkUsed();
}

void VulkanRenderDevice::CopyTextureRect(TextureId source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX,
                                         int32_t sourceY, int32_t width, int32_t height, TextureId destination,
                                         int32_t destinationElement, int32_t destinationMip, int32_t destinationX,
                                         int32_t destinationY, int32_t, uint32_t) {
  VulkanImage* from = nullptr;
  VulkanImage* to = nullptr;
  if (!TextureImages(resourceTable, source, destination, &from, &to) || width <= 0 || height <= 0) return;
  // The mips and layers are checked before the sizes are worked out, because GetMipExtent is only
  // meaningful for a mip the image has.
  if (sourceMip < 0 || sourceMip >= from->mips || destinationMip < 0 || destinationMip >= to->mips ||
      sourceElement < 0 || sourceElement >= from->layers || destinationElement < 0 || destinationElement >= to->layers) {
    return;
  }
  // The rectangles must lie inside their mips; a copy past either is refused whole.
  const VkExtent3D fromMip = GetMipExtent(from->extent, from->format, sourceMip);
  const VkExtent3D toMip = GetMipExtent(to->extent, to->format, destinationMip);
  // The sums are made in 64 bits so that they cannot wrap. In a mip 256 wide, x = 200 with width
  // 56 just fits, and width 57 is refused.
  if (sourceX < 0 || sourceY < 0 || destinationX < 0 || destinationY < 0 ||
      static_cast<int64_t>(sourceX) + width > fromMip.width || static_cast<int64_t>(sourceY) + height > fromMip.height ||
      static_cast<int64_t>(destinationX) + width > toMip.width ||
      static_cast<int64_t>(destinationY) + height > toMip.height) {
    return;
  }
  VulkanCommandBufferSet* set = CurrentSetOutsidePass();
  if (set == nullptr) return;
  BlitOrCopyImageRegion(set->current, *from, sourceElement, sourceMip, {sourceX, sourceY, 0}, *to, destinationElement,
                        destinationMip, {destinationX, destinationY, 0},
                        {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1});
  from->MarkUsed();
  to->MarkUsed();
}

// The view lies directly over the caller's memory with 4 bytes a pixel and no padding, so out must
// have room for width * height pixels. The reading is done by the main device, and without one the
// answer is false with out untouched.
bool VulkanRenderDevice::ReadPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) {
  if (out == nullptr || width <= 0 || height <= 0) return false;
  ImageView view;
  view.Init(width, height, width * 4, kPixelFormatRGBA32, reinterpret_cast<uint8_t*>(out));
  VulkanMainRenderDevice* main = Main();
  return main != nullptr && main->ReadPixels(&view, x, y, width, height, 0, 0);
}

// Makes a buffer under an id chosen by the caller. An id already in use keeps its old buffer, so
// it must be destroyed before it can be made again with another size. Once added, the buffer stays
// in the table until DestroyComputeBuffer takes it out.
void VulkanRenderDevice::CreateComputeBuffer(int32_t computeBufferId, int32_t count, int32_t stride, uint32_t flags) {
  if (resourceTable == nullptr || count <= 0 || stride <= 0) return;
  if (resourceTable->FindComputeBuffer(computeBufferId) != nullptr) return;
  // Multiplied in 64 bits, because the size is passed on in 32: 65536 elements of 65536 bytes are
  // 4294967296, one more than fits, and are refused.
  const uint64_t bytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(stride);
  if (bytes > 0xFFFFFFFFu) {
    ENGINE_ERROR("Vulkan: a compute buffer of %d x %d bytes is too large", count, stride);
    return;
  }
  auto* buffer = NewTagged<VulkanComputeBuffer>(kMemoryTagDeviceObject);
  if (buffer == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a compute buffer");
    return;
  }
  // Either step may fail. If it is the second, the buffer already has its Vulkan storage, so it is
  // released before the object is deleted.
  if (!buffer->Init(static_cast<uint32_t>(bytes), flags, bufferFactory) ||
      !resourceTable->AddComputeBuffer(computeBufferId, buffer)) {
    buffer->Release();
    DeleteTagged(buffer, kMemoryTagDeviceObject);
  }
}

void VulkanRenderDevice::DestroyComputeBuffer(int32_t computeBufferId) {
  if (resourceTable == nullptr) return;
  VulkanComputeBuffer* buffer = resourceTable->FindComputeBuffer(computeBufferId);
  if (buffer == nullptr) return;
  // Taken out of the table first, so that no later lookup by id finds a buffer that is being
  // destroyed.
  resourceTable->RemoveComputeBuffer(computeBufferId);
  // A binding left to it would name the destroyed buffer at the next dispatch.
  computeBindings.ForgetObject(buffer);
  buffer->Release();
  DeleteTagged(buffer, kMemoryTagDeviceObject);
}

// The new data is recorded into the current set, so dispatches and draws recorded before this call
// still see the old contents and later ones the new.
void VulkanRenderDevice::SetComputeBufferData(int32_t computeBufferId, const void* data, int32_t size) {
  VulkanComputeBuffer* buffer = resourceTable != nullptr ? resourceTable->FindComputeBuffer(computeBufferId) : nullptr;
  if (buffer == nullptr || data == nullptr || size <= 0) return;
  if (VulkanCommandBufferSet* set = CurrentSetOutsidePass()) {
    buffer->SetData(data, static_cast<uint32_t>(size), set->current);
  }
}

void VulkanRenderDevice::ReadComputeBufferData(int32_t computeBufferId, void* destination, int32_t size) {
  VulkanComputeBuffer* buffer = resourceTable != nullptr ? resourceTable->FindComputeBuffer(computeBufferId) : nullptr;
  // The set itself is not needed here. The call is made so that a set exists and no pass is open
  // when Read uses the device.
  if (buffer == nullptr || destination == nullptr || size <= 0 || CurrentSetOutsidePass() == nullptr) return;
  buffer->Read(destination, static_cast<uint32_t>(size), *this);
}

// The counter is set by commands in the current set, so it changes in order with the dispatches
// around it and not at the moment of the call.
void VulkanRenderDevice::SetComputeBufferCounter(int32_t computeBufferId, int32_t value) {
  VulkanComputeBuffer* buffer = resourceTable != nullptr ? resourceTable->FindComputeBuffer(computeBufferId) : nullptr;
  if (buffer == nullptr) return;
  if (VulkanCommandBufferSet* set = CurrentSetOutsidePass()) {
    buffer->SetCounter(static_cast<uint32_t>(value), set->current);
  }
}

void VulkanRenderDevice::CopyComputeBufferCount(int32_t sourceBufferId, int32_t destinationBufferId,
                                                int32_t destinationOffset) {
  if (resourceTable == nullptr || destinationOffset < 0) return;
  VulkanComputeBuffer* source = resourceTable->FindComputeBuffer(sourceBufferId);
  VulkanComputeBuffer* destination = resourceTable->FindComputeBuffer(destinationBufferId);
  if (source == nullptr || destination == nullptr || destination->buffer == nullptr) return;
  // The counter takes 4 bytes, which must lie inside the destination: in a buffer of 16 bytes the
  // last offset accepted is 12. The sum is made in 64 bits.
  if (static_cast<uint64_t>(destinationOffset) + 4 > destination->size) return;
  if (VulkanCommandBufferSet* set = CurrentSetOutsidePass()) {
    source->CopyCounter(destination->buffer, static_cast<uint32_t>(destinationOffset), set->current);
  }
}

void VulkanRenderDevice::SetRandomWriteBuffer(int32_t index, int32_t computeBufferId) {
  if (resourceTable != nullptr) stateTracker.SetExtraBuffer(index, computeBufferId, *resourceTable);
}

// A render surface made for random writes binds its image for storage at the program's target
// slot; it waits in the GENERAL layout, moved there outside the pass now. A surface made without
// random writes has no storage use and is refused with a report.
void VulkanRenderDevice::SetRandomWriteTexture(int32_t index, RenderSurface* target) {
  if (index < 0 || index >= kVulkanExtraBindingCount) return;
  // A null target empties the slot. It needs no command buffer and so does not end a pass.
  if (target == nullptr) {
    SetExtraImage(stateTracker.requested, index, nullptr);
    return;
  }
  VulkanImage* image = GetSurfaceImage(*AsVulkanSurface(target), swapChainImageIndex);
  if (image == nullptr) return;
  if ((image->usage & VK_IMAGE_USAGE_STORAGE_BIT) == 0) {
    ENGINE_ERROR("Vulkan: a render surface made without random writes cannot be a random-write target");
    return;
  }
  // The pass is ended only when the layout really has to change, so binding the same image again
  // costs nothing.
  if (image->layout != VK_IMAGE_LAYOUT_GENERAL) {
    VulkanCommandBufferSet* set = CurrentSetOutsidePass();
    if (set == nullptr) return;
    image->TransitionTo(set->current, VK_IMAGE_LAYOUT_GENERAL);
  }
  image->MarkUsed();
  SetExtraImage(stateTracker.requested, index, image);
}

void VulkanRenderDevice::ClearRandomWriteTargets() { stateTracker.ClearExtraBindings(); }
bool VulkanRenderDevice::HasRandomWriteTargets() { return stateTracker.requested.hasExtraBindings != 0; }

// Binds for dispatches: computeBindings is apart from the bindings that draws use, so one does not
// disturb the other. The buffer object is passed along with its handle as the key by which
// DestroyComputeBuffer later has the binding forgotten. An unknown id leaves the earlier binding
// in place.
void VulkanRenderDevice::BindComputeBuffer(uint32_t bindingWord, int32_t computeBufferId) {
  VulkanComputeBuffer* buffer = resourceTable != nullptr ? resourceTable->FindComputeBuffer(computeBufferId) : nullptr;
  if (buffer == nullptr) return;
  computeBindings.BindStorageBuffer(bindingWord, buffer, buffer->GetVkBuffer(), buffer->size);
  if (buffer->buffer != nullptr) buffer->buffer->MarkUsed();
}

// The same for draws, in the tracker's requested bindings, which the dispatches do not read.
void VulkanRenderDevice::BindDrawStorageBuffer(uint32_t bindingWord, int32_t computeBufferId) {
  VulkanComputeBuffer* buffer = resourceTable != nullptr ? resourceTable->FindComputeBuffer(computeBufferId) : nullptr;
  if (buffer == nullptr) return;
  stateTracker.requested.bindings.BindStorageBuffer(bindingWord, buffer, buffer->GetVkBuffer(), buffer->size);
  if (buffer->buffer != nullptr) buffer->buffer->MarkUsed();
}

// The cell belongs to the caller, and only its handle is filled in. When the program cannot be
// made the handle is null and so is the result. Bad arguments return null before the cell is
// touched.
DeviceHandleCell* VulkanRenderDevice::CreateComputeProgram(DeviceHandleCell* cell, const void* data, int32_t size) {
  if (cell == nullptr || data == nullptr || size <= 0) return nullptr;
  VulkanComputeProgram* program = ::CreateComputeProgram(data, static_cast<size_t>(size));
  cell->handle = program;
  return program != nullptr ? cell : nullptr;
}

void VulkanRenderDevice::DestroyComputeProgram(DeviceHandleCell* cell) {
  if (cell == nullptr) return;
  VulkanComputeProgram* program = static_cast<VulkanComputeProgram*>(cell->handle);
  // What is remembered for this program is dropped while the program still exists, since the call
  // takes a reference to it.
  if (program != nullptr) ForgetComputeValues(*program);
  ::DestroyComputeProgram(program);
  cell->handle = nullptr;
  // Without this a later dispatch that names no program would fall back to a cell whose program is
  // gone.
  if (currentComputeProgram == cell) currentComputeProgram = nullptr;
}

void VulkanRenderDevice::DispatchCompute(DeviceHandleCell* program, int32_t groupsX, int32_t groupsY,
                                         int32_t groupsZ) {
  // A dispatch without a program of its own runs the current one.
  if (program == nullptr || program->handle == nullptr) program = currentComputeProgram;
  if (program == nullptr || program->handle == nullptr) return;
  RecordComputeDispatchOutsidePass(*static_cast<VulkanComputeProgram*>(program->handle), static_cast<uint32_t>(groupsX),
                                   static_cast<uint32_t>(groupsY), static_cast<uint32_t>(groupsZ), VK_NULL_HANDLE);
}

// Unlike DispatchCompute it does not fall back to the current program. The group counts are passed
// as 0 because the GPU reads them from the argument buffer.
void VulkanRenderDevice::DispatchComputeIndirect(DeviceHandleCell* program, int32_t argumentBufferId, int32_t) {
  if (program == nullptr || program->handle == nullptr || argumentBufferId == 0 || resourceTable == nullptr) return;
  VulkanComputeBuffer* arguments = resourceTable->FindComputeBuffer(argumentBufferId);
  if (arguments == nullptr) return;
  RecordComputeDispatchOutsidePass(*static_cast<VulkanComputeProgram*>(program->handle), 0, 0, 0,
                                   arguments->GetVkBuffer());
}

// The common end of both dispatch methods. It ends the pass, brings the bindings up to date for
// the command buffer and the program, and then records. Constant data goes through
// RingCopyCommands, so that it can be copied in the upload set ahead of the dispatch.
void VulkanRenderDevice::RecordComputeDispatchOutsidePass(VulkanComputeProgram& program, uint32_t groupsX,
                                                          uint32_t groupsY, uint32_t groupsZ, VkBuffer arguments) {
  VulkanCommandBufferSet* set = CurrentSetOutsidePass();
  if (set == nullptr) return;
  // Descriptor sets come from the pools of one command-buffer set and live only until those are
  // reset. When recording has moved to another command buffer, the sets remembered from the last
  // one may not be used again and are made anew.
  if (set->current != computeRecordedInto) {
    ForgetDescriptorSets(computeBindings);
    computeRecordedInto = set->current;
  }
  // Must come before the recording, which takes its resources from computeBindings as they stand
  // at that moment.
  BindComputeValues(program);
  RecordComputeDispatch(program, computeBindings, *set, constantBuffers, RingCopyCommands(*set), groupsX, groupsY,
                        groupsZ, arguments);
}

// Gives the VkImage handle as a pointer, not the address of a texture object. It is null until the
// texture has an image, and an upload that replaces the image makes an earlier result stale.
void* VulkanRenderDevice::GetNativeTexture(TextureId texture) {
  VulkanTexture* found = resourceTable != nullptr ? resourceTable->FindTexture(texture) : nullptr;
  return found != nullptr && found->image != nullptr ? reinterpret_cast<void*>(found->image->image) : nullptr;
}

void* VulkanRenderDevice::GetNativeBuffer(int32_t computeBufferId) {
  VulkanComputeBuffer* buffer = resourceTable != nullptr ? resourceTable->FindComputeBuffer(computeBufferId) : nullptr;
  return buffer != nullptr ? reinterpret_cast<void*>(buffer->GetVkBuffer()) : nullptr;
}

// Names operations that this device leaves to the base class, each with the reason why the base's
// answer is right for Vulkan. When one of them gets a version of its own here, its row has to go.
const VulkanBaseAnswer kVulkanBaseAnswers[] = {
    {"SetWorldMatrix", "the base keeps the matrix; draws write the built-in matrices from it before each draw"},
    {"SetViewMatrix", "the base keeps the matrix; draws write the built-in matrices from it before each draw"},
    {"SetProjectionMatrix", "the base makes the device projection for the reversed depth range the device uses"},
    {"SetInvertProjectionMatrix", "the base keeps the flag; each draw reads it for the flipped front face of its pipeline"},
    {"EndFrame", "the frame ends in PresentFrame, which ends the pass, submits and presents"},
    {"SetSRGBWrite", "sRGB writes follow the formats of the targets and the swap chain, not a switch"},
    {"GetSRGBWrite", "sRGB writes follow the formats of the targets and the swap chain, not a switch"},
    {"GetDefaultColorFormat", "render textures ask for their format; the base's default (0, RGBA8) is what the device makes"},
    {"GetDefaultHDRFormat", "render textures ask for their format; the base's default is what the device makes"},
    {"SetBufferName", "debug names are off on Vulkan (useDebugNames is 0)"},
    {"SetTextureName", "debug names are off on Vulkan (useDebugNames is 0)"},
    {"SetActiveContext", "OpenGL window contexts only; Vulkan presents through its swap chain"},
    {"OnRenderThreadChanged", "nothing is current on a thread in Vulkan; whichever thread owns the device records"},
    {"SetBackBufferSurfaces", "the main device installs its own back-buffer surfaces, tied to its swap chain"},
    {"CreateSparseTexture", "no sparse residency is used: the capabilities report no tiled resources (the software driver has none to test)"},
    {"UpdateSparseTextureTile", "no sparse residency is used: the capabilities report no tiled resources (the software driver has none to test)"},
    {"SetRenderSurfaceTextureId", "the Vulkan surface keeps its texture's image itself, so a new id changes nothing"},
    {"ReadDepthPixels", "the shadow-map capture (a debugging aid) reads depth back on OpenGL; the base answers false and the capture is reported missing"},
};
// Worked out from the table itself, so that it stays right when rows are added or removed.
const int kVulkanBaseAnswerCount = static_cast<int>(sizeof kVulkanBaseAnswers / sizeof kVulkanBaseAnswers[0]);

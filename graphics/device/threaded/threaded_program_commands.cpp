// The records of shader values and program binding. A sheet travels in its flat form and the worker
// passes a view of it; a shared sheet travels by address with one more reference, which the worker
// drops after the call. A program binding carries, for every bound stage, the value stream the
// program parameters write from the last sheet set on the recording thread.
#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/render_device.h"
#include "graphics/device/shader_value_sheet_flat.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"

namespace {
constexpr int32_t kProgramStages = 6;
uint32_t BlockSize(size_t size) { return size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0; }
}  // namespace

// A sheet travels as its size (0: none) and its flat form, made in place in the ring's room when the
// block goes inline; one that streams in chunks is made in a scratch block first.
void ThreadedRenderDevice::WriteSheet(const ShaderValueSheet* values) {
  const ShaderValueSheetFlatHooks& hooks = GetShaderValueSheetFlatHooks();
  const size_t size = values != nullptr && hooks.getFlatSize != nullptr && hooks.writeFlat != nullptr
                          ? hooks.getFlatSize(values)
                          : 0;
  if (size > UINT32_MAX / 2) {
    ENGINE_ERROR("shader values: a sheet of %zu bytes cannot be recorded", size);
    WriteCommandItem(*ring_, uint32_t{0});
    return;
  }
  const auto blockSize = static_cast<uint32_t>(size);
  if (size == 0 || data_.GoesInline(*ring_, blockSize)) {
    WriteCommandItem(*ring_, blockSize);
    if (size == 0) return;
    void* room = data_.BeginInline(*ring_, blockSize);
    if (room == nullptr) return;
    hooks.writeFlat(values, room);
    data_.EndInline(*ring_);
    return;
  }
  DynamicArray<uint8_t, 16> block;
  block.tag = kMemoryTagDeviceArray;
  if (!block.ReserveElements(size)) {
    ENGINE_ERROR("shader values: a sheet of %zu bytes cannot be recorded", size);
    WriteCommandItem(*ring_, uint32_t{0});
    return;
  }
  hooks.writeFlat(values, block.data);
  WriteCommandItem(*ring_, blockSize);
  data_.Write(*ring_, block.data, blockSize, false);
  block.FreeStorage();
}

ShaderValueSheet* RenderWorker::ReadSheet(ThreadedRingBuffer& ring, int32_t slot) {
  const auto size = ReadCommandItem<uint32_t>(ring);
  if (size == 0) return nullptr;
  const void* block = data_.Read(ring, size, false);
  const ShaderValueSheetFlatHooks& hooks = GetShaderValueSheetFlatHooks();
  if (block == nullptr || hooks.newFlatView == nullptr || hooks.deleteFlatView == nullptr) return nullptr;
  // The view borrows its bytes: a copy of their own, since the next block may reuse the ring's room.
  // The copy's buffer stays for the next record's sheet, which is as a rule of the same size.
  DynamicArray<uint8_t, 16>& storage = sheetStorage_[slot];
  storage.tag = kMemoryTagDeviceArray;
  storage.size = 0;
  if (!storage.ReserveElements(size)) {
    ENGINE_ERROR("render worker: no memory for a shader value sheet of %u bytes", size);
    return nullptr;
  }
  std::memcpy(storage.data, block, size);
  storage.size = size;
  ShaderValueSheet* sheet = hooks.newFlatView(storage.data, size);
  if (sheet == nullptr) ENGINE_ERROR("render worker: a recorded shader value sheet of %u bytes is damaged", size);
  return sheet;
}

void RenderWorker::DeleteSheet(ShaderValueSheet* sheet) {
  if (sheet != nullptr) GetShaderValueSheetFlatHooks().deleteFlatView(sheet);
}

void ThreadedRenderDevice::WriteSetShaderValues(const ShaderValueSheet* values) {
  currentValues_ = values;
  if (values == nullptr || !BeginRecord(kDeviceCommandSetShaderValues)) return;
  WriteSheet(values);
}
void RenderWorker::ReplaySetShaderValues(ThreadedRingBuffer& ring) {
  ShaderValueSheet* sheet = ReadSheet(ring, 0);
  if (sheet != nullptr) backend_->SetShaderValues(sheet);
  DeleteSheet(sheet);
}

// The six variants and both sheets (each may be absent). Inside a list the global sheet and the
// built-in values stay out of the record: a kept list runs again after either changed, so its run
// carries them (see WriteExecuteList) and this record reads them from there.
void ThreadedRenderDevice::WriteSetShaderVariants(ShaderVariant* const* variants, const ShaderValueSheet* perDrawValues,
                                                  const ShaderValueSheet* globalValues) {
  if (variants == nullptr || !BeginRecord(kDeviceCommandSetShaderVariants)) return;
  for (int32_t stage = 0; stage < kProgramStages; ++stage) WriteCommandItem(*ring_, variants[stage]);
  WriteSheet(perDrawValues);
  const bool fromRun = listDepth_ > 0;
  WriteCommandItem(*ring_, fromRun);
  if (fromRun) {
    listReadsRunValues_ = true;
    return;
  }
  WriteSheet(globalValues);
  WriteBuiltinsIfChanged();
}

// The pipeline writes built-in values (lights, ambient, shadows) straight into this device's block:
// the programs read them on the back-end, so the block travels whenever it changed since it last did.
void ThreadedRenderDevice::WriteBuiltinsIfChanged() {
  const bool changed = !builtinsSent_ || std::memcmp(&builtins, &sentBuiltins_, sizeof builtins) != 0;
  WriteCommandItem(*ring_, changed);
  if (!changed) return;
  WriteCommandItem(*ring_, builtins);
  sentBuiltins_ = builtins;
  builtinsSent_ = true;
}

namespace {
// The recording side's built-in values on the back-end, but for those the back-end writes itself
// from the matrices and the target it is given. Of the projection parameters and the stereo value
// the device owns only the first component: the camera writes the rest on the recording side.
void AdoptClientBuiltins(const BuiltinShaderValues& client, BuiltinShaderValues& backend) {
  const float projectionSign = backend.vectors[kBuiltinVectorProjectionParameters][0];
  const float stereo = backend.vectors[kBuiltinVectorStereo][0];
  std::memcpy(backend.vectors, client.vectors, sizeof backend.vectors);
  backend.vectors[kBuiltinVectorProjectionParameters][0] = projectionSign;
  backend.vectors[kBuiltinVectorStereo][0] = stereo;
  for (int32_t i = 0; i < kBuiltinMatrixCount; ++i) {
    if (i == kBuiltinMatrixDeviceProjection || i == kBuiltinMatrixView || i == kBuiltinMatrixInverseView ||
        i == kBuiltinMatrixViewProjection) {
      continue;
    }
    backend.matrices[i] = client.matrices[i];
  }
  std::memcpy(backend.textures, client.textures, sizeof backend.textures);
}
}  // namespace
void RenderWorker::ReplaySetShaderVariants(ThreadedRingBuffer& ring) {
  ShaderVariant* variants[kProgramStages];
  for (ShaderVariant*& variant : variants) variant = ReadCommandItem<ShaderVariant*>(ring);
  ShaderValueSheet* perDraw = ReadSheet(ring, 0);
  const bool fromRun = ReadCommandItem<bool>(ring);
  ShaderValueSheet* global = fromRun ? runSheet_ : ReadSheet(ring, 1);
  if (!fromRun) ReadBuiltins(ring);
  if (ApplyShaderVariantsHook hook = GetApplyShaderVariantsHook()) {
    hook(backend_, variants, perDraw, global);
  } else {
    backend_->SetShaderVariants(variants, perDraw, global);
  }
  DeleteSheet(perDraw);
  if (!fromRun) DeleteSheet(global);
}

void RenderWorker::ReadBuiltins(ThreadedRingBuffer& ring) {
  if (ReadCommandItem<bool>(ring)) AdoptClientBuiltins(ReadCommandItem<BuiltinShaderValues>(ring), backend_->builtins);
}

// Without the reference operations the sheet's values are copied like any other sheet's.
void ThreadedRenderDevice::WriteSetSharedShaderValues(ShaderValueSheet* values) {
  const ShaderValueSheetFlatHooks& hooks = GetShaderValueSheetFlatHooks();
  if (values == nullptr || hooks.addReference == nullptr || hooks.release == nullptr) {
    WriteSetShaderValues(values);
    return;
  }
  currentValues_ = values;
  if (localDepth_ > 0) return;
  hooks.addReference(values);
  if (!BeginRecord(kDeviceCommandSetSharedShaderValues)) {
    hooks.release(values);
    return;
  }
  WriteCommandItem(*ring_, values);
}
void RenderWorker::ReplaySetSharedShaderValues(ThreadedRingBuffer& ring) {
  auto* values = ReadCommandItem<ShaderValueSheet*>(ring);
  if (values == nullptr) return;
  backend_->SetSharedShaderValues(values);
  if (const auto release = GetShaderValueSheetFlatHooks().release) release(values);
}

// The six programs and six parameter sets, then a value stream for every stage with a program.
void ThreadedRenderDevice::WriteSetGpuPrograms(GpuProgramBindings* const* programs,
                                               GpuProgramParameters* const* parameters, uint32_t) {
  if (programs == nullptr) return;
  for (int32_t stage = 0; stage < kProgramStages; ++stage) stageFlags_[stage] = programs[stage] != nullptr ? 1 : 0;
  if (!BeginRecord(kDeviceCommandSetGpuPrograms)) return;
  if (listDepth_ > 0) listProgramsSet_ = true;
  for (int32_t stage = 0; stage < kProgramStages; ++stage) WriteCommandItem(*ring_, programs[stage]);
  for (int32_t stage = 0; stage < kProgramStages; ++stage) {
    WriteCommandItem(*ring_, parameters != nullptr ? parameters[stage] : nullptr);
  }
  DynamicArray<uint8_t> stream;
  stream.tag = kMemoryTagDeviceArray;
  // While a list is recorded, each stream's patches are found relative to the stream and placed at
  // the stream's offset in the list ring.
  CommandPatchTables streamPatches;
  for (int32_t stage = 0; stage < kProgramStages; ++stage) {
    if (programs[stage] == nullptr) continue;
    stream.Clear();
    streamPatches.Clear();
    bool unresolved = false;
    const bool written = parameters != nullptr && parameters[stage] != nullptr &&
                         RecordProgramValueBlocks(parameters[stage], currentValues_, this, stream, &unresolved,
                                                  listDepth_ > 0 ? &streamPatches : nullptr);
    const uint32_t size = written ? BlockSize(stream.size) : 0;
    WriteCommandItem(*ring_, size);
    if (size == 0) continue;
    data_.Write(*ring_, stream.data, size, false);
    if (listDepth_ == 0) continue;
    for (int32_t kind = 0; kind < kCommandPatchKindCount; ++kind) {
      for (CommandPatch patch : streamPatches.tables[kind]) {
        patch.offset += static_cast<int32_t>(data_.lastInlineOffset);
        listPatches_.Add(kind, patch);
      }
    }
    listPatches_.unpatchable += streamPatches.unpatchable;
  }
  stream.FreeStorage();
}
void RenderWorker::ReplaySetGpuPrograms(ThreadedRingBuffer& ring) {
  GpuProgramBindings* programs[kProgramStages];
  GpuProgramParameters* parameters[kProgramStages];
  for (GpuProgramBindings*& program : programs) program = ReadCommandItem<GpuProgramBindings*>(ring);
  for (GpuProgramParameters*& set : parameters) set = ReadCommandItem<GpuProgramParameters*>(ring);
  // Each stream is read into a copy: a later stream's block may reuse the scratch of an earlier one.
  DynamicArray<uint8_t, 16> streams[kProgramStages];
  const uint8_t* blocks[kProgramStages] = {};
  for (int32_t stage = 0; stage < kProgramStages; ++stage) {
    if (programs[stage] == nullptr) continue;
    const auto size = ReadCommandItem<uint32_t>(ring);
    if (size == 0) continue;
    const void* bytes = data_.Read(ring, size, false);
    streams[stage].tag = kMemoryTagDeviceArray;
    if (bytes == nullptr || !streams[stage].ReserveElements(size)) continue;
    std::memcpy(streams[stage].data, bytes, size);
    streams[stage].size = size;
    blocks[stage] = streams[stage].data;
  }
  backend_->ApplyGpuPrograms(programs, parameters, blocks);
  for (auto& stream : streams) stream.FreeStorage();
}

void* ThreadedRenderDevice::WriteGetConstantBuffer(int32_t id, int32_t size, const void* data) {
  if (!BeginRecord(kDeviceCommandGetConstantBuffer)) return nullptr;
  const bool present = data != nullptr && size > 0;
  WriteCommandItem(*ring_, id);
  WriteCommandItem(*ring_, size);
  WriteCommandItem(*ring_, present);
  if (present) data_.Write(*ring_, data, static_cast<uint32_t>(size), false);
  return nullptr;
}
void RenderWorker::ReplayGetConstantBuffer(ThreadedRingBuffer& ring) {
  const auto id = ReadCommandItem<int32_t>(ring);
  const auto size = ReadCommandItem<int32_t>(ring);
  const bool present = ReadCommandItem<bool>(ring);
  const void* data = present ? data_.Read(ring, static_cast<uint32_t>(size), false) : nullptr;
  backend_->GetConstantBuffer(id, size, data);
}

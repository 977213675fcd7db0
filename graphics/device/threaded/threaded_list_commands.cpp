// Command lists on the recording device: recording into the list ring, the list made at the end, its
// execution record with the patch values behind it, and the worker's replay of that record.
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/threaded/device_command_list.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"

bool ThreadedRenderDevice::HasProgramForStage(int32_t stage) {
  return stage >= 0 && stage < 6 && stageFlags_[stage] != 0;
}

void ThreadedRenderDevice::AdoptStageFlags(const uint8_t flags[6]) { std::memcpy(stageFlags_, flags, 6); }

bool ThreadedRenderDevice::BeginCommandListRecording() {
  if (listDepth_ > 0) {
    ENGINE_ERROR("BeginCommandListRecording: a command list is being recorded already");
    return false;
  }
  ++listDepth_;
  listRing_.ResetPositions();
  listPatches_.Clear();
  listNotReusable_ = false;
  listProgramsSet_ = false;
  listReadsRunValues_ = false;
  std::memcpy(savedStageFlags_, stageFlags_, sizeof(stageFlags_));
  baseRing_ = ring_;
  baseListRecording_ = data_.listRecording;
  ring_ = &listRing_;
  data_.listRecording = true;
  return true;
}

bool ThreadedRenderDevice::EndCommandListRecording(DeviceCommandList** out, const ShaderValueSheet* values) {
  if (out != nullptr) *out = nullptr;
  if (listDepth_ == 0) {
    ENGINE_ERROR("EndCommandListRecording without BeginCommandListRecording");
    return false;
  }
  WriteCommandItem(listRing_, kDeviceCommandEndList);
  // The stage flags the list leaves are those its bindings set; the device's own come back.
  uint8_t listStageFlags[6];
  std::memcpy(listStageFlags, stageFlags_, sizeof(listStageFlags));
  std::memcpy(stageFlags_, savedStageFlags_, sizeof(stageFlags_));
  --listDepth_;
  ring_ = baseRing_;
  data_.listRecording = baseListRecording_;
  const bool reusable = !listNotReusable_ && listPatches_.unpatchable == 0;

  auto* list = NewTagged<DeviceCommandList>(kMemoryTagDeviceObject);
  const uint32_t size = listRing_.GetDataSize();
  bool made = list != nullptr && list->bytes.ReserveElements(size);
  for (int32_t kind = 0; made && kind < kCommandPatchKindCount; ++kind) {
    const DynamicArray<CommandPatch>& table = listPatches_.tables[kind];
    made = list->patches.tables[kind].ReserveElements(table.size > 0 ? table.size : 1);
    for (const CommandPatch& patch : table) list->patches.tables[kind].PushBack(patch);
  }
  listPatches_.Clear();
  if (!made) {
    ENGINE_ERROR("EndCommandListRecording: no memory for a command list of %u bytes; it is not run", size);
    if (list != nullptr) ReleaseDeviceCommandList(list);
    return false;
  }
  std::memcpy(list->bytes.data, listRing_.GetBuffer(), size);
  list->bytes.size = size;
  list->programsSet = listProgramsSet_;
  list->readsRunValues = listReadsRunValues_;
  std::memcpy(list->stageFlags, listStageFlags, sizeof(listStageFlags));
  list->stencilReferenceBits = stencilReferenceBits;
  listRing_.ResetPositions();
  // The recording's own run.
  list->ExecuteOn(this, values);
  if (!reusable) {
    ReleaseDeviceCommandList(list);
    return false;
  }
  if (out != nullptr) {
    *out = list;
  } else {
    ReleaseDeviceCommandList(list);
  }
  return true;
}

// The list's address, then the patch values; the worker applies them to the list's bytes and runs it.
// The list keeps a reference until the worker has replayed it.
void ThreadedRenderDevice::WriteExecuteList(DeviceCommandList* list, const ShaderValueSheet* values) {
  if (list == nullptr) return;
  // After a list's end record the worker goes back to its base ring, not to the job ring that held
  // the execute record: the rest of this device's records would be lost.
  if (pool_ != nullptr) {
    ENGINE_ERROR("a command list is not executed on a pooled recording device; it was refused");
    return;
  }
  if (listDepth_ > 0) {
    ENGINE_ERROR("a command list is not executed while another is recorded");
    return;
  }
  const uint32_t size = list->GetPatchValueSize();
  if (!BeginRecord(kDeviceCommandExecuteList)) return;
  list->AddReference();
  WriteCommandItem(*ring_, list);
  WriteCommandItem(*ring_, size);
  if (size > 0) {
    if (void* room = ring_->ReserveWrite(size, 4)) list->WritePatchValues(this, values, static_cast<uint8_t*>(room));
  }
  if (list->readsRunValues) {
    WriteSheet(values);
    WriteBuiltinsIfChanged();
  }
  EndRecord(true);
}

void RenderWorker::ReplayExecuteList(ThreadedRingBuffer& ring) {
  auto* list = ReadCommandItem<DeviceCommandList*>(ring);
  const auto size = ReadCommandItem<uint32_t>(ring);
  const auto* values = size > 0 ? static_cast<const uint8_t*>(ring.ReserveRead(size, 4)) : nullptr;
  if (list == nullptr) return;
  if (values != nullptr && size == list->GetPatchValueSize()) list->ApplyPatchValues(values);
  ring.ReleaseReads();
  if (list->readsRunValues) {
    runSheet_ = ReadSheet(ring, 1);
    ReadBuiltins(ring);
  }
  ExecuteNestedRing(list->bytes.data, static_cast<uint32_t>(list->bytes.size));
  DeleteSheet(runSheet_);
  runSheet_ = nullptr;
  ReleaseDeviceCommandList(list);
}

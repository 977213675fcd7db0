/*
 * Runs a recorded command list with fresh shader values. The values are first gathered into one
 * packed buffer, from the sheet or else from the device's built-in values, and later copied to
 * their offsets in the command bytes. The buffer holds no offsets or sizes of its own, so sizing,
 * gathering and applying must walk the kinds and patches in the same order. The patch tables must
 * not change between these steps. Execution itself goes to the list's replay function if it has
 * one, otherwise to the recording device.
 */
#include "graphics/device/threaded/device_command_list.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/shader_value_sheet_flat.h"
#include "graphics/device/threaded/threaded_render_device.h"

namespace {
// A name id carries its kind in the top two bits and an index in the lower 30: 0x80000003 is
// built-in matrix 3. Top bits of zero mean an ordinary name.
constexpr uint32_t kBuiltinKindBits = 0xC0000000u;
constexpr uint32_t kBuiltinIndexBits = 0x3FFFFFFFu;
constexpr uint32_t kBuiltinVector = 0x40000000u;
constexpr uint32_t kBuiltinMatrix = 0x80000000u;
constexpr uint32_t kBuiltinTexture = 0xC0000000u;

// The elements of a built-in value of the device for a patch of the kind, or null.
const uint8_t* BuiltinValue(const RenderDevice* device, int32_t kind, int32_t nameId, uint32_t* elements) {
  // The -1 test has to come first: its bits are all set, so it would otherwise read as a texture
  // with index 0x3FFFFFFF.
  if (device == nullptr || nameId == -1) return nullptr;
  const uint32_t bits = static_cast<uint32_t>(nameId) & kBuiltinKindBits;
  const uint32_t index = static_cast<uint32_t>(nameId) & kBuiltinIndexBits;
  if (bits == 0) return nullptr;
  const BuiltinShaderValues& builtins = device->builtins;
  *elements = 1;
  if (bits == kBuiltinVector && index < static_cast<uint32_t>(kBuiltinVectorCount)) {
    // A float takes the vector's first component.
    if (kind == kCommandPatchFloat || kind == kCommandPatchVector) {
      return reinterpret_cast<const uint8_t*>(builtins.vectors[index]);
    }
  } else if (bits == kBuiltinMatrix && index < static_cast<uint32_t>(kBuiltinMatrixCount) &&
             kind == kCommandPatchMatrix) {
    return reinterpret_cast<const uint8_t*>(&builtins.matrices[index]);
  } else if (bits == kBuiltinTexture && index < static_cast<uint32_t>(kBuiltinTextureCount) &&
             kind == kCommandPatchTexture) {
    return reinterpret_cast<const uint8_t*>(&builtins.textures[index].texture);
  }
  return nullptr;
}
}  // namespace

DeviceCommandList::DeviceCommandList() { bytes.tag = kMemoryTagDeviceArray; }

DeviceCommandList::~DeviceCommandList() { bytes.FreeStorage(); }

// Counts the elements each patch wants, not those the sheet has, because missing ones are written
// as zeros. A patch of 4 elements of 16 bytes adds 64.
uint32_t DeviceCommandList::GetPatchValueSize() const {
  uint32_t size = 0;
  for (int32_t kind = 0; kind < kCommandPatchKindCount; ++kind) {
    for (const CommandPatch& patch : patches.tables[kind]) size += kCommandPatchElementSize[kind] * patch.elementCount;
  }
  return size;
}

// The caller provides at least GetPatchValueSize() bytes at out; no bound is checked here.
void DeviceCommandList::WritePatchValues(const RenderDevice* device, const ShaderValueSheet* values,
                                         uint8_t* out) const {
  const auto find = GetShaderValueSheetFlatHooks().findPatchValue;
  for (int32_t kind = 0; kind < kCommandPatchKindCount; ++kind) {
    const uint32_t elementSize = kCommandPatchElementSize[kind];
    for (const CommandPatch& patch : patches.tables[kind]) {
      const uint32_t wanted = patch.elementCount;
      const uint8_t* data = nullptr;
      uint32_t available = 0;
      // The sheet goes first and the built-in value is the fallback, so a sheet can override a
      // built-in name.
      if (find == nullptr || !find(values, kind, patch.valueIndex, patch.nameId, &data, &available)) {
        data = BuiltinValue(device, kind, patch.nameId, &available);
      }
      if (data == nullptr) available = 0;
      // With 4 elements of 16 bytes wanted and 1 available, 16 bytes are copied, 48 are zeroed and
      // out moves on by 64. Surplus elements in the source are ignored, so a patch cannot spill
      // into the next one.
      const uint32_t copied = available < wanted ? available : wanted;
      if (copied > 0) std::memcpy(out, data, static_cast<size_t>(copied) * elementSize);
      std::memset(out + static_cast<size_t>(copied) * elementSize, 0, static_cast<size_t>(wanted - copied) * elementSize);
      out += static_cast<size_t>(wanted) * elementSize;
    }
  }
}

void DeviceCommandList::ApplyPatchValues(const uint8_t* patchValues) {
  for (int32_t kind = 0; kind < kCommandPatchKindCount; ++kind) {
    const uint32_t elementSize = kCommandPatchElementSize[kind];
    for (const CommandPatch& patch : patches.tables[kind]) {
      const size_t size = static_cast<size_t>(patch.elementCount) * elementSize;
      // Offsets were taken while recording; one that does not fit the bytes is left alone.
      if (patch.offset >= 0 && static_cast<size_t>(patch.offset) + size <= bytes.size) {
        std::memcpy(bytes.data + patch.offset, patchValues, size);
      }
      // Advances for a patch that was left alone too, otherwise the later patches would take the
      // wrong values.
      patchValues += size;
    }
  }
}

void DeviceCommandList::Execute(const ShaderValueSheet* values) { ExecuteOn(GetCurrentRenderDevice(), values); }

void DeviceCommandList::ExecuteOn(RenderDevice* device, const ShaderValueSheet* values) {
  if (replay != nullptr) {
    replay(this, device, values);
    return;
  }
  auto* recorder = dynamic_cast<ThreadedRenderDevice*>(device);
  // A device that is no recorder can run a list only through the replay function; without one the
  // call does nothing.
  if (recorder == nullptr) return;
  recorder->WriteExecuteList(this, values);
  // The list's commands do not pass through the recorder's own calls, so it takes over the
  // resulting stage flags here. A list that set no programs leaves them as they were.
  if (programsSet) recorder->AdoptStageFlags(stageFlags);
  device->SetStencilReferenceBits(stencilReferenceBits);
}

void ReleaseDeviceCommandList(DeviceCommandList* list) {
  if (list != nullptr) list->Release(kMemoryTagDeviceObject);
}

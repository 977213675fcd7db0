// DeviceCommandList: a recorded run of device commands (the set-up of a shader pass, say) that is
// executed again with new shader values instead of repeating the calls. It keeps the command bytes
// of the stream, ending with the list's end record, and the patch tables that say where values of
// a shader value sheet go into those bytes before each execution. Only the recording device records
// lists. A list must not run on a pooled recording device of parallel recording.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/ref_counted.h"
#include "graphics/device/device_types.h"
#include "graphics/device/programs/command_patch.h"

class RenderDevice;

class DeviceCommandList final : public RefCounted {
 public:
  DeviceCommandList();
  ~DeviceCommandList() override;

  // Executes the list on the calling thread's current device with the sheet's values.
  void Execute(const ShaderValueSheet* values);
  // The same on a given device.
  void ExecuteOn(RenderDevice* device, const ShaderValueSheet* values);

  // The values the patches take from the sheet (or the device's built-in values), in patch order
  // and kind order: floats, vectors, matrices, textures, buffers; what the sheet lacks is zeros.
  uint32_t GetPatchValueSize() const;
  void WritePatchValues(const RenderDevice* device, const ShaderValueSheet* values, uint8_t* out) const;
  // Writes patch values (as WritePatchValues made them) into the command bytes at their offsets.
  void ApplyPatchValues(const uint8_t* patchValues);

  // A list that a test device made instead of the recording device is run by that device's
  // function (null: the recording device runs it).
  using ReplayFunction = void (*)(DeviceCommandList* list, RenderDevice* device, const ShaderValueSheet* values);
  ReplayFunction replay = nullptr;

  DynamicArray<uint8_t, 16> bytes;
  CommandPatchTables patches;
  bool programsSet = false;
  // A shader binding in the list reads the global sheet and built-in values of each run, which
  // the run's record carries after its patch values.
  bool readsRunValues = false;
  uint8_t stageFlags[6] = {};
  int32_t stencilReferenceBits = 0;
};

// Drops one reference; the last frees the list.
void ReleaseDeviceCommandList(DeviceCommandList* list);

// The release of a script's compute buffer record: the managed object's word is emptied first; from
// the finaliser's thread the device buffer and the record are released on the main thread.
#pragma once

#include <cstdint>

class ComputeDataBuffer;
struct ManagedObject;

void ReleaseComputeDataBufferOfScript(ManagedObject* self, ComputeDataBuffer* buffer, bool fromFinalizer);

// The device handle of a script's compute buffer as materials, value sheets and command buffers
// keep it: 0 for a null or released buffer.
uint32_t DeviceHandleOfScriptBuffer(ManagedObject* buffer);

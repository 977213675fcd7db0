// The release of a script's compute buffer record: the managed object's word is emptied first; from
// the finaliser's thread the device buffer and the record are released on the main thread. Every
// record a script made stays in one process-wide list until a release takes it.
#pragma once

#include <cstdint>

class ComputeDataBuffer;
struct ManagedObject;

void ReleaseComputeDataBufferOfScript(ManagedObject* self, ComputeDataBuffer* buffer, bool fromFinalizer);
// The records scripts made that no release has taken (queued ones are taken already).
// Entry point for tests' checks: records scripts made that no release has taken; game has no reader.
int32_t CountScriptComputeBuffers();
// After the managed runtime stopped, on the main thread: releases the device buffers and frees the
// records of every buffer still listed (the ones scripts held to the end); returns how many.
int32_t ReleaseRemainingScriptComputeBuffers();

// The device handle of a script's compute buffer as materials, value sheets and command buffers
// keep it: 0 for a null or released buffer.
uint32_t DeviceHandleOfScriptBuffer(ManagedObject* buffer);

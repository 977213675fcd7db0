// The release of a script's compute buffer record: the managed object's word is emptied first; from
// the finaliser's thread the device buffer and the record are released on the main thread.
#pragma once

class ComputeDataBuffer;
struct ManagedObject;

void ReleaseComputeDataBufferOfScript(ManagedObject* self, ComputeDataBuffer* buffer, bool fromFinalizer);

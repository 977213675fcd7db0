/*
 * Clears a codec's descriptor and fills the fields that file codecs share, leaving the optional
 * callbacks null.
 */
#include "audio/engine/core/codec_descriptor.h"

#include <cstring>

void FillFileCodecDescriptor(CodecDescriptor* descriptor, const char* name, uint32_t positionUnits,
                             uint32_t soundType, uint32_t instanceSize, const FileCodecOperations& operations) {
  CodecDescriptor& d = *descriptor;
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  d.name = name;
  d.version = 0x10100;
  d.positionUnits = positionUnits;
  d.open = operations.open;
  d.close = operations.close;
  d.read = operations.read;
  d.setPosition = operations.setPosition;
  d.soundType = soundType;
  d.instanceSize = instanceSize;
  // The link must point at itself to form a ring of one; the clear left null pointers.
  d.registryLink.next = d.registryLink.prev = &d.registryLink;
}

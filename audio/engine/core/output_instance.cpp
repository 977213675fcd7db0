#include "audio/engine/core/output_instance.h"

#include <cstring>

OutputInstance::OutputInstance() {
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  descriptor.registryLink.next = descriptor.registryLink.prev = &descriptor.registryLink;
}

OutputInstance::~OutputInstance() = default;

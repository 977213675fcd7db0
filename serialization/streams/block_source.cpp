#include "serialization/streams/block_source.h"

#include <cstring>

#include "foundation/text/core_string.h"
#include "foundation/reporting/report.h"

BlockSource::~BlockSource() = default;

bool BlockSource::DirectRead(void* buffer, uint32_t, uint32_t size) {
  ENGINE_ERROR("This block source has no direct reads");
  std::memset(buffer, 0, size);
  return false;
}

void BlockSource::GetName(CoreString& name) const { name.Reset(); }

BlockSink::~BlockSink() = default;

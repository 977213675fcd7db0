// Codecs keep their own fields behind the engine's CodecInstance in one block; every callback gets
// the instance's state record, from which the codec finds its whole record again.
#pragma once

#include <cstddef>

#include "audio/engine/core/codec_instance.h"

// Where the state lies in the instance (the instance has a virtual table, so offsetof does not apply).
ptrdiff_t CodecStateOffset();

// Record is a standard layout of { CodecInstance instance; ...own fields }.
template <class Record>
Record* CodecRecordOf(CodecState* state) {
  return reinterpret_cast<Record*>(reinterpret_cast<char*>(state) - CodecStateOffset());
}

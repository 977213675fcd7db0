// What the navigation fuzz targets share: an object read from the fuzzer's bytes is written again and
// its references remapped (to themselves), so the writer and the remapper meet whatever the readers
// left in it.
#pragma once

#include <cstdint>

#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

class IdentityFuzzRemapper final : public RemapperFunctor {
 public:
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t) override { return reference; }
};

template <class T>
void WriteAndRemapForFuzzing(T& object) {
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  {
    MemoryBlockSink sink(bytes);
    BinaryWriter writer;
    writer.Init(0, kRunningPlatform, 0).Attach(&sink);
    object.Transfer(writer);
    writer.writer.Finish();
  }
  bytes.FreeStorage();
  IdentityFuzzRemapper functor;
  ReferenceRemapper remapper;
  remapper.Init(0, true);
  remapper.functor = &functor;
  object.Transfer(remapper);
}

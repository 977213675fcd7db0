// Fuzz target: vertex data read from arbitrary bytes with the native and the byte-swapping reader;
// whatever is accepted must be a layout the stored block covers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "serialization/streams/memory_block_source.h"
#include "serialization/transfers/vertex_data_transfers.h"

namespace {
template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  if (!bytes.ReserveElements(size > 0 ? size : 1)) return;
  if (size > 0) __builtin_memcpy(bytes.data, data, size);
  bytes.size = size;
  {
    MemoryBlockSource source(bytes);
    Reader reader;
    reader.Init(0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(size));
    VertexData vertices;
    TransferVertexData(vertices, reader);
    reader.reader.Detach();
    if (vertices.data != nullptr && vertices.ComputeLayoutEnd() > vertices.dataSize) abort();
    // Every accepted vertex is readable: swap the bytes of all of them.
    vertices.SwapByteOrder();
  }
  bytes.FreeStorage();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  ReadOnce<BinaryReader>(data, size);
  ReadOnce<SwappedBinaryReader>(data, size);
  return 0;
}

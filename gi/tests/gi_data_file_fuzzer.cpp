// Arbitrary bytes as a GI data file: read as a data object of every stored version with the loaders'
// masks and with every slot, as a bare blob, a float table and a key list. Whatever is read is freed.
#include <cstddef>
#include <cstdint>

#include "gi/integration/data/gi_data_object_readers.h"
#include "gi/integration/data/gi_data_reader.h"
#include "gi/runtime/memory/gi_memory.h"

namespace {

template <typename T, typename Read, typename Release>
void ReadAndFree(const uint8_t* data, size_t size, Read read, Release release) {
  GiMemoryDataReader reader(data, size);
  T* object = read(reader);
  release(object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DefaultGiAllocator allocator;
  GiSetAllocator(&allocator);
  ReadAndFree<GiGatherObject>(data, size, ReadGiObjectV12, FreeGiGatherObject);
  ReadAndFree<GiIwObject>(data, size, ReadGiIwObject, FreeGiIwObject);
  ReadAndFree<GiSgObject>(data, size, ReadGiSgObject, FreeGiSgObject);
  ReadAndFree<GiSgObject>(data, size, [](GiDataReader& r) { return ReadGiObjectV37(r, kGiReadAllSlots); },
                          FreeGiSgObject);
  ReadAndFree<GiShObject>(data, size, ReadGiShObject, FreeGiShObject);
  ReadAndFree<GiIwObject>(data, size, [](GiDataReader& r) { return ReadGiObjectV16(r, 0); }, FreeGiIwObject);
  ReadAndFree<GiShObject>(data, size, [](GiDataReader& r) { return ReadGiObjectV30(r, 0); }, FreeGiShObject);
  {
    GiMemoryDataReader reader(data, size);
    int32_t bytes = 0;
    GiFree(ReadGiBlob(reader, &bytes), __FILE__, __LINE__, "fuzz");
  }
  if (GiFloatTable* table = GiFloatTable::Create(0, 0)) {
    GiMemoryDataReader reader(data, size);
    GiFloatTable::Read(table, reader);
    GiFloatTable::Destroy(table);
  }
  if (GiKeyList* list = GiKeyList::Create()) {
    GiMemoryDataReader reader(data, size);
    GiKeyList::Read(list, reader);
    GiKeyList::Destroy(list);
  }
  GiSetAllocator(nullptr);
  return 0;
}

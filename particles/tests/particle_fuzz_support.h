// What the particle reader fuzz targets share: objects made through the object table, the binary
// write, the round trip that must reproduce its own bytes, the reference pass, and the bytes read by
// the binary, the byte-swapping and the named reader in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "objects/core/object_table.h"
#include "objects/entities/component.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"

namespace particle_fuzz {

template <class T>
T* New() {
  Object* object = CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  if (object == nullptr) std::abort();
  return static_cast<T*>(static_cast<Component*>(object));
}

// Writes object, reads the bytes into a fresh object and writes that: the two writes must be equal.
// Then the reference pass over object.
template <class T>
void CheckRoundTripAndRemap(T* object) {
  CheckStoredFormRoundTrip(object, New<T>());
}

// Which readers ReadInEveryKind runs the bytes through.
enum class Readers { kAll, kBinary, kNamed };

// The bytes read as a fresh object by each reader (or by the binary two or the named one alone), each
// object handed to check and destroyed. What the named reader replays depends on the object read
// through it before.
template <class T, class Check>
void ReadInEveryKind(const uint8_t* data, size_t size, const char* className, Check check,
                     Readers readers = Readers::kAll) {
  for (int kind = 0; kind < 2 && readers != Readers::kNamed; ++kind) {
    T* object = New<T>();
    if (kind == 0) {
      ReadFromFuzzBytes<BinaryReader>(*object, data, size);
    } else {
      ReadFromFuzzBytes<SwappedBinaryReader>(*object, data, size);
    }
    check(object);
    DestroyObjectNow(object);
  }
  if (readers == Readers::kBinary) return;
  // The named reader's layout is the class's and not the input's: described once per process.
  static LayoutTree* const tree = [className] {
    T* described = New<T>();
    auto* made = new LayoutTree;
    LayoutTreeBuilder builder;
    builder.Init(made, 0, described, sizeof *described);
    DescribeObjectLayout(*described, builder, className);
    DestroyObjectNow(described);
    return made;
  }();
  T* object = New<T>();
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  // One reader for the process, as a load reads every object of a class through one: its plan of the
  // last object's look-ups is replayed where the next one matches it, so the replay is what most
  // inputs run, and the plain look-up where they differ. Kept for the life of the process.
  static NamedFieldReader& reader = *new NamedFieldReader;
  reader.Setup(tree->Root(), 0, static_cast<uint32_t>(size), 0, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(size));
  object->ReadNamed(reader);
  reader.reader.Detach();
  check(object);
  DestroyObjectNow(object);
}

}  // namespace particle_fuzz

// What the stored-object fuzz targets share: reports dropped, the object system started once, and
// an object read from the fuzzer's bytes (viewed in place, not copied) by one reader.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

inline void DropFuzzReport(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}
// Damaged input makes reports by the dozen per input: written and flushed to the log one by one,
// they cost a fuzz target more than the reading it checks.
inline bool DropFuzzLog(int, const char*, va_list) { return false; }
inline void SilenceFuzzReports() {
  SetReportHandler(&DropFuzzReport);
  SetLogFilterHook(&DropFuzzLog);
}

// Silences reports and starts the object system, once per process; setUp runs before the start.
template <class SetUp>
bool StartQuietObjectSystemOnce(SetUp setUp) {
  static const bool started = [&] {
    SilenceFuzzReports();
    setUp();
    return StartObjectSystem();
  }();
  return started;
}
inline bool StartQuietObjectSystemOnce() {
  return StartQuietObjectSystemOnce([] {});
}

template <class Reader, class T>
void ReadFromFuzzBytes(T& object, const uint8_t* data, size_t size) {
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  Reader reader;
  reader.Init(Reader::kSwapBytes ? kArchiveSwapBytes : 0, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(size));
  object.Transfer(reader);
  reader.reader.Detach();
}

// The layout tree of a class as a freshly made object of it describes itself, built once per class
// (T is made with a memory tag and a creation mode).
template <class T>
LayoutTree& DescribedLayoutOnce(const char* className) {
  static LayoutTree* tree = [className] {
    auto* built = new LayoutTree();
    T model(kMemoryTagDefault, 0);
    LayoutTreeBuilder builder;
    builder.Init(built, 0, &model, sizeof model);
    DescribeObjectLayout(model, builder, className);
    return built;
  }();
  return *tree;
}

// The fuzzer's bytes (viewed in place) handed to read as a named reader over tree.
template <class Read>
void ReadFuzzBytesNamedOver(LayoutTree& tree, const uint8_t* data, size_t size, Read read) {
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  NamedFieldReader reader;
  const auto length = static_cast<uint32_t>(size);
  reader.Setup(tree.Root(), 0, length, 0, kMemoryTagDefault).Attach(&source, 0, length);
  read(reader);
  reader.reader.Detach();
}

// An object read from the fuzzer's bytes by the named reader over the class's layout tree.
template <class T>
void ReadNamedFromFuzzBytes(T& object, const uint8_t* data, size_t size, const char* className) {
  ReadFuzzBytesNamedOver(DescribedLayoutOnce<T>(className), data, size,
                         [&](NamedFieldReader& reader) { ReadObjectNamed(object, reader, className); });
}

// An object read from the fuzzer's bytes by the named reader through its own ReadNamed, over the
// layout that described (of the same class, or a former form of it) gives of itself as className.
template <class T, class Described>
void ReadNamedOverLayoutOf(T& object, Described& described, const char* className, const uint8_t* data, size_t size) {
  LayoutTree tree;
  LayoutTreeBuilder builder;
  builder.Init(&tree, 0, &described, sizeof described);
  DescribeObjectLayout(described, builder, className);
  ReadFuzzBytesNamedOver(tree, data, size, [&](NamedFieldReader& reader) { object.ReadNamed(reader); });
}

// Keeps every reference as it is: the reference pass of the fuzz targets.
class KeepFuzzReferences final : public RemapperFunctor {
 public:
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t) override { return reference; }
};

// The reference pass over an object, every reference kept.
template <class T>
void RemapKeepingReferences(T& object) {
  KeepFuzzReferences functor;
  ReferenceRemapper remapper;
  remapper.Init(0, true);
  remapper.functor = &functor;
  object.RemapReferences(remapper);
}

// The object's binary stored form, through its own writer.
template <class T>
DynamicArray<uint8_t> WriteBinaryStoredForm(T* object) {
  DynamicArray<uint8_t> bytes{nullptr, kMemoryTagDefault, 0, 0};
  MemoryBlockSink sink(bytes);
  BinaryWriter writer;
  writer.Init(0, kRunningPlatform, 0).Attach(&sink);
  object->WriteBinary(writer);
  writer.writer.Finish();
  return bytes;
}

// Writes object, reads the bytes into copy (a fresh object, destroyed here) and writes that: the two
// writes must be equal, whatever the reading left in object. Then the reference pass over object.
template <class T>
void CheckStoredFormRoundTrip(T* object, T* copy) {
  if (copy == nullptr) std::abort();
  DynamicArray<uint8_t> written = WriteBinaryStoredForm(object);
  {
    MemoryBlockSource source(written);
    BinaryReader reader;
    reader.Init(0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(written.size));
    copy->ReadBinary(reader);
    if (reader.reader.HasFailed()) std::abort();
    reader.reader.Detach();
  }
  DynamicArray<uint8_t> again = WriteBinaryStoredForm(copy);
  if (again.size != written.size || std::memcmp(again.data, written.data, written.size) != 0) std::abort();
  DestroyObjectNow(copy);
  again.FreeStorage();
  written.FreeStorage();
  RemapKeepingReferences(*object);
}

// The object's binary form through its Transfer.
template <class T>
DynamicArray<uint8_t> WriteTransferredForm(T& object) {
  DynamicArray<uint8_t> bytes{nullptr, kMemoryTagDefault, 0, 0};
  MemoryBlockSink sink(bytes);
  BinaryWriter writer;
  writer.Init(0, kRunningPlatform, 0).Attach(&sink);
  object.Transfer(writer);
  writer.writer.Finish();
  return bytes;
}

// The written form of what was read reads back into a fresh object (made with a memory tag and a
// creation mode) whose written form is the same bytes.
template <class T>
void CheckWrittenFormIsStable(T& object) {
  DynamicArray<uint8_t> written = WriteTransferredForm(object);
  T copy(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<BinaryReader>(copy, written.data, written.size);
  DynamicArray<uint8_t> again = WriteTransferredForm(copy);
  if (again.size != written.size || (written.size != 0 && std::memcmp(again.data, written.data, written.size) != 0)) {
    std::abort();
  }
  again.FreeStorage();
  written.FreeStorage();
}

// Whether the object, as the reading left it, writes its binary stored form again.
template <class T>
bool WritesBinaryAgain(T& object) {
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  bool finished;
  {
    MemoryBlockSink sink(bytes);
    BinaryWriter writer;
    writer.Init(0, kRunningPlatform, 0).Attach(&sink);
    object.Transfer(writer);
    finished = writer.writer.Finish();
  }
  bytes.FreeStorage();
  return finished;
}

// The bytes read as a fresh object by the binary, the byte-swapped and the named reader in turn,
// each object handed to check.
template <class T, class Check>
void ReadInEveryForm(const uint8_t* data, size_t size, const char* className, Check check) {
  {
    T object(kMemoryTagDefault, 0);
    ReadFromFuzzBytes<BinaryReader>(object, data, size);
    check(object);
  }
  {
    T object(kMemoryTagDefault, 0);
    ReadFromFuzzBytes<SwappedBinaryReader>(object, data, size);
    check(object);
  }
  T object(kMemoryTagDefault, 0);
  ReadNamedFromFuzzBytes(object, data, size, className);
  check(object);
}

// A registered object of class T with its defaults.
template <class T>
T* NewFuzzObject() {
  auto* object = static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, 0));
  if (object == nullptr) std::abort();
  object->ResetToDefaults();
  return object;
}

// The bytes read into a fresh registered T by the binary and the byte-swapping reader, then by the
// named reader over T's described layout in both byte orders (memory-copy archives). No reader may
// leave the source locked or a frame or array open; each object is handed to check, which destroys it.
template <class T, class Check>
void ReadObjectInEveryForm(const DynamicArray<uint8_t>& bytes, const char* className, Check check) {
  const auto readBinary = [&](auto reader, ArchiveFlags flags) {
    T* object = NewFuzzObject<T>();
    MemoryBlockSource source(bytes);
    reader.Init(flags, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(bytes.size));
    object->Transfer(reader);
    reader.reader.Detach();
    if (source.GetLockCount() != 0) std::abort();
    check(object);
  };
  readBinary(BinaryReader{}, kArchiveMemoryCopy);
  readBinary(SwappedBinaryReader{}, kArchiveMemoryCopy | kArchiveSwapBytes);
  static LayoutTree* tree = [className] {
    auto* described = new LayoutTree;
    T* shape = NewFuzzObject<T>();
    LayoutTreeBuilder builder;
    builder.Init(described, 0, shape, sizeof(T));
    DescribeObjectLayout(*shape, builder, className);
    DestroyObjectNow(shape);
    return described;
  }();
  for (const ArchiveFlags flags : {ArchiveFlags{kArchiveMemoryCopy}, ArchiveFlags{kArchiveMemoryCopy | kArchiveSwapBytes}}) {
    T* object = NewFuzzObject<T>();
    MemoryBlockSource source(bytes);
    NamedFieldReader reader;
    reader.Setup(tree->Root(), 0, static_cast<uint32_t>(bytes.size), flags, kMemoryTagDefault)
        .Attach(&source, 0, static_cast<uint32_t>(bytes.size));
    ReadObjectNamed(*object, reader, className);
    reader.reader.Detach();
    if (reader.frames.size != 0 || reader.arrays.size != 0) std::abort();
    check(object);
  }
}

// One reader of a fuzz target's stored kinds (or of another form of its bytes).
using FuzzKindReader = void (*)(const uint8_t* data, size_t size);

// A reader of the bytes as a T in every form, each object handed to the Check overload the target's
// own file declares for T (looked up where the macro stands).
#define FUZZ_READ_KIND(T) \
  +[](const uint8_t* data, size_t size) { ReadInEveryForm<T>(data, size, #T, [](T& object) { Check(object); }); }

// The entry of a target whose first byte picks which of its readers takes the other bytes (at most
// 64 KiB of them), with the object system started once.
template <size_t N>
int ReadPickedFuzzKind(const uint8_t* data, size_t size, const FuzzKindReader (&readers)[N]) {
  if (size < 1 || size > (1u << 16)) return 0;
  if (!StartQuietObjectSystemOnce()) std::abort();
  readers[data[0] % N](data + 1, size - 1);
  return 0;
}

// Reads arbitrary bytes as a content package and as a content package manifest, through both
// binary readers and through the named reader over each one's own layout, so that damaged counts,
// lengths and texts reach every field of both. Damaged input must end in a failed reader and short
// or empty containers, never a crash, a huge allocation or a read outside the data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/reporting/report.h"
#include "objects/core/object_system_lifecycle.h"
#include "serialization/archives/archives.h"
#include "serialization/content/content_package.h"
#include "serialization/content/content_package_manifest.h"
#include "serialization/layouts/common_names.h"
#include "serialization/streams/memory_block_source.h"

namespace {

// Stands in as the report handler. Damaged input is expected to raise reports, and what counts as
// a failure here is an abort, so nothing the target checks is lost by dropping them.
void Silence(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

// Every stored element takes at least one byte of the data.
void CheckPackage(const ContentPackage& package, size_t size) {
  // Ten input bytes may give 4 references and 6 entries, but a seventh entry means a stored count
  // was believed without data behind it. The abort ends the process, which the fuzzer records as a
  // finding.
  if (package.references.size + package.entries.Size() + package.dependencyNames.size > size) std::abort();
}
void CheckManifest(const ContentPackageManifest& manifest, size_t size) {
  size_t elements = manifest.packageNames.size + manifest.flaggedPackages.size + manifest.packageInfos.size;
  // Dependencies are nested inside each info, so they are added to the same sum. The infos
  // themselves were already counted once above.
  for (const auto& info : manifest.packageInfos) elements += info.second.dependencies.size;
  if (elements > size) std::abort();
}

ContentPackage* NewPackage() { return static_cast<ContentPackage*>(ContentPackage::Create(kMemoryTagDefault, 0)); }
// Undoes NewPackage by hand: the destructor runs first, then the memory goes back under the same
// tag that Create was given.
void DeletePackage(ContentPackage* package) {
  package->~ContentPackage();
  FreeTagged(package, kMemoryTagDefault);
}

template <class Reader>
void ReadBinary(const DynamicArray<uint8_t>& bytes, ArchiveFlags flags) {
  MemoryBlockSource source(bytes);
  {
    Reader archive;
    archive.Init(flags, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(bytes.size));
    ContentPackage* package = NewPackage();
    package->Transfer(archive);
    // Both readers are detached before the lock count is checked at the end, so a lock still
    // counted there was left behind by the reading.
    archive.reader.Detach();
    CheckPackage(*package, bytes.size);
    DeletePackage(package);
  }
  {
    Reader archive;
    archive.Init(flags, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(bytes.size));
    ContentPackageManifest manifest;
    manifest.Transfer(archive);
    archive.reader.Detach();
    CheckManifest(manifest, bytes.size);
  }
  if (source.GetLockCount() != 0) std::abort();
}

// Records the layout from a live object, since the builder works from its address and size. The
// tree is not freed here; the caller keeps it.
template <class T>
LayoutTree* DescribeOnce(T& shape, const char* className) {
  auto* tree = new LayoutTree;
  LayoutTreeBuilder builder;
  builder.Init(tree, 0, &shape, sizeof shape);
  DescribeObjectLayout(shape, builder, className);
  return tree;
}

void ReadNamed(const DynamicArray<uint8_t>& bytes, LayoutTree& packageTree, LayoutTree& manifestTree,
               ArchiveFlags flags) {
  MemoryBlockSource source(bytes);
  const uint32_t size = static_cast<uint32_t>(bytes.size);
  {
    NamedFieldReader reader;
    reader.Setup(packageTree.Root(), 0, size, flags, kMemoryTagDefault).Attach(&source, 0, size);
    ContentPackage* package = NewPackage();
    ReadObjectNamed(*package, reader, kTypeNameContentPackage);
    reader.reader.Detach();
    // Every nested frame and array entered during the read must have been left again, even when
    // the data ran out halfway through one.
    if (reader.frames.size != 0 || reader.arrays.size != 0) std::abort();
    CheckPackage(*package, bytes.size);
    DeletePackage(package);
  }
  {
    NamedFieldReader reader;
    reader.Setup(manifestTree.Root(), 0, size, flags, kMemoryTagDefault).Attach(&source, 0, size);
    ContentPackageManifest manifest;
    ReadObjectNamed(manifest, reader, kTypeNameContentPackageManifest);
    reader.reader.Detach();
    if (reader.frames.size != 0 || reader.arrays.size != 0) std::abort();
    CheckManifest(manifest, bytes.size);
  }
  if (source.GetLockCount() != 0) std::abort();
}

}  // namespace

// libFuzzer calls this many times in one process, so the costly setup sits in function statics and
// each call pays only for its reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    DefineContentPackageClass();
    // The package class is defined before the object system starts.
    StartObjectSystem(nullptr);
    SetReportHandler(&Silence);
    SetLogFilterHook([](int, const char*, va_list) { return false; });
    return true;
  }();
  (void)started;
  // Comes after the setup above, so the package is made with the object system running. The tree
  // outlives its shape and serves every later input.
  static LayoutTree* packageTree = [] {
    ContentPackage* shape = NewPackage();
    LayoutTree* tree = DescribeOnce(*shape, kTypeNameContentPackage);
    DeletePackage(shape);
    return tree;
  }();
  static LayoutTree* manifestTree = [] {
    ContentPackageManifest shape;
    return DescribeOnce(shape, kTypeNameContentPackageManifest);
  }();
  // The input is const, while BorrowBuffer needs writable memory. The copy is declared before the
  // array that borrows it, so it is destroyed after it.
  std::vector<uint8_t> content(data, data + size);
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(content.data(), content.size());
  ReadBinary<BinaryReader>(bytes, kArchiveMemoryCopy);
  // Swapped order needs both its own reader type and the flag, whereas the named reader is one
  // type that takes the byte order from the flags alone.
  ReadBinary<SwappedBinaryReader>(bytes, kArchiveMemoryCopy | kArchiveSwapBytes);
  ReadNamed(bytes, *packageTree, *manifestTree, kArchiveMemoryCopy);
  ReadNamed(bytes, *packageTree, *manifestTree, kArchiveMemoryCopy | kArchiveSwapBytes);
  return 0;
}

/*
 * Checks the binary readers and writer byte for byte, then runs one Transfer through the other
 * archive kinds. The small records at the top each show one layout rule, and Stream carries their
 * bytes from a writer to a reader through the memory sink and source. Swapped input is made by
 * reversing native bytes or spelling them out. The later tests use a nested record to compare the
 * layout description, the named reader and the binary form, both directly and through an object
 * class's own operations.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/core/object.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/stored_object.h"
#include "serialization/tests/test_support.h"

namespace {

// The flag takes one byte, and Align then pads to the next multiple of 4, so the word starts at
// offset 4 and the record ends at 8.
struct FlagAndWord {
  static constexpr const char* kTransferTypeName = "FlagAndWord";
  bool flag = false;
  uint32_t word = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(flag, "flag", kFieldBool);
    archive.Align();
    archive.Transfer(word, "word");
  }
};

struct Wide {
  static constexpr const char* kTransferTypeName = "Wide";
  uint64_t value = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(value, "value");
  }
};

// Owns the bytes a writer produced and reads them back with any reader kind.
class Stream {
 public:
  Stream() { bytes_.tag = kMemoryTagDefault; }
  explicit Stream(const std::vector<uint8_t>& content) : Stream() {
    bytes_.ReserveElements(content.size());
    // An empty vector may return a null pointer, so the copy is skipped for it.
    if (!content.empty()) std::memcpy(bytes_.data, content.data(), content.size());
    bytes_.size = content.size();
  }
  ~Stream() { bytes_.FreeStorage(); }

  template <class T>
  void Write(T& record, ArchiveFlags flags = 0) {
    MemoryBlockSink sink(bytes_);
    BinaryWriter archive;
    archive.Init(flags, kRunningPlatform, 0).Attach(&sink);
    record.Transfer(archive);
    // Finish also sets the array to the written size; before it the array holds whole 256-byte
    // blocks. A failed ASSERT leaves just this helper, and the calling test goes on.
    ASSERT_TRUE(archive.writer.Finish());
  }
  // Reads record with reader kind R; returns the consumed size.
  template <class R, class T>
  uint32_t Read(T& record, ArchiveFlags flags = 0) {
    // The source refers to bytes_ without copying, so the array must not change while the reader
    // is attached.
    MemoryBlockSource source(bytes_);
    R archive;
    archive.Init(flags, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(bytes_.size));
    record.Transfer(archive);
    // Detach returns the end position, which equals the consumed size because the range starts at
    // 0.
    return archive.reader.Detach();
  }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(bytes_.data, bytes_.data + bytes_.size); }

 private:
  DynamicArray<uint8_t> bytes_;
};

TEST(BinaryArchives, FlagAndWordIsPaddedToEightBytes) {
  FlagAndWord written{true, 0x11223344};
  Stream stream;
  stream.Write(written);
  // The word is expected lowest byte first, so this comparison holds on a little-endian platform.
  EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11}));

  FlagAndWord native;
  EXPECT_EQ(stream.Read<BinaryReader>(native), 8u);
  EXPECT_TRUE(native.flag);
  EXPECT_EQ(native.word, 0x11223344u);

  // Only the word is reversed here. The flag is a single byte, and it and its padding stay where
  // they are in either byte order.
  Stream swappedStream({0x01, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44});
  FlagAndWord swapped;
  EXPECT_EQ(swappedStream.Read<SwappedBinaryReader>(swapped, kArchiveSwapBytes), 8u);
  EXPECT_TRUE(swapped.flag);
  EXPECT_EQ(swapped.word, 0x11223344u);
}

TEST(BinaryArchives, SixtyFourBitValueInBothByteOrders) {
  Wide written{0x1122334455667788ull};
  Stream stream;
  stream.Write(written);
  std::vector<uint8_t> bytes = stream.Bytes();
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  Wide native;
  stream.Read<BinaryReader>(native);
  EXPECT_EQ(native.value, written.value);

  // Reversing the whole buffer equals swapping the value because the record is one scalar. With
  // several fields it would also reverse their order.
  std::reverse(bytes.begin(), bytes.end());
  Stream other(bytes);
  Wide swapped;
  other.Read<SwappedBinaryReader>(swapped, kArchiveSwapBytes);
  EXPECT_EQ(swapped.value, written.value);
}

template <class T>
struct One {
  static constexpr const char* kTransferTypeName = "One";
  T v;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(v, "v");
  }
};

// Every scalar width written natively, its bytes reversed, reads back through the swapped reader.
template <class T>
void ExpectSwappedRoundTrip(T value) {
  One<T> written{value};
  Stream stream;
  stream.Write(written);
  std::vector<uint8_t> bytes = stream.Bytes();
  // Confirms there is no padding or header; otherwise the reversal below would move bytes other
  // than the value's.
  ASSERT_EQ(bytes.size(), sizeof(T));
  std::reverse(bytes.begin(), bytes.end());
  Stream other(bytes);
  One<T> read{};
  other.Read<SwappedBinaryReader>(read, kArchiveSwapBytes);
  // Comparing bytes checks floating-point values bit for bit, with no rounding or tolerance.
  EXPECT_EQ(std::memcmp(&read.v, &value, sizeof(T)), 0) << typeid(T).name();
}

TEST(BinaryArchives, SwappedReaderReversesEveryScalarWidth) {
  // One byte reversed is itself, so this case checks that the swapped reader leaves single bytes
  // alone.
  ExpectSwappedRoundTrip<int8_t>(-5);
  ExpectSwappedRoundTrip<int16_t>(-12345);
  ExpectSwappedRoundTrip<uint16_t>(0xBEEF);
  ExpectSwappedRoundTrip<int32_t>(-123456789);
  ExpectSwappedRoundTrip<float>(3.25f);
  ExpectSwappedRoundTrip<double>(-1.0e-300);
  // Its magnitude has eight different bytes, so a swap within halves alone would not give the
  // value back.
  ExpectSwappedRoundTrip<int64_t>(-0x0102030405060708ll);
}

struct Holder {
  static constexpr const char* kTransferTypeName = "Holder";
  GlobalObjectId target = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.TransferReference(target, "target");
  }
};

// Object references copied in memory are the id and 8 zero bytes; written to a file, a reference the
// file table does not know is the null pair.
TEST(BinaryArchives, ReferencesKeepTheTwelveByteShape) {
  Holder inMemory{0x2A};
  Stream copy;
  copy.Write(inMemory, kArchiveMemoryCopy);
  // The id 0x2A fills the first four bytes, lowest first, and the eight zeros follow.
  EXPECT_EQ(copy.Bytes(), (std::vector<uint8_t>{0x2A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  Holder back;
  // All twelve bytes must be consumed, not just the id, or a field after the reference would be
  // read from the wrong place.
  EXPECT_EQ(copy.Read<BinaryReader>(back, kArchiveMemoryCopy), 12u);
  EXPECT_EQ(back.target, 0x2A);

  // The target defaults to 0, and this reference also takes twelve bytes in file mode, so the
  // fields after it keep their offsets.
  Holder null;
  Stream file;
  file.Write(null, kArchiveFromFile);
  EXPECT_EQ(file.Bytes(), std::vector<uint8_t>(12, 0));
}

TEST(BinaryArchives, ReadBlockAlignedSkipsAndAligns) {
  std::vector<uint8_t> content = CountingBytes(16);
  struct Case {
    const char* name;
    // The lead bytes move the reader off a multiple of 4, so the cases show that the position is
    // aligned, not the length: from 2, five bytes end at 7 and padding leads to 8.
    uint32_t lead;  // single bytes read first
    uint32_t n;
    bool toBuffer;
    uint32_t position;
  };
  const Case cases[] = {
      {"3 bytes skipped, then one padding byte", 0, 3, false, 4},
      {"3 bytes read, then one padding byte", 0, 3, true, 4},
      {"nothing read does not align", 1, 0, true, 1},
      {"5 bytes from position 2", 2, 5, true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DynamicArray<uint8_t> bytes;
    // The array borrows the vector's memory, so content must outlive it and nothing is freed here.
    bytes.BorrowBuffer(content.data(), content.size());
    MemoryBlockSource source(bytes);
    BinaryReader archive;
    archive.Init(0, kMemoryTagDefault).Attach(&source, 0, 16);
    uint8_t skipped;
    for (uint32_t i = 0; i < c.lead; ++i) archive.Transfer(skipped, "lead");
    uint8_t buffer[8] = {};
    // A null buffer means skip: the position moves as it would for a read, but no bytes are
    // stored.
    archive.ReadBlockAligned(c.n, c.toBuffer ? buffer : nullptr);
    EXPECT_EQ(archive.reader.GetPosition(), c.position);
    if (c.toBuffer) {
      // Compares from the lead offset, which shows that alignment comes after the block and not
      // before it.
      EXPECT_EQ(std::memcmp(buffer, content.data() + c.lead, c.n), 0);
    }
  }
}

struct Counted {
  static constexpr const char* kTransferTypeName = "Counted";
  // Starts at a value no case expects, so a zero afterwards must have come from ReadCount.
  uint32_t count = 99;
  bool failed = false;
  template <class A>
  void Transfer(A& archive) {
    // The argument is the size of one element in bytes. A count of 2 needs 4 bytes, exactly what
    // follows the count in the test data, so it is the largest that passes.
    count = archive.ReadCount(2);
    failed = archive.reader.HasFailed();
  }
};

// A stored count larger than the rest of the range is refused before anything is allocated.
TEST(BinaryArchives, CountLargerThanTheRangeReadsAsZero) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool swapped;
    uint32_t expected;
  };
  const Case cases[] = {
      {{0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4}, false, 0},
      {{0x7F, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, true, 0},
      {{0x02, 0, 0, 0, 1, 2, 3, 4}, false, 2},
      {{0, 0, 0, 0x02, 1, 2, 3, 4}, true, 2},
  };
  for (const Case& c : cases) {
    Stream stream(c.bytes);
    // Set up before the read so that it catches the report a refused count makes.
    ReportRecorder reports;
    Counted record;
    if (c.swapped) {
      stream.Read<SwappedBinaryReader>(record, kArchiveSwapBytes);
    } else {
      stream.Read<BinaryReader>(record);
    }
    EXPECT_EQ(record.count, c.expected);
    // A refused count fails the reader as well as returning 0, so a caller can tell it from a
    // stored zero.
    EXPECT_EQ(record.failed, c.expected == 0);
    EXPECT_EQ(reports.Count(), c.expected == 0 ? 1u : 0u);
  }
}

// Takes 16 bytes in a memory copy: two for a, two of padding, and twelve for the reference.
struct Inner {
  static constexpr const char* kTransferTypeName = "Inner";
  static constexpr int16_t kTransferVersion = 2;
  int16_t a = 7;
  GlobalObjectId ref = 5;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(a, "a");
    archive.Align();
    archive.TransferReference(ref, "ref");
  }
};
struct Outer {
  static constexpr const char* kTransferTypeName = "Outer";
  float f = 1.5f;
  Inner inner;
  uint8_t hidden = 3;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(f, "f");
    archive.Transfer(inner, "inner");
    // The flag matters to the layout builder alone in these tests: the binary writer still stores
    // the byte, and Align pads it to four.
    archive.Transfer(hidden, "hidden", kFieldNoIndex);
    archive.Align();
  }
};

}  // namespace

// The six operations an object class gets from its one transfer.
class ArchivedThing {
 public:
  void ReadNamed(NamedFieldReader& archive);
  void ReadSwapped(SwappedBinaryReader& archive);
  void DescribeLayout(LayoutTreeBuilder& archive);
  void RemapReferences(ReferenceRemapper& archive);
  void ReadBinary(BinaryReader& archive);
  void WriteBinary(BinaryWriter& archive);
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(outer, "outer");
  }
  Outer outer;
};
ENGINE_DEFINE_TRANSFER_OPERATIONS(ArchivedThing, "ArchivedThing")

namespace {

// The same transfer instantiated by every archive kind: the describer sees each field once, and the
// named reader finds each field of the stored layout.
TEST(TransferFramework, OneTransferServesEveryKind) {
  Outer record;

  LayoutTree tree;
  LayoutTreeBuilder builder;
  // The builder is given the record's address and size along with the tree it fills.
  builder.Init(&tree, kArchiveNoIndexFields, &record, sizeof record);
  DescribeObjectLayout(record, builder, "Outer");
  // root, f, inner, a, ref with its two children; hidden takes no index
  EXPECT_EQ(builder.nextIndex, 7);
  // One more node than indices: hidden is described in the tree but takes no index.
  EXPECT_EQ(tree.nodes.size, 8u);
  // A null current node shows that each field that was begun was also ended.
  EXPECT_TRUE(builder.current.IsNull());

  StoredObject stored;
  Outer written;
  // These values differ from the defaults still in record, so the comparisons below pass only if
  // the named read stored them.
  written.f = -4.25f;
  written.inner.a = 300;
  written.inner.ref = 77;
  stored.Store(written, "Outer");
  stored.ReadNamed(record, "Outer");
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(record.f, -4.25f);
  EXPECT_EQ(record.inner.a, 300);
  EXPECT_EQ(record.inner.ref, 77);

  Stream stream;
  stream.Write(record, kArchiveMemoryCopy);
  // f takes 4 bytes, a with its padding 4, the reference 12, and hidden with its padding 4: 24 in
  // all.
  EXPECT_EQ(stream.Bytes().size(), 4u + 4u + 12u + 4u);
}

// A class of the object model without transfers of its own: the root class describes and reads its
// root field, typed by the object's class name, and nothing inside it.
class RootOnly : public Object {
 public:
  using Object::Object;
  // The root node's type name comes from here, which is why the test expects "RootOnly" and not
  // the base class's name.
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
TypeInfo RootOnly::typeInfo{nullptr, nullptr, "RootOnly", "", 500, static_cast<int32_t>(sizeof(RootOnly)),
                            kUnnumberedClassTreeIndex, 0, 0, 0, 0, 0, 0};

TEST(TransferFramework, TheRootClassDescribesAndReadsItsRootField) {
  RootOnly object(kMemoryTagDefault, 0);
  LayoutTree tree;
  LayoutTreeBuilder builder;
  builder.Init(&tree, 0, &object, sizeof object);
  object.DescribeLayout(builder);
  EXPECT_TRUE(builder.current.IsNull());
  ASSERT_EQ(tree.nodes.size, 1u);
  EXPECT_STREQ(tree.Root().FieldName(), kRootFieldName);
  EXPECT_STREQ(tree.Root().TypeName(), "RootOnly");
  EXPECT_EQ(tree.GetOffset(0), 0);

  // Over a stored object of another class the root is accepted, and the frames pair up again.
  StoredObject stored;
  Outer written;
  // The stored layout has Outer's fields, none of which RootOnly knows, so the read has to accept
  // the root and leave its children alone.
  stored.Store(written, "Outer");
  MemoryBlockSource source(stored.Data());
  NamedFieldReader reader;
  stored.Attach(reader, source);
  object.ReadNamed(reader);
  EXPECT_EQ(reader.frames.size, 0u);
  EXPECT_FALSE(reader.reader.HasFailed());
  // Detached while the source is still alive.
  reader.reader.Detach();
}

TEST(TransferFramework, ObjectOperationsRunTheClassTransfer) {
  ArchivedThing written;
  written.outer.f = 2.5f;
  written.outer.inner.ref = 9;
  // Declared outside the block below because the bytes must outlive the sink and then serve as the
  // source.
  DynamicArray<uint8_t> bytes;
  {
    MemoryBlockSink sink(bytes);
    BinaryWriter writer;
    writer.Init(kArchiveMemoryCopy, kRunningPlatform, 0).Attach(&sink);
    written.WriteBinary(writer);
    ASSERT_TRUE(writer.writer.Finish());
  }
  ArchivedThing read;
  MemoryBlockSource source(bytes);
  BinaryReader reader;
  reader.Init(kArchiveMemoryCopy, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(bytes.size));
  read.ReadBinary(reader);
  // Reading must end exactly where writing did, so both operations walk the same fields with the
  // same padding.
  EXPECT_EQ(reader.reader.Detach(), bytes.size);
  EXPECT_EQ(read.outer.f, 2.5f);
  EXPECT_EQ(read.outer.inner.ref, 9);
  // The source refers to this array, so it is freed only after the last read.
  bytes.FreeStorage();

  LayoutTree tree;
  LayoutTreeBuilder builder;
  builder.Init(&tree, 0, &read, sizeof read);
  read.DescribeLayout(builder);
  // The flags are 0 here, so hidden takes an index too, unlike in the test with
  // kArchiveNoIndexFields.
  EXPECT_EQ(builder.nextIndex, 9);  // the root, outer, and the seven below it
}

}  // namespace

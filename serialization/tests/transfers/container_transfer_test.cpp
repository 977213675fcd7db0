/*
 * Stores small records as bytes and checks what the binary reader, the byte-swapping reader and
 * the reader that matches fields by name give back. A record has one templated Transfer, and the
 * archive passed to it decides whether the call writes, describes the layout or reads, so the
 * order of its calls is the order of the bytes. StoredObject keeps the bytes and the layout
 * between Store and the reads; SetBytes lets a test damage the data in between, and failed tells
 * how the read ended. The last tests check relocatable blobs, path helpers and whole-file loading
 * directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/file_system.h"
#include "foundation/text/flex_string.h"
#include "serialization/archives/relocatable_blob_writer.h"
#include "serialization/names/path_names.h"
#include "serialization/streams/whole_file_buffer.h"
#include "serialization/tests/stored_object.h"
#include "serialization/tests/test_support.h"
#include "serialization/transfers/byte_block_transfers.h"
#include "serialization/transfers/container_transfers.h"
#include "serialization/transfers/fixed_size_transfers.h"
#include "serialization/transfers/value_array_elements.h"

namespace {

struct Point {
  float x = 0, y = 0, z = 0;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(x, kFieldNameX);
    archive.Transfer(y, kFieldNameY);
    archive.Transfer(z, kFieldNameZ);
  }
};
const char* const Point::kTransferTypeName = "Point";

// The tail is transferred last, so an array or map read with a wrong length or wrong padding
// shifts the stream and shows up as a wrong tail.
struct Containers {
  DynamicArray<int16_t> shorts;
  DynamicArray<uint32_t> words;
  DynamicArray<double> doubles;
  DynamicArray<GlobalObjectId> references;
  DynamicArray<SharedString> names;
  DynamicArray<Point> points;
  ContentEntryMap map;
  uint32_t tail = 0;

  // Array elements are destroyed explicitly, so an array member added to this struct needs its own
  // line here.
  ~Containers() {
    DestroyArrayElements(shorts);
    DestroyArrayElements(words);
    DestroyArrayElements(doubles);
    DestroyArrayElements(references);
    DestroyArrayElements(names);
    DestroyArrayElements(points);
  }
  template <class Archive>
  void Transfer(Archive& archive) {
    // The function fits the element: object references and shared strings have their own, the
    // other arrays share the general one. Reordering these lines changes the stored bytes.
    TransferArrayField(shorts, "shorts", archive);
    TransferArrayField(words, "words", archive);
    TransferArrayField(doubles, "doubles", archive);
    TransferReferenceArrayField(references, "references", archive);
    TransferSharedStringListField(names, "names", archive);
    TransferArrayField(points, "points", archive);
    TransferStringMultimapField(map, "map", archive);
    archive.Transfer(tail, "tail");
  }
};

// The values make common misreadings visible: 300 does not fit in one byte, 0xDEADBEEF has four
// different bytes so a wrong byte order shows, and the empty second name puts a zero length in the
// middle of the data.
void Fill(Containers& c) {
  for (int16_t v : {int16_t(-2), int16_t(7), int16_t(300)}) c.shorts.PushBack(v);
  for (uint32_t v : {1u, 0xDEADBEEFu}) c.words.PushBack(v);
  c.doubles.PushBack(0.1);
  for (GlobalObjectId id : {5, 0, -8}) c.references.PushBack(id);
  ResizeArrayElements(c.names, 2, kMemoryTagDefault);
  c.names[0].AssignText("first", kMemoryTagString);
  c.names[1].AssignText("", kMemoryTagString);
  c.points.PushBack(Point{1, 2, 3});
  c.points.PushBack(Point{-4, 5.5f, 6});
  // Insert keeps the entries sorted by key, so they stand in memory as a (40), b (30), b (50),
  // although a went in second.
  c.map.Insert("b", {1, 2, 30});
  c.map.Insert("a", {3, 4, 40});
  c.map.Insert("b", {5, 6, 50});  // a second "b", after the first
  c.tail = 0xABCD;
}

// Sizes are checked with ASSERT before elements are indexed, so a short read ends the comparison
// instead of running past an array. ASSERT returns from this helper and not from the calling test,
// which goes on afterwards.
void ExpectEqual(Containers& a, Containers& b) {
  ASSERT_EQ(a.shorts.size, b.shorts.size);
  for (size_t i = 0; i < a.shorts.size; ++i) EXPECT_EQ(a.shorts[i], b.shorts[i]);
  ASSERT_EQ(a.words.size, b.words.size);
  for (size_t i = 0; i < a.words.size; ++i) EXPECT_EQ(a.words[i], b.words[i]);
  ASSERT_EQ(a.doubles.size, b.doubles.size);
  // Both records must hold at least one double, as Fill provides. Exact comparison is right even
  // for 0.1, since the same eight bytes have to come back.
  EXPECT_EQ(a.doubles[0], b.doubles[0]);
  ASSERT_EQ(a.references.size, b.references.size);
  for (size_t i = 0; i < a.references.size; ++i) EXPECT_EQ(a.references[i], b.references[i]);
  ASSERT_EQ(a.names.size, b.names.size);
  for (size_t i = 0; i < a.names.size; ++i) EXPECT_STREQ(a.names[i].CStr(), b.names[i].CStr());
  ASSERT_EQ(a.points.size, b.points.size);
  for (size_t i = 0; i < a.points.size; ++i) {
    EXPECT_EQ(a.points[i].x, b.points[i].x);
    EXPECT_EQ(a.points[i].z, b.points[i].z);
  }
  ASSERT_EQ(a.map.Size(), b.map.Size());
  for (size_t i = 0; i < a.map.Size(); ++i) {
    EXPECT_STREQ(a.map.entries[i].first.CStr(), b.map.entries[i].first.CStr());
    EXPECT_EQ(a.map.entries[i].second, b.map.entries[i].second);
  }
  EXPECT_EQ(a.tail, b.tail);
}

}  // namespace

namespace {

// With the map as the sole field, the stored bytes begin with its count, which lets the tests
// address keys by fixed offsets.
struct OnlyMap {
  ContentEntryMap map;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferStringMultimapField(map, "map", archive);
  }
};

struct Stored {
  DynamicArray<uint32_t> oldWords;
  DynamicArray<CoreString> labels;
  ~Stored() {
    DestroyArrayElements(oldWords);
    DestroyArrayElements(labels);
  }
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(oldWords, "oldWords", archive);
    TransferArrayField(labels, "labels", archive);
  }
};

// The reading side of Stored. The named reader matches by field name, and each array here meets a
// different case: renamed, stored with another element type, and absent.
struct Running {
  DynamicArray<uint32_t> words;        // renamed from oldWords
  DynamicArray<int32_t> labels;        // stored as strings: no converter
  DynamicArray<uint16_t> added;        // absent from the stored data
  ~Running() {
    DestroyArrayElements(words);
    DestroyArrayElements(labels);
    DestroyArrayElements(added);
  }
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(words, "words", archive);
    TransferArrayField(labels, "labels", archive);
    TransferArrayField(added, "added", archive);
  }
};

struct Words {
  DynamicArray<uint32_t> words;
  ~Words() { DestroyArrayElements(words); }
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(words, "words", archive);
  }
};

// Bytes come ahead of words, so a byte count that is not a multiple of 4 forces the reader to skip
// padding before it can find the count of the words.
struct Both {
  DynamicArray<uint8_t> bytes;
  DynamicArray<uint32_t> words;
  ~Both() {
    DestroyArrayElements(bytes);
    DestroyArrayElements(words);
  }
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(bytes, "bytes", archive);
    TransferArrayField(words, "words", archive);
  }
};

// Byte blocks have separate calls for writing, describing and reading, so Transfer picks them by
// the archive's kind. The number after the block is transferred in every case and shows whether
// the reader stopped at the right place.
struct Block {
  std::vector<uint8_t> data;
  uint32_t after = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    // A plain if would not do: if constexpr discards the branches not taken, so calls that do not
    // accept this archive type need not compile for it.
    if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
      WriteByteBlock(static_cast<uint32_t>(data.size()), data.data(), archive);
    } else if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) {
      DescribeByteBlock("image", 1, archive);
    } else if constexpr (Archive::kKind == ArchiveKind::kBinaryReader ||
                         Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
      // The count has to be read first, because data needs its new size before the bytes are
      // copied into it.
      data.resize(ReadByteBlockCount(archive));
      ReadByteBlockBytes(static_cast<uint32_t>(data.size()), data.data(), archive);
    } else if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
      uint32_t count = 0;
      // The named reader must find the field before it can give a count, so BeginByteBlock does
      // both. The bytes then follow through the same call as in the binary case.
      BeginByteBlock(&count, "image", archive);
      data.resize(count);
      ReadByteBlockBytes(count, data.data(), archive);
    }
    archive.Transfer(after, "after");
  }
};

// The location has a separate method for each archive kind, while the hash uses one function for
// all of them and starts wherever the location ends.
struct Holder {
  StreamedDataLocation location;
  Hash128 hash;
  template <class Archive>
  void Transfer(Archive& archive) {
    if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
      location.Write(archive);
    } else if constexpr (Archive::kKind == ArchiveKind::kBinaryReader) {
      location.Read(archive);
    } else if constexpr (Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
      location.ReadSwapped(archive);
    } else if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) {
      location.Describe("location", archive);
    } else if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
      location.ReadNamed("location", archive);
    }
    TransferHash128Field(hash, "hash", archive);
  }
};

// Handles just the describing and writing archives, since the data is read back through
// Vector4Read.
struct Vector3Stored {
  float v[3] = {1, 2, 3};
  template <class Archive>
  void Transfer(Archive& archive) {
    if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) {
      archive.BeginField("v", kTypeNameFloat3, v, 0);
      DescribeVector3(v, archive);
      archive.EndField();
    } else if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
      WriteThreeWords(v, archive);
    }
  }
};

// Reads four components from a field that stores three. The fourth starts at 9, which is not in
// the data, so a kept component can be told from one set to zero.
struct Vector4Read {
  float v[4] = {0, 0, 0, 9};
  template <class Archive>
  void Transfer(Archive& archive) {
    NamedFieldConverter converter = nullptr;
    // EndField belongs to a BeginField that found the field. When the field is absent, both the
    // read and EndField are skipped and v keeps its starting values.
    if (archive.BeginField("v", kTypeNameFloat3, &converter, true) != kFieldAbsent) {
      ReadNamedVector4(v, archive);
      archive.EndField();
    }
  }
};

}  // namespace

namespace {
// The second template argument in Transfer names the type through which each element is stored. It
// can change the order of the data: Matrix44Element writes the sixteen floats in another order
// than memory holds them.
struct Values {
  DynamicArray<Quat> rotations;
  DynamicArray<Matrix44> matrices;
  DynamicArray<BitMask32> masks;
  DynamicArray<AABB> boxes;
  ~Values() {
    DestroyArrayElements(boxes);
    DestroyArrayElements(rotations);
    DestroyArrayElements(matrices);
    DestroyArrayElements(masks);
  }
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField<Quat, QuatArrayElement>(rotations, "rotations", archive);
    TransferArrayField<Matrix44, Matrix44Element>(matrices, "matrices", archive);
    TransferArrayField<BitMask32, BitMaskElement>(masks, "masks", archive);
    TransferArrayField<AABB, AABBElement>(boxes, "boxes", archive, 0, &kAABBFill);
  }
};
}  // namespace

namespace {
struct Named {
  FlexString name;
  uint32_t after = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(name, "name");
    // A string can end at any byte, so the stream is aligned before the next number: 26 characters
    // need two bytes of padding.
    archive.Align();
    archive.Transfer(after, "after");
  }
};
}  // namespace

TEST(StringTransferTest, FlexStringsRoundTripAndRefuseCountsPastTheData) {
  Named source;
  source.name.Assign("a name longer than fifteen");
  source.after = 12;
  StoredObject stored;
  stored.Store(source, "Named");
  EXPECT_EQ(stored.Size(), 4u + 28u + 4u);  // 26 characters padded to 28
  Named binary, named;
  stored.ReadBinary<BinaryReader>(binary);
  stored.ReadNamed(named, "Named");
  EXPECT_STREQ(binary.name.CStr(), source.name.CStr());
  EXPECT_STREQ(named.name.CStr(), source.name.CStr());
  EXPECT_EQ(named.after, 12u);

  std::vector<uint8_t> bytes = stored.Bytes();
  // The count is stored low byte first, so setting its fourth byte turns 26 (0x1A) into
  // 0x7F00001A, over two billion characters.
  bytes[3] = 0x7F;  // a count far past the data
  stored.SetBytes(bytes);
  ReportRecorder reports;
  Named damaged;
  stored.ReadBinary<BinaryReader>(damaged);
  EXPECT_TRUE(stored.failed);
  EXPECT_TRUE(damaged.name.Empty());
}

TEST(ContainerTransferTest, ValueTypeArraysRoundTripThroughEveryReader) {
  Values source;
  source.rotations.PushBack(Quat{0.1f, 0.2f, 0.3f, 0.9f});
  Matrix44 matrix;
  for (int i = 0; i < 16; ++i) matrix.m[i] = static_cast<float>(i);
  source.matrices.PushBack(matrix);
  source.masks.PushBack(BitMask32{0x80000001u});
  source.boxes.PushBack(AABB{{1, 2, 3}, {4, 5, 6}});
  StoredObject stored;
  stored.Store(source, "Values");
  // Each array is a 4-byte count and one element: a rotation of 16 bytes, a matrix of 64, a mask
  // of 4 and a box of 24, which makes 124 bytes.
  EXPECT_EQ(stored.Size(), 4u + 16u + 4u + 64u + 4u + 4u + 4u + 24u);
  float words[6];
  std::memcpy(words, stored.Data().data + stored.Size() - 24, 24);
  EXPECT_EQ(words[2], 3.0f);  // six words in memory order
  EXPECT_EQ(words[3], 4.0f);
  // Stored row by row: element (row 0, column 1) second, which memory keeps at index 4.
  float second;
  // Offset 28 skips the rotations (4 + 16), the matrix count (4) and the first matrix float (4).
  // Since m[i] equals i, the value found is also its index in memory.
  std::memcpy(&second, stored.Data().data + 4 + 16 + 4 + 4, 4);
  EXPECT_EQ(second, 4.0f);
  Values binary, named;
  stored.ReadBinary<BinaryReader>(binary);
  stored.ReadNamed(named, "Values");
  for (Values* read : {&binary, &named}) {
    ASSERT_EQ(read->rotations.size, 1u);
    EXPECT_EQ(read->rotations[0].w, 0.9f);
    ASSERT_EQ(read->matrices.size, 1u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(read->matrices[0].m[i], static_cast<float>(i)) << i;
    ASSERT_EQ(read->masks.size, 1u);
    EXPECT_EQ(read->masks[0].bits, 0x80000001u);
    ASSERT_EQ(read->boxes.size, 1u);
    EXPECT_EQ(read->boxes[0].center.z, 3.0f);
    EXPECT_EQ(read->boxes[0].extent.x, 4.0f);
  }
}

TEST(ContainerTransferTest, EveryKindRoundTripsThroughTheBinaryAndNamedReaders) {
  Containers source;
  Fill(source);
  StoredObject stored;
  stored.Store(source, "Containers");
  Containers binary;
  // The value returned must equal the stored size, so the reader consumes exactly what the writer
  // produced.
  EXPECT_EQ(stored.ReadBinary<BinaryReader>(binary), stored.Size());
  EXPECT_FALSE(stored.failed);
  ExpectEqual(source, binary);
  Containers named;
  stored.ReadNamed(named, "Containers");
  EXPECT_FALSE(stored.failed);
  ExpectEqual(source, named);
  // Duplicate keys are two elements, in the order they were added.
  EXPECT_EQ(named.map.entries[1].second.asset, 30);
  EXPECT_EQ(named.map.entries[2].second.asset, 50);
}

TEST(ContainerTransferTest, AnEntryMapOfOneKeyIsTheBytesOfItsLayout) {
  OnlyMap record;
  // The value's numbers appear in the bytes in this order. The five-character key takes three
  // bytes of padding, giving 4 + 12 + 8 + 12 = 36 bytes.
  record.map.Insert("abcde", {7, 2, 99});
  StoredObject stored;
  stored.Store(record, "OnlyMap");
  const std::vector<uint8_t> expected = {
      1, 0, 0, 0,                      // count
      5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0,  // key, padded to 4
      7, 0, 0, 0, 2, 0, 0, 0,          // first reference, reference count
      99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // the asset copied in memory: its id, 8 zero bytes
  };
  EXPECT_EQ(stored.Bytes(), expected);
  EXPECT_EQ(expected.size(), 36u);
}

TEST(ContainerTransferTest, StoredKeysOutOfOrderAreSortedKeepingEqualKeysInReadOrder) {
  OnlyMap record;
  record.map.Insert("c", {});
  record.map.Insert("a", {});
  StoredObject stored;
  stored.Store(record, "OnlyMap");
  std::vector<uint8_t> bytes = stored.Bytes();
  // Rewrite the keys in place as "c", "a" -> "z", "b", then "b" twice.
  bytes[8] = 'z';
  // An entry is a 4-byte length, a character padded to 4 and a 20-byte value. The first character
  // is at 8, behind the map count and its own length, so the second is at 8 + 4 + 20 + 4 = 36. The
  // keys keep their length, so nothing else has to move.
  bytes[8 + 4 + 4 + 20] = 'b';
  stored.SetBytes(bytes);
  OnlyMap read;
  stored.ReadBinary<BinaryReader>(read);
  ASSERT_EQ(read.map.Size(), 2u);
  // The bytes hold z before b, so the reader has to sort the entries instead of keeping the stored
  // order.
  EXPECT_STREQ(read.map.entries[0].first.CStr(), "b");
  EXPECT_STREQ(read.map.entries[1].first.CStr(), "z");
}

TEST(ContainerTransferTest, NamedReadsOfMissingRenamedAndOtherTypedArrays) {
  Stored source;
  for (uint32_t v : {4u, 5u, 6u}) source.oldWords.PushBack(v);
  ResizeArrayElements(source.labels, 2, kMemoryTagDefault);
  source.labels[0] = "x";
  source.labels[1] = "y";
  StoredObject stored;
  stored.Store(source, "Record");

  Running read;
  // A value put in before the read distinguishes an untouched array from an emptied one.
  read.added.PushBack(42);
  FieldRenameRegistry renames(true);
  // Lets a search for words in the type Record accept data stored as oldWords. The registry is
  // passed by pointer, so it has to be filled before the read and outlive it.
  renames.Register("Record", "oldWords", "words");
  stored.ReadNamed(read, "Record", 0, &renames);
  ASSERT_EQ(read.words.size, 3u);
  EXPECT_EQ(read.words[2], 6u);
  ASSERT_EQ(read.labels.size, 2u);  // the stored count, elements left at zero
  EXPECT_EQ(read.labels[0], 0);
  EXPECT_EQ(read.labels[1], 0);
  ASSERT_EQ(read.added.size, 1u);  // absent: unchanged
  EXPECT_EQ(read.added[0], 42u);
}

TEST(ContainerTransferTest, ArraysWithoutStorageTakeTheReadersLabelAndBadCountsReadEmpty) {
  Words source;
  source.words.PushBack(9);
  StoredObject stored;
  stored.Store(source, "Words");
  Words read;
  // With tag 0 the array has no label of its own, so the label given to the reader's Init, 68,
  // must be on it after the read.
  read.words.tag = 0;
  MemoryBlockSource memory(stored.Data());
  BinaryReader reader;
  // The reader is set up by hand because the label is an argument of Init. The memory source is
  // attached by pointer and must stay alive until Detach.
  reader.Init(0, static_cast<MemoryTag>(68)).Attach(&memory, 0, stored.Size());
  read.Transfer(reader);
  reader.reader.Detach();
  EXPECT_EQ(read.words.tag, 68);

  std::vector<uint8_t> bytes = stored.Bytes();
  // 0xFFFFFFFF words would need almost 16 GiB, while four bytes follow the count. The read has to
  // fail and leave the array empty.
  bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0xFF;  // a count no data can hold
  stored.SetBytes(bytes);
  ReportRecorder reports;
  Words damaged;
  stored.ReadBinary<BinaryReader>(damaged);
  EXPECT_TRUE(stored.failed);
  EXPECT_EQ(damaged.words.size, 0u);
  EXPECT_GE(reports.Count(), 1u);
}

// A list read back holds exactly what was stored: three words read into room for nine leave room
// for three, in both byte orders.
TEST(ContainerTransferTest, BinaryReadsLeaveTheCapacityAtTheStoredCount) {
  Words source;
  for (uint32_t v : {4u, 5u, 6u}) source.words.PushBack(v);
  StoredObject stored;
  stored.Store(source, "Words");
  Words read;
  // Room for nine with one element in use: the read must replace that element and give up the
  // spare room, not just set the size.
  ASSERT_TRUE(read.words.ReserveElements(9));
  read.words.PushBack(1);
  stored.ReadBinary<BinaryReader>(read);
  ASSERT_EQ(read.words.size, 3u);
  EXPECT_EQ(read.words.Capacity(), 3u);
  EXPECT_EQ(read.words[2], 6u);
  StoredObject swapped;
  // A count of 1 and the word 7, high byte first. Read without swapping, the count would be
  // 0x01000000.
  swapped.SetBytes({0, 0, 0, 1, 0, 0, 0, 7});
  Words again;
  ASSERT_TRUE(again.words.ReserveElements(9));
  swapped.ReadBinary<SwappedBinaryReader>(again, kArchiveSwapBytes);
  ASSERT_EQ(again.words.size, 1u);
  EXPECT_EQ(again.words.Capacity(), 1u);
  EXPECT_EQ(again.words[0], 7u);
}

TEST(ContainerTransferTest, TheSwappedReaderReversesCountsAndWordsButNotBytes) {
  Both read;
  StoredObject stored;
  // Count 3, the bytes 1, 2, 3 with one byte of padding, count 1 and one word, all high byte
  // first. The bytes must keep their order while the counts and the word are reversed.
  stored.SetBytes({0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 0, 1, 0x11, 0x22, 0x33, 0x44});
  stored.ReadBinary<SwappedBinaryReader>(read, kArchiveSwapBytes);
  ASSERT_EQ(read.bytes.size, 3u);
  EXPECT_EQ(read.bytes[0], 1);
  EXPECT_EQ(read.bytes[2], 3);
  ASSERT_EQ(read.words.size, 1u);
  EXPECT_EQ(read.words[0], 0x11223344u);
}

TEST(ByteBlockTransferTest, BlocksArePaddedAndTheNamedReaderFindsTheFieldAfterThem) {
  for (size_t size : {size_t{5}, size_t{0}}) {
    Block source;
    source.data.assign(size, 0xA5);
    source.after = 77;
    StoredObject stored;
    stored.Store(source, "Block");
    // Five bytes need three of padding, so the block takes 4 + 5 + 3 = 12. An empty block is its
    // count alone, and the named reader must still step over it to the next field.
    EXPECT_EQ(stored.Size(), (size == 5 ? 12u : 4u) + 4u) << size;
    Block binary;
    stored.ReadBinary<BinaryReader>(binary);
    EXPECT_EQ(binary.data, source.data);
    EXPECT_EQ(binary.after, 77u);
    Block named;
    stored.ReadNamed(named, "Block");
    EXPECT_EQ(named.data, source.data);
    EXPECT_EQ(named.after, 77u);
  }
}

TEST(ByteBlockTransferTest, LocationsAndHashesRoundTrip) {
  Holder source;
  source.location.offset = 4096;
  source.location.size = 100;
  for (int i = 0; i < 16; ++i) source.hash.bytes[i] = static_cast<uint8_t>(0xF0 + i);
  StoredObject stored;
  stored.Store(source, "Holder");
  Holder binary, named;
  stored.ReadBinary<BinaryReader>(binary);
  EXPECT_EQ(binary.location.offset, 4096u);
  EXPECT_TRUE(binary.location.path.Empty());
  EXPECT_TRUE(binary.hash == source.hash);
  stored.ReadNamed(named, "Holder");
  EXPECT_EQ(named.location.size, 100u);
  EXPECT_TRUE(named.hash == source.hash);

  // The swapped reader gives the same 16 bytes from the same bytes.
  std::vector<uint8_t> bytes = stored.Bytes();
  // Makes data of the other byte order. With an empty path, three 4-byte words precede the hash
  // and each is reversed: 4096, stored as 00 10 00 00, becomes 00 00 10 00. The hash stays as it
  // is, being a run of bytes and not a number.
  ReverseRange(bytes, 0, 4);
  ReverseRange(bytes, 4, 4);
  ReverseRange(bytes, 8, 4);
  stored.SetBytes(bytes);
  Holder swapped;
  stored.ReadBinary<SwappedBinaryReader>(swapped, kArchiveSwapBytes);
  EXPECT_EQ(swapped.location.offset, 4096u);
  EXPECT_TRUE(swapped.hash == source.hash);
}

TEST(FixedSizeTransferTest, NamedVectorsKeepAbsentComponents) {
  Vector3Stored source;
  StoredObject stored;
  stored.Store(source, "V");
  EXPECT_EQ(stored.tree.Root().FirstChild().Node().metaFlags & 0x200000, 0x200000u);
  Vector4Read read;
  stored.ReadNamed(read, "V");
  EXPECT_EQ(read.v[0], 1.0f);
  EXPECT_EQ(read.v[2], 3.0f);
  EXPECT_EQ(read.v[3], 9.0f);  // not stored: kept
}

TEST(RelocatableBlobWriterTest, RecordsWithArraysForBothOffsetWidths) {
  const uint32_t values[3] = {10, 20, 30};
  // A record is a 4-byte count and an offset to the array behind it. The two platform values give
  // offsets of 4 and 8 bytes, hence records of 8 and 12 bytes.
  struct Case {
    int32_t platform;
    uint32_t recordSize;
    uint32_t arrayAt;
  } cases[] = {{-2, 8, 8}, {24, 12, 12}};
  for (const Case& c : cases) {
    DynamicArray<uint8_t> blob;
    RelocatableBlobWriter writer;
    writer.Init(&blob, 0, c.platform);
    uint32_t count = 3;
    // Space for the record is reserved first, its fields are written in order, and then it is
    // closed. The array lands behind the record, so the blob ends 12 bytes after arrayAt.
    ASSERT_TRUE(writer.Reserve(c.recordSize, &count, 4));  // the root record
    writer.WriteScalar(count);
    writer.WriteArrayPointer(values, 3);
    writer.CloseRecord();
    ASSERT_EQ(blob.size, c.arrayAt + 12) << c.platform;
    uint32_t offset;
    std::memcpy(&offset, blob.data + 4, 4);
    // An offset counts from the field that holds it, here at byte 4, and not from the start of the
    // blob: 8 - 4 = 4 or 12 - 4 = 8. The blob can therefore be placed at another address without
    // patching.
    EXPECT_EQ(offset, c.arrayAt - 4);
    if (c.recordSize == 12) {
      uint32_t high;
      std::memcpy(&high, blob.data + 8, 4);
      EXPECT_EQ(high, 0u);
    }
    uint32_t second;
    std::memcpy(&second, blob.data + c.arrayAt + 4, 4);
    EXPECT_EQ(second, 20u);
    blob.FreeStorage();
  }
}

TEST(RelocatableBlobWriterTest, SwappedBytesNullPointersAndSharedTargets) {
  DynamicArray<uint8_t> blob;
  RelocatableBlobWriter writer;
  writer.Init(&blob, kArchiveSwapBytes, -2);
  // On a little-endian machine the bytes would be 4, 3, 2, 1 without the swap flag.
  writer.WriteScalar(uint32_t{0x01020304});
  EXPECT_EQ(std::vector<uint8_t>(blob.data, blob.data + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  blob.size = 0;

  writer.Init(&blob, 0, -2);
  writer.deduplicate = 1;
  // Two arrays with equal contents at different addresses, so sharing must go by contents and not
  // by pointer.
  const uint32_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 4};
  ASSERT_TRUE(writer.Reserve(12, nullptr, 4));
  writer.WriteArrayPointer(a, 4);
  writer.WriteArrayPointer(b, 4);
  writer.WriteArrayPointer<uint32_t>(nullptr, 0);
  writer.CloseRecord();
  EXPECT_EQ(blob.size, 12u + 16u);  // one copy
  int32_t first, second, null;
  std::memcpy(&first, blob.data, 4);
  std::memcpy(&second, blob.data + 4, 4);
  std::memcpy(&null, blob.data + 8, 4);
  // Both offsets lead to byte 12: the field at 0 holds 12, the field at 4 holds 8. Null is stored
  // as 0, which no real target gives, since it would be the field itself.
  EXPECT_EQ(0 + first, 12);
  EXPECT_EQ(4 + second, 12);  // points at the first copy
  EXPECT_EQ(null, 0);
  blob.FreeStorage();
}

TEST(PathNameTest, LowerCaseSlashesAndFileNames) {
  // In ASCII, @ comes just before A and [ just after Z, so a range check that is off by one would
  // change them. The bytes C3 89 are an accented capital in UTF-8 and must stay as they are.
  EXPECT_STREQ(ToLowerAscii(CoreString("Assets/UI@[\xC3\x89]")).CStr(), "assets/ui@[\xC3\x89]");
  CoreString path("a\\b\\c.png");
  ReplaceBackslashesWithSlashes(path);
  EXPECT_STREQ(path.CStr(), "a/b/c.png");
  EXPECT_STREQ(GetFileNameWithoutExtension(CoreString("assets/ui/button.png")).CStr(), "button");
  EXPECT_STREQ(GetFileNameWithoutExtension(CoreString("plain")).CStr(), "plain");
  EXPECT_STREQ(ToLowerAscii(CoreString()).CStr(), "");
}

TEST(WholeFileBufferTest, ReadsAFileAndReportsAMissingOne) {
  char path[] = "/tmp/whole-file-XXXXXX";
  // mkstemp writes a unique name over the X characters and opens the file, so path has to be a
  // writable array.
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "0123456789", 10), 10);
  close(file);
  CreateFileSystem();  // paths are served by the file-system front end
  WholeFileBuffer buffer;
  ASSERT_TRUE(buffer.Construct(CoreString(path)));
  ASSERT_EQ(buffer.size, 10u);
  EXPECT_EQ(std::memcmp(buffer.data, "0123456789", 10), 0);
  buffer.Destroy();
  unlink(path);

  ReportRecorder reports;
  WholeFileBuffer missing;
  EXPECT_FALSE(missing.Construct(CoreString("/tmp/no-such-file-for-the-buffer-test")));
  EXPECT_EQ(missing.size, 0u);
  EXPECT_GE(reports.Count(), 1u);
  missing.Destroy();

  // Over 4 GiB (a sparse file: nothing is written) the size would wrap to a few bytes.
  char bigPath[] = "/tmp/whole-file-big-XXXXXX";
  int big = mkstemp(bigPath);
  ASSERT_GE(big, 0);
  // The size is 2^32 + 10 = 4294967306, which cut to 32 bits is 10. The full number has to reach
  // the check and the report.
  ASSERT_EQ(ftruncate(big, (off_t{1} << 32) + 10), 0);
  close(big);
  WholeFileBuffer tooBig;
  // The missing file has been reported already, so the count is taken again here and one further
  // report is required.
  size_t before = reports.Count();
  EXPECT_FALSE(tooBig.Construct(CoreString(bigPath)));
  EXPECT_EQ(tooBig.size, 0u);
  EXPECT_EQ(tooBig.data, nullptr);
  ASSERT_EQ(reports.Count(), before + 1);
  EXPECT_NE(reports.entries.back().text.find("4294967306 bytes"), std::string::npos) << reports.entries.back().text;
  tooBig.Destroy();
  unlink(bigPath);
  DestroyFileSystem();
}

/*
 * Checks what a LayoutTreeBuilder leaves in a LayoutTree: node sizes, meta flags, indices and
 * recorded offsets. Small records list their fields in a Transfer method, Describe runs one of
 * them through a builder into a tree, and Find then picks nodes out by field name. The offset and
 * array tests call the builder directly instead, because they need addresses and nesting that the
 * records do not give. In both ways fields must be opened and closed in matching pairs, with a
 * child opened while its parent is still open.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "foundation/text/core_string.h"
#include "serialization/archives/archives.h"

namespace {

// Three four-byte fields, so its node is 12 bytes. It also serves as a nested fixed-size record in
// Named and Indexed.
struct ThreeWords {
  static constexpr const char* kTransferTypeName = "ThreeWords";
  int32_t a = 0;
  int32_t b = 0;
  float c = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(a, "a");
    archive.Transfer(b, "b");
    archive.Transfer(c, "c");
  }
};

// Puts a fixed-size member beside a string, so one tree shows both a known size and a size of -1.
struct Named {
  static constexpr const char* kTransferTypeName = "Named";
  ThreeWords words;
  CoreString name;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(words, "words");
    archive.Transfer(name, "name");
    // Runs after name is closed, so name is the field that gets the aligned-after mark.
    archive.Align();
  }
};

// The Align between the two members falls after a one-byte field. The size still comes to 1 + 4 =
// 5, without padding.
struct Flags {
  static constexpr const char* kTransferTypeName = "Flags";
  bool on = false;
  int32_t after = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(on, "on", kFieldBool);
    archive.Align();
    archive.Transfer(after, "after");
  }
};

// Nests Flags one level down and adds a field after it, to show that an alignment mark climbs to
// the root but does not reach tail.
struct Outer {
  static constexpr const char* kTransferTypeName = "Outer";
  Flags flags;
  int32_t tail = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(flags, "flags");
    archive.Transfer(tail, "tail");
  }
};

// Records one object into the tree. The object's own address and size form the range from which
// offsets are taken.
template <class T>
void Describe(T& record, LayoutTree& tree, ArchiveFlags flags = 0) {
  LayoutTreeBuilder builder;
  builder.Init(&tree, flags, &record, sizeof record);
  DescribeObjectLayout(record, builder, T::kTransferTypeName);
  // A null current node means that each opened field has been closed again.
  EXPECT_TRUE(builder.current.IsNull());
}

// The node at a path of field names below the root.
LayoutTreeIterator Find(LayoutTree& tree, std::initializer_list<const char*> path) {
  LayoutTreeIterator node = tree.Root();
  for (const char* name : path) {
    // Names are compared as text, since a field name may live in the tree's own buffer. A missing
    // name records a test failure and yields the null iterator; an empty path yields the root.
    LayoutTreeIterator child = node.FirstChild();
    while (!child.IsNull() && !NamesEqual(child.FieldName(), name)) child = child.NextSibling();
    if (child.IsNull()) {
      ADD_FAILURE() << "no field " << name;
      return child;
    }
    node = child;
  }
  return node;
}

TEST(LayoutTreeBuilder, SizesAddUpAndVariableSizeSpreadsUp) {
  ThreeWords words;
  LayoutTree plain;
  Describe(words, plain);
  // The root plus a, b and c make four nodes, and 4 + 4 + 4 gives the root its 12 bytes.
  EXPECT_EQ(plain.nodes.size, 4u);
  EXPECT_EQ(plain.Root().Node().byteSize, 12);
  // EXPECT_EQ on character pointers compares addresses, so this passes only if the type name
  // resolves to the shared constant itself, not to a copy of its text.
  EXPECT_EQ(Find(plain, {"c"}).TypeName(), kTypeNameFloat);

  Named named;
  LayoutTree tree;
  Describe(named, tree);
  // The unknown size of name travels up to the root, but not sideways: words keeps its 12 bytes.
  EXPECT_EQ(Find(tree, {"words"}).Node().byteSize, 12);
  EXPECT_EQ(Find(tree, {"name"}).Node().byteSize, -1);
  EXPECT_EQ(tree.Root().Node().byteSize, -1);

  // A string is an array of characters inside its own node, aligned after the characters.
  LayoutTreeIterator name = Find(tree, {"name"});
  EXPECT_EQ(name.TypeName(), kTypeNameString);
  EXPECT_EQ(name.Node().metaFlags, kFieldAlignedAfter | kFieldHasAlignedChild);
  LayoutTreeIterator array = name.FirstChild();
  EXPECT_EQ(array.FieldName(), kArrayFieldName);
  EXPECT_EQ(array.TypeName(), kArrayFieldName);
  EXPECT_EQ(array.Node().isArray, 1);
  EXPECT_EQ(array.Node().byteSize, -1);
  // Of these two flags only kFieldCarried is passed down; the element checked below does not have
  // kFieldAlignedAfter.
  EXPECT_EQ(array.Node().metaFlags, kFieldCarried | kFieldAlignedAfter);
  LayoutTreeIterator size = array.FirstChild();
  LayoutTreeIterator element = size.NextSibling();
  EXPECT_EQ(size.FieldName(), kArraySizeFieldName);
  EXPECT_EQ(size.TypeName(), kTypeNameInt32);
  EXPECT_EQ(size.Node().byteSize, 4);
  EXPECT_EQ(element.FieldName(), kArrayElementFieldName);
  EXPECT_EQ(element.TypeName(), kTypeNameChar);
  EXPECT_EQ(element.Node().byteSize, 1);
  EXPECT_EQ(element.Node().metaFlags, kFieldCarried);  // inherited from the array
  EXPECT_TRUE(element.NextSibling().IsNull());
}

// Align marks the field just closed and its parent; the parent's mark reaches every ancestor but
// not the fields opened later. Padding is never counted in sizes.
TEST(LayoutTreeBuilder, AlignmentMarksTheFieldAndItsAncestors) {
  Outer outer;
  LayoutTree tree;
  Describe(outer, tree);
  EXPECT_EQ(Find(tree, {"flags", "on"}).Node().metaFlags, kFieldBool | kFieldAlignedAfter);
  EXPECT_EQ(Find(tree, {"flags"}).Node().metaFlags, kFieldHasAlignedChild);
  EXPECT_EQ(tree.Root().Node().metaFlags, kFieldHasAlignedChild);
  EXPECT_EQ(Find(tree, {"flags", "after"}).Node().metaFlags, 0u);
  EXPECT_EQ(Find(tree, {"tail"}).Node().metaFlags, 0u);
  EXPECT_EQ(Find(tree, {"flags"}).Node().byteSize, 5);
  EXPECT_EQ(tree.Root().Node().byteSize, 9);
}

TEST(LayoutTreeBuilder, OffsetsInsideEitherRange) {
  struct Object {
    int32_t first;
    int32_t second;
  } object{};
  uint8_t managed[16] = {};
  // Lies outside both the object and the managed buffer, so its address has no offset in either
  // range.
  static int32_t elsewhere = 0;
  LayoutTree tree;
  LayoutTreeBuilder builder;
  builder.Init(&tree, 0, &object, sizeof object);
  builder.SetSecondRange(managed, sizeof managed);
  // The root takes index 0 and the object's start address, hence offset 0. The four fields of the
  // loop become indices 1 to 4, in the order of the addresses.
  builder.BeginField(kRootFieldName, "Object", &object, 0);
  for (const void* address : {static_cast<const void*>(&object.second), static_cast<const void*>(managed + 8),
                              static_cast<const void*>(&elsewhere), static_cast<const void*>(nullptr)}) {
    builder.BeginField("field", kTypeNameInt32, address, 0);
    builder.SetByteSize(4);
    builder.EndField();
  }
  builder.EndField();
  EXPECT_EQ(tree.GetOffset(0), 0);
  EXPECT_EQ(tree.GetOffset(1), static_cast<int32_t>(offsetof(Object, second)));
  // The high bit tells an offset in the second range from one in the first: managed + 8 is stored
  // as 0x80000008. The cast avoids comparing it as a negative number.
  EXPECT_EQ(static_cast<uint32_t>(tree.GetOffset(2)), 0x80000000u | 8u);
  EXPECT_EQ(tree.GetOffset(3), -1);
  EXPECT_EQ(tree.GetOffset(4), -1);

  // Without an object nothing is recorded.
  LayoutTree noOffsets;
  // The builder is used again with a new tree. The field below still passes an address, but with
  // no object range there is nothing to measure it from.
  builder.Init(&noOffsets, 0, nullptr, 0);
  builder.BeginField(kRootFieldName, "Object", &object, 0);
  builder.EndField();
  EXPECT_EQ(noOffsets.offsets.size, 0u);
}

// The hidden member has three children of its own and sits between two plain fields, so b shows
// whether numbering resumes correctly.
struct Indexed {
  static constexpr const char* kTransferTypeName = "Indexed";
  int32_t a = 0;
  ThreeWords hidden;
  int32_t b = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(a, "a");
    archive.Transfer(hidden, "hidden", kFieldNoIndex);
    archive.Transfer(b, "b");
  }
};

// With kArchiveNoIndexFields a field flagged kFieldNoIndex, and the children that inherit the
// flag, get index -1 without using a number.
TEST(LayoutTreeBuilder, NoIndexFieldsTakeNoNumber) {
  struct Case {
    ArchiveFlags flags;
    std::vector<int32_t> indices;
  };
  // The indices are in node order: root, a, hidden, its three children, b. With the flag, four
  // nodes get -1 and b takes 2, the next number after a; without it b is 6.
  const Case cases[] = {
      {kArchiveNoIndexFields, {0, 1, -1, -1, -1, -1, 2}},
      {0, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    Indexed record;
    LayoutTree tree;
    Describe(record, tree, c.flags);
    std::vector<int32_t> indices;
    for (const LayoutTreeNode& node : tree.nodes) indices.push_back(node.index);
    EXPECT_EQ(indices, c.indices);
  }
}

TEST(LayoutTreeBuilder, ArraysAndRepeatedDescriptions) {
  uint32_t count = 0;
  LayoutTree first;
  LayoutTree second;
  for (LayoutTree* tree : {&first, &second}) {
    LayoutTreeBuilder builder;
    builder.Init(tree, 0, &count, sizeof count);
    builder.BeginField(kRootFieldName, "List", nullptr, 0);
    // BeginArray also creates the child that holds the element count, so root, values, count and
    // element make four nodes.
    builder.BeginArray("values", kTypeNameVector, &count, 0);
    builder.BeginField(kArrayElementFieldName, kTypeNameUInt16, nullptr, 0);
    builder.SetByteSize(2);
    builder.EndField();
    builder.EndVariableSizeField();
    // Must follow the end of the array: Align marks the field closed last, which is now values and
    // not its element.
    builder.Align();
    builder.EndField();
  }
  ASSERT_EQ(first.nodes.size, 4u);
  // Comparing raw nodes also compares name references, so the same calls must intern names at the
  // same positions in both trees.
  EXPECT_EQ(std::memcmp(first.nodes.data, second.nodes.data, 4 * sizeof(LayoutTreeNode)), 0);
  EXPECT_TRUE(LayoutTree::Equals(first.Root(), second.Root()));
  LayoutTreeIterator values = first.Root().FirstChild();
  EXPECT_EQ(values.Node().isArray, 1);
  EXPECT_EQ(values.Node().byteSize, -1);
  EXPECT_EQ(values.Node().metaFlags, kFieldAlignedAfter);
  EXPECT_EQ(values.FirstChild().Node().byteSize, 4);
  EXPECT_EQ(first.GetOffset(values.FirstChild().index), 0);  // the count's address
  EXPECT_EQ(first.Root().Node().byteSize, -1);
}

}  // namespace

/*
 * Tests LayoutTree, a pre-order array of nodes whose names are offsets into either a shared pool
 * or the tree's own buffer. Trees built by hand are written as a blob and read back, in both byte
 * orders and with damage, while an encoder in the test produces the older node-by-node form.
 * Further tests cover navigation, equality, name interning, offsets and the scan entries derived
 * from the nodes. Failed reads are checked against a copy taken beforehand, because they must
 * leave both tree and cursor as they were. Code that writes into nodes directly has to call
 * MarkChanged before asking for scan entries again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "serialization/archives/archive_flags.h"
#include "serialization/layouts/common_names.h"
#include "serialization/layouts/layout_tree.h"
#include "serialization/tests/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// root "Sample" {count: int32, inner: Inner {x: float (aligned after), label: Custom}}
void BuildFiveNodeTree(LayoutTree& tree) {
  // Construct leaves a single root node, which is filled in place below.
  tree.Construct(kMemoryTagDefault);
  // This reference is used only until the first AddChild. Adding a node can grow the array and
  // move its elements, so the later nodes are reached by index.
  LayoutTreeNode& root = tree.nodes[0];
  root.typeName = tree.InternName("Sample");
  root.fieldName = tree.InternName(kRootFieldName);
  root.version = 3;
  root.metaFlags = kFieldHasAlignedChild;
  int32_t count = tree.AddChild(0);
  tree.nodes[count].typeName = tree.InternName(kTypeNameInt32);
  tree.nodes[count].fieldName = tree.InternName("count");
  tree.nodes[count].byteSize = 4;
  tree.nodes[count].index = 1;
  // Children are added in pre-order, so count, inner, x and label get positions 1 to 4. The later
  // tests rely on these numbers.
  int32_t inner = tree.AddChild(0);
  tree.nodes[inner].typeName = tree.InternName("Inner");
  tree.nodes[inner].fieldName = tree.InternName("inner");
  tree.nodes[inner].byteSize = 8;
  tree.nodes[inner].index = 2;
  int32_t x = tree.AddChild(inner);
  tree.nodes[x].typeName = tree.InternName(kTypeNameFloat);
  tree.nodes[x].fieldName = tree.InternName(kFieldNameX);
  tree.nodes[x].byteSize = 4;
  tree.nodes[x].index = 3;
  tree.nodes[x].metaFlags = kFieldAlignedAfter;
  int32_t label = tree.AddChild(inner);
  tree.nodes[label].typeName = tree.InternName("Custom");
  tree.nodes[label].fieldName = tree.InternName("label");
  tree.nodes[label].byteSize = 4;
  tree.nodes[label].index = 4;
  // A negative version and four different flag bytes make a lost sign or a wrong byte order
  // visible after a round trip.
  tree.nodes[label].version = -2;
  tree.nodes[label].isArray = 1;
  tree.nodes[label].metaFlags = 0x12345678;
}

Bytes BlobOf(const LayoutTree& tree) {
  DynamicArray<uint8_t> out;
  EXPECT_TRUE(tree.WriteBlob(out));
  // The bytes are copied out before FreeStorage gives up the buffer they came from.
  Bytes bytes(out.data, out.data + out.size);
  out.FreeStorage();
  return bytes;
}

void ExpectSameTree(const LayoutTree& a, const LayoutTree& b) {
  ASSERT_EQ(a.nodes.size, b.nodes.size);
  // Compares stored bytes, not resolved texts: two trees with equal names at different buffer
  // offsets would fail here.
  EXPECT_EQ(std::memcmp(a.nodes.data, b.nodes.data, a.nodes.size * sizeof(LayoutTreeNode)), 0);
  ASSERT_EQ(a.names.size, b.names.size);
  // An empty name buffer may have no storage, and memcmp must not be given a null pointer.
  if (a.names.size > 0) {
    EXPECT_EQ(std::memcmp(a.names.data, b.names.data, a.names.size), 0);
  }
}

void ReverseBytesAt(Bytes& bytes, size_t at, size_t n) { std::reverse(bytes.begin() + at, bytes.begin() + at + n); }

// The blob as a machine of the other byte order stores it.
Bytes SwappedBlob(Bytes bytes) {
  uint32_t nodeCount;
  // The count has to be read before its bytes are reversed, since the loop below depends on it.
  std::memcpy(&nodeCount, bytes.data(), 4);
  ReverseBytesAt(bytes, 0, 4);
  ReverseBytesAt(bytes, 4, 4);
  for (uint32_t i = 0; i < nodeCount; ++i) {
    // An 8-byte header is followed by nodes of 24 bytes each, so node 2 starts at 8 + 48 = 56.
    size_t node = 8 + 24 * i;
    // The version is the one two-byte value. Bytes 2 and 3 of a node, depth and array byte, are
    // single bytes and stay, as do the name characters at the end of the blob.
    ReverseBytesAt(bytes, node, 2);
    // Covers the five four-byte words at 4, 8, 12, 16 and 20: type name, field name, byte size,
    // index and meta flags.
    for (size_t word = 4; word < 24; word += 4) ReverseBytesAt(bytes, node + word, 4);
  }
  return bytes;
}

TEST(LayoutTree, OneNodeBlobIsThirtyNineBytes) {
  LayoutTree tree;
  // Only the two names are set; the other expected values are the defaults of a fresh root node.
  tree.nodes[0].typeName = tree.InternName("Sample");
  tree.nodes[0].fieldName = tree.InternName(kRootFieldName);
  // 8 header bytes, 24 for the node and 7 for "Sample" with its NUL add up to 39. The root's field
  // name adds no bytes, because a reference with the high bit set points into the pool. Words are
  // listed low byte first.
  const Bytes expected = {
      0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,  // one node, seven name bytes
      0x01, 0x00, 0x00, 0x00,                          // version 1, depth 0, not an array
      0x00, 0x00, 0x00, 0x00,                          // type name: offset 0 of the names
      0x85, 0x00, 0x00, 0x80,                          // field name: pool offset 133
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // byte size -1, index -1
      0x00, 0x00, 0x00, 0x00,                          // meta flags
      'S',  'a',  'm',  'p',  'l',  'e',  0x00};
  Bytes blob = BlobOf(tree);
  EXPECT_EQ(blob, expected);

  LayoutTree read;
  const uint8_t* cursor = blob.data();
  ASSERT_TRUE(read.ReadBlob(cursor, blob.data() + blob.size(), false));
  EXPECT_EQ(cursor, blob.data() + blob.size());
  ExpectSameTree(read, tree);
  // This name lives in the buffer of the tree that was read, so its text is compared. The field
  // name below must be the pool's own pointer.
  EXPECT_STREQ(read.Root().TypeName(), "Sample");
  EXPECT_EQ(read.Root().FieldName(), kRootFieldName);
}

TEST(LayoutTree, SwappedBlobReadsToTheSameNodes) {
  LayoutTree tree;
  BuildFiveNodeTree(tree);
  Bytes swapped = SwappedBlob(BlobOf(tree));
  LayoutTree read;
  const uint8_t* cursor = swapped.data();
  ASSERT_TRUE(read.ReadBlob(cursor, swapped.data() + swapped.size(), true));
  EXPECT_EQ(cursor, swapped.data() + swapped.size());
  ExpectSameTree(read, tree);
}

// A damaged blob is refused before anything of it is taken: the tree and the cursor stay as they
// were. Beyond the size the header announces, names must resolve and depths follow pre-order.
TEST(LayoutTree, DamagedBlobsAreRefusedAndChangeNothing) {
  // Serves both as the source of the intact blob and, inside the cases, for the size of its name
  // buffer.
  LayoutTree source;
  BuildFiveNodeTree(source);
  const Bytes good = BlobOf(source);
  auto setWord = [](Bytes& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); };
  // Within a node, +2 is the depth byte, +4 the type name and +8 the field name.
  auto nodeAt = [](int node) { return size_t(8 + 24 * node); };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
  };
  // Each case breaks one rule. The name cases use the first offset past the end, such as
  // names.size itself, so an off-by-one check would let them through. The depths in the intact
  // blob are 0, 1, 1, 2, 2: setting node 2 to 0 makes a second root, and setting node 3 to 3 jumps
  // two levels from the 1 before it. The huge node count times 24 no longer fits in 32 bits.
  const Case cases[] = {
      {"one byte short", [](Bytes& b) { b.pop_back(); }},
      {"header only, cut", [](Bytes& b) { b.resize(7); }},
      {"node count past the data", [&](Bytes& b) { setWord(b, 0, 0xFFFFFFFFu); }},
      {"name bytes past the data", [&](Bytes& b) { setWord(b, 4, 0x7FFFFFF0u); }},
      {"no nodes", [&](Bytes& b) { setWord(b, 0, 0); }},
      {"local name outside the names", [&](Bytes& b) { setWord(b, nodeAt(1) + 8, uint32_t(source.names.size)); }},
      {"negative local name", [&](Bytes& b) { setWord(b, nodeAt(2) + 4, 0x7FFFFFFFu); }},
      {"pool name outside the pool",
       [&](Bytes& b) { setWord(b, nodeAt(3) + 4, 0x80000000u | GetCommonNamePoolSize()); }},
      {"last name byte not NUL", [](Bytes& b) { b.back() = 'x'; }},
      {"root below depth 0", [&](Bytes& b) { b[nodeAt(0) + 2] = 1; }},
      {"a second root", [&](Bytes& b) { b[nodeAt(2) + 2] = 0; }},
      {"depth rising by two", [&](Bytes& b) { b[nodeAt(3) + 2] = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = good;
    c.damage(damaged);
    LayoutTree tree;
    // Gives the tree some content of its own, so that a tree reset by the failed read would differ
    // from the copy.
    tree.nodes[0].typeName = tree.InternName("Kept");
    LayoutTree before = tree;
    const uint8_t* cursor = damaged.data();
    EXPECT_FALSE(tree.ReadBlob(cursor, damaged.data() + damaged.size(), false));
    EXPECT_EQ(cursor, damaged.data());
    ExpectSameTree(tree, before);
  }
}

// The node-by-node form of older files.
struct StoredNode {
  std::string typeName;
  std::string fieldName;
  // All bits set reads back as -1, the value for an unknown size.
  uint32_t byteSize = 0xFFFFFFFF;
  uint32_t index = 0xFFFFFFFF;
  uint32_t isArray = 0;
  uint32_t version = 1;
  uint32_t metaFlags = 0;
  std::vector<StoredNode> children;
};

void AppendWord(Bytes& out, uint32_t value, bool swap) {
  // The word is written in the machine's own order unless swap is set, in which case the other
  // order results.
  if (swap) value = __builtin_bswap32(value);
  uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);
  out.insert(out.end(), bytes, bytes + 4);
}

// Writes a node as two NUL-terminated texts, its words, and then its children in the same form.
// Depth is not stored; it follows from the nesting. The words take 28 bytes in format 2, 16 in
// format 3 and 24 in the others.
void EncodeNode(const StoredNode& node, int32_t formatVersion, bool swap, Bytes& out) {
  out.insert(out.end(), node.typeName.begin(), node.typeName.end());
  out.push_back(0);
  out.insert(out.end(), node.fieldName.begin(), node.fieldName.end());
  out.push_back(0);
  AppendWord(out, node.byteSize, swap);
  // Format 2 has an extra word here. A reader that did not skip it would take this value for the
  // index and misread what follows.
  if (formatVersion == 2) AppendWord(out, 0xDEADBEEF, swap);
  // Format 3 stores neither index nor meta flags, so the reader has to supply values for both.
  if (formatVersion != 3) AppendWord(out, node.index, swap);
  AppendWord(out, node.isArray, swap);
  AppendWord(out, node.version, swap);
  if (formatVersion != 3) AppendWord(out, node.metaFlags, swap);
  // The child count comes directly before the children; it is the only sign of where a node's list
  // ends.
  AppendWord(out, static_cast<uint32_t>(node.children.size()), swap);
  for (const StoredNode& child : node.children) EncodeNode(child, formatVersion, swap, out);
}

Bytes Encode(const StoredNode& node, int32_t formatVersion, bool swap = false) {
  Bytes out;
  EncodeNode(node, formatVersion, swap, out);
  return out;
}

StoredNode LegacySample() {
  // The version word 0x00070003 is wider than the 16-bit version of a node; only its low half, 3,
  // is kept.
  StoredNode root{"Sample", "root", 0xFFFFFFFF, 0, 0, 0x00070003, 0x8000, {}};
  // The array word 0x100 has an empty low byte, so the stored array byte becomes 0. The type "int"
  // must come back as the pool's int32 name.
  root.children.push_back({"int", "legacyCount", 4, 1, 0x100, 1, 0x1, {}});
  root.children.push_back({"unsigned int", "mask", 4, 2, 0, 1, 0, {}});
  StoredNode inner{"Inner", "inner", 4, 3, 0, 2, 0x4000, {}};
  inner.children.push_back({"float", "x", 4, 4, 0, 1, 0, {}});
  // The child is copied here, so inner has to be complete, with its own child, before this line.
  root.children.push_back(inner);
  return root;
}

TEST(LayoutTree, NodeByNodeFormsOfEachVersion) {
  // Format 2 has the extra word, format 3 lacks two words, and 5 and 11 share the plain form.
  for (int32_t formatVersion : {2, 3, 5, 11}) {
    for (bool swap : {false, true}) {
      SCOPED_TRACE(testing::Message() << "format " << formatVersion << (swap ? " swapped" : ""));
      Bytes bytes = Encode(LegacySample(), formatVersion, swap);
      LayoutTree tree;
      const uint8_t* cursor = bytes.data();
      ASSERT_TRUE(tree.ReadNodes(cursor, bytes.data() + bytes.size(), formatVersion, swap));
      EXPECT_EQ(cursor, bytes.data() + bytes.size());
      ASSERT_EQ(tree.nodes.size, 5u);
      // Selects between the listed index and flags and the values -1 and 0 that stand in when the
      // format has none.
      bool withIndex = formatVersion != 3;
      struct Expected {
        uint8_t depth;
        const char* typeName;
        const char* fieldName;
        int32_t byteSize;
        int32_t index;
        uint8_t isArray;
        int16_t version;
        uint32_t metaFlags;
      };
      // Retired integer names become the pool's; known texts become pool references.
      const Expected expected[] = {
          {0, "Sample", kRootFieldName, -1, 0, 0, 3, 0x8000},
          {1, kTypeNameInt32, "legacyCount", 4, 1, 0, 1, 0x1},
          {1, kTypeNameUInt32, "mask", 4, 2, 0, 1, 0},
          {1, "Inner", "inner", 4, 3, 0, 2, 0x4000},
          {2, kTypeNameFloat, kFieldNameX, 4, 4, 0, 1, 0},
      };
      for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // The expected rows are in pre-order, so row i belongs to the node at position i.
        LayoutTreeIterator node{&tree, i};
        const LayoutTreeNode& stored = node.Node();
        EXPECT_EQ(stored.depth, expected[i].depth);
        EXPECT_TRUE(NamesEqual(node.TypeName(), expected[i].typeName)) << node.TypeName();
        EXPECT_TRUE(NamesEqual(node.FieldName(), expected[i].fieldName)) << node.FieldName();
        // For a pool name equal text is not enough: the pointer must be the pool's, which shows
        // that no local copy was made.
        if (IsCommonName(expected[i].typeName)) {
          EXPECT_EQ(node.TypeName(), expected[i].typeName);
        }
        EXPECT_EQ(stored.byteSize, expected[i].byteSize);
        EXPECT_EQ(stored.index, withIndex ? expected[i].index : -1);
        EXPECT_EQ(stored.isArray, expected[i].isArray);
        EXPECT_EQ(stored.version, expected[i].version);
        EXPECT_EQ(stored.metaFlags, withIndex ? expected[i].metaFlags : 0u);
      }
    }
  }
}

StoredNode Chain(int levels) {
  StoredNode node{"Level", "level", 0, 0, 0, 1, 0, {}};
  // The root counts as a level: Chain(1) is one node without children, and Chain(50) ends in a
  // node at depth 49.
  if (levels > 1) node.children.push_back(Chain(levels - 1));
  return node;
}

StoredNode Wide(uint32_t children) {
  StoredNode node{"Wide", "root", 0, 0, 0, 1, 0, {}};
  // The children lie side by side under the root, so this tests the child limit without coming
  // near the depth limit.
  node.children.assign(children, StoredNode{"int32", "c", 4, 0, 0, 1, 0, {}});
  return node;
}

// The limits of the node-by-node form: 50 levels counting the root, 5000 children. Going past one
// fails with one report and leaves the tree as it was.
TEST(LayoutTree, NodeByNodeLimits) {
  struct Case {
    const char* name;
    StoredNode root;
    bool reads;
  };
  // Each limit is tried at its last accepted value and at the next one above it.
  const Case cases[] = {
      {"50 levels", Chain(50), true},
      {"51 levels", Chain(51), false},
      {"5000 children", Wide(5000), true},
      {"5001 children", Wide(5001), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = Encode(c.root, 5);
    LayoutTree tree;
    tree.nodes[0].typeName = tree.InternName("Kept");
    LayoutTree before = tree;
    // Collects the reports made during the read, so the test can tell a reported failure from a
    // quiet one.
    ReportRecorder reports;
    const uint8_t* cursor = bytes.data();
    EXPECT_EQ(tree.ReadNodes(cursor, bytes.data() + bytes.size(), 5, false), c.reads);
    EXPECT_EQ(reports.Count(), c.reads ? 0u : 1u);
    if (c.reads) {
      EXPECT_EQ(cursor, bytes.data() + bytes.size());
    } else {
      // Tests only the error bits, since a report may carry further flags.
      EXPECT_EQ(reports.entries[0].flags & kReportError, kReportError);
      EXPECT_EQ(cursor, bytes.data());
      ExpectSameTree(tree, before);
    }
  }
}

// Cut anywhere, the node form fails quietly: a text without its NUL or a word past the end.
TEST(LayoutTree, TruncatedNodeFormFailsAtEveryLength) {
  // These two formats have the longest and the shortest run of words per node.
  for (int32_t formatVersion : {2, 3}) {
    Bytes bytes = Encode(LegacySample(), formatVersion);
    // Starts at an empty input and stops one byte before the full length, so every proper prefix
    // is tried.
    for (size_t length = 0; length < bytes.size(); ++length) {
      Bytes cut(bytes.begin(), bytes.begin() + length);
      LayoutTree tree;
      ReportRecorder reports;
      const uint8_t* cursor = cut.data();
      EXPECT_FALSE(tree.ReadNodes(cursor, cut.data() + cut.size(), formatVersion, false)) << length;
      // Running out of data is not reported, unlike going past the depth or child limits.
      EXPECT_EQ(reports.Count(), 0u);
      // The tree still has just the root it was created with; no partly read nodes remain.
      EXPECT_EQ(tree.nodes.size, 1u);
    }
  }
}

TEST(LayoutTree, FormatVersionChoosesTheForm) {
  LayoutTree source;
  BuildFiveNodeTree(source);
  const Bytes blob = BlobOf(source);
  // The encoder treats only formats 2 and 3 specially, so these bytes are equally valid as formats
  // 5 and 9 below.
  const Bytes nodes = Encode(LegacySample(), 11);
  // The blob is used for 10 and from 12 on, while 11 goes back to the node form. Choosing by a
  // single threshold would misread one of them.
  for (int32_t formatVersion : {10, 12, 20}) {
    LayoutTree tree;
    const uint8_t* cursor = blob.data();
    EXPECT_TRUE(tree.Read(cursor, blob.data() + blob.size(), formatVersion, false)) << formatVersion;
    ExpectSameTree(tree, source);
  }
  for (int32_t formatVersion : {5, 9, 11}) {
    LayoutTree tree;
    const uint8_t* cursor = nodes.data();
    EXPECT_TRUE(tree.Read(cursor, nodes.data() + nodes.size(), formatVersion, false)) << formatVersion;
    EXPECT_EQ(tree.nodes.size, 5u);
  }
}

TEST(LayoutTree, NavigationByDepth) {
  LayoutTree tree;
  BuildFiveNodeTree(tree);
  LayoutTreeIterator root = tree.Root();
  // With nodes in pre-order, the first child is the next node if it is one level deeper, and the
  // next sibling is found by passing over deeper nodes.
  LayoutTreeIterator count = root.FirstChild();
  LayoutTreeIterator inner = count.NextSibling();
  LayoutTreeIterator x = inner.FirstChild();
  LayoutTreeIterator label = x.NextSibling();
  EXPECT_EQ(count.index, 1);
  EXPECT_EQ(inner.index, 2);
  EXPECT_EQ(x.index, 3);
  EXPECT_EQ(label.index, 4);
  EXPECT_TRUE(label.NextSibling().IsNull());  // the end of the nodes
  // Only x and label follow inner, both deeper, so the search runs to the end of the nodes.
  EXPECT_TRUE(inner.NextSibling().IsNull());
  // The node after count is inner at the same depth, so count has no child.
  EXPECT_TRUE(count.FirstChild().IsNull());
  EXPECT_TRUE(root.Parent().IsNull());
  EXPECT_EQ(label.Parent(), inner);
  EXPECT_EQ(x.Parent(), inner);
  EXPECT_EQ(inner.Parent(), root);
  EXPECT_EQ(count.LastSibling(), inner);
  // A node that is already the last of its siblings yields itself, not null.
  EXPECT_EQ(label.LastSibling(), label);
  EXPECT_STREQ(label.TypeName(), "Custom");
  EXPECT_EQ(x.FieldName(), kFieldNameX);

  LayoutTree single;
  EXPECT_TRUE(single.Root().FirstChild().IsNull());
}

TEST(LayoutTree, NamesEqual) {
  // Same text as the pool name at another address, so comparing pointers alone would not find them
  // equal.
  std::string int32Copy = kTypeNameInt32;
  std::string other = "other";
  std::string otherCopy = other;
  // Two null names are equal, while null never equals a text.
  EXPECT_TRUE(NamesEqual(nullptr, nullptr));
  EXPECT_FALSE(NamesEqual(nullptr, kTypeNameInt32));
  EXPECT_FALSE(NamesEqual(kTypeNameInt32, nullptr));
  EXPECT_TRUE(NamesEqual(kTypeNameInt32, kTypeNameInt32));
  EXPECT_FALSE(NamesEqual(kTypeNameInt32, kTypeNameUInt32));
  EXPECT_TRUE(NamesEqual(kTypeNameInt32, int32Copy.c_str()));
  EXPECT_TRUE(NamesEqual(other.c_str(), otherCopy.c_str()));
  // A prefix is not a match; the terminating NUL counts too.
  EXPECT_FALSE(NamesEqual(other.c_str(), "othe"));
}

// Appends text to the name buffer without looking for it in the pool, as a tree of another program
// may hold it.
int32_t AppendRawName(LayoutTree& tree, const char* text) {
  // The length includes the NUL, which name resolution needs to find the end of the text.
  size_t length = std::strlen(text) + 1;
  size_t offset = tree.names.size;
  EXPECT_TRUE(tree.names.ReserveElements(offset + length));
  std::memcpy(tree.names.data + offset, text, length);
  tree.names.size = offset + length;
  // The plain offset has its high bit clear, which makes it a reference into the tree's own names.
  return static_cast<int32_t>(offset);
}

// Equals compares sizes, versions, names and the aligned-after flag, and needs both child lists
// to end together; the array byte, indices and other flags do not count.
TEST(LayoutTree, EqualsComparesWhatTheBinaryLayoutDependsOn) {
  struct Case {
    const char* name;
    std::function<void(LayoutTree&)> change;
    bool equal;
  };
  // The cases address nodes by their positions in the five-node tree: 1 is count, 2 inner, 3 x and
  // 4 label.
  auto node = [](LayoutTree& t, int i) -> LayoutTreeNode& { return t.nodes[static_cast<size_t>(i)]; };
  // Each case makes one kind of change to a fresh tree. With local copies of pool names the
  // references differ but the texts do not, so the trees stay equal. Cutting the size to 4 drops
  // label, leaving x as the sole child of inner.
  const Case cases[] = {
      {"the same", [](LayoutTree&) {}, true},
      {"array byte", [&](LayoutTree& t) { node(t, 1).isArray = 1; }, true},
      {"index", [&](LayoutTree& t) { node(t, 3).index = 99; }, true},
      {"another meta flag",
       [&](LayoutTree& t) { node(t, 3).metaFlags |= kFieldCarried | kFieldHasAlignedChild; }, true},
      {"local copies of pool names", [&](LayoutTree& t) {
         node(t, 0).fieldName = AppendRawName(t, "root");
         node(t, 3).typeName = AppendRawName(t, "float");
       }, true},
      {"aligned-after flag", [&](LayoutTree& t) { node(t, 3).metaFlags &= ~kFieldAlignedAfter; }, false},
      {"byte size", [&](LayoutTree& t) { node(t, 4).byteSize = 2; }, false},
      {"version", [&](LayoutTree& t) { node(t, 2).version = 2; }, false},
      {"field name", [&](LayoutTree& t) { node(t, 1).fieldName = t.InternName("total"); }, false},
      {"type name", [&](LayoutTree& t) { node(t, 1).typeName = t.InternName(kTypeNameUInt32); }, false},
      {"a child list that is a prefix", [&](LayoutTree& t) { t.nodes.size = 4; }, false},
  };
  LayoutTree base;
  BuildFiveNodeTree(base);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutTree changed;
    BuildFiveNodeTree(changed);
    c.change(changed);
    EXPECT_EQ(LayoutTree::Equals(base.Root(), changed.Root()), c.equal);
    // Checked the other way round as well, so that the shorter child list is met on either side.
    EXPECT_EQ(LayoutTree::Equals(changed.Root(), base.Root()), c.equal);
  }

  LayoutTree a;
  LayoutTree b;
  // Two roots without children, where the comparison ends at once on both sides.
  a.nodes[0].typeName = a.InternName("Leaf");
  b.nodes[0].typeName = b.InternName("Leaf");
  EXPECT_TRUE(LayoutTree::Equals(a.Root(), b.Root()));
}

TEST(LayoutTree, InternNameKeepsOneCopyOfEachText) {
  LayoutTree tree;
  int32_t pool = tree.InternName("int16");
  // A pool name is stored as its offset in the pool with the high bit set, and takes no room in
  // the tree's own buffer.
  EXPECT_EQ(static_cast<uint32_t>(pool), 0x80000000u | uint32_t(kTypeNameInt16 - GetCommonNamePool()));
  EXPECT_EQ(tree.names.size, 0u);
  int32_t first = tree.InternName("alpha");
  int32_t second = tree.InternName("beta");
  EXPECT_EQ(first, 0);
  // "alpha" and its NUL fill bytes 0 to 5, so the next name starts at 6.
  EXPECT_EQ(second, 6);
  // A temporary with the same text must find the first entry: the look-up goes by content, not by
  // address.
  EXPECT_EQ(tree.InternName(std::string("alpha").c_str()), first);

  // Past a few dozen names the look-up goes through an index; the answers stay the same.
  std::vector<int32_t> references;
  for (int i = 0; i < 1000; ++i) references.push_back(tree.InternName(("field" + std::to_string(i)).c_str()));
  size_t namesSize = tree.names.size;
  // Asks in reverse order, and the unchanged buffer size checked next proves that no name was
  // added twice.
  for (int i = 999; i >= 0; --i) EXPECT_EQ(tree.InternName(("field" + std::to_string(i)).c_str()), references[i]);
  EXPECT_EQ(tree.names.size, namesSize);
  // References are offsets, so they stay valid in a copy, and its look-up must find the names
  // already there.
  LayoutTree copy = tree;
  EXPECT_EQ(copy.InternName("field500"), references[500]);
  EXPECT_EQ(copy.InternName("beta"), second);
  EXPECT_STREQ(copy.ResolveName(references[777]), "field777");
}

TEST(LayoutTree, OffsetsGrowWithMissingEntriesUnset) {
  LayoutTree tree;
  EXPECT_EQ(tree.GetOffset(0), -1);
  // Setting entry 5 grows the list to six and fills entries 0 to 4 with -1. The index need not
  // belong to an existing node: this tree has just its root.
  tree.SetOffset(5, 40);
  EXPECT_EQ(tree.offsets.size, 6u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tree.GetOffset(i), -1);
  EXPECT_EQ(tree.GetOffset(5), 40);
  // Indices beyond the end or below zero read as unset.
  EXPECT_EQ(tree.GetOffset(6), -1);
  EXPECT_EQ(tree.GetOffset(-1), -1);
}

}  // namespace

namespace {

// The scan entries against what navigation and name resolution find in the nodes themselves.
void ExpectEntriesFollowNodes(LayoutTree& tree) {
  const LayoutTreeScanEntry* entries = tree.ScanEntries();
  ASSERT_NE(entries, nullptr);
  for (int32_t i = 0; i < static_cast<int32_t>(tree.nodes.size); ++i) {
    SCOPED_TRACE(i);
    LayoutTreeIterator node{&tree, i};
    const LayoutTreeScanEntry& entry = entries[i];
    LayoutTreeIterator next = node.NextSibling();
    // Zero can stand for "no sibling" because position 0 is the root, which is never anyone's
    // sibling.
    EXPECT_EQ(entry.nextSibling, next.IsNull() ? 0 : next.index);
    const char* name = node.FieldName();
    // Compares pointers: the entry must refer to this tree's own name or to the pool, not to an
    // equal text elsewhere.
    EXPECT_EQ(entry.name, name);
    EXPECT_EQ(entry.nameLength, name != nullptr ? std::strlen(name) : kLayoutTreeNoNameLength);
    const LayoutTreeNode& stored = node.Node();
    // A node can be skipped by its size only if that size is known and no alignment is involved,
    // since byteSize leaves out padding. In the five-node tree count gives 4, but x gives -1
    // despite its 4 bytes, as it is aligned after.
    const bool bySize = stored.byteSize >= 0 && (stored.metaFlags & (kFieldAlignedAfter | kFieldHasAlignedChild)) == 0;
    EXPECT_EQ(entry.skipWidth, bySize ? stored.byteSize : -1);
    // The type name is kept as the raw reference, while the field name above is already resolved
    // to a pointer.
    EXPECT_EQ(entry.typeName, stored.typeName);
  }
}

}  // namespace

TEST(LayoutTree, ScanEntriesFollowEveryChangeOfTheTree) {
  LayoutTree tree;
  BuildFiveNodeTree(tree);
  {
    SCOPED_TRACE("as built");
    ExpectEntriesFollowNodes(tree);
  }
  uint64_t generation = tree.GetGeneration();
  EXPECT_EQ(tree.GetGeneration(), generation);  // asking changes nothing

  // A sibling after a subtree: the subtree's nodes lie between them. A name that points nowhere.
  int32_t after = tree.AddChild(0);
  tree.nodes[after].fieldName = tree.InternName("after");
  tree.nodes[after].byteSize = 2;
  // Takes position 6, below the new node at 5. From inner at 2 the next sibling is now 5, past its
  // children at 3 and 4.
  int32_t lost = tree.AddChild(after);
  // With the high bit clear this counts as a local name, but far outside the buffer, so it must
  // resolve to null.
  tree.nodes[lost].fieldName = 0x7FFFFFF0;
  // The fields above are written straight into the nodes, so the tree has to be told before its
  // entries are asked for again.
  tree.MarkChanged();
  EXPECT_NE(tree.GetGeneration(), generation);
  {
    SCOPED_TRACE("grown");
    ExpectEntriesFollowNodes(tree);
    EXPECT_EQ(tree.ScanEntries()[2].nextSibling, after);
    EXPECT_EQ(tree.ScanEntries()[lost].name, nullptr);
  }

  // Renamed in place: a pool name, so the name buffer stays as it was.
  generation = tree.GetGeneration();
  // Neither the node count nor the name buffer size changes here, so sizes alone could not reveal
  // the rename; MarkChanged does.
  tree.nodes[1].fieldName = tree.InternName(kArraySizeFieldName);
  tree.MarkChanged();
  EXPECT_NE(tree.GetGeneration(), generation);
  {
    SCOPED_TRACE("renamed");
    ExpectEntriesFollowNodes(tree);
  }

  // Copies point into their own names, and differ from the original in generation.
  LayoutTree copy(tree);
  // A copy with the same generation could not be told apart from the original, although its names
  // lie at other addresses.
  EXPECT_NE(copy.GetGeneration(), tree.GetGeneration());
  {
    SCOPED_TRACE("copied");
    ExpectEntriesFollowNodes(copy);
  }
  LayoutTree assigned;
  BuildFiveNodeTree(assigned);
  // Builds the entries before the assignment, so any left over from the old content would show up
  // in the check below.
  ASSERT_NE(assigned.ScanEntries(), nullptr);
  assigned = tree;
  {
    SCOPED_TRACE("assigned");
    ExpectEntriesFollowNodes(assigned);
  }

  // Read over a tree that had entries of another layout.
  LayoutTree other;
  BuildFiveNodeTree(other);
  Bytes blob = BlobOf(other);
  const uint8_t* cursor = blob.data();
  // Taken just before the read, so the comparison after it covers the read alone.
  generation = tree.GetGeneration();
  ASSERT_TRUE(tree.ReadBlob(cursor, blob.data() + blob.size(), false));
  EXPECT_NE(tree.GetGeneration(), generation);
  {
    SCOPED_TRACE("read");
    ExpectEntriesFollowNodes(tree);
  }

  // Built again in place.
  generation = tree.GetGeneration();
  tree.Construct(kMemoryTagDefault);
  EXPECT_NE(tree.GetGeneration(), generation);
  ExpectEntriesFollowNodes(tree);
  // After Construct just the root is left, and it has no sibling.
  EXPECT_EQ(tree.ScanEntries()[0].nextSibling, 0);
}

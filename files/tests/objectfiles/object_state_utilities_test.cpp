// Copying object state through memory, collecting dependencies and finding layout fields by path.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

#include "files/objectfiles/layout_reference_utilities.h"
#include "files/objectfiles/object_state_copy.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "serialization/layouts/layout_tree_builder.h"
#include "tools/content/scene_records.h"

namespace {

// Counts the reports made while it is in scope. The handler is a lambda without captures, so it
// finds the counter through the static active pointer. Use one at a time: the destructor removes
// the handler and clears active, so an outer instance would count nothing more after an inner one
// ends.
class Reports {
 public:
  Reports() {
    active = this;
    SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {
      if (active != nullptr) ++active->count;
    });
  }
  ~Reports() {
    SetReportHandler(nullptr);
    active = nullptr;
  }
  int count = 0;
  static inline Reports* active = nullptr;
};

class ObjectStateTest : public ObjectFileTest {
 protected:
  // The tests never delete what New made, so every object is destroyed here, before the base
  // fixture is taken down.
  void TearDown() override {
    DestroyEveryObject();
    ObjectFileTest::TearDown();
  }
  template <class T>
  static T* New() {
    return static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  }
};

TEST_F(ObjectStateTest, CopyingAcrossBlockBoundariesKeepsEveryByte) {
  Shaped* source = New<Shaped>();
  Shaped* target = New<Shaped>();
  source->number = 42;
  std::string long_text(700, 'x');
  // The letters repeat every 26 characters, so a block that is dropped, repeated or swapped shows
  // up as a wrong letter unless its size is a multiple of 26.
  for (size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<char>('a' + i % 26);
  source->text = long_text.c_str();
  CopyObjectState(*source, *target);
  EXPECT_EQ(target->number, 42);
  EXPECT_EQ(std::string(target->text.CStr()), long_text);
  EXPECT_EQ(target->checkCount, 1);
  EXPECT_EQ(target->setupModes, std::vector<int32_t>{0});
  EXPECT_EQ(Shaped::describeCount, 0) << "a fixed layout builds no trees";
}

TEST_F(ObjectStateTest, InstanceLayoutsThatDifferAreRefusedAndTheTargetIsUntouched) {
  Shaped* source = New<Shaped>();
  Shaped* target = New<Shaped>();
  // With variable set, the fields depend on the instance: the source has the extra one and the
  // target does not, although the class is the same.
  source->variable = target->variable = true;
  source->hasExtra = true;
  source->number = 5;
  target->number = 9;
  {
    // The counter's scope ends before the second copy, so it covers only the refused one.
    Reports reports;
    CopyObjectState(*source, *target);
    EXPECT_EQ(reports.count, 1);
  }
  EXPECT_EQ(target->number, 9);
  EXPECT_TRUE(target->setupModes.empty());
  // Layouts that can vary have to be described before they can be compared, unlike the fixed
  // layout of the test above.
  EXPECT_GT(Shaped::describeCount, 0);
  // Now both instances have the extra field, so the same call goes through and 5 replaces the 9.
  target->hasExtra = true;
  source->extra = 3;
  CopyObjectState(*source, *target);
  EXPECT_EQ(target->number, 5);
  EXPECT_EQ(target->extra, 3);
}

TEST_F(ObjectStateTest, DifferentClassesAreRefused) {
  Shaped* source = New<Shaped>();
  Linker* target = New<Linker>();
  target->value = 3;
  Reports reports;
  CopyObjectState(*source, *target);
  EXPECT_EQ(reports.count, 1);
  EXPECT_EQ(target->value, 3);
  // A refused copy must not run the target's finishing step either.
  EXPECT_EQ(target->finishCount, 0);
}

TEST_F(ObjectStateTest, MemoryReadsThatRunPastTheBytesAreReported) {
  Shaped* source = New<Shaped>();
  source->text = "abc";
  DynamicArray<uint8_t> buffer;
  buffer.tag = kMemoryTagDefault;
  ASSERT_TRUE(WriteObjectToMemory(buffer, *source, kArchiveMemoryCopy));
  // Eleven bytes: four for the number, four for the length of the text and three for its
  // characters, with no terminator or padding.
  EXPECT_EQ(buffer.size, 4u + 4u + 3u);
  Shaped* target = New<Shaped>();
  // Nine bytes remain, so the stored length still promises three characters while only one is
  // there. Only the size changes; the storage is freed whole below.
  buffer.size -= 2;
  Reports reports;
  EXPECT_FALSE(ReadObjectFromMemory(*target, buffer, kArchiveMemoryCopy));
  EXPECT_EQ(reports.count, 1);
  buffer.FreeStorage();
}

TEST_F(ObjectStateTest, DependenciesFollowMarkedReferencesOnceEach) {
  Linker* a = New<Linker>();
  Linker* b = New<Linker>();
  Linker* c = New<Linker>();
  Linker* d = New<Linker>();
  Linker* unmarked = New<Linker>();
  // The marked links run from a to b, back to a, and from b to c. The objects d and unmarked hang
  // on plain links only.
  a->target = b;
  b->target = a;  // a cycle
  b->lazy = c->GetObjectId();
  c->plain = unmarked->GetObjectId();  // not followed, although it is live
  a->plain = d->GetObjectId();
  std::set<GlobalObjectId> ids;
  CollectDependencies(a, ids);
  // The starting object belongs to its own result, and the cycle back to it must not keep the walk
  // going.
  EXPECT_EQ(ids, (std::set<GlobalObjectId>{a->GetObjectId(), b->GetObjectId(), c->GetObjectId()}));
  // A null start adds nothing and leaves the ids collected earlier in place.
  CollectDependencies(nullptr, ids);
  EXPECT_EQ(ids.size(), 3u);
}

TEST_F(ObjectStateTest, LayoutFieldsAreFoundByExactDottedNames) {
  TransformRecord record;
  LayoutTree tree(kMemoryTagDefault);
  LayoutTreeBuilder builder;
  builder.Init(&tree, 0, &record, sizeof record);
  DescribeObjectLayout(record, builder, "TransformRecord");
  LayoutTreeIterator y = FindLayoutNodeByPath(tree.Root(), "localPosition.y");
  ASSERT_FALSE(y.IsNull());
  EXPECT_STREQ(y.FieldName(), "y");
  // The layout calls the field localPosition while the C++ member is position. Its y lies one
  // float after the start of that member.
  EXPECT_EQ(tree.GetOffset(y.index), static_cast<int32_t>(offsetof(TransformRecord, position) + sizeof(float)));
  EXPECT_FALSE(FindLayoutNodeByPath(tree.Root(), "parent").IsNull());
  // In turn: a shortened first name, a missing last name, a missing dot, a bare prefix, a step
  // below a leaf, and no name.
  for (const char* path : {"localPos.y", "localPosition.", "localPositionX", "local", "localPosition.y.z", ""}) {
    EXPECT_TRUE(FindLayoutNodeByPath(tree.Root(), path).IsNull()) << path;
  }
  // An index past the last node gives -1 instead of an offset.
  EXPECT_EQ(tree.GetOffset(static_cast<int32_t>(tree.nodes.size) + 5), -1);
}

}  // namespace

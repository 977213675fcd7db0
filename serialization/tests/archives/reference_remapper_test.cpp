/*
 * Runs the reference remapper over three nested records and checks which ids reach the functor, in
 * what order and under which flags. The functor records each call and returns a changed id, so the
 * tests can tell a visit from a write-back. The last test drives the flag stack directly, without
 * records.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "serialization/archives/archives.h"

namespace {

// Has no flags of its own, so those seen with c come from the fields around it.
struct Leaf {
  static constexpr const char* kTransferTypeName = "Leaf";
  GlobalObjectId c = 3;
  template <class A>
  void Transfer(A& archive) {
    archive.TransferReference(c, "c");
  }
};

struct Middle {
  static constexpr const char* kTransferTypeName = "Middle";
  GlobalObjectId b = 2;
  // Not a reference: it must never reach the functor or change.
  int32_t plain = 77;
  Leaf leaf;
  template <class A>
  void Transfer(A& archive) {
    // The carried flag is for b alone; leaf, visited later, must not see it.
    archive.TransferReference(b, "b", kFieldCarried);
    archive.Transfer(plain, "plain");
    archive.Transfer(leaf, "leaf");
  }
};

struct Top {
  static constexpr const char* kTransferTypeName = "Top";
  GlobalObjectId a = 1;
  Middle middle;
  GlobalObjectId d = 4;
  template <class A>
  void Transfer(A& archive) {
    archive.TransferReference(a, "a");
    archive.Transfer(middle, "middle", kFieldFollowReference);
    archive.TransferReference(d, "d", kFieldFollowReference);
  }
};

class RecordingFunctor : public RemapperFunctor {
 public:
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t currentFlags) override {
    seen.emplace_back(reference, currentFlags);
    // Adding 100 makes a written-back id differ from the original.
    return reference + 100;
  }
  std::vector<std::pair<GlobalObjectId, uint32_t>> seen;
};

TEST(ReferenceRemapper, VisitsEveryReferenceWithTheFlagsOfItsEnclosingFields) {
  // Both modes must make the same calls; just the stored ids differ.
  for (bool writeBack : {false, true}) {
    SCOPED_TRACE(writeBack);
    Top record;
    RecordingFunctor functor;
    ReferenceRemapper remapper;
    remapper.Init(0, writeBack);
    remapper.functor = &functor;
    record.Transfer(remapper);
    EXPECT_EQ(functor.seen, (std::vector<std::pair<GlobalObjectId, uint32_t>>{
                                {1, 0}, {2, kFieldFollowReference | kFieldCarried}, {3, kFieldFollowReference},
                                {4, kFieldFollowReference}}));
    int offset = writeBack ? 100 : 0;
    EXPECT_EQ(record.a, 1 + offset);
    EXPECT_EQ(record.middle.b, 2 + offset);
    EXPECT_EQ(record.middle.leaf.c, 3 + offset);
    EXPECT_EQ(record.d, 4 + offset);
    EXPECT_EQ(record.middle.plain, 77);
    EXPECT_EQ(remapper.currentFlags, 0u);
    // The one entry left is the base that Init set up.
    EXPECT_EQ(remapper.flagStack.size, 1u);
  }
}

TEST(ReferenceRemapper, FlagStackAccumulatesAndKeepsItsFirstEntry) {
  ReferenceRemapper remapper;
  remapper.Init(0, false);
  remapper.PushFlags(0x40);
  remapper.PushFlags(0x1);
  EXPECT_EQ(remapper.currentFlags, 0x41u);
  remapper.PopFlags();
  EXPECT_EQ(remapper.currentFlags, 0x40u);
  remapper.PopFlags();
  // One pop more than there were pushes: the base entry must survive it.
  remapper.PopFlags();
  EXPECT_EQ(remapper.currentFlags, 0u);
  EXPECT_EQ(remapper.flagStack.size, 1u);
  // Deeper than the entries kept in the record itself.
  for (uint32_t bit = 0; bit < 12; ++bit) remapper.PushFlags(1u << bit);
  // Twelve pushes set bits 0 to 11.
  EXPECT_EQ(remapper.currentFlags, 0xFFFu);
  for (int i = 0; i < 6; ++i) remapper.PopFlags();
  // Six pops take off bits 11 to 6, leaving 0 to 5.
  EXPECT_EQ(remapper.currentFlags, 0x3Fu);
}

}  // namespace

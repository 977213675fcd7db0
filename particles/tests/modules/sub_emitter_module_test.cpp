// The sub-emitter module's list: the lone empty entry, the list operations the bindings call, the
// live children each used once per kind, and the stored form with the upgrade of the six single
// references.
#include <gtest/gtest.h>

#include <vector>

#include "particles/core/particle_effect_component.h"
#include "particles/modules/sub_emitter_module.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"

namespace {

// Checks a sub-emitter module both as a plain list of references and as part of live particle
// systems. Entries hold object ids rather than pointers, so the tests that count or collect
// children first create systems through the fixture, while the indexing test uses made-up ids. The
// stored-form tests do without the fixture, since writing and reading the list needs no living
// child. They write the entry list, or its older layout of six references, and read it back into
// another module.
class SubEmitterModuleTest : public ParticleTest {
 protected:
  // The slot index alone decides which module type comes back, so the cast is right for this slot
  // and no other. The module is switched on because CollectActiveSystems reports nothing for a
  // disabled one.
  SubEmitterModule& ModuleOf(ParticleEffectComponent* system) {
    auto* module = static_cast<SubEmitterModule*>(system->ModuleAt(kParticleSlotSubEmitter));
    module->enabled = true;
    return *module;
  }
};

TEST_F(SubEmitterModuleTest, TheLoneEmptyEntryCountsAsNoneAndGivesWayToTheFirstAdded) {
  SubEmitterModule module;
  ASSERT_EQ(module.entries.size, 1u);
  EXPECT_EQ(module.CountLiveReferences(), 0);
  ParticleEffectComponent* child = NewSystem();
  ASSERT_TRUE(module.AddEntry(child->GetObjectId(), kSubEmitterDeath, kInheritSize));
  // Still 1: the first add fills the empty entry in place. The second add below finds a real entry
  // there and appends, so the live count reaches 2 although both entries name the same child.
  ASSERT_EQ(module.entries.size, 1u);
  EXPECT_EQ(module.entries.data[0].system, child->GetObjectId());
  EXPECT_EQ(module.entries.data[0].kind, kSubEmitterDeath);
  EXPECT_EQ(module.entries.data[0].inheritFlags, kInheritSize);
  EXPECT_EQ(module.CountLiveReferences(), 1);
  ASSERT_TRUE(module.AddEntry(child->GetObjectId(), kSubEmitterBirth, 0));
  EXPECT_EQ(module.CountLiveReferences(), 2);
}

TEST_F(SubEmitterModuleTest, GetAndSetCountEntriesOfTheKindInArrayOrder) {
  SubEmitterModule module;
  // Drops the empty entry a new module starts with, so the array indices below count just the four
  // entries pushed here.
  module.entries.Clear();
  for (SubEmitterReference entry : {SubEmitterReference{11, kSubEmitterCollision, 0},
                                    SubEmitterReference{12, kSubEmitterBirth, 0},
                                    SubEmitterReference{0, kSubEmitterCollision, 0},  // names nothing
                                    SubEmitterReference{13, kSubEmitterCollision, 0}}) {
    module.entries.PushBack(entry);
  }
  // The index counts within a kind and skips entries that name nothing: collision 0 is 11,
  // collision 1 is 13, and collision 2 is past the end and gives 0.
  EXPECT_EQ(module.GetSystem(kSubEmitterCollision, 1), 13);
  EXPECT_EQ(module.GetSystem(kSubEmitterCollision, 2), 0);
  EXPECT_EQ(module.GetSystem(kSubEmitterBirth, 0), 12);
  module.SetSystem(kSubEmitterCollision, 0, 21);
  EXPECT_EQ(module.entries.data[0].system, 21);
  module.SetSystem(kSubEmitterDeath, 0, 31);  // none of the kind yet: appended
  ASSERT_EQ(module.entries.size, 5u);
  EXPECT_EQ(module.entries.data[4].system, 31);
  EXPECT_EQ(module.entries.data[4].kind, kSubEmitterDeath);
}

TEST_F(SubEmitterModuleTest, AChildIsUsedOncePerKind) {
  ParticleEffectComponent* parent = NewSystem();
  ParticleEffectComponent* a = NewSystem();
  ParticleEffectComponent* b = NewSystem();
  SubEmitterModule& module = ModuleOf(parent);
  // Each entry gets different flags, so the results show which entry they came from.
  module.AddEntry(b->GetObjectId(), kSubEmitterDeath, 4);
  module.AddEntry(a->GetObjectId(), kSubEmitterBirth, 1);
  module.AddEntry(a->GetObjectId(), kSubEmitterBirth, 2);  // the same child and kind: once
  module.AddEntry(a->GetObjectId(), kSubEmitterDeath, 3);  // another kind: used again
  module.AddEntry(parent->GetObjectId(), kSubEmitterBirth, 0);  // never its own child
  ParticleEffectComponent* systems[8];
  int32_t flags[8];
  int32_t counts[kSubEmitterKindCount];
  // Five entries shrink to three results, grouped by kind with births first: a as a birth, then a
  // and b as deaths. The counts give the length of each group.
  ASSERT_EQ(module.CollectActiveSystems(*parent, systems, flags, 8, counts), 3);
  EXPECT_EQ(counts[kSubEmitterBirth], 1);
  EXPECT_EQ(counts[kSubEmitterCollision], 0);
  EXPECT_EQ(counts[kSubEmitterDeath], 2);
  EXPECT_EQ(systems[0], a);
  // Of the two equal birth entries the first one wins: its flags 1 are kept and the later 2 is
  // dropped.
  EXPECT_EQ(flags[0], 1);
  // Deaths by id.
  const bool aFirst = a->GetObjectId() < b->GetObjectId();
  EXPECT_EQ(systems[1], aFirst ? a : b);
  EXPECT_EQ(systems[2], aFirst ? b : a);
  // The flags move along with their systems when the deaths are sorted: 3 was added with a, 4 with
  // b.
  EXPECT_EQ(flags[1], aFirst ? 3 : 4);
  // A child on an inactive entity and a disabled module give nothing.
  a->GetOwner()->SetActive(false);
  // a was there as a birth and as a death, so two of the three results go and b's death remains.
  // The flags output may be null.
  EXPECT_EQ(module.CollectActiveSystems(*parent, systems, nullptr, 8, counts), 1);
  module.enabled = false;
  EXPECT_EQ(module.CollectActiveSystems(*parent, systems, nullptr, 8, counts), 0);
}

// Version 1: six single references, two per kind.
struct OldSubEmitters {
  static constexpr const char* kTransferTypeName = "SubEmitterModule";
  bool enabled = true;
  GlobalObjectId references[6] = {};
  template <class Archive>
  void Transfer(Archive& archive) {
    // The names and the order of these calls are the old layout itself, so they stay as they are
    // even when the module's own fields change.
    archive.Transfer(enabled, "enabled");
    archive.Align();
    const char* names[6] = {"birth0", "birth1", "collision0", "collision1", "death0", "death1"};
    for (int i = 0; i < 6; ++i) archive.TransferReference(references[i], names[i]);
  }
};

TEST(SubEmitterModuleStoredForm, VersionOneReferencesBecomeEntriesInKindOrder) {
  OldSubEmitters old;
  // Half the index, rounded down, gives the kind: 1 is the second birth reference and 4 the first
  // death reference. The empty ones between them leave no entries.
  old.references[1] = 40;  // birth
  old.references[4] = 41;  // death
  StoredObject stored;
  stored.Store(old, "SubEmitterModule");
  SubEmitterModule read;
  stored.ReadNamed(read, "SubEmitterModule");
  EXPECT_FALSE(stored.failed);
  EXPECT_TRUE(read.enabled);
  ASSERT_EQ(read.entries.size, 2u);
  EXPECT_EQ(read.entries.data[0].system, 40);
  EXPECT_EQ(read.entries.data[0].kind, kSubEmitterBirth);
  EXPECT_EQ(read.entries.data[1].system, 41);
  EXPECT_EQ(read.entries.data[1].kind, kSubEmitterDeath);
  // None set: the one empty entry.
  OldSubEmitters none;
  StoredObject empty;
  empty.Store(none, "SubEmitterModule");
  SubEmitterModule fresh;
  // An entry put in beforehand shows that loading replaces the list: 5 has to be gone afterwards.
  fresh.entries.PushBack(SubEmitterReference{5, kSubEmitterBirth, 0});
  empty.ReadNamed(fresh, "SubEmitterModule");
  ASSERT_EQ(fresh.entries.size, 1u);
  EXPECT_EQ(fresh.entries.data[0].system, 0);
}

TEST(SubEmitterModuleStoredForm, BinaryRoundTripKeepsTheEntries) {
  SubEmitterModule module;
  module.enabled = true;
  module.entries.data[0] = SubEmitterReference{70, kSubEmitterCollision, 3};
  module.entries.PushBack(SubEmitterReference{71, kSubEmitterBirth, 1});
  const std::vector<uint8_t> bytes = WriteStoredBytes(module);
  SubEmitterModule read;
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(read, bytes));
  ASSERT_EQ(read.entries.size, 2u);
  EXPECT_EQ(read.entries.data[0].system, 70);
  EXPECT_EQ(read.entries.data[0].kind, kSubEmitterCollision);
  EXPECT_EQ(read.entries.data[0].inheritFlags, 3);
  EXPECT_EQ(read.entries.data[1].system, 71);
  // Writing the loaded module again also covers stored fields that are not compared one by one
  // above.
  EXPECT_EQ(WriteStoredBytes(read), bytes);
}

}  // namespace

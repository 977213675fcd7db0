/*
 * Checks how entities, components, transforms and named assets are stored, read and remapped,
 * using a small live scene built by the fixture. References are stored as ids, so a copy read back
 * points at the same live objects as the original. Tests must therefore detach such copies, by
 * emptying their slots or clearing owner, parent and children, before the scene is torn down.
 * Further tests cover an older layout, copies in memory that leave links alone, damaged counts,
 * and the remapping of references.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/core/core_classes.h"
#include "objects/entities/component.h"
#include "objects/entities/entity.h"
#include "objects/tests/destruction/rules_test_support.h"
#include "objects/tests/transforms/transform_test_support.h"
#include "objects/transforms/transform.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/entity_transfers.h"

namespace {

// The Entity as version 3 stored it: each slot a (class id, component) pair, the name under an old
// field name, and no tag.
struct StoredEntityV3 {
  // The named reader sees this version beside the stored fields, which lets the Entity treat the
  // data as old.
  static constexpr int16_t kTransferVersion = 3;
  DynamicArray<StoredComponentPair> components;
  int32_t layer = 0;
  CoreString name;
  uint8_t active = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(components, kEntityComponentsFieldName, archive, kFieldOwnedReference);
    archive.Transfer(layer, kEntityLayerFieldName);
    archive.Transfer(name, "oldName");
    // The name can end at any byte, so the stream is aligned before the active byte.
    archive.Align();
    archive.Transfer(active, kEntityActiveFieldName);
  }
};

// Notes each reference with its flags and replaces one id by another. With from and to both 0 it
// changes nothing, so it can serve as a plain observer.
class RecordingRemap : public RemapperFunctor {
 public:
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t currentFlags) override {
    seen.push_back({reference, currentFlags});
    return reference == from ? to : reference;
  }
  GlobalObjectId from = 0;
  GlobalObjectId to = 0;
  std::vector<std::pair<GlobalObjectId, uint32_t>> seen;
};

class CoreClassTransferTest : public RulesTest {
 protected:
  // The scene of the tests: Entity "Hero" (layer 5, tag 7) with a transform and two recorders, and a
  // child Entity under its transform, posed away from the defaults.
  void SetUp() override {
    // The base fixture has to be set up before the first node is made. The order of the calls
    // below fixes the hero's slots: transform at 0, first at 1, second at 2, which the tests rely
    // on.
    RulesTest::SetUp();
    hero = NewNode("Hero");
    hero->SetLayer(5);
    hero->SetTag(7);
    first = AddRecording(hero, "first");
    second = AddRecording(hero, "second");
    child = NewNode("Sidekick", hero);
    // Both rotations have unit length (0.6 squared plus 0.8 squared is 1), so normalizing would
    // not be expected to change them.
    GetTransformOfEntity(hero)->SetLocalPose({1, 2, 3}, {0, 0.6f, 0, 0.8f}, {2, 2, 2});
    GetTransformOfEntity(child)->SetLocalPose({-1, 0, 4}, {0.6f, 0, 0, 0.8f}, {1, 3, 1});
  }

  static Entity* NewBareEntity() {
    Entity* entity =
        static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
    entity->ResetToDefaults();
    return entity;
  }
  static TransformComponent* NewBareTransform() {
    return static_cast<TransformComponent*>(NewComponent(kClassIdTransformComponent));
  }
  static void ExpectSameEntity(const Entity& a, const Entity& b) {
    // The loop indexes both entities with one count, so unequal counts have to stop the helper
    // here. Components are compared by pointer: the copy must refer to the same live objects.
    ASSERT_EQ(a.GetComponentCount(), b.GetComponentCount());
    for (size_t i = 0; i < a.GetComponentCount(); ++i) {
      EXPECT_EQ(a.GetComponentSlot(i).component, b.GetComponentSlot(i).component) << i;
      EXPECT_EQ(a.GetComponentSlot(i).classIndex, b.GetComponentSlot(i).classIndex) << i;
    }
    EXPECT_EQ(a.GetLayer(), b.GetLayer());
    EXPECT_STREQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetTag(), b.GetTag());
    EXPECT_EQ(a.GetActiveSelf(), b.GetActiveSelf());
  }
  // The arguments are not interchangeable. The first is the live transform, asked for its local
  // pose; the second was just read, and its pose is taken from its serialized fields. A tolerance
  // of 0 demands exact equality.
  static void ExpectSameTransform(TransformComponent& a, TransformComponent& b) {
    EXPECT_EQ(a.GetOwner(), b.GetOwner());
    EXPECT_TRUE(Near(a.GetLocalPosition(), b.GetSerializedPosition(), 0));
    EXPECT_TRUE(Near(a.GetLocalRotation(), b.GetSerializedRotation(), 0));
    EXPECT_TRUE(Near(a.GetLocalScale(), b.GetSerializedScale(), 0));
    EXPECT_EQ(std::vector<TransformComponent*>(a.GetChildren().begin(), a.GetChildren().end()),
              std::vector<TransformComponent*>(b.GetChildren().begin(), b.GetChildren().end()));
    EXPECT_EQ(a.GetParent(), b.GetParent());
  }
  // The bytes of a stored transform with every scalar reversed: owner (4 + 8), rotation, position,
  // scale, the children count and references, the parent.
  static std::vector<uint8_t> SwappedTransformBytes(const std::vector<uint8_t>& bytes, size_t children) {
    // Walks the layout with one running offset: 12 bytes of owner, ten floats, a 4-byte count, 12
    // bytes for each child and 12 for the parent. That is 80 bytes with one child and 68 with
    // none.
    std::vector<uint8_t> swapped = bytes;
    size_t at = 0;
    // A reference is a 4-byte and an 8-byte number, and each part is reversed on its own;
    // reversing all 12 bytes together would mix them.
    auto reference = [&] {
      ReverseRange(swapped, at, 4);
      ReverseRange(swapped, at + 4, 8);
      at += 12;
    };
    reference();
    for (int i = 0; i < 10; ++i, at += 4) ReverseRange(swapped, at, 4);
    ReverseRange(swapped, at, 4);
    at += 4;
    for (size_t i = 0; i < children; ++i) reference();
    reference();
    // Ends exactly at the end of the data if the layout above is right, so a field added to the
    // transform shows up here.
    EXPECT_EQ(at, bytes.size());
    return swapped;
  }

  Entity* hero = nullptr;
  Entity* child = nullptr;
  RecordingComponent* first = nullptr;
  RecordingComponent* second = nullptr;
};

TEST_F(CoreClassTransferTest, BinaryRoundTripsGiveEqualEntitiesComponentsAndTransforms) {
  StoredObject stored;
  stored.Store(*hero, "Entity");
  Entity* copy = NewBareEntity();
  stored.ReadBinary<BinaryReader>(*copy);
  EXPECT_FALSE(stored.failed);
  ExpectSameEntity(*hero, *copy);
  copy->GetComponentSlots().size = 0;  // the components stay the original's

  // The name is padded so that the tag starts on a multiple of 4: 4 + 3 * 12 slots, the layer, the
  // length and "Hero" (no padding needed), then the 16-bit tag.
  const std::vector<uint8_t> bytes = stored.Bytes();
  uint16_t tag;
  std::memcpy(&tag, bytes.data() + 40 + 4 + 4 + 4, 2);
  EXPECT_EQ(tag, 7);

  // The hero's transform has a child and no parent, the Sidekick's a parent and no child, so both
  // kinds of link are stored filled and empty.
  for (TransformComponent* original : {GetTransformOfEntity(hero), GetTransformOfEntity(child)}) {
    StoredObject storedTransform;
    storedTransform.Store(*original, "TransformComponent");
    TransformComponent* plain = NewBareTransform();
    storedTransform.ReadBinary<BinaryReader>(*plain);
    ExpectSameTransform(*original, *plain);
    TransformComponent* swapped = NewBareTransform();
    storedTransform.SetBytes(SwappedTransformBytes(storedTransform.Bytes(), original->GetChildCount()));
    storedTransform.ReadBinary<SwappedBinaryReader>(*swapped);
    EXPECT_FALSE(storedTransform.failed);
    ExpectSameTransform(*original, *swapped);
    // The copies point at the live child, parent and owner without being part of that tree. The
    // links are cut so that destroying a copy cannot reach the originals.
    for (TransformComponent* readBack : {plain, swapped}) {
      readBack->GetChildren().FreeStorage();
      readBack->SetParentPointer(nullptr);
      readBack->SetOwner(nullptr);
    }
  }

  StoredObject storedComponent;
  storedComponent.Store(*first, "RecordingComponent");
  const std::vector<uint8_t> ownerBytes = storedComponent.Bytes();
  // The component stores its owner reference and nothing else: the 4-byte id, then 8 bytes that
  // are zero here.
  ASSERT_EQ(ownerBytes.size(), 12u);
  GlobalObjectId ownerId;
  std::memcpy(&ownerId, ownerBytes.data(), 4);
  EXPECT_EQ(ownerId, hero->GetObjectId());
  EXPECT_EQ(std::vector<uint8_t>(ownerBytes.begin() + 4, ownerBytes.end()), std::vector<uint8_t>(8, 0));
}

TEST_F(CoreClassTransferTest, NamedReadsOfTheSameAndOfAnOlderLayout) {
  // The current layout through the describer and the named reader.
  {
    StoredObject stored;
    stored.Store(*hero, "Entity");
    Entity* copy = NewBareEntity();
    stored.ReadNamed(*copy, "Entity");
    ExpectSameEntity(*hero, *copy);
    copy->GetComponentSlots().size = 0;
    TransformComponent* heroTransform = GetTransformOfEntity(hero);
    StoredObject storedTransform;
    storedTransform.Store(*heroTransform, "TransformComponent");
    TransformComponent* transform = NewBareTransform();
    storedTransform.ReadNamed(*transform, "TransformComponent");
    ExpectSameTransform(*heroTransform, *transform);
    // The hero is a root, so unlike in the binary test there is no parent pointer to clear.
    transform->GetChildren().FreeStorage();
    transform->SetOwner(nullptr);
  }

  // Version 3: pairs (one without a component), the name renamed, no tag, the active byte 0.
  StoredEntityV3 old;
  old.components.tag = kTestObjectTag;
  old.components.PushBack({4, GetTransformOfEntity(hero)->GetObjectId()});
  // A pair with id 0 refers to no component and must be dropped, which moves the third pair to
  // slot 1.
  old.components.PushBack({361, 0});
  old.components.PushBack({361, second->GetObjectId()});
  old.layer = 9;
  old.name = "Old hero";
  StoredObject stored;
  stored.Store(old, "Entity");
  old.components.FreeStorage();
  FieldRenameRegistry renames(false);
  // Leads the stored oldName to the field the Entity asks for now; without it the name would count
  // as absent.
  renames.Register("Entity", "oldName", kEntityNameFieldName);

  // The stored active byte is 0. An entity without a file identity takes it as it is, while one
  // with a file identity comes out active, so the same data gives two results.
  for (bool fromFile : {false, true}) {
    Entity* entity = NewBareEntity();
    entity->SetTag(3);
    if (fromFile) entity->SetFileIdentity(true);
    stored.ReadNamed(*entity, "Entity", 0, &renames);
    ASSERT_EQ(entity->GetComponentCount(), 2u) << "the pair without a component gives no slot";
    EXPECT_EQ(entity->GetComponentAt(0), GetTransformOfEntity(hero));
    EXPECT_EQ(entity->GetComponentAt(1), second);
    EXPECT_EQ(entity->GetComponentSlot(1).classIndex, second->GetClassTreeIndex()) << "the stored value is ignored";
    EXPECT_EQ(entity->GetLayer(), 9);
    EXPECT_STREQ(entity->GetName(), "Old hero");
    EXPECT_EQ(entity->GetTag(), 3) << "an absent field keeps its value";
    EXPECT_EQ(entity->GetActiveSelf(), fromFile) << "version 3 Entities of files read as active";
    entity->GetComponentSlots().size = 0;
    entity->SetFileIdentity(false);
  }
}

TEST_F(CoreClassTransferTest, InMemoryCopiesLeaveComponentsOwnersAndLinksAlone) {
  StoredObject stored;
  // The memory-copy flag changes which fields are transferred, so Store and the matching read have
  // to be given the same flags.
  stored.Store(*hero, "Entity", kArchiveMemoryCopy);
  Entity* copy = NewBareEntity();
  Component* own = NewComponent(kRecordingComponentId);
  copy->AppendComponentNoNotify(own);
  stored.ReadBinary<BinaryReader>(*copy, kArchiveMemoryCopy);
  EXPECT_EQ(copy->GetComponentCount(), 1u);
  EXPECT_EQ(copy->GetComponentAt(0), own);
  EXPECT_EQ(copy->GetLayer(), 5);
  EXPECT_STREQ(copy->GetName(), "Hero");
  EXPECT_EQ(copy->GetTag(), 7);

  StoredObject storedComponent;
  storedComponent.Store(*first, "RecordingComponent", kArchiveMemoryCopy);
  EXPECT_EQ(storedComponent.Size(), 0u);
  // There are no bytes to read, and the owner own had before the call has to survive.
  storedComponent.ReadBinary<BinaryReader>(*own, kArchiveMemoryCopy);
  EXPECT_EQ(own->GetOwner(), copy);

  TransformComponent* heroTransform = GetTransformOfEntity(hero);
  StoredObject storedTransform;
  storedTransform.Store(*heroTransform, "TransformComponent", kArchiveMemoryCopy);
  // Four floats of rotation, three of position and three of scale: 10 * 4 = 40 bytes, with no
  // owner, children or parent.
  EXPECT_EQ(storedTransform.Size(), 40u) << "the pose only";
  TransformComponent* transform = NewBareTransform();
  storedTransform.ReadBinary<BinaryReader>(*transform, kArchiveMemoryCopy);
  EXPECT_EQ(transform->GetChildCount(), 0u);
  EXPECT_TRUE(Near(transform->GetSerializedPosition(), heroTransform->GetLocalPosition(), 0));
  storedTransform.ReadNamed(*transform, "TransformComponent", kArchiveMemoryCopy);
  EXPECT_EQ(transform->GetChildCount(), 0u);
}

TEST_F(CoreClassTransferTest, CountsTheDataCannotHoldFailTheReaderAndChangeNothing) {
  StoredObject stored;
  stored.Store(*hero, "Entity");
  std::vector<uint8_t> bytes = stored.Bytes();
  // The slot count is the first field of an entity, so this claims 0xFFFFFFFF slots. The read must
  // fail before it touches the component already attached.
  std::memset(bytes.data(), 0xff, 4);
  stored.SetBytes(bytes);
  Entity* entity = NewBareEntity();
  Component* own = NewComponent(kRecordingComponentId);
  entity->AppendComponentNoNotify(own);
  {
    ReportCapture capture;
    stored.ReadBinary<BinaryReader>(*entity);
  }
  EXPECT_TRUE(stored.failed);
  ASSERT_EQ(entity->GetComponentCount(), 1u);
  EXPECT_EQ(entity->GetComponentAt(0), own);

  TransformComponent* heroTransform = GetTransformOfEntity(hero);
  StoredObject storedTransform;
  storedTransform.Store(*heroTransform, "TransformComponent");
  bytes = storedTransform.Bytes();
  // The count sits at 52, behind the 12-byte owner and the 40-byte pose.
  std::memset(bytes.data() + 12 + 40, 0xff, 4);  // the children count
  storedTransform.SetBytes(bytes);
  TransformComponent* transform = NewBareTransform();
  {
    ReportCapture capture;
    storedTransform.ReadBinary<BinaryReader>(*transform);
  }
  EXPECT_TRUE(storedTransform.failed);
  EXPECT_EQ(transform->GetChildCount(), 0u);
  EXPECT_EQ(transform->GetChildren().data, nullptr);
  // The owner precedes the damaged count in the data, so it may have been set before the read
  // failed and is cleared here.
  transform->SetOwner(nullptr);
}

TEST_F(CoreClassTransferTest, RemappingVisitsReferencesWithTheirFlagsAndWritesBack) {
  RecordingRemap functor;
  ReferenceRemapper remapper;
  // The second argument of Init decides on write-back: with false the references are reported and
  // the hero stays as it is.
  remapper.Init(0, false);
  remapper.functor = &functor;
  hero->RemapReferences(remapper);
  ASSERT_EQ(functor.seen.size(), 3u);
  for (const auto& [id, flags] : functor.seen) EXPECT_EQ(flags, kFieldOwnedReference);
  EXPECT_EQ(functor.seen[1].first, first->GetObjectId());

  // With write-back a slot takes the new component and its class index.
  TransformComponent* heroTransform = GetTransformOfEntity(hero);
  Component* body = NewComponent(50);
  functor.from = first->GetObjectId();
  functor.to = body->GetObjectId();
  functor.seen.clear();
  ReferenceRemapper writing;
  writing.Init(0, true);
  writing.functor = &functor;
  hero->RemapReferences(writing);
  EXPECT_EQ(hero->GetComponentAt(1), body);
  EXPECT_EQ(hero->GetComponentSlot(1).classIndex, body->GetClassTreeIndex());
  // Puts the original component back by hand, so that the hero is whole again for the rest of the
  // test and the teardown.
  hero->GetComponentSlots()[1] = {first->GetClassTreeIndex(), first};

  // The transform: owner, children (0x41) and parent (0x1).
  functor.seen.clear();
  ReferenceRemapper visiting;
  visiting.Init(0, false);
  visiting.functor = &functor;
  GetTransformOfEntity(child)->RemapReferences(visiting);
  // The Sidekick's transform has no children, so just the owner and then the parent are visited.
  ASSERT_EQ(functor.seen.size(), 2u);
  EXPECT_EQ(functor.seen[1].first, heroTransform->GetObjectId());
  EXPECT_EQ(functor.seen[1].second, kFieldCarried);
}

TEST_F(CoreClassTransferTest, TheWriterTakesThePoseFromTheTreesStorage) {
  TransformComponent* transform = GetTransformOfEntity(hero);
  // The new position goes to the storage of the tree the transform belongs to. The writer must
  // fetch it from there, or the bytes would still hold the pose from SetUp.
  transform->SetLocalPosition({7, 8, 9});
  ASSERT_NE(transform->GetHierarchy(), nullptr);
  StoredObject stored;
  stored.Store(*transform, "TransformComponent");
  float position[3];
  const auto& bytes = stored.Bytes();
  ASSERT_GE(bytes.size(), 12 + 16 + sizeof position);
  // The position starts at 28, behind the 12-byte owner and the 16-byte rotation.
  std::memcpy(position, bytes.data() + 12 + 16, sizeof position);
  EXPECT_EQ(position[0], 7);
  EXPECT_EQ(position[1], 8);
  EXPECT_EQ(position[2], 9);
}

TEST_F(CoreClassTransferTest, AnAssetsNameIsStoredPaddedAndReadByName) {
  auto* asset = static_cast<TestAsset*>(CreateObjectOfType(&TestAsset::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  ASSERT_NE(asset, nullptr);
  EXPECT_STREQ(asset->GetName(), "");
  asset->SetName("ab");
  StoredObject stored;
  stored.Store(*asset, "TestAsset");
  EXPECT_EQ(stored.Size(), 8u) << "length, two characters, two bytes of padding";
  auto* copy = static_cast<TestAsset*>(CreateObjectOfType(&TestAsset::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  stored.ReadBinary<BinaryReader>(*copy);
  EXPECT_STREQ(copy->GetName(), "ab");
  // A different name first, so that the named read has something to overwrite.
  copy->SetName("other");
  stored.ReadNamed(*copy, "TestAsset");
  EXPECT_STREQ(copy->GetName(), "ab");

  // The address is kept because equal text alone could not show whether the name was assigned
  // again.
  const char* text = copy->GetName();
  copy->SetNameIfDifferent("ab");
  EXPECT_EQ(copy->GetName(), text) << "the same name is not assigned again";
  copy->SetNameIfDifferent("abc");
  EXPECT_STREQ(copy->GetName(), "abc");
}

}  // namespace

// The layout rectangle: placement in the parent's rectangle, the pivot point as the local position,
// children following their parent in the same update, the tolerance of the setters, a moved
// transform becoming a new position offset, a kept world rectangle across re-parenting, the sprite
// sizing, the animated depth, and the stored form in every archive kind.
#include "render/textures/ui/layout_rect_component.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "objects/animation/property_binding_registry.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/geometry/geometry_types.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/tests/loose_objects.h"
#include "render/textures/sprites/sprite.h"
#include "render/textures/ui/layout_rect_animation_binding.h"
#include "render/textures/tests/texture_test_support.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

namespace {

// The listener is handed only the component, so the changes collect in one list for the whole
// file. SetUp empties it, and a test empties it again once its layout stands, so that only later
// changes count.
std::vector<LayoutRectComponent*> gDimensionChanges;
void RecordDimensions(LayoutRectComponent& component) { gDimensionChanges.push_back(&component); }

class LayoutRectTest : public TextureTest {
 protected:
  // Both classes are defined before the base fixture starts and stay defined until after it has
  // ended; TearDown runs the steps in reverse.
  void SetUp() override {
    DefineLayoutRectComponentClass();
    DefineSpriteClass();
    TextureTest::SetUp();
    gDimensionChanges.clear();
    SetLayoutRectDimensionsListener(&RecordDimensions);
  }
  void TearDown() override {
    // The listener goes first, so the destruction below adds nothing to the recorded changes.
    SetLayoutRectDimensionsListener(nullptr);
    // Holds only the entities made without a parent. A child goes down with its root's hierarchy,
    // so listing it as well would destroy it twice.
    for (Entity* entity : entities_) DestroyEntityHierarchy(entity);
    for (Object* object : loose_) DestroyObjectNow(object);
    TextureTest::TearDown();
    UndefineSpriteClass();
    UndefineLayoutRectComponentClass();
  }
  // A rectangle on an Entity of its own, under parent when given.
  LayoutRectComponent* NewRect(LayoutRectComponent* parent = nullptr) {
    Entity* entity = CreateEntityWithComponents(CoreString("rect"), "LayoutTransformComponent", nullptr);
    EXPECT_NE(entity, nullptr);
    auto* rect = static_cast<LayoutRectComponent*>(FindComponentOfType(entity, &LayoutRectComponent::typeInfo));
    EXPECT_NE(rect, nullptr);
    if (parent != nullptr) {
      // Mode 0 does not ask for the world pose to be kept, so the child's layout fields keep their
      // defaults and the rectangle follows from the new parent.
      EXPECT_TRUE(rect->SetParent(parent, 0));
    } else {
      entities_.push_back(entity);
    }
    return rect;
  }
  // A rectangle without an Entity, for the tests that need only its fields and stored form. The
  // fixture destroys it as a single object, not as a hierarchy.
  LayoutRectComponent* NewLooseRect() {
    return NewLooseObject<LayoutRectComponent>(loose_);
  }

 private:
  std::vector<Entity*> entities_;
  std::vector<Object*> loose_;
};

// x and y are the rectangle's lowest corner measured from its own pivot point, not from the
// parent: a 300 wide rectangle with a centred pivot has x = -150.
void ExpectRect(const FloatRect& r, float x, float y, float width, float height) {
  EXPECT_FLOAT_EQ(r.x, x);
  EXPECT_FLOAT_EQ(r.y, y);
  EXPECT_FLOAT_EQ(r.width, width);
  EXPECT_FLOAT_EQ(r.height, height);
}

// With no parent the anchors contribute nothing, so the size is the size offset and the position
// is the position offset. The corner is minus pivot times size: x = -0.25 * 40 = -10 and y = -1 *
// 20 = -20.
TEST_F(LayoutRectTest, WithoutAParentRectangleTheRectangleIsLaidOutAgainstZero) {
  LayoutRectComponent* rect = NewRect();
  rect->SetSizeOffset({40, 20});
  rect->SetPivot({0.25f, 1.0f});
  rect->SetPositionOffset({3, 4});
  // The rectangle sits around the pivot, and the pivot point is the local position.
  ExpectRect(rect->GetRect(), -10, -20, 40, 20);
  EXPECT_FLOAT_EQ(rect->GetLocalPosition().x, 3);
  EXPECT_FLOAT_EQ(rect->GetLocalPosition().y, 4);
}

// A side is the parent's side times the anchor span, plus the size offset. Equal anchors make the
// span 0, which leaves 40 by 20. For a parent 100 wide with a centred pivot, the left edge is at
// -50 and the anchor 30 further on, so the child's x is -20.
TEST_F(LayoutRectTest, EqualAnchorsKeepTheSizeOffsetWhateverTheParentsWidth) {
  LayoutRectComponent* parent = NewRect();
  LayoutRectComponent* child = NewRect(parent);
  child->SetAnchorMin({0.3f, 0.6f});
  child->SetAnchorMax({0.3f, 0.6f});
  child->SetSizeOffset({40, 20});
  for (float parentWidth : {0.0f, 100.0f, 333.0f, 1920.0f}) {
    parent->SetSizeOffset({parentWidth, 50});
    const FloatRect r = child->GetRect();
    EXPECT_FLOAT_EQ(r.width, 40) << parentWidth;
    EXPECT_FLOAT_EQ(r.height, 20) << parentWidth;
    // The pivot (the centre) sits at the anchor point of the parent's rectangle.
    EXPECT_FLOAT_EQ(child->GetLocalPosition().x, -parentWidth * 0.5f + parentWidth * 0.3f) << parentWidth;
  }
}

TEST_F(LayoutRectTest, AChildFollowsItsParentInTheSameUpdate) {
  LayoutRectComponent* root = NewRect();
  LayoutRectComponent* middle = NewRect(root);
  LayoutRectComponent* leaf = NewRect(middle);
  // Both stretch over their parent, with a margin of 10 on every side.
  for (LayoutRectComponent* r : {middle, leaf}) {
    r->SetAnchorMin({0, 0});
    r->SetAnchorMax({1, 1});
    r->SetSizeOffset({-20, -20});
  }
  root->SetSizeOffset({200, 100});
  // Checks the starting layout, 200 - 20 - 20 = 160, and brings the leaf up to date before the
  // list is emptied, so the list then holds only what the next change causes.
  ASSERT_FLOAT_EQ(leaf->GetRect().width, 160);
  gDimensionChanges.clear();

  // The dirty flags are checked before any GetRect, since a read would itself recompute a dirty
  // rectangle and hide a missed update. The expected sizes are 300 - 20 = 280 by 100 for the
  // middle and 260 by 80 for the leaf, each centred on its pivot.
  root->SetSizeOffset({300, 120});
  // No read brought them up to date: the parent's change already did, top down.
  EXPECT_FALSE(middle->IsRectDirty());
  EXPECT_FALSE(leaf->IsRectDirty());
  ExpectRect(middle->GetRect(), -140, -50, 280, 100);
  ExpectRect(leaf->GetRect(), -130, -40, 260, 80);
  // Rectangles are computed from the root down, but the listener hears of them from the leaf up,
  // once each. Comparing whole vectors checks both the order and the count.
  const std::vector<LayoutRectComponent*> order = {leaf, middle, root};
  EXPECT_EQ(gDimensionChanges, order);
}

TEST_F(LayoutRectTest, ValuesWithinTheToleranceChangeNothing) {
  struct Case {
    float a, b;
    bool equal;
  };
  const float one = 1.0f;
  float tenUp = one, elevenUp = one;
  // Ten steps to the next representable float, about 1.0000012, is the last value the tolerance
  // accepts; the eleventh is the first it rejects.
  for (int i = 0; i < 10; ++i) tenUp = std::nextafter(tenUp, 2.0f);
  elevenUp = std::nextafter(tenUp, 2.0f);
  // The two zeros are equal, but other values of opposite sign are not, however close: 1e-45f and
  // its negative are the floats next to zero on either side and still count as different.
  const Case cases[] = {{0.0f, -0.0f, true},  {1.0f, -1.0f, false}, {one, tenUp, true}, {one, elevenUp, false},
                        {-one, -tenUp, true}, {1e-45f, -1e-45f, false}};
  for (const Case& c : cases) EXPECT_EQ(NearlyEqualFloat(c.a, c.b, kLayoutRectTolerance), c.equal) << c.a << " " << c.b;

  LayoutRectComponent* rect = NewRect();
  rect->SetSizeOffset({1, 1});
  (void)rect->GetRect();
  gDimensionChanges.clear();
  // Both components lie within the tolerance, so the setter keeps the old value exactly and
  // reports nothing.
  rect->SetSizeOffset({tenUp, tenUp});
  EXPECT_EQ(rect->GetSizeOffset().x, 1.0f);
  EXPECT_TRUE(gDimensionChanges.empty());
  // One component beyond the tolerance is enough for the change to be taken, and it is reported
  // once.
  rect->SetSizeOffset({elevenUp, 1});
  EXPECT_EQ(rect->GetSizeOffset().x, elevenUp);
  EXPECT_EQ(gDimensionChanges.size(), 1u);
}

// A move is added to the position offset: 5 + 7 = 12 and 6 - 2 = 4. The depth has no counterpart
// in the layout and is stored as given.
TEST_F(LayoutRectTest, MovingTheTransformMovesThePositionOffset) {
  LayoutRectComponent* parent = NewRect();
  parent->SetSizeOffset({200, 100});
  LayoutRectComponent* child = NewRect(parent);
  child->SetPositionOffset({5, 6});
  const Float3 at = child->GetLocalPosition();
  child->SetLocalPosition({at.x + 7, at.y - 2, 9});
  EXPECT_FLOAT_EQ(child->GetPositionOffset().x, 12);
  EXPECT_FLOAT_EQ(child->GetPositionOffset().y, 4);
  EXPECT_FLOAT_EQ(child->GetLocalPosition().z, 9);
  // The moved transform stays at the pivot point of the new rectangle.
  EXPECT_FLOAT_EQ(child->GetLocalPosition().x, at.x + 7);
}

// Under the first parent the child measures 200 - 20 = 180 by 100 - 20 = 80. The anchors still
// span the whole parent after the move, so keeping 180 within a width of 400 needs a size offset
// of 180 - 400 = -220. The second parent is also shifted, which makes the position offset absorb a
// difference too.
TEST_F(LayoutRectTest, ReparentingWithTheWorldPoseKeepsTheWorldRectangle) {
  LayoutRectComponent* first = NewRect();
  first->SetSizeOffset({200, 100});
  LayoutRectComponent* second = NewRect();
  second->SetSizeOffset({400, 300});
  second->SetLocalPosition({50, 25, 0});
  LayoutRectComponent* child = NewRect(first);
  child->SetAnchorMin({0, 0});
  child->SetAnchorMax({1, 1});
  child->SetSizeOffset({-20, -20});
  Float2 size;
  Float3 world;
  child->GetSizeAndWorldPosition(&size, &world);

  ASSERT_TRUE(child->SetParent(second, kSetParentKeepWorldPose));
  Float2 sizeAfter;
  Float3 worldAfter;
  child->GetSizeAndWorldPosition(&sizeAfter, &worldAfter);
  EXPECT_FLOAT_EQ(sizeAfter.x, size.x);
  EXPECT_FLOAT_EQ(sizeAfter.y, size.y);
  // The world position passes through the new parent's transform and back, so a small rounding
  // error is allowed here.
  EXPECT_NEAR(worldAfter.x, world.x, 1e-4f);
  EXPECT_NEAR(worldAfter.y, world.y, 1e-4f);
  // The larger parent is taken out of the size offset.
  EXPECT_FLOAT_EQ(child->GetSizeOffset().x, -220);
}

TEST_F(LayoutRectTest, TheSpriteGivesTheSizeAndPivot) {
  LayoutRectComponent* rect = NewRect();
  Sprite* sprite = static_cast<Sprite*>(CreateObjectOfType(&Sprite::typeInfo, 0, kMemoryTagDefault, 0));
  const float area[4] = {0, 0, 64, 32};
  const float pivot[2] = {0.25f, 0.75f};
  const float border[4] = {0, 0, 0, 0};
  // The area is 64 by 32 and is divided by the 32.0f given here, which makes the size 2 by 1. The
  // pivot is taken over as a fraction of the size.
  sprite->Initialize(0, area, pivot, 32.0f, 0, 0, border, 0, false, nullptr);
  rect->SetSizeFromSprite(sprite);
  EXPECT_FLOAT_EQ(rect->GetSizeOffset().x, 2);
  EXPECT_FLOAT_EQ(rect->GetSizeOffset().y, 1);
  EXPECT_FLOAT_EQ(rect->GetPivot().x, 0.25f);
  EXPECT_FLOAT_EQ(rect->GetPivot().y, 0.75f);
  // A null sprite is accepted and gives a fixed fallback size instead of leaving the former one.
  rect->SetSizeFromSprite(nullptr);
  EXPECT_FLOAT_EQ(rect->GetSizeOffset().x, kLayoutRectSpritelessSize);
  DestroyObjectNow(sprite);
}

// Any non-null object stands for the animation module's interface.
struct StandInAnimationModule {
  int32_t unused;
};

TEST_F(LayoutRectTest, TheAnimatedDepthMovesOnlyZAndTellsTheChange) {
  EXPECT_EQ(GetLayoutRectAnimationBinding(), nullptr);  // no animation module at class initialisation
  StandInAnimationModule module{};
  // The binding is not there until a module interface is set and the creation is called, so these
  // two steps come in this order.
  SetAnimationModuleInterface(reinterpret_cast<AnimationModuleInterface*>(&module));
  CreateLayoutRectAnimationBinding();
  LayoutRectAnimationBinding* binding = GetLayoutRectAnimationBinding();
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(FindAnimationPropertyBinding(kClassIdLayoutRectComponent, kLayoutRectAnimationBindingKind), binding);

  AnimationBindingKey key{};
  // Claiming fills the key with the CRC-32 of the attribute name. Another name is refused, and so
  // is the right name when the second argument is true.
  EXPECT_TRUE(binding->ClaimAttribute(CoreString(kLayoutRectAnimatedDepthName), false, key));
  EXPECT_EQ(key.attributeHash, ComputeCrc32String(kLayoutRectAnimatedDepthName));
  AnimationBindingKey other{};
  EXPECT_FALSE(binding->ClaimAttribute(CoreString("localPosition.x"), false, other));
  EXPECT_FALSE(binding->ClaimAttribute(CoreString(kLayoutRectAnimatedDepthName), true, other));

  LayoutRectComponent* rect = NewRect();
  rect->SetPositionOffset({3, 4});
  BoundAnimationProperty bound{};
  // The result is the value type of the bound property, or -1 when the object is of another class,
  // as the sprite shows further down.
  ASSERT_EQ(binding->FindBinding(rect, key, bound), kValueTypeFloat);
  // Unlike SetLocalPosition, which turns a move into a new position offset, this write leaves the
  // offset at 3.
  binding->SetValue(bound, 7.5f);
  EXPECT_EQ(binding->GetValue(bound), 7.5f);
  // x and y stay at the pivot point, and the layout does not take the change for a move.
  EXPECT_FLOAT_EQ(rect->GetLocalPosition().x, 3);
  EXPECT_FLOAT_EQ(rect->GetLocalPosition().y, 4);
  EXPECT_FLOAT_EQ(rect->GetPositionOffset().x, 3);
  EXPECT_EQ(rect->GetLocalPosition().z, 7.5f);
  // Another class reads as 0 and is not bound.
  Sprite* sprite = static_cast<Sprite*>(CreateObjectOfType(&Sprite::typeInfo, 0, kMemoryTagDefault, 0));
  BoundAnimationProperty none{};
  EXPECT_EQ(binding->FindBinding(sprite, key, none), -1);
  EXPECT_EQ(binding->GetDepth(sprite), 0.0f);
  DestroyObjectNow(sprite);

  // The binding is removed while the module interface is still set, and its registry entry goes
  // with it. The interface is then cleared because it points at a local of this test.
  DestroyLayoutRectAnimationBinding();
  EXPECT_EQ(FindAnimationPropertyBinding(kClassIdLayoutRectComponent, kLayoutRectAnimationBindingKind), nullptr);
  SetAnimationModuleInterface(nullptr);
}

// The ten numbers all differ, so exchanged fields show up, and each is exact in binary, so
// ExpectLayout can compare without a tolerance.
void FillLayout(LayoutRectComponent& rect) {
  rect.SetAnchorMin({0.125f, 0.25f});
  rect.SetAnchorMax({0.75f, 0.875f});
  rect.SetPositionOffset({3, -4});
  rect.SetSizeOffset({40, 20});
  rect.SetPivot({0, 1});
}

// Call this before any GetRect on the rectangle: the last check wants it still dirty, and reading
// it would recompute it.
void ExpectLayout(const LayoutRectComponent& rect) {
  EXPECT_EQ(rect.GetAnchorMin().x, 0.125f);
  EXPECT_EQ(rect.GetAnchorMin().y, 0.25f);
  EXPECT_EQ(rect.GetAnchorMax().x, 0.75f);
  EXPECT_EQ(rect.GetAnchorMax().y, 0.875f);
  EXPECT_EQ(rect.GetPositionOffset().x, 3);
  EXPECT_EQ(rect.GetPositionOffset().y, -4);
  EXPECT_EQ(rect.GetSizeOffset().x, 40);
  EXPECT_EQ(rect.GetSizeOffset().y, 20);
  EXPECT_EQ(rect.GetPivot().x, 0);
  EXPECT_EQ(rect.GetPivot().y, 1);
  EXPECT_TRUE(rect.IsRectDirty());
}

TEST_F(LayoutRectTest, TheStoredFormFollowsTheTransformInEveryArchiveKind) {
  LayoutRectComponent* rect = NewLooseRect();
  FillLayout(*rect);
  const std::vector<uint8_t> bytes = WriteStoredBytes(*rect);
  // The five vectors close the stored form, 40 bytes after the transform's.
  LayoutRectComponent* plain = NewLooseRect();
  // Written through the base type, so only the transform part is stored and its length gives the
  // offset at which the layout fields begin. Five vectors of two 4-byte floats make the 40 bytes.
  const size_t transformBytes = WriteStoredBytes(static_cast<TransformComponent&>(*plain)).size();
  ASSERT_EQ(bytes.size(), transformBytes + 40);
  const float tail[10] = {0.125f, 0.25f, 0.75f, 0.875f, 3, -4, 40, 20, 0, 1};
  EXPECT_EQ(std::memcmp(bytes.data() + transformBytes, tail, sizeof tail), 0);

  LayoutRectComponent* binary = NewLooseRect();
  EXPECT_TRUE(ReadStoredBytes<BinaryReader>(*binary, bytes));
  ExpectLayout(*binary);

  std::vector<uint8_t> swapped = bytes;
  ASSERT_EQ(swapped.size() % 4, 0u);
  // Reversing every group of four bytes gives the other byte order only because the stored form
  // consists of 4-byte values. A field of another width would need its own group size here.
  for (size_t at = 0; at < swapped.size(); at += 4) ReverseRange(swapped, at, 4);
  LayoutRectComponent* fromSwapped = NewLooseRect();
  EXPECT_TRUE(ReadStoredBytes<SwappedBinaryReader>(*fromSwapped, swapped));
  ExpectLayout(*fromSwapped);

  StoredObject stored;
  stored.Store(*rect, "LayoutTransformComponent");
  LayoutRectComponent* named = NewLooseRect();
  stored.ReadNamed(*named, "LayoutTransformComponent");
  EXPECT_FALSE(stored.failed);
  // Has to come before the GetRect below. That rectangle has no parent, so the unequal anchors add
  // nothing; the pivot of 0 and 1 then puts the corner at 0 and -20.
  ExpectLayout(*named);
  // A read rectangle is recomputed on first use.
  ExpectRect(named->GetRect(), 0, -20, 40, 20);
}

// A store of the layout from before the size offset took its present key.
struct FormerLayoutRect {
  LayoutRectComponent* transform;
  Float2 values[5];
  template <class Archive>
  void Transfer(Archive& archive) {
    // The qualified call writes the transform part alone; the layout fields follow from the values
    // array, in the order of the present form.
    transform->TransformComponent::Transfer(archive);
    TransferValueField(values[0], "anchorMin", archive);
    TransferValueField(values[1], "anchorMax", archive);
    TransferValueField(values[2], "positionOffset", archive);
    // The only key that differs from the present form. The 40 by 20 is stored under no other name,
    // so the named read has to map this one to the size offset.
    TransferValueField(values[3], "sizeAdjust", archive);
    TransferValueField(values[4], "pivot", archive);
  }
};

TEST_F(LayoutRectTest, TheSizeOffsetIsReadUnderItsFormerKey) {
  FormerLayoutRect former{NewLooseRect(), {{0.125f, 0.25f}, {0.75f, 0.875f}, {3, -4}, {40, 20}, {0, 1}}};
  StoredObject stored;
  stored.Store(former, "LayoutTransformComponent");
  LayoutRectComponent* named = NewLooseRect();
  stored.ReadNamed(*named, "LayoutTransformComponent");
  EXPECT_FALSE(stored.failed);
  ExpectLayout(*named);
}

TEST_F(LayoutRectTest, DamagedStoredFormsFailWithoutACrash) {
  LayoutRectComponent* rect = NewLooseRect();
  FillLayout(*rect);
  const std::vector<uint8_t> bytes = WriteStoredBytes(*rect);
  // The cuts fall inside the last float, between the two floats of the position offset (20 bytes
  // into the 40 byte tail), before a first 4-byte value is complete, and at no data at all.
  for (size_t cut : {bytes.size() - 1, bytes.size() - 20, size_t{3}, size_t{0}}) {
    LayoutRectComponent* target = NewLooseRect();
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(*target, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)))
        << cut;
    // Whatever was read, the rectangle is still laid out from finite fields.
    (void)target->GetRect();
  }
}

}  // namespace

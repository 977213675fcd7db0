/*
 * Moves character capsules through small scenes of boxes and checks where they stop, what they
 * report and which settings they accept. The fixture supplies a frame clock and a ground whose top
 * is at y = 0; a test adds obstacles, calls a move and compares the transform with worked
 * positions. Hits travel as messages to the character's Entity, where a test component copies them
 * into a static list that the fixture clears before each test. Characters and the frame clock are
 * shared state, so cases that run in a loop destroy their character before the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/frame_clock.h"
#include "foundation/math/quaternion.h"
#include "foundation/tests/report_capture.h"
#include "objects/destruction/object_destruction.h"
#include "objects/interfaces/global_slots.h"
#include "physics/characters/character_capsule_component.h"
#include "physics/characters/character_controller_manager.h"
#include "physics/system/physics_messages.h"
#include "physics/tests/system/physics_test_support.h"
#include "platform/physics_sdk/px_controller.h"
#include "serialization/tests/stored_object.h"

namespace {

// Writes down the character hits its Entity receives.
class HitRecorder : public Component {
 public:
  HitRecorder(MemoryTag tag, int32_t mode) : Component(tag, mode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  // The payload carries only a pointer to the sender's record, so the record is copied here and
  // not kept by address.
  static void Record(Object*, int32_t, const MessagePayload& payload) {
    hits().push_back(*reinterpret_cast<const CharacterHitRecord*>(payload.value));
    // Disables the character while its hits are still being sent, which is the case the dispatch
    // has to survive.
    if (disableOnHit != nullptr) disableOnHit->SetEnabled(false);
  }
  // Static, because the handler gets no test object; it outlives a test and must be reset in
  // SetUp.
  static inline CollisionComponent* disableOnHit = nullptr;
  static std::vector<CharacterHitRecord>& hits() {
    static std::vector<CharacterHitRecord> records;
    return records;
  }
  static inline TypeInfo typeInfo;
};
constexpr ClassId kClassIdHitRecorder = 357;

void RegisterCharacterTestClasses() {
  RegisterPhysicsTestClasses();
  TypeRegistry* registry = GetTypeRegistry();
  // The fixture registers its classes for every test, so a second call finds the id taken and
  // leaves. Without a registry there is nothing to register with.
  if (registry == nullptr || registry->FindTypeById(kClassIdHitRecorder) != nullptr) return;
  TypeRegistration registration = MakeTypeRegistration<HitRecorder>(kClassIdHitRecorder, "CharacterHitRecorder",
                                                                     &Component::typeInfo, &HitRecorder::typeInfo);
  // The handler is attached when the class is initialised, which ties it to this type's own
  // TypeInfo.
  registration.initializeClass = [] {
    GetMessageRegistry().RegisterHandler(&HitRecorder::typeInfo, CharacterHitMessage, &HitRecorder::Record, nullptr);
  };
  RegisterType(registration);
}

constexpr float kSkin = kCharacterDefaultContactSkin;
constexpr float kDt = 0.02f;

class CharacterTest : public PhysicsTest {
 protected:
  void SetUp() override {
    // Must come before the base SetUp, which is what uses this function; set later, the recorder's
    // class would be unknown when a test adds it.
    registerClasses = &RegisterCharacterTestClasses;
    HitRecorder::hits().clear();
    HitRecorder::disableOnHit = nullptr;
    PhysicsTest::SetUp();
    clock = new FrameClock(kMemoryTagDefault, 0);
    clock->current.time = 1.0;
    clock->current.delta = kDt;
    SetGlobalSlot(kFrameClockGlobalSlot, clock);
    // Built last, since it needs the scene the base SetUp creates. Its centre at -0.5 and height
    // of 1 put the top at y = 0.
    ground = Box(Float3{0, -0.5f, 0}, Float3{100, 1, 100});
  }
  void TearDown() override {
    // The slot is cleared before the clock is deleted, so nothing run by the base TearDown can
    // find a dangling clock.
    SetGlobalSlot(kFrameClockGlobalSlot, nullptr);
    delete clock;
    PhysicsTest::TearDown();
  }
  BoxCollision* Box(const Float3& at, const Float3& size, Entity* parent = nullptr) {
    Entity* entity = NewNode(parent);
    // The position is set in world space after parenting, so a child box also ends up exactly at
    // the given point.
    GetTransformOfEntity(entity)->SetWorldPosition(at);
    auto* box = Add<BoxCollision>(entity, kClassIdBoxCollision);
    box->SetSize(size);
    return box;
  }
  // A character of height 2 and radius 0.5 standing on the ground (its transform at its centre).
  CharacterCapsuleComponent* Character(Entity** out = nullptr, float x = 0.0f) {
    Entity* entity = NewNode();
    // Half the height of 2, plus the skin that the capsule keeps between itself and a surface.
    GetTransformOfEntity(entity)->SetWorldPosition(Float3{x, 1.0f + kSkin, 0.0f});
    auto* character = Add<CharacterCapsuleComponent>(entity, kClassIdCharacterCapsuleComponent);
    if (out != nullptr) *out = entity;
    return character;
  }
  static Float3 Position(const CharacterCapsuleComponent* c) { return GetTransformOfEntity(c->GetOwner())->GetWorldPosition(); }
  void Walk(CharacterCapsuleComponent* c, float distance) {
    // Moves in slices of 0.1 m, each with a small push down that keeps the character on the
    // ground. The clock advances 0.02 s per slice, a pace of 5 m/s; a distance of 4 takes about 40
    // slices.
    for (float done = 0.0f; done < distance; done += 0.1f) {
      c->MoveBy(Float3{0.1f, -0.05f, 0.0f});
      clock->current.time += kDt;
    }
  }

  FrameClock* clock = nullptr;
  BoxCollision* ground = nullptr;
};

TEST_F(CharacterTest, GroundWallStepAndSlope) {
  CharacterCapsuleComponent* c = Character();
  ASSERT_NE(c->GetController(), nullptr);
  // 4 is the SDK's flag for a collision below, and the exact comparison also rules out sides and
  // top.
  EXPECT_EQ(c->MoveBy(Float3{0, -1, 0}), 4u);
  EXPECT_TRUE(c->IsGrounded());
  EXPECT_NEAR(Position(c).y, 1.0f + kSkin, 2e-3f);
  // A wall with its face at x = 2: sides, and the capsule stops within the skin.
  Box(Float3{2.5f, 2, 0}, Float3{1, 4, 4});
  // Only the sides bit is tested, since the ground may add its own flag to the result.
  EXPECT_NE(c->MoveBy(Float3{5, 0, 0}) & 1u, 0u);
  // The capsule's front is its centre plus the radius of 0.5. The gap to the face may not be
  // negative, which would be penetration, nor wider than the skin.
  const float gap = 2.0f - (Position(c).x + 0.5f);
  EXPECT_GE(gap, 0.0f);
  EXPECT_LE(gap, kSkin + 1e-3f);
}

TEST_F(CharacterTest, AStepOfThirtyCentimetresNeedsAStepOffsetAboveIt) {
  Box(Float3{3.5f, 0.15f, 0}, Float3{2, 0.3f, 4});  // face at x = 2.5, top at 0.3
  struct Case {
    float stepOffset;
    bool climbs;
  };
  for (const Case& k : {Case{0.4f, true}, Case{0.2f, false}}) {
    CharacterCapsuleComponent* c = Character(nullptr, 0.0f);
    c->SetStepOffset(k.stepOffset);
    Walk(c, 4.0f);
    if (k.climbs) {
      // Standing on the box, the centre is 0.3 higher than on the ground. The walk ends near x =
      // 4, and the box reaches from 2.5 to 4.5.
      EXPECT_NEAR(Position(c).y, 1.3f + kSkin, 0.01f);
    } else {
      EXPECT_NEAR(Position(c).y, 1.0f + kSkin, 0.01f);
      // The face at 2.5 less the radius of 0.5 stops the centre near 2.0.
      EXPECT_LT(Position(c).x, 2.1f);
    }
    // Both cases start at x = 0, so the first character has to be gone before the second is made.
    DestroyEntityHierarchy(c->GetOwner());
  }
}

TEST_F(CharacterTest, ASixtyDegreeSlopeIsNotWalkableWithALimitOfFortyFive) {
  const float angle = 60.0f * 3.14159265f / 180.0f;
  Entity* ramp = NewNode();
  // A turn about z, written with the half angle: for 60 degrees that is sin 30 = 0.5 and cos 30 =
  // 0.866.
  const Quat q{0, 0, std::sin(angle * 0.5f), std::cos(angle * 0.5f)};
  // The upper face is 8 long and its foot is to be at x = 2, y = 0. Its middle lies 4 up the
  // slope, at (4, 3.46).
  const Float3 faceCentre{2.0f + 4.0f * std::cos(angle), 4.0f * std::sin(angle), 0.0f};
  // Half the box's thickness of 2, pointing from the face into the box: (0.866, -0.5). Added to
  // the middle of the face it puts the box's centre at (4.87, 2.96).
  const Float3 down = QuaternionRotateVector(q, Float3{0, -1, 0});
  GetTransformOfEntity(ramp)->SetWorldPositionAndRotationWithoutNotify(
      Float3{faceCentre.x + down.x, faceCentre.y + down.y, faceCentre.z + down.z}, q);
  Add<BoxCollision>(ramp, kClassIdBoxCollision)->SetSize(Float3{8, 2, 6});
  CharacterCapsuleComponent* c = Character();
  c->SetStepOffset(0.3f);
  Walk(c, 4.0f);
  // The step offset may lift the character by 0.3 at the foot of the ramp, but not further up it.
  EXPECT_LT(Position(c).y, 1.0f + kSkin + 0.31f);
  EXPECT_LT(Position(c).x, 2.5f);
}

TEST_F(CharacterTest, GravityHoldsTheGroundedSpeedInTheAirAndLandingStopsTheFall) {
  CharacterCapsuleComponent* c = Character();
  // The grounded state comes from the last move, so one move down is needed before anything can be
  // held in the air.
  c->MoveBy(Float3{0, -0.1f, 0});
  ASSERT_TRUE(c->IsGrounded());
  GetTransformOfEntity(c->GetOwner())->SetWorldPosition(Float3{0, 3, 0});  // a teleport: no fall speed
  EXPECT_EQ(c->GetVerticalSpeed(), 0.0f);
  // Still grounded from the last move: this speed is held.
  c->MoveWithGravity(Float3{2, 0, 0});
  EXPECT_FALSE(c->IsGrounded());
  const float x0 = Position(c).x;
  c->MoveWithGravity(Float3{-7, 0, 5});  // in the air: ignored
  // 2 m/s for one step of 0.02 s is 0.04 m, the held speed, although -7 was asked for.
  EXPECT_NEAR(Position(c).x - x0, 2.0f * kDt, 1e-4f);
  EXPECT_NEAR(Position(c).z, 0.0f, 1e-5f);
  EXPECT_NEAR(c->GetVelocity().x, 2.0f, 1e-2f);
  EXPECT_LT(c->GetVerticalSpeed(), 0.0f);
  // Falling 2 m takes about 0.64 s, some 32 steps; the limit of 200 only ends the loop if it never
  // lands.
  for (int i = 0; i < 200 && !c->IsGrounded(); ++i) c->MoveWithGravity(Float3{0, 0, 0});
  EXPECT_TRUE(c->IsGrounded());
  EXPECT_EQ(c->GetVerticalSpeed(), 0.0f);
}

TEST_F(CharacterTest, SettingsAreClampedAndReported) {
  CharacterCapsuleComponent* c = Character();
  c->SetHeight(0.3f);
  // Opened after SetHeight, so the counts begin with the first clamp. They add up: one for the
  // large step offset, two more for the negative values and one for the trigger flag.
  ReportCapture capture;
  c->SetStepOffset(0.5f);
  EXPECT_EQ(c->GetStepOffset(), 0.3f);
  EXPECT_EQ(capture.Count(), 1u);
  c->SetStepOffset(-1.0f);
  EXPECT_EQ(c->GetStepOffset(), 0.0f);
  c->SetContactSkin(-1.0f);
  EXPECT_EQ(c->GetContactSkin(), 0.0f);
  EXPECT_EQ(capture.Count(), 3u);
  c->SetTriggerFlag(true);
  EXPECT_FALSE(c->GetTriggerFlag());
  EXPECT_EQ(capture.Count(), 4u);
  // A refused description: a step offset above the whole capsule, and a zero skin.
  capture.Clear();
  c->SetSlopeLimit(30.0f);  // re-creates with the zero skin
  EXPECT_EQ(c->GetController(), nullptr);
  EXPECT_GE(capture.Count(), 1u);
  // With no controller a move does nothing and returns no flags.
  EXPECT_EQ(c->MoveBy(Float3{1, 0, 0}), 0u);
}

TEST_F(CharacterTest, RootMotionWeightIsClampedToZeroAndOne) {
  struct Case {
    float weight;
    float expectedDy;  // of a 0.2 m rise in the air, after one step of gravity
  };
  // The weight decides how much gravity replaces the animated rise. 2 is clamped to 1 and leaves
  // only the fall, -9.81 * 0.02 * 0.02 = -0.0039 m; -1 is clamped to 0 and leaves the whole 0.2 m.
  for (const Case& k : {Case{2.0f, -9.81f * kDt * kDt}, Case{-1.0f, 0.2f}}) {
    CharacterCapsuleComponent* c = Character();
    GetTransformOfEntity(c->GetOwner())->SetWorldPosition(Float3{0, 5, 0});
    RootMotionRecord record{Float3{0.0f, 0.2f, 0.0f}, Quat{0, 0, 0, 1}, k.weight, 0};
    const float y0 = Position(c).y;
    // The record is on the stack and passed by address; the receiver answers by setting handled in
    // it, so delivery has to finish before this call returns.
    SendMessageToEntity(c->GetOwner(), RootMotionMessage,
                        MessagePayload{nullptr, reinterpret_cast<intptr_t>(&record), 0});
    EXPECT_EQ(record.handled, 1);
    EXPECT_NEAR(Position(c).y - y0, k.expectedDy, 1e-4f);
    DestroyEntityHierarchy(c->GetOwner());
    EXPECT_EQ(GetControllerManager()->getNbControllers(), 0u);
  }
}

TEST_F(CharacterTest, ItsOwnCollidersAndChildrenAreNeverHit) {
  Entity* entity = nullptr;
  CharacterCapsuleComponent* c = Character(&entity);
  // A box on the character's own object and one on a child, both in its way.
  Add<BoxCollision>(entity, kClassIdBoxCollision)->SetCenter(Float3{1, 0, 0});
  // This box covers x from 1.25 to 1.75 at the capsule's height, so a move of 3 m would stop early
  // if children counted.
  Box(Float3{1.5f, 1.0f + kSkin, 0}, Float3{0.5f, 0.5f, 0.5f}, entity);
  Add<HitRecorder>(entity, kClassIdHitRecorder);
  c->MoveBy(Float3{3, 0, 0});
  EXPECT_NEAR(Position(c).x, 3.0f, 1e-3f);
  EXPECT_TRUE(HitRecorder::hits().empty());
}

TEST_F(CharacterTest, TwoHitsSendTwoMessagesInOrderAndNoneWithoutAReceiver) {
  Entity* entity = nullptr;
  CharacterCapsuleComponent* c = Character(&entity);
  c->SetStepOffset(0.01f);
  BoxCollision* first = Box(Float3{2.5f, 2, 0}, Float3{1, 4, 10});                 // face at x = 2
  BoxCollision* second = Box(Float3{0, 2, 2.5f}, Float3{10, 4, 1});               // face at z = 2
  c->MoveBy(Float3{0, -0.1f, 0});
  // Without a receiver nothing is recorded or sent.
  c->MoveBy(Float3{5, 0, 4});
  EXPECT_TRUE(HitRecorder::hits().empty());
  // Back to the start, so that the second move meets the same walls, now with a receiver.
  GetTransformOfEntity(entity)->SetWorldPosition(Float3{0, 1.0f + kSkin, 0});
  Add<HitRecorder>(entity, kClassIdHitRecorder);
  c->MoveBy(Float3{5, 0, 4});
  std::vector<CollisionComponent*> others;
  for (const CharacterHitRecord& hit : HitRecorder::hits()) {
    // Contacts with the ground may be among the hits and say nothing about the order of the walls.
    if (hit.other != ground) others.push_back(hit.other);
  }
  ASSERT_EQ(others.size(), 2u);
  // Both walls are equally far away, but x advances faster than z (5 against 4). When the centre
  // reaches x = 1.5, z is only 1.2, so the wall at x = 2 comes first.
  EXPECT_EQ(others[0], first);
  EXPECT_EQ(others[1], second);
}

TEST_F(CharacterTest, AScriptThatDisablesTheCharacterEndsTheDispatchOfTheMove) {
  Entity* entity = nullptr;
  CharacterCapsuleComponent* c = Character(&entity);
  c->SetStepOffset(0.01f);
  Box(Float3{2.5f, 2, 0}, Float3{1, 4, 10});
  Box(Float3{0, 2, 2.5f}, Float3{10, 4, 1});
  Add<HitRecorder>(entity, kClassIdHitRecorder);
  HitRecorder::disableOnHit = c;
  c->MoveBy(Float3{5, -0.1f, 4});  // the ground and two walls
  // The first message disables the character, so the hits still waiting are not sent and the
  // controller is gone.
  EXPECT_EQ(HitRecorder::hits().size(), 1u);
  EXPECT_EQ(c->GetController(), nullptr);
  EXPECT_EQ(c->MoveBy(Float3{1, 0, 0}), 0u);
}

TEST_F(CharacterTest, OverlapRecoveryIsOneSettingForAllCharacters) {
  CharacterCapsuleComponent* a = Character();
  CharacterCapsuleComponent* b = Character(nullptr, 5.0f);
  a->SetOverlapRecovery(false);
  EXPECT_FALSE(GetControllerManager()->getOverlapRecoveryModule());
  b->SetOverlapRecovery(true);
  EXPECT_TRUE(GetControllerManager()->getOverlapRecoveryModule());
  // The last setter decides for the shared manager, while each component still returns the value
  // it was given itself.
  EXPECT_FALSE(a->GetOverlapRecovery());
}

TEST_F(CharacterTest, StoredFormsRoundTripAndBadValuesAreClamped) {
  auto* source = NewLoose<CharacterCapsuleComponent>(kClassIdCharacterCapsuleComponent);
  source->SetHeight(3.0f);
  source->SetRadius(-2.0f);
  source->SetStepOffset(0.25f);
  source->SetCenter(Float3{0, NAN, 0});
  StoredObject stored;
  stored.Store(*source, "CharacterCapsuleComponent");
  auto* read = NewLoose<CharacterCapsuleComponent>(kClassIdCharacterCapsuleComponent);
  stored.ReadBinary<BinaryReader>(*read);
  EXPECT_EQ(read->GetHeight(), 3.0f);
  EXPECT_EQ(read->GetRadius(), 0.0f);
  EXPECT_EQ(read->GetStepOffset(), 0.25f);
  EXPECT_EQ(read->GetCenter().y, 0.0f);
  CutStoredForm(stored, stored.Size() - 5);
  auto* cut = NewLoose<CharacterCapsuleComponent>(kClassIdCharacterCapsuleComponent);
  ReportCapture capture;
  stored.ReadBinary<BinaryReader>(*cut);
  // The cut takes only the last 5 bytes, yet the stored height of 3 is not used: the whole record
  // is dropped.
  EXPECT_EQ(cut->GetHeight(), kCharacterDefaultHeight);
  EXPECT_GE(capture.Count(), 1u);
}

}  // namespace

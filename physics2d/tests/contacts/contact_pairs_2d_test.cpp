/*
 * Checks which messages the contact pair tracker sends, to which entities, and in what order. A
 * test either feeds hand-made contacts to the fixture's own tracker or steps the scene, whose
 * contact listener is a second tracker. Begin and end callbacks only update pair records; the
 * messages leave in DispatchMessages, so a test that feeds contacts by hand must dispatch before
 * it reads the log. A recording component appends what its entity receives to one static log,
 * which tests compare with an expected sequence and clear between phases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "objects/core/core_classes.h"
#include "physics2d/contacts/contact_pair_tracker_2d.h"
#include "physics2d/engine/contact.h"
#include "physics2d/module/physics2d_scene.h"
#include "physics2d/tests/contacts/hand_contact_2d.h"
#include "physics2d/tests/module/fixed_step_2d_test_support.h"

namespace {

// One message an Entity received: which, where, and what the pending record (or the trigger's other
// collider) said at that moment.
struct Received {
  Entity* entity;
  const MessageDescriptor* message;
  // Stays -1 for trigger messages, whose payload is not a pair record.
  int32_t state;
  uint8_t viewFromA;
  // Null for trigger messages. Kept untyped because tests only compare the address.
  const void* colliderA;
  // Null for collision messages; set when the payload is the other collider itself.
  const void* other;
};

// A component that records the six pair messages its Entity receives; a test may act on the first.
class PairMessageSink : public Component {
 public:
  PairMessageSink(MemoryTag tag, int32_t mode) : Component(tag, mode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static inline TypeInfo typeInfo;
  // Shared by the sinks of a test, so the order of entries is the send order across entities.
  static inline std::vector<Received> log;
  // Runs in the middle of a dispatch, when an entry makes the log one long. Clearing the log
  // therefore arms it again.
  static inline std::function<void()> onFirst;

  // The descriptor is a template argument so that each registered handler is a separate function
  // that logs the address of its own message.
  template <const MessageDescriptor* M>
  static void Record(Object* receiver, int32_t, const MessagePayload& payload) {
    Received entry{static_cast<Component*>(receiver)->GetOwner(), M, -1, 0, nullptr, nullptr};
    // The payload's value is an address, and its type tells what it points at: a pair record, or
    // otherwise the other collider. The record's fields are copied here because they are wanted as
    // they stood at this send; the side being addressed, for one, differs between sends of one
    // pair.
    if (payload.type == GetBuiltinValueType(kValueTypePhysicsEvent2D)) {
      const auto* record = reinterpret_cast<const ContactPairRecord2D*>(payload.value);
      entry.state = record->pairState;
      entry.viewFromA = record->viewFromA;
      entry.colliderA = record->colliderA;
    } else {
      entry.other = reinterpret_cast<const void*>(payload.value);
    }
    log.push_back(entry);
    // The entry is already in the log when the hook runs, so a hook that ends the pair still
    // leaves this one message counted.
    if (log.size() == 1 && onFirst) onFirst();
  }
};
constexpr ClassId kClassIdPairMessageSink = 391;

void RegisterContactTestClasses() {
  RegisterPhysics2DClasses();
  TypeRegistry* registry = GetTypeRegistry();
  // Makes a repeated call harmless: the class is registered only if its id is not taken yet.
  if (registry == nullptr || registry->FindTypeById(kClassIdPairMessageSink) != nullptr) return;
  TypeRegistration registration = MakeTypeRegistration<PairMessageSink>(
      kClassIdPairMessageSink, "PairMessageSink2D", &Component::typeInfo, &PairMessageSink::typeInfo);
  // A message without a handler here would never reach the log, and a test would read that as the
  // tracker not sending it.
  registration.initializeClass = [] {
    MessageRegistry& messages = GetMessageRegistry();
    TypeInfo* type = &PairMessageSink::typeInfo;
    messages.RegisterHandler(type, TriggerEnterMessage, &PairMessageSink::Record<&TriggerEnterMessage>, nullptr);
    messages.RegisterHandler(type, TriggerExitMessage, &PairMessageSink::Record<&TriggerExitMessage>, nullptr);
    messages.RegisterHandler(type, TriggerStayMessage, &PairMessageSink::Record<&TriggerStayMessage>, nullptr);
    messages.RegisterHandler(type, CollisionEnterMessage, &PairMessageSink::Record<&CollisionEnterMessage>, nullptr);
    messages.RegisterHandler(type, CollisionExitMessage, &PairMessageSink::Record<&CollisionExitMessage>, nullptr);
    messages.RegisterHandler(type, CollisionStayMessage, &PairMessageSink::Record<&CollisionStayMessage>, nullptr);
  };
  RegisterType(registration);
}

class ContactPairs2DTest : public FixedStep2DTest {
 protected:
  // Set in the constructor so that it is in place before SetUp runs.
  ContactPairs2DTest() { registerClasses = &RegisterContactTestClasses; }
  void SetUp() override {
    FixedStep2DTest::SetUp();
    // The log and the hook are static and outlive a test, so what the previous test left must go.
    PairMessageSink::log.clear();
    PairMessageSink::onFirst = nullptr;
  }
  void TearDown() override {
    // Hooks capture the fixture or its colliders. The hook is dropped before the base fixture
    // tears down, so a late message cannot call it with dead pointers.
    PairMessageSink::onFirst = nullptr;
    FixedStep2DTest::TearDown();
  }

  static void Listen(Entity* entity) { AddNewComponentOfClass(entity, kClassIdPairMessageSink); }
  // Takes the first body shape without a check: the collider must be enabled and have its shapes
  // built.
  static BodyShape2D* ShapeOf(CollisionComponent2D* collider) { return collider->bodyShapes.data[0]; }
  // A listening box collider on a rigid body at (x, y), high above the ground.
  BoxCollision2D* NewListeningBox(float x, float y) {
    RigidBodyComponent2D* body = NewBox(Float3{x, y, 0.0f});
    Listen(body->GetOwner());
    return static_cast<BoxCollision2D*>(FindComponentOfType(body->GetOwner(), &BoxCollision2D::typeInfo));
  }
  std::vector<const MessageDescriptor*> Messages() const {
    std::vector<const MessageDescriptor*> out;
    for (const Received& r : PairMessageSink::log) out.push_back(r.message);
    return out;
  }

  // Separate from the scene's contactListener. It learns only what a test passes to it, so changes
  // made through the module do not arrive here.
  ContactPairTracker2D tracker;
};

// Both contacts share one record, whose touchCount goes 2, 1, 0; the three dispatches give enter,
// stay and exit. Messages come in twos because both boxes listen, and each has its body and
// collider on one entity, which is told once.
TEST_F(ContactPairs2DTest, TwoEngineContactsOfOnePairGiveOneEnterAndAnExitAfterBothEnd) {
  BoxCollision2D* a = NewListeningBox(0.0f, 20.0f);
  BoxCollision2D* b = NewListeningBox(0.5f, 20.0f);
  // The first contact names b first: the record keeps that order whatever the key's order is.
  HandContact2D first(ShapeOf(b), ShapeOf(a));
  HandContact2D second(ShapeOf(a), ShapeOf(b));
  tracker.OnContactBegin(&first);
  tracker.OnContactBegin(&second);
  tracker.DispatchMessages();
  ASSERT_EQ(Messages(), (std::vector<const MessageDescriptor*>{&CollisionEnterMessage, &CollisionEnterMessage}));
  EXPECT_EQ(PairMessageSink::log[0].colliderA, b);
  EXPECT_EQ(PairMessageSink::log[0].entity, b->GetOwner());
  const ContactPairRecord2D* record = tracker.FindPair(a, b);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->touchCount, 2);
  EXPECT_EQ(record->colliderA, b);
  PairMessageSink::log.clear();
  tracker.OnContactEnd(&first);
  tracker.DispatchMessages();
  // Still touching through the second contact: a stay (the bodies are awake), no exit.
  EXPECT_EQ(Messages(), (std::vector<const MessageDescriptor*>{&CollisionStayMessage, &CollisionStayMessage}));
  PairMessageSink::log.clear();
  tracker.OnContactEnd(&second);
  tracker.DispatchMessages();
  EXPECT_EQ(Messages(), (std::vector<const MessageDescriptor*>{&CollisionExitMessage, &CollisionExitMessage}));
  // The record outlives the end callback, since the exit is sent from it, and is dropped by that
  // same dispatch.
  EXPECT_EQ(tracker.FindPair(a, b), nullptr);
}

// A touch shorter than the gap between two dispatches must not cancel out. The state remembers
// both events, and the record goes away once they are sent.
TEST_F(ContactPairs2DTest, ABeginAndEndWithinOneStepGiveEnterThenExitInOneDispatch) {
  BoxCollision2D* a = NewListeningBox(0.0f, 20.0f);
  BoxCollision2D* b = NewListeningBox(0.5f, 20.0f);
  HandContact2D contact(ShapeOf(a), ShapeOf(b));
  tracker.OnContactBegin(&contact);
  tracker.OnContactEnd(&contact);
  EXPECT_EQ(tracker.FindPair(a, b)->pairState, kPairEnteredAndExited);
  tracker.DispatchMessages();
  // Per record: A's side then B's side; the enter record goes out before the exit record.
  EXPECT_EQ(Messages(), (std::vector<const MessageDescriptor*>{&CollisionEnterMessage, &CollisionEnterMessage,
                                                              &CollisionExitMessage, &CollisionExitMessage}));
  EXPECT_EQ(tracker.FindPair(a, b), nullptr);
}

TEST_F(ContactPairs2DTest, SleepingOrAbsentRigidBodiesSendNoStay) {
  BoxCollision2D* a = NewListeningBox(0.0f, 20.0f);
  BoxCollision2D* b = NewListeningBox(0.5f, 20.0f);
  HandContact2D contact(ShapeOf(a), ShapeOf(b));
  tracker.OnContactBegin(&contact);
  tracker.DispatchMessages();
  PairMessageSink::log.clear();
  RigidBodyComponent2D* bodyA = a->GetAttachedRigidBody(false);
  RigidBodyComponent2D* bodyB = b->GetAttachedRigidBody(false);
  // Here true puts the body to rest and false wakes it, as the assertion below and the later call
  // show.
  bodyA->WakeBody(true);
  bodyB->WakeBody(true);
  ASSERT_TRUE(bodyA->IsBodyResting() && bodyB->IsBodyResting());
  tracker.DispatchMessages();
  EXPECT_TRUE(PairMessageSink::log.empty());
  // One awake body is enough for the stay to go to both sides.
  bodyB->WakeBody(false);
  tracker.DispatchMessages();
  EXPECT_EQ(Messages(), (std::vector<const MessageDescriptor*>{&CollisionStayMessage, &CollisionStayMessage}));

  // Two colliders without rigid bodies (both on the static body): the enter, then no stay.
  tracker.RemoveCollider(a);
  // The first pair was removed just above; with body B awake again, its stays would otherwise mix
  // with the messages checked below.
  BoxCollision2D* groundA = NewGround(4.0f);
  BoxCollision2D* groundB = NewGround(2.0f);
  Listen(groundA->GetOwner());
  HandContact2D still(ShapeOf(groundA), ShapeOf(groundB));
  tracker.OnContactBegin(&still);
  PairMessageSink::log.clear();
  tracker.DispatchMessages();
  // One enter and not two, because only groundA has a listener.
  EXPECT_EQ(Messages(), (std::vector<const MessageDescriptor*>{&CollisionEnterMessage}));
  PairMessageSink::log.clear();
  tracker.DispatchMessages();
  // Shows that the silence comes from the missing bodies and not from a lost pair: the tracker
  // still reports the touch.
  EXPECT_TRUE(tracker.HasTouchingContact(groundA, groundB));
  EXPECT_TRUE(PairMessageSink::log.empty());
}

TEST_F(ContactPairs2DTest, AStepThatBeginsAPairWithTheGroundSendsTheEnterOnceAndTheTouchingQueriesAnswer) {
  BoxCollision2D* ground = NewGround(10.0f);
  // Low enough to touch the ground within the first step.
  BoxCollision2D* box = NewListeningBox(0.0f, 0.45f);
  Listen(ground->GetOwner());
  Step();
  ASSERT_EQ(Messages(), (std::vector<const MessageDescriptor*>{&CollisionEnterMessage, &CollisionEnterMessage}));
  // The box's rigid body first (A's side, viewFromA 1), then the ground's collider (B's side).
  const bool boxIsA = PairMessageSink::log[0].colliderA == box;
  EXPECT_EQ(PairMessageSink::log[0].entity, boxIsA ? box->GetOwner() : ground->GetOwner());
  EXPECT_EQ(PairMessageSink::log[0].viewFromA, 1);
  EXPECT_EQ(PairMessageSink::log[1].viewFromA, 0);
  EXPECT_TRUE(box->HasTouchingContact(ground));
  EXPECT_TRUE(ground->HasTouchingContact(box));
  EXPECT_FALSE(box->HasTouchingContact(box));
  // The box touches the ground alone, so the mask holding the ground's layer bit matches, while
  // its complement and the empty mask find nothing.
  const uint32_t groundLayer = 1u << ground->GetOwner()->GetLayer();
  EXPECT_TRUE(box->HasTouchingContactInLayers(groundLayer));
  EXPECT_FALSE(box->HasTouchingContactInLayers(~groundLayer));
  EXPECT_FALSE(box->HasTouchingContactInLayers(0));
  EXPECT_TRUE(box->GetAttachedRigidBody(false)->TouchesCollider(ground));

  // A box that falls onto the ground: at the first touch B's velocity relative to A's points
  // against the normal (from A to B), whichever collider is A.
  BoxCollision2D* faller = NewListeningBox(5.0f, 2.0f);
  const ContactPairRecord2D* record = nullptr;
  // Stops at the first step that has the pair, so the record still describes the first touch. The
  // limit of 100 steps turns a box that never lands into a failure and not an endless loop.
  for (int i = 0; i < 100 && record == nullptr; ++i) {
    Step();
    record = CurrentPhysics2DScene->contactListener.FindPair(faller, ground);
  }
  ASSERT_NE(record, nullptr);
  EXPECT_GT(record->pointCount, 0);
  // The sign depends on which collider became A, so only the size is checked.
  EXPECT_NEAR(std::fabs(record->worldContacts.normal.y), 1.0f, 1e-4f);
  // The dot product does not depend on which collider is A. If the ground is A, a normal of (0, 1)
  // and a velocity of (0, -4) give -4; if the faller is A, both flip and (0, -1) with (0, 4) gives
  // -4 again.
  const float along = record->relativeVelocity.x * record->worldContacts.normal.x +
                      record->relativeVelocity.y * record->worldContacts.normal.y;
  EXPECT_LT(along, -1.0f);
}

TEST_F(ContactPairs2DTest, ATriggerFlagChangeOfATouchingColliderKeepsThePairWithoutExitOrEnter) {
  BoxCollision2D* ground = NewGround(10.0f);
  BoxCollision2D* box = NewListeningBox(0.0f, 0.45f);
  // A body at rest gets no stays, so sleeping is switched off to keep messages coming in the steps
  // below.
  box->GetAttachedRigidBody(false)->SetSleepAllowed2D(false);
  Step();
  ASSERT_EQ(Messages(), (std::vector<const MessageDescriptor*>{&CollisionEnterMessage}));
  PairMessageSink::log.clear();
  ground->SetTriggerFlag(true);
  // The record survives the change in a state of its own, so the touch found afterwards continues
  // the pair instead of starting a new one.
  EXPECT_EQ(CurrentPhysics2DScene->contactListener.FindPair(box, ground)->pairState, kPairKeptForRebuild);
  for (int i = 0; i < 3; ++i) Step();
  // An exit or a second enter would fail here. The loop also passes on an empty log, hence the
  // separate check that something arrived.
  for (const Received& r : PairMessageSink::log) EXPECT_EQ(r.message, &TriggerStayMessage);
  EXPECT_FALSE(PairMessageSink::log.empty());
  EXPECT_EQ(PairMessageSink::log[0].other, ground);
}

TEST_F(ContactPairs2DTest, DeactivatingATouchingColliderRemovesThePairWithoutAnExit) {
  BoxCollision2D* ground = NewGround(10.0f);
  BoxCollision2D* box = NewListeningBox(0.0f, 0.45f);
  Step();
  ASSERT_EQ(Messages(), (std::vector<const MessageDescriptor*>{&CollisionEnterMessage}));
  PairMessageSink::log.clear();
  ground->GetOwner()->SetActive(false);
  // Two steps, so that an exit sent one step late would be noticed too.
  Step();
  Step();
  EXPECT_TRUE(PairMessageSink::log.empty());
  EXPECT_EQ(CurrentPhysics2DScene->contactListener.Pairs().Size(), 0u);
  EXPECT_FALSE(box->HasTouchingContact(ground));
}

TEST_F(ContactPairs2DTest, ARecordGoesToBothRigidBodiesAndToCollidersOnOtherEntities) {
  // A's collider sits on a child Entity of A's rigid body; B's collider shares B's Entity.
  Entity* parentA = NewEntity(true);
  GetTransformOfEntity(parentA)->SetWorldPosition(Float3{0.0f, 20.0f, 0.0f});
  AddBody(parentA);
  Entity* childA = NewEntity(true, parentA);
  BoxCollision2D* a = AddBox(childA);
  BoxCollision2D* b = NewListeningBox(0.5f, 20.0f);
  Listen(parentA);
  Listen(childA);
  ASSERT_EQ(a->GetAttachedRigidBody(false)->GetOwner(), parentA);
  HandContact2D contact(ShapeOf(a), ShapeOf(b));
  tracker.OnContactBegin(&contact);
  tracker.DispatchMessages();
  // Three sends: A's body entity, then A's collider entity because it is a different one, then B's
  // entity once, since its body and collider share it.
  ASSERT_EQ(PairMessageSink::log.size(), 3u);
  EXPECT_EQ(PairMessageSink::log[0].entity, parentA);
  EXPECT_EQ(PairMessageSink::log[1].entity, childA);
  EXPECT_EQ(PairMessageSink::log[2].entity, b->GetOwner());
  EXPECT_EQ(PairMessageSink::log[0].viewFromA, 1);
  EXPECT_EQ(PairMessageSink::log[1].viewFromA, 1);
  EXPECT_EQ(PairMessageSink::log[2].viewFromA, 0);
  PairMessageSink::log.clear();

  // With the stop setting, a handler on A's side that disables collider B ends the record's sends
  // (the scene's tracker: the collider's disabling reaches it through the module).
  ContactPairTracker2D& scene = CurrentPhysics2DScene->contactListener;
  // The round without the setting comes last, which also leaves it switched off.
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop);
    // The previous round's hook disabled b. It must be enabled and have shapes again before a
    // contact can be made from them.
    b->SetEnabled(true);
    ASSERT_GT(b->bodyShapes.size, 0u);
    HandContact2D again(ShapeOf(a), ShapeOf(b));
    scene.OnContactBegin(&again);
    settings->SetStopCallbacksOnContactChange(stop);
    PairMessageSink::log.clear();
    PairMessageSink::onFirst = [b] { b->SetEnabled(false); };
    scene.DispatchMessages();
    // The pair is gone in both rounds; the setting decides only whether the remaining two sends
    // still happen.
    EXPECT_EQ(scene.FindPair(a, b)->pairState, kPairGone);
    EXPECT_EQ(PairMessageSink::log.size(), stop ? 1u : 3u);
    // Drops the ended record so that the next round begins with a new pair and a new enter.
    scene.RemoveCollider(b);
  }
}

// With the stop setting, a handler that ends every pair of collider B during B's first record leaves
// B's second record unsent, its first target included.
TEST_F(ContactPairs2DTest, AStopOnChangeSkipsALaterRecordEndedBeforeItsFirstSend) {
  BoxCollision2D* a = NewListeningBox(0.0f, 20.0f);
  BoxCollision2D* b = NewListeningBox(0.5f, 20.0f);
  BoxCollision2D* c = NewListeningBox(1.0f, 20.0f);
  HandContact2D ab(ShapeOf(a), ShapeOf(b));
  HandContact2D cb(ShapeOf(c), ShapeOf(b));
  tracker.OnContactBegin(&ab);
  tracker.OnContactBegin(&cb);
  settings->SetStopCallbacksOnContactChange(true);
  // The states are set directly because disabling b would reach the scene's tracker and not this
  // one.
  PairMessageSink::onFirst = [this, b] { tracker.SetPairStates(b, kPairGone); };
  tracker.DispatchMessages();
  // Two pairs with two listening sides each could give four messages; only the one that ran the
  // hook is sent.
  EXPECT_EQ(PairMessageSink::log.size(), 1u);
  settings->SetStopCallbacksOnContactChange(false);
}

TEST_F(ContactPairs2DTest, AContactDisabledInItsLastUpdateIsNotTouching) {
  BoxCollision2D* a = NewListeningBox(0.0f, 20.0f);
  BoxCollision2D* b = NewListeningBox(0.5f, 20.0f);
  HandContact2D contact(ShapeOf(a), ShapeOf(b));
  tracker.OnContactBegin(&contact);
  EXPECT_TRUE(tracker.HasTouchingContact(a, b));
  // The held flag is a lasting request to keep the contact disabled; OnBeforeSolve answers it by
  // clearing the enabled flag.
  contact.contactFlags |= kContactHeldDisabled;
  tracker.OnBeforeSolve(&contact, contact.geometry);
  EXPECT_EQ(contact.contactFlags & kContactEnabled, 0u);
  // The colliders are swapped on purpose: the answer must not depend on their order.
  EXPECT_FALSE(tracker.HasTouchingContact(b, a));
  // With every layer bit set, the mask cannot be the reason for the negative answer.
  EXPECT_FALSE(tracker.HasTouchingContactInLayers(a, ~0u));
  tracker.OnBeforeSolve(&contact, contact.geometry);
  tracker.OnContactEnd(&contact);
  // The end gives the contact back its enabled state for whatever touches next.
  EXPECT_EQ(contact.contactFlags & (kContactHeldDisabled | kContactEnabled), static_cast<uint32_t>(kContactEnabled));
}

TEST_F(ContactPairs2DTest, RemovingARigidBodyOrColliderForgetsItsPairsAndPendingRecords) {
  BoxCollision2D* a = NewListeningBox(0.0f, 20.0f);
  BoxCollision2D* b = NewListeningBox(0.5f, 20.0f);
  BoxCollision2D* c = NewListeningBox(1.0f, 20.0f);
  HandContact2D ab(ShapeOf(a), ShapeOf(b));
  HandContact2D bc(ShapeOf(b), ShapeOf(c));
  tracker.OnContactBegin(&ab);
  tracker.OnContactBegin(&bc);
  // Only the pair of a's body goes; the pair of b and c must stay until c is removed.
  tracker.RemoveRigidBody(a->GetAttachedRigidBody(false));
  EXPECT_EQ(tracker.FindPair(a, b), nullptr);
  ASSERT_NE(tracker.FindPair(b, c), nullptr);
  tracker.RemoveCollider(c);
  EXPECT_EQ(tracker.Pairs().Size(), 0u);
  // Neither enter had been sent yet. Removal must drop the pending records too, or this dispatch
  // would send them.
  tracker.DispatchMessages();
  EXPECT_TRUE(PairMessageSink::log.empty());
}

// The layer matrix changed through the module re-filters the existing contacts of bodies on either
// layer: the touching pair ends at the next step with its exit. A change of one row alone leaves
// existing contacts as they are.
TEST_F(ContactPairs2DTest, IgnoringTwoLayersEndsTheTouchingPairsOfTheirBodiesAtTheNextStep) {
  BoxCollision2D* a = NewListeningBox(0.0f, 20.0f);
  BoxCollision2D* b = NewListeningBox(0.5f, 20.0f);
  // Two layers of their own, so that the matrix entry for 3 and 4 decides about this pair.
  a->GetOwner()->SetLayer(3);
  b->GetOwner()->SetLayer(4);
  ASSERT_NE(CurrentPhysics2DScene, nullptr);
  ContactPairTracker2D& pairs = CurrentPhysics2DScene->contactListener;
  Step();
  ASSERT_NE(pairs.FindPair(a, b), nullptr) << "the overlapping boxes touch";

  // Clears bit 4 alone in the row of layer 3, and leaves the row of layer 4 as it was.
  module->AssignLayerRowMask(3, ~(1u << 4));
  Step();
  EXPECT_NE(pairs.FindPair(a, b), nullptr) << "a row change does not re-filter";
  // Puts the row back, so that the exit below can come only from the call that re-filters.
  module->AssignLayerRowMask(3, ~0u);

  PairMessageSink::log.clear();
  module->SetLayerCollisionIgnoredAndRefilter(3, 4, true);
  Step();
  EXPECT_EQ(pairs.FindPair(a, b), nullptr);
  EXPECT_EQ(Messages(), (std::vector<const MessageDescriptor*>{&CollisionExitMessage, &CollisionExitMessage}));
  module->SetLayerCollisionIgnoredAndRefilter(3, 4, false);
  // One step finds the pair again, the next one makes it touch.
  Step();
  Step();
  EXPECT_NE(pairs.FindPair(a, b), nullptr) << "allowed again, the pair comes back";
}

}  // namespace

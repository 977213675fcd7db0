// Transforms when memory runs out, on the real heaps: moves are refused whole, a transform without
// storage keeps its pose, deep walks still answer, and change messages that find no room are reported.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/tests/memory/exhausted_heaps.h"
#include "objects/tests/transforms/transform_test_support.h"
#include "objects/transforms/transform_change_tracking.h"

namespace {

class TransformOutOfMemoryTest : public TransformTest {};

// A quaternion holds half the angle, so a quarter turn gives z and w of about 0.7071.
Quat TurnAboutZ(float angle) { return {0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2)}; }

void ExpectNear(const Float3& a, const Float3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(TransformOutOfMemoryTest, AMoveWithoutMemoryIsRefusedWholeAndWorksOnceMemoryReturns) {
  struct Case {
    const char* name;
    bool moverIsChild;   // the mover starts as a child of a (else it is a root of its own)
    bool toOtherRoot;    // the target is the root d (else a, or no parent when the mover is a child)
    uint32_t flags;
  };
  const Case cases[] = {
      {"a root joins a tree that must grow", false, false, 0},
      {"the same, keeping the world pose", false, false, kSetParentKeepWorldPose},
      {"a child becomes a root of its own", true, false, 0},
      {"a child moves to a tree that must grow", true, true, kSetParentKeepWorldPose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entity* a = NewNode("a");
    Entity* d = NewNode("d");
    Entity* mover = NewNode("mover", c.moverIsChild ? a : nullptr);
    // Gives the mover a subtree, so that a move concerns two nodes and a half-finished one would
    // show in the hierarchy check.
    NewNode("grandchild", mover);
    T(mover)->SetLocalPosition({1.0f, 2.0f, 3.0f});
    // Resolves the two flags: a root mover goes to a, a child mover goes to d or, with no target,
    // becomes a root.
    TransformComponent* target = c.moverIsChild ? (c.toOtherRoot ? T(d) : nullptr) : T(a);
    TransformComponent* parentBefore = T(mover)->GetParent();
    const size_t childrenOfA = T(a)->GetChildCount();
    const size_t childrenOfD = T(d)->GetChildCount();
    const Float3 worldBefore = T(mover)->GetWorldPosition();

    bool moved;
    int32_t errors;
    bool reported;
    {
      // Results are only stored inside this scope and are checked after it, when memory is
      // available again.
      ExhaustedHeaps exhausted;
      moved = T(mover)->SetParent(target, c.flags);
      errors = exhausted.GetErrorCount();
      reported = exhausted.SawReportContaining("keeps its parent");
    }
    EXPECT_FALSE(moved);
    EXPECT_GE(errors, 1);
    EXPECT_TRUE(reported);
    // Refused whole means that parent, child counts and world position are all as before, not just
    // that the call returned false.
    EXPECT_EQ(T(mover)->GetParent(), parentBefore);
    EXPECT_EQ(T(a)->GetChildCount(), childrenOfA);
    EXPECT_EQ(T(d)->GetChildCount(), childrenOfD);
    ExpectNear(T(mover)->GetWorldPosition(), worldBefore);
    EXPECT_TRUE(CheckAllHierarchies());

    // The same call with the same arguments now succeeds, which shows that the failed attempt left
    // nothing behind that blocks a later one.
    EXPECT_TRUE(T(mover)->SetParent(target, c.flags));
    EXPECT_EQ(T(mover)->GetParent(), target);
    EXPECT_TRUE(CheckAllHierarchies());
    DestroyTree(a);
    DestroyTree(d);
    // A mover that became a root is no longer below a, so destroying a does not reach it.
    if (target == nullptr) DestroyTree(mover);
  }
}

TEST_F(TransformOutOfMemoryTest, WithoutStorageATransformKeepsItsLocalPoseAndAnswersAsARoot) {
  // The object itself is created while memory is still available; only its storage has to fail,
  // during CompleteSetup.
  TransformComponent* transform = static_cast<TransformComponent*>(
      CreateObjectOfType(&TransformComponent::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  ASSERT_NE(transform, nullptr);
  transform->ResetToDefaults();
  Float3 local{}, world{}, point{};
  bool hasStorage;
  int32_t errors;
  bool reported;
  {
    ExhaustedHeaps exhausted;
    transform->CompleteSetup(kSetupCreatedAtRunTime);
    transform->SetLocalPosition({1.0f, 2.0f, 3.0f});
    transform->SetLocalRotation(TurnAboutZ(1.5707963f));
    transform->SetWorldPosition({5.0f, 5.0f, 5.0f});  // refused: the parent chain is not known
    local = transform->GetLocalPosition();
    world = transform->GetWorldPosition();
    point = transform->TransformPointToWorld({1.0f, 0.0f, 0.0f});
    hasStorage = transform->GetHierarchy() != nullptr;
    errors = exhausted.GetErrorCount();
    reported = exhausted.SawReportContaining("has no storage");
  }
  EXPECT_FALSE(hasStorage);
  EXPECT_GE(errors, 1);
  EXPECT_TRUE(reported);
  ExpectNear(local, {1.0f, 2.0f, 3.0f});
  // Without storage the transform answers as a root, so its world position equals the local one.
  // The refused (5, 5, 5) shows up nowhere.
  ExpectNear(world, {1.0f, 2.0f, 3.0f});
  // The quarter turn about z takes (1, 0, 0) to (0, 1, 0), and adding the position (1, 2, 3) gives
  // (1, 3, 3).
  ExpectNear(point, {1.0f, 3.0f, 3.0f});
  // Once memory returns the storage starts from the kept pose.
  ASSERT_TRUE(transform->EnsureHierarchy());
  ExpectNear(transform->GetWorldPosition(), {1.0f, 2.0f, 3.0f});
  ExpectNear(transform->TransformPointToWorld({1.0f, 0.0f, 0.0f}), {1.0f, 3.0f, 3.0f});
  EXPECT_TRUE(CheckHierarchy(transform));
  DestroyObjectNow(transform);
}

TEST_F(TransformOutOfMemoryTest, DeepWalksFromTheRootGiveTheSameAnswersWithoutMemory) {
  Entity* node = nullptr;
  // Each new node becomes the child of the previous one, giving a path of 100 levels. Offset, turn
  // and uneven scale at each level make the result depend on the order in which the levels are
  // applied.
  for (int i = 0; i < 100; ++i) {
    node = NewNode("n", node);
    T(node)->SetLocalPose({1.0f, 0.5f, 0.0f}, TurnAboutZ(0.1f), {1.01f, 1.0f, 0.99f});
  }
  TransformComponent* leaf = T(node);
  const Float3 p{3.0f, 4.0f, 5.0f};
  // Reference answers, taken while memory is still available.
  const Float3 point = leaf->TransformPointToLocal(p);
  const Float3 vector = leaf->TransformVectorToLocal(p);
  const Float3 direction = leaf->RotateDirectionToLocal(p);
  Float3 pointOut{}, vectorOut{}, directionOut{}, placed{};
  {
    ExhaustedHeaps exhausted;
    pointOut = leaf->TransformPointToLocal(p);
    vectorOut = leaf->TransformVectorToLocal(p);
    directionOut = leaf->RotateDirectionToLocal(p);
    leaf->SetWorldPosition(p);
    placed = leaf->GetWorldPosition();
  }
  // Compared exactly, because the lack of memory may change where the path is kept but not the
  // arithmetic. The placed position goes to local space and back, so it is only required to be
  // near.
  EXPECT_EQ(pointOut.x, point.x);
  EXPECT_EQ(pointOut.y, point.y);
  EXPECT_EQ(pointOut.z, point.z);
  EXPECT_EQ(vectorOut.x, vector.x);
  EXPECT_EQ(directionOut.y, direction.y);
  ExpectNear(placed, p);
}

int gTransformChangedCount = 0;
void CountTransformChanged(Object*, int32_t, const MessagePayload&) { ++gTransformChangedCount; }

TEST_F(TransformOutOfMemoryTest, ChangeMessagesThatFindNoRoomAreReported) {
  GetMessageRegistry().RegisterHandler(&TransformListener::typeInfo, TransformChangedMessage, &CountTransformChanged,
                                       nullptr);
  // Comes after the registration, so that the matrix is built with the new handler in place.
  GetMessageRegistry().BuildHandledMatrix();
  // Twenty more listeners than the send list holds inline, so the list has to ask for memory. The
  // root listens too, which is why the loop below starts at 1.
  constexpr size_t kListeners = TransformSendList::kInlineEntries + 20;
  Entity* root = NewNode("root", nullptr, true);
  for (size_t i = 1; i < kListeners; ++i) NewNode("child", root, true);
  gTransformChangedCount = 0;
  bool reported;
  {
    ExhaustedHeaps exhausted;
    // The count is read without a separate dispatch, so this call itself has to send the messages.
    T(root)->SetLocalPosition({1.0f, 2.0f, 3.0f});
    reported = exhausted.SawReportContaining("20 of them do not receive");
  }
  // The listeners that fit inline are still served. Only the 20 beyond them miss the message, and
  // the report gives that number.
  EXPECT_EQ(gTransformChangedCount, static_cast<int>(TransformSendList::kInlineEntries));
  EXPECT_TRUE(reported);
  // With memory every listener hears of the next change.
  gTransformChangedCount = 0;
  T(root)->SetLocalPosition({4.0f, 5.0f, 6.0f});
  EXPECT_EQ(gTransformChangedCount, static_cast<int>(kListeners));
}

}  // namespace

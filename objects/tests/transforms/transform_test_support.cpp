/*
 * Builds small trees for the transform tests, records the messages they receive and checks a
 * hierarchy's node arrays against the parent and child links. SetUp starts the object system and
 * registers one handler that writes to a shared log; TearDown destroys what is left and stops the
 * system. Trees grow either node by node through SetParent, or as if loaded: plain links first,
 * then CompleteLoaded over all of them. The hierarchy check walks the chain of nodes and the tree
 * of transforms side by side, and a separate calculation in doubles gives world matrices to
 * compare with.
 */
#include "objects/tests/transforms/transform_test_support.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "objects/core/object_system_lifecycle.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "objects/transforms/transform_change_tracking.h"

TypeInfo TransformListener::typeInfo;

// The log outlives a single test, so SetUp clears it.
std::vector<std::string>& MessageLog() {
  static std::vector<std::string> log;
  return log;
}

// The base class goes first, so the hook runs after the component's own deactivation step.
void TransformListener::Deactivate(int32_t mode) {
  Component::Deactivate(mode);
  if (onDeactivate) onDeactivate(this);
}

namespace {

// Serves all four messages. The id picks the descriptor, and whatever is not one of the first
// three is taken for ChildrenChanged, which holds only while SetUp registers exactly these four.
// The cast relies on the handler being registered for TransformListener alone.
void LogMessage(Object* receiver, int32_t messageId, const MessagePayload& payload) {
  TransformListener* listener = static_cast<TransformListener*>(receiver);
  const MessageDescriptor& descriptor = messageId == TransformChangedMessage.messageId      ? TransformChangedMessage
                                        : messageId == BeforeParentChangeMessage.messageId ? BeforeParentChangeMessage
                                        : messageId == ParentChangedMessage.messageId      ? ParentChangedMessage
                                                                                           : ChildrenChangedMessage;
  std::string line = std::string(listener->GetName()) + " " + descriptor.name;
  if (&descriptor == &TransformChangedMessage) {
    // Large enough for a space, 0x, eight hex digits and the final zero, 12 characters in all.
    char flags[16];
    std::snprintf(flags, sizeof(flags), " 0x%X", static_cast<unsigned>(payload.value));
    line += flags;
  }
  // Logged before the test's own handler runs, so the line is there even if that handler destroys
  // the listener, and messages it triggers come after it.
  MessageLog().push_back(line);
  if (listener->onMessage) {
    // The handler may destroy the listener itself: run a copy.
    auto handler = listener->onMessage;
    handler(listener, descriptor, payload);
  }
}

void DestroyObjectsOfClass(const TypeInfo* typeInfo) {
  DynamicArray<Object*> left;
  left.tag = kTestObjectTag;
  CollectObjectsOfClass(typeInfo, left, 0);
  for (Object* object : left) DestroyObjectNow(object);
  left.FreeStorage();
}

// Destroys a transform's descendants, then its Entity with all components. It does not detach the
// top node, so a parent that lives on must be dealt with first, as DestroyTree does.
void DestroyPostOrder(TransformComponent* transform) {
  // A copy, because destroying the children may change the array being walked.
  std::vector<TransformComponent*> children(transform->GetChildren().begin(), transform->GetChildren().end());
  for (TransformComponent* child : children) DestroyPostOrder(child);
  Entity* owner = transform->GetOwner();
  // A transform from NewBareTransform may have no Entity, so it is destroyed on its own.
  if (owner == nullptr) {
    DestroyObjectNow(transform);
    return;
  }
  // Goes from the last component to the first, so the transform, which the node builders add
  // first, outlives the listeners. The slot is dropped before the component is destroyed, so the
  // Entity never lists a dead one.
  while (owner->GetComponentCount() != 0) {
    Component* component = owner->GetComponentAt(owner->GetComponentCount() - 1);
    owner->GetComponentSlots().size -= 1;
    DestroyObjectNow(component);
  }
  DestroyObjectNow(owner);
}

void CollectPreOrder(const TransformComponent* transform, std::vector<const TransformComponent*>& out) {
  out.push_back(transform);
  for (size_t i = 0; i < transform->GetChildCount(); ++i) CollectPreOrder(transform->GetChild(i), out);
}

// Counts through the children arrays, including the transform itself, so the result is independent
// of the stored subtree sizes it is compared with. A node with two leaves gives 3.
uint32_t CountOf(const TransformComponent* transform) {
  uint32_t count = 1;
  for (size_t i = 0; i < transform->GetChildCount(); ++i) count += CountOf(transform->GetChild(i));
  return count;
}

// Computes a * b for matrices stored by column, with the element at column * 4 + row. The product
// is built in a local array, so out may be the same array as a or b.
void Multiply(const double a[16], const double b[16], double out[16]) {
  double result[16];
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
      result[column * 4 + row] = sum;
    }
  }
  for (int i = 0; i < 16; ++i) out[i] = result[i];
}

}  // namespace

void TransformTest::SetUp() {
  ClearLog();
  // The callback registers the listener type during start-up; the handlers registered below and
  // the creation of listeners depend on it.
  ASSERT_TRUE(StartObjectSystem([] {
    RegisterType(MakeTypeRegistration<TransformListener>(kTransformListenerId, "TransformListener",
                                                         &Component::typeInfo, &TransformListener::typeInfo));
  }));
  for (const MessageDescriptor* message :
       {&TransformChangedMessage, &BeforeParentChangeMessage, &ParentChangedMessage, &ChildrenChangedMessage}) {
    GetMessageRegistry().RegisterHandler(&TransformListener::typeInfo, *message, &LogMessage, nullptr);
  }
  // Comes after the loop, so that the table of handled messages covers the handlers just added.
  GetMessageRegistry().BuildHandledMatrix();
  ASSERT_NE(GetTransformChangeDispatch(), nullptr);
}

void TransformTest::TearDown() {
  // Only roots are kept, since destroying one takes its whole tree with it. A list of all
  // transforms would soon hold pointers to destroyed ones.
  std::vector<TransformComponent*> roots;
  {
    DynamicArray<Object*> transforms;
    transforms.tag = kTestObjectTag;
    CollectObjectsOfClass(&TransformComponent::typeInfo, transforms, 0);
    for (Object* object : transforms) {
      TransformComponent* transform = static_cast<TransformComponent*>(object);
      if (transform->GetParent() == nullptr) roots.push_back(transform);
    }
    transforms.FreeStorage();
  }
  for (TransformComponent* root : roots) DestroyPostOrder(root);
  // Catches what no tree reached: components first, then every other remaining object.
  DestroyObjectsOfClass(&Component::typeInfo);
  DestroyObjectsOfClass(Object::GetRootTypeInfo());
  // Resets the hooks that a test may have set, so the next one does not start with them. The
  // object system stops last, because the destruction above needs it.
  SetTransformSceneQueries(nullptr);
  SetObjectFileRegistryInterface(nullptr);
  SetPreloadIdReader(nullptr);
  StopObjectSystem();
}

// Makes a live node. The transform is always component 0 and the optional listener component 1, an
// order the tests use. The parent is set last, through a real move of a finished node, so a
// listener logs that move as well.
Entity* TransformTest::NewNode(const char* name, Entity* parent, bool listener, bool active) {
  Entity* entity =
      static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  entity->ResetToDefaults();
  entity->SetName(name);
  // The active state is set before any component is added and before setup completes, so an
  // inactive node never starts out active.
  entity->SetActiveSelfInHierarchy(active);
  TransformComponent* transform = NewBareTransform();
  entity->AddComponentInternal(transform);
  if (listener) AddListener(entity);
  entity->CompleteSetup(kSetupCreatedAtRunTime);
  if (parent != nullptr) transform->SetParent(T(parent), kSetParentKeepWorldPose);
  return entity;
}

TransformComponent* TransformTest::NewBareTransform() {
  TransformComponent* transform = static_cast<TransformComponent*>(
      CreateObjectOfType(&TransformComponent::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  transform->ResetToDefaults();
  transform->CompleteSetup(kSetupCreatedAtRunTime);
  return transform;
}

// Works on both sides of the Entity's setup: NewNode calls it before CompleteSetup, while tests
// call it on finished nodes.
TransformListener* TransformTest::AddListener(Entity* entity) {
  TransformListener* listener = static_cast<TransformListener*>(
      CreateObjectOfType(&TransformListener::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  entity->AddComponentInternal(listener);
  return listener;
}

// Makes a node in the state before load completion: the pose is stored and the links are set
// directly, without SetParent. It must go through CompleteLoaded before its hierarchy is used.
Entity* TransformTest::NewLoadedNode(const char* name, Entity* parent, Float3 position) {
  Entity* entity =
      static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  entity->ResetToDefaults();
  entity->SetName(name);
  entity->SetActiveSelfInHierarchy(true);
  TransformComponent* transform = static_cast<TransformComponent*>(
      CreateObjectOfType(&TransformComponent::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  transform->ResetToDefaults();
  transform->SetSerializedPose(position, {0, 0, 0, 1}, {1, 1, 1});
  entity->AppendComponentNoNotify(transform);
  if (parent != nullptr) {
    // Both directions of the link are written by hand. Leaving one out would give a child that its
    // parent does not list, or the reverse.
    transform->SetParentPointer(T(parent));
    T(parent)->GetChildren().PushBack(transform);
  }
  return entity;
}

// All transforms are completed before the first Entity, so no Entity is set up while part of the
// tree is still unfinished. The list should hold every node of the tree.
void TransformTest::CompleteLoaded(const std::vector<Entity*>& entities) {
  for (Entity* entity : entities) T(entity)->CompleteSetup(kSetupLoadedFromFile);
  for (Entity* entity : entities) entity->CompleteSetup(kSetupLoadedFromFile);
}

// Detaching first takes the subtree's nodes out of the surviving tree and updates the parent; only
// then are the objects destroyed.
void TransformTest::DestroyTree(TransformComponent* transform) {
  transform->DetachFromParentForDestroy(kDetachNodesForDestroy);
  DestroyPostOrder(transform);
}

std::vector<int32_t> ChainOrder(const TransformHierarchy* h) {
  std::vector<int32_t> order;
  // The size limit ends the walk if the links form a loop. With a capacity of 4 it yields at most
  // 5 entries, more than any valid tree, so CheckHierarchy reports a length mismatch instead of
  // hanging.
  for (int32_t node = 0; node != -1 && order.size() <= h->capacity; node = h->nextIndices[node]) order.push_back(node);
  return order;
}

// The order according to the children arrays, which the chain of nodes must match.
std::vector<const TransformComponent*> PreOrder(const TransformComponent* root) {
  std::vector<const TransformComponent*> order;
  CollectPreOrder(root, order);
  return order;
}

::testing::AssertionResult CheckHierarchy(const TransformComponent* transform) {
  const TransformHierarchy* h = transform->GetHierarchy();
  if (h == nullptr) return ::testing::AssertionFailure() << "no hierarchy";
  // Any transform of the tree may be passed; the check climbs to the root and then covers the
  // whole tree.
  const TransformComponent* root = transform;
  while (root->GetParent() != nullptr) root = root->GetParent();
  if (root->GetHierarchy() != h || root->GetNodeIndex() != 0) {
    return ::testing::AssertionFailure() << "the root is not node 0 of the hierarchy";
  }
  if (h->parentIndices[0] != -1 || h->prevIndices[0] != -1) {
    return ::testing::AssertionFailure() << "node 0 has a parent or a predecessor";
  }
  const std::vector<const TransformComponent*> order = PreOrder(root);
  const std::vector<int32_t> chain = ChainOrder(h);
  // Equal lengths are needed before the loop below, which reads both lists with the same position
  // k.
  if (chain.size() != order.size() || h->subtreeSizes[0] != order.size()) {
    return ::testing::AssertionFailure() << "chain of " << chain.size() << " nodes, " << order.size()
                                         << " transforms, node count " << h->subtreeSizes[0];
  }
  // Collects the nodes in use, to catch one that appears twice in the chain or is also on the free
  // list.
  std::set<int32_t> used;
  for (size_t k = 0; k < order.size(); ++k) {
    const int32_t node = chain[k];
    const TransformComponent* t = order[k];
    if (node < 0 || static_cast<uint32_t>(node) >= h->capacity || !used.insert(node).second) {
      return ::testing::AssertionFailure() << "chain position " << k << " holds node " << node;
    }
    if (h->transforms[node] != t || t->GetHierarchy() != h || t->GetNodeIndex() != node) {
      return ::testing::AssertionFailure() << "node " << node << " and transform '" << t->GetName()
                                           << "' do not refer to each other";
    }
    // Position 0 is left out because node 0 was already checked to have no predecessor.
    if (k > 0 && h->prevIndices[node] != chain[k - 1]) {
      return ::testing::AssertionFailure() << "node " << node << " has a wrong predecessor";
    }
    const int32_t expectedParent = t->GetParent() != nullptr ? t->GetParent()->GetNodeIndex() : -1;
    if (h->parentIndices[node] != expectedParent) {
      return ::testing::AssertionFailure() << "node " << node << " names parent " << h->parentIndices[node]
                                           << " instead of " << expectedParent;
    }
    if (h->subtreeSizes[node] != CountOf(t)) {
      return ::testing::AssertionFailure() << "node " << node << " has subtree size " << h->subtreeSizes[node]
                                           << " instead of " << CountOf(t);
    }
    // The stored type is derived data. Recomputing it shows whether a move or a pose change forgot
    // to update it.
    if (h->transformTypes[node] != TransformHierarchy::ComputeTransformType(h, node)) {
      return ::testing::AssertionFailure() << "node " << node << " has a stale transform type";
    }
    for (size_t i = 0; i < t->GetChildCount(); ++i) {
      if (t->GetChild(i)->GetParent() != t) {
        return ::testing::AssertionFailure() << "a child of '" << t->GetName() << "' names another parent";
      }
    }
  }
  size_t freeCount = 0;
  int32_t previous = -1;
  // Free nodes are linked through the same next and previous arrays as used ones, and the first
  // has -1 as its predecessor.
  for (int32_t node = h->firstFree; node != -1; node = h->nextIndices[node]) {
    if (node < 0 || static_cast<uint32_t>(node) >= h->capacity || used.count(node) != 0 || freeCount > h->capacity) {
      return ::testing::AssertionFailure() << "free chain reaches node " << node;
    }
    if (h->prevIndices[node] != previous) {
      return ::testing::AssertionFailure() << "free node " << node << " has a wrong predecessor";
    }
    previous = node;
    ++freeCount;
  }
  // Every node must be either used or free: 7 used and 3 free nodes fill a capacity of 10. A
  // smaller sum means that a node was lost.
  if (freeCount + order.size() != h->capacity) {
    return ::testing::AssertionFailure() << freeCount << " free and " << order.size() << " used nodes of "
                                         << h->capacity;
  }
  // With -1 the hierarchy is not queued. Otherwise the queue entry at that position must point
  // back to it.
  if (h->queueIndex != -1) {
    if (static_cast<size_t>(h->queueIndex) >= TransformChangeDispatch::GetQueueSize() ||
        TransformChangeDispatch::GetQueuedHierarchy(static_cast<size_t>(h->queueIndex)) != h) {
      return ::testing::AssertionFailure() << "queue position " << h->queueIndex << " does not hold the hierarchy";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult CheckAllHierarchies() {
  DynamicArray<Object*> transforms;
  transforms.tag = kTestObjectTag;
  CollectObjectsOfClass(&TransformComponent::typeInfo, transforms, 0);
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  for (Object* object : transforms) {
    const TransformComponent* transform = static_cast<TransformComponent*>(object);
    // Checking the root covers its descendants, so they are skipped.
    if (transform->GetParent() != nullptr) continue;
    result = CheckHierarchy(transform);
    // Leaves the loop rather than the function, so the list is freed and the first failure is
    // still returned.
    if (!result) break;
  }
  transforms.FreeStorage();
  return result;
}

// Multiplies the local matrices up to the root in doubles, using only the stored poses and the
// parent pointers. With absolute set, each element loses its sign first, so terms cannot cancel
// and the result bounds the size of the true matrix's elements.
ReferenceMatrix ReferenceLocalToWorld(const TransformComponent* transform, bool absolute) {
  const NodePose& pose = transform->GetHierarchy()->poses[transform->GetNodeIndex()];
  const double x = pose.rotation.x, y = pose.rotation.y, z = pose.rotation.z, w = pose.rotation.w;
  // Three entries in a row form one column, the image of an axis; the formula expects a unit
  // quaternion. A quarter turn about z, with z and w both about 0.7071, gives the first column (0,
  // 1, 0).
  const double rotation[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),
                              2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
                              2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y)};
  const double scale[3] = {pose.scale.x, pose.scale.y, pose.scale.z};
  ReferenceMatrix local{};
  for (int column = 0; column < 3; ++column) {
    // Each column is multiplied by the scale of its own axis, so scaling applies before rotation.
    for (int row = 0; row < 3; ++row) local.m[column * 4 + row] = rotation[column * 3 + row] * scale[column];
  }
  local.m[12] = pose.position.x;
  local.m[13] = pose.position.y;
  local.m[14] = pose.position.z;
  local.m[15] = 1;
  if (absolute) {
    for (double& element : local.m) element = std::fabs(element);
  }
  if (transform->GetParent() == nullptr) return local;
  ReferenceMatrix parent = ReferenceLocalToWorld(transform->GetParent(), absolute);
  ReferenceMatrix world;
  // The parent stands on the left: a point is taken through the local matrix first.
  Multiply(parent.m, local.m, world.m);
  return world;
}

::testing::AssertionResult Near(const Float3& actual, const Float3& expected, float tolerance) {
  // Compares each component on its own. A NaN makes its comparison false and so counts as a
  // failure.
  if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance &&
      std::fabs(actual.z - expected.z) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs ("
                                       << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

::testing::AssertionResult Near(const Quat& actual, const Quat& expected, float tolerance) {
  // q and -q are the same rotation.
  const float sign = actual.x * expected.x + actual.y * expected.y + actual.z * expected.z + actual.w * expected.w < 0
                         ? -1.0f
                         : 1.0f;
  // A negative dot product flips the actual value. For (0, 0, 0, -1) against (0, 0, 0, 1) the dot
  // product is -1, the sign becomes -1 and the two match.
  if (std::fabs(actual.x * sign - expected.x) <= tolerance && std::fabs(actual.y * sign - expected.y) <= tolerance &&
      std::fabs(actual.z * sign - expected.z) <= tolerance && std::fabs(actual.w * sign - expected.w) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  // Prints the actual value as passed in, without the flip, so its signs may differ from those
  // compared.
  return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w
                                       << ") vs (" << expected.x << ", " << expected.y << ", " << expected.z << ", "
                                       << expected.w << ")";
}

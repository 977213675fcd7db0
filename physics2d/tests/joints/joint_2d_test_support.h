// The joint tests' fixture: the fixed-step fixture with the joint kinds, boxes on rigid bodies and a
// component that records the joints' break messages (a test may act on them).
#pragma once

#include <functional>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "physics2d/joints/joint_kinds_2d.h"
#include "physics2d/tests/module/fixed_step_2d_test_support.h"

// Everything the sink records is static, because the handler is called without using the object
// that received the message. All sinks therefore share one list and one callback.
class JointBreakSink2D : public Component {
 public:
  JointBreakSink2D(MemoryTag tag, int32_t mode) : Component(tag, mode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static inline TypeInfo typeInfo;
  static inline std::vector<MessagePayload> received;
  static inline std::function<void(Component* joint)> onBreak;
  // The payload's value carries the joint as a pointer. Only the pointer is kept in the list, and
  // a broken joint is destroyed after its message, so a test that needs the joint itself must use
  // it inside onBreak.
  static void Record(Object*, int32_t, const MessagePayload& payload) {
    received.push_back(payload);
    if (onBreak) onBreak(reinterpret_cast<Component*>(payload.value));
  }
};
constexpr ClassId kClassIdJointBreakSink2D = 392;

inline void RegisterJointTestClasses() {
  RegisterPhysics2DClasses();
  TypeRegistry* registry = GetTypeRegistry();
  // A repeated call ends here, so the class and its message handler are registered once.
  if (registry == nullptr || registry->FindTypeById(kClassIdJointBreakSink2D) != nullptr) return;
  TypeRegistration registration = MakeTypeRegistration<JointBreakSink2D>(
      kClassIdJointBreakSink2D, "JointBreakSink2D", &Component::typeInfo, &JointBreakSink2D::typeInfo);
  registration.initializeClass = [] {
    GetMessageRegistry().RegisterHandler(&JointBreakSink2D::typeInfo, JointBreak2DMessage, &JointBreakSink2D::Record,
                                         nullptr);
  };
  RegisterType(registration);
}

class Joint2DTest : public FixedStep2DTest {
 protected:
  // Set in the constructor, which runs before SetUp, so the base fixture's SetUp already finds it.
  Joint2DTest() { registerClasses = &RegisterJointTestClasses; }
  void SetUp() override {
    FixedStep2DTest::SetUp();
    // Static state outlives a fixture, so a test must not start with the messages of the one
    // before.
    JointBreakSink2D::received.clear();
    JointBreakSink2D::onBreak = nullptr;
  }
  void TearDown() override {
    // The callbacks capture locals of the test body by reference, and those are gone by now.
    // Dropping the callback before the base teardown keeps a late message from reaching them.
    JointBreakSink2D::onBreak = nullptr;
    FixedStep2DTest::TearDown();
  }

  template <class T>
  static T* AddJoint(RigidBodyComponent2D* body, ClassId classId) {
    return static_cast<T*>(AddNewComponentOfClass(body->GetOwner(), classId));
  }
  static SwivelJointComponent2D* AddSwivel(RigidBodyComponent2D* body) {
    return AddJoint<SwivelJointComponent2D>(body, kClassIdSwivelJointComponent2D);
  }
  // Gives the vector from a to b, not a length: (1, 2) and (4, 6) give (3, 4).
  static Float2 Distance(const Float2& a, const Float2& b) { return Float2{b.x - a.x, b.y - a.y}; }
};

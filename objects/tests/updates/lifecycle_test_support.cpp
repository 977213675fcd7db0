/*
 * Supplies the classes and the fixture with which the lifecycle tests observe activation and frame
 * updates. SetUp installs the registration hook and then lets the base fixture start up with it in
 * place. From then on an UpdatingComponent writes what it is told into one shared log, and its
 * frame node is linked when it becomes live and unlinked when it stops being live.
 */
#include "objects/tests/updates/lifecycle_test_support.h"

#include "objects/core/core_classes.h"
#include "objects/entities/component_messages.h"

TypeInfo UpdatingComponent::typeInfo;
TypeInfo ReferringComponent::typeInfo;
TypeInfo ReferringManager::typeInfo;

namespace {
void ReceiveLevelLoaded(Object* receiver, int32_t, const MessagePayload& payload) {
  // The cast holds because the handler is registered for UpdatingComponent's own type.
  UpdateLog().push_back(static_cast<UpdatingComponent*>(receiver)->label + " level " + std::to_string(payload.value));
}

void InitializeUpdatingComponent() {
  GetMessageRegistry().RegisterHandler(&UpdatingComponent::typeInfo, kLevelLoadedMessage, &ReceiveLevelLoaded,
                                       nullptr);
}

void RegisterLifecycleClasses() {
  TypeRegistration updating = MakeTypeRegistration<UpdatingComponent>(
      kUpdatingComponentId, "UpdatingComponent", &EnableableComponent::typeInfo, &UpdatingComponent::typeInfo);
  updating.initializeClass = &InitializeUpdatingComponent;
  RegisterType(updating);
  RegisterType(MakeTypeRegistration<ReferringComponent>(kReferringComponentId, "ReferringComponent",
                                                        &Component::typeInfo, &ReferringComponent::typeInfo));
  RegisterType(MakeTypeRegistration<ReferringManager>(kReferringManagerId, "ReferringManager", &GlobalManager::typeInfo,
                                                      &ReferringManager::typeInfo));
}
}  // namespace

std::vector<std::string>& UpdateLog() {
  // Lives for the whole process, so SetUp has to clear what an earlier test logged.
  static std::vector<std::string> log;
  return log;
}

void UpdatingComponent::BecameActive() {
  UpdateLog().push_back(label + " active");
  if (linkWhileLive) LinkFrame();
}

void UpdatingComponent::BecameInactive() {
  UpdateLog().push_back(label + " inactive");
  // Also reached when linkWhileLive kept the node out of the registry; unlinking an unlinked node
  // does nothing.
  OrderedListRegistry::Unlink(&frameNode);
}

void UpdatingComponent::FrameUpdate() {
  UpdateLog().push_back(label + " frame");
  if (onFrame) onFrame(this);
}

void UpdatingComponent::LinkFrame() {
  // The registry receives only the node and the key, so the owner is the way back from node to
  // component.
  frameNode.owner = this;
  GetFrameUpdateRegistry()->Link(&frameNode, orderKey);
}

void LifecycleTest::SetUp() {
  UpdateLog().clear();
  SetModuleClassRegistration(&RegisterLifecycleClasses);
  RulesTest::SetUp();
}

void LifecycleTest::TearDown() {
  RulesTest::TearDown();
  // The hook is global and would otherwise stay installed for later fixtures.
  SetModuleClassRegistration(nullptr);
}

UpdatingComponent* LifecycleTest::NewUpdating(const char* label, int32_t orderKey) {
  UpdatingComponent* component = static_cast<UpdatingComponent*>(NewComponent(kUpdatingComponentId));
  component->label = label;
  component->orderKey = orderKey;
  return component;
}

UpdatingComponent* LifecycleTest::AddUpdating(Entity* entity, const char* label, int32_t orderKey) {
  // Label and key must be set before the component is added: under an active Entity it becomes
  // live at once, logging its label and linking under its key.
  UpdatingComponent* component = NewUpdating(label, orderKey);
  entity->AddComponentInternal(component);
  return component;
}

/*
 * Pushes a rigid body with four stored vectors at every fixed step while the component is active.
 * Activation links a list node into the fixed-step registry and deactivation unlinks it; in
 * between, each step finds the body on the owner and hands it the vectors. Loading fills the same
 * vectors, so a load takes effect from the next step.
 */
#include "physics/characters/steady_force_component.h"

#include "foundation/reporting/report.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/system/stored_form_checks.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo SteadyForceComponent::typeInfo;

SteadyForceComponent::SteadyForceComponent(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode) {
  node_.owner = this;
}

// The node is a member, so it must leave the list before its memory goes, even if BecameInactive
// never ran.
SteadyForceComponent::~SteadyForceComponent() { OrderedListRegistry::Unlink(&node_); }

void SteadyForceComponent::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  forces_ = SteadyForces{};
}

void SteadyForceComponent::BecameActive() {
  if (OrderedListRegistry* registry = GetFixedStepUpdateRegistry()) registry->Link(&node_, kEngineComponentOrderKey);
}

void SteadyForceComponent::BecameInactive() { OrderedListRegistry::Unlink(&node_); }

// The body is looked up afresh each step, so one added or removed later is noticed; while there is
// none, the error is reported at every step.
void SteadyForceComponent::FixedStep() {
  RigidBodyComponent* body = FindRigidBody(GetOwner());
  if (body == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "A steady force needs a rigid body on its object to push.");
    return;
  }
  ApplySteadyForces(forces_, *body);
}

template <class Archive>
void SteadyForceComponent::Transfer(Archive& archive) {
  // The transfers below overwrite the vectors in place, so this copy lets a load that is cut short
  // after, say, two of them restore all four together.
  const SteadyForces kept = forces_;
  EnableableComponent::Transfer(archive);
  TransferFloatWords(&forces_.force.x, 3, "force", kTypeNameFloat3, archive);
  TransferFloatWords(&forces_.relativeForce.x, 3, "relativeForce", kTypeNameFloat3, archive);
  TransferFloatWords(&forces_.torque.x, 3, "torque", kTypeNameFloat3, archive);
  TransferFloatWords(&forces_.relativeTorque.x, 3, "relativeTorque", kTypeNameFloat3, archive);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    if (StoreCutShort(archive)) {
      forces_ = kept;
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "A stored steady force was cut short; it keeps its vectors.");
      return;
    }
    // A vector that is not a number would poison the body it pushes.
    forces_.force = StoredFinite(forces_.force);
    forces_.relativeForce = StoredFinite(forces_.relativeForce);
    forces_.torque = StoredFinite(forces_.torque);
    forces_.relativeTorque = StoredFinite(forces_.relativeTorque);
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(SteadyForceComponent, "SteadyForceComponent")
ENGINE_INSTANTIATE_TRANSFERS(SteadyForceComponent);

void SteadyForceComponent::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // A second call finds the class id already registered and returns without effect, as does a call
  // after the registry is finalized.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdSteadyForceComponent) != nullptr) {
    return;
  }
  RegisterType(MakeTypeRegistration<SteadyForceComponent>(kClassIdSteadyForceComponent, "SteadyForceComponent",
                                                          &EnableableComponent::typeInfo, &typeInfo));
}

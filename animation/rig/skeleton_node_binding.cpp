/*
 * Lets skinned renderers find the controller component that drives them and turn their bone name
 * hashes into skeleton node indices. The installed service object searches up the transform
 * parents for a controller and hands it out as a plain Component, which the caller passes back to
 * the other calls. Those check its type again before use, so null or a component of another type
 * gives false or null.
 */
#include "animation/rig/skeleton_node_binding.h"

#include "animation/controller/controller_animation_component.h"
#include "animation/rig/rig_description.h"
#include "animation/rig/skeleton_asset.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/geometry/renderers/skeleton_binding.h"

namespace {

// Reported beside __FILE__ in place of the real line, so the message keeps its position when code
// above it moves.
constexpr int32_t kMissingBoneErrorLine = 45;
// Serves as the missing marker and as the search bound: nodes 0 to 65534 can be found, and 65535
// is never taken for a node.
constexpr uint16_t kNoNode = 0xFFFF;

class ControllerSkeletonBindingServices final : public SkeletonBindingServices {
 public:
  Component* FindAnimationController(Entity* entity) override { return FindControllerComponent(entity); }
  bool FindSkeletonNodes(Component* animator, const uint32_t* hashes, int32_t count, uint16_t* out) override {
    return MapBoneHashes(AsController(animator), hashes, count, out);
  }
  JobHandle* GetEvaluationFence(Component* animator) override {
    ControllerAnimationComponent* component = AsController(animator);
    return component != nullptr ? GetEvaluationJobHandle(component) : nullptr;
  }

 private:
  static ControllerAnimationComponent* AsController(Component* component) {
    return component != nullptr && IsA(component, &ControllerAnimationComponent::typeInfo)
               ? static_cast<ControllerAnimationComponent*>(component)
               : nullptr;
  }
};

ControllerSkeletonBindingServices gServices;

}  // namespace

bool MapBoneHashes(const ControllerAnimationComponent* component, const uint32_t* hashes, int32_t count,
                   uint16_t* out) {
  if (component == nullptr || component->bindToTransforms != 0) return false;
  Object* asset = ResolveComponentReference(component->skeletonAsset);
  SkeletonAsset* skeletonAsset =
      asset != nullptr && IsA(asset, &SkeletonAsset::typeInfo) ? static_cast<SkeletonAsset*>(asset) : nullptr;
  const RigDescription* description = skeletonAsset != nullptr ? skeletonAsset->GetRigDescription() : nullptr;
  const Skeleton* skeleton = description != nullptr ? description->GetSkeleton() : nullptr;
  if (skeleton == nullptr) return false;
  const uint32_t* identifiers = skeleton->Identifiers();
  for (int32_t i = 0; i < count; ++i) {
    uint16_t found = kNoNode;
    // Linear search, so the cost is bones times nodes; when two nodes share an identifier, the
    // lower index wins.
    for (uint32_t node = 0; node < skeleton->nodeCount && node < kNoNode; ++node) {
      if (identifiers[node] == hashes[i]) {
        found = static_cast<uint16_t>(node);
        break;
      }
    }
    out[i] = found;
    if (found != kNoNode) continue;
    const CoreString text = FormatString("A bone of the skinned mesh is not a node of the skeleton '%s'",
                                         skeletonAsset->GetName());
    ReportMessage(text.CStr(), 0, __FILE__, kMissingBoneErrorLine, kReportError, skeletonAsset->GetObjectId(), 0, 0);
    return false;
  }
  return true;
}

JobHandle* GetEvaluationJobHandle(ControllerAnimationComponent* component) { return &component->pendingJob; }

ControllerAnimationComponent* FindControllerComponent(Entity* entity) {
  TransformComponent* transform = entity != nullptr ? GetTransformOfEntity(entity) : nullptr;
  // Without a transform there are no ancestors to walk, so just the entity's own components are
  // searched.
  if (transform == nullptr && entity != nullptr) {
    return static_cast<ControllerAnimationComponent*>(
        FindComponentOfType(entity, &ControllerAnimationComponent::typeInfo));
  }
  for (; transform != nullptr; transform = transform->GetParent()) {
    Entity* owner = transform->GetOwner();
    // The loop step still runs after continue, so a transform without an owner is passed over and
    // the walk goes on with its parent.
    if (owner == nullptr) continue;
    if (Component* found = FindComponentOfType(owner, &ControllerAnimationComponent::typeInfo)) {
      return static_cast<ControllerAnimationComponent*>(found);
    }
  }
  return nullptr;
}

// gServices has static storage, so the installed pointer stays valid until null replaces it.
void InstallSkeletonBindingServices(bool install) { SetSkeletonBindingServices(install ? &gServices : nullptr); }

/*
 * Logs where an animated entity stands and which state its first layer is in. The state is found
 * by going from the component's own node to two records, the definition, which holds the states,
 * and the memory, which holds the current index. When a link on that way is missing the name
 * becomes "-", so the entity still gets its line.
 */
#include "program/controller_component_log.h"

#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_asset_base.h"
#include "animation/controller/controller_records.h"
#include "animation/controller/state_graph_access.h"
#include "animation/nodes/controller_node.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "program/clip_player_log.h"
#include "program/logged_objects.h"

namespace {

// The name of the state the first layer's machine is in; "-" while the component has no bound
// controller.
CoreString FirstLayerStateName(const ControllerAnimationComponent& component) {
  const ControllerNode* node = component.ownNode;
  // The machine count is tested along with the pointers because element 0 of the memory's array is
  // read below.
  if (node == nullptr || node->GetDefinition() == nullptr || node->GetMemory() == nullptr ||
      node->GetController() == nullptr || node->GetMemory()->stateMachineCount == 0) {
    return CoreString("-");
  }
  const auto* machine = RecordArrayElement<StateMachineDefinition>(node->GetDefinition()->stateMachines, 0);
  const auto* memory = RecordArrayElement<StateMachineMemory>(node->GetMemory()->stateMachines, 0);
  // Element 0 of both arrays is taken as the same machine, and the index from its memory picks the
  // state out of its definition.
  const StateDefinition* state = memory != nullptr ? GetMachineState(machine, memory->currentState) : nullptr;
  if (state == nullptr) return CoreString("-");
  // The state carries an id, not text; the controller turns it into a name, and an empty one is
  // logged as "-" so that the field is never blank.
  CoreString name = node->GetController()->FindName(state->matchIdA);
  return name.Empty() ? CoreString("-") : name;
}

}  // namespace

void LogControllerComponents(uint64_t frame) {
  VisitLoggedComponents<ControllerAnimationComponent>(
      frame, kClipPlayerLogInterval, [](ControllerAnimationComponent& component, Entity* entity) {
        TransformComponent* transform = entity != nullptr ? GetTransformOfEntity(entity) : nullptr;
        // Without an entity or a transform there is neither name nor position to log, so the
        // component is left out.
        if (transform == nullptr) return;
        const Float3 position = transform->GetLocalPosition();
        const CoreString state = FirstLayerStateName(component);
        LogFormatted("animation: %s position (%.3f, %.3f, %.3f) state %s\n", entity->GetName(), position.x,
                     position.y, position.z, state.CStr());
      });
}

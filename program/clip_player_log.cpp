/*
 * Hands VisitLoggedComponents a callback that pairs a player's first enabled state with the local
 * position of its entity's transform and logs the two on one line.
 */
#include "program/clip_player_log.h"

#include "animation/clips/clip_player.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "program/logged_objects.h"

void LogClipPlayers(uint64_t frame) {
  VisitLoggedComponents<ClipPlayerComponent>(
      frame, kClipPlayerLogInterval, [](ClipPlayerComponent& player, Entity* entity) {
        TransformComponent* transform = entity != nullptr ? GetTransformOfEntity(entity) : nullptr;
        if (transform == nullptr) return;
        // The break below ends the search at the first enabled state in list order; a player with
        // none enabled writes nothing.
        for (const ClipState* state : player.states) {
          if (!state->IsEnabled()) continue;
          const Float3 position = transform->GetLocalPosition();
          LogFormatted("clip player: %s %s t=%.3f position (%.3f, %.3f, %.3f)\n", entity->GetName(), state->name.CStr(),
                       state->wrappedTime, position.x, position.y, position.z);
          break;
        }
      });
}

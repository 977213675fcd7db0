#include "program/clip_player_log.h"

#include "animation/clips/clip_player.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "program/logged_objects.h"

void LogClipPlayers(uint64_t frame) {
  if (frame == 0 || frame % kClipPlayerLogInterval != 0) return;
  static LoggedObjects logged(&ClipPlayerComponent::typeInfo);
  const std::vector<Object*>& players = logged.Get();
  for (Object* object : players) {
    auto* player = static_cast<ClipPlayerComponent*>(object);
    Entity* entity = player->GetOwner();
    TransformComponent* transform = entity != nullptr ? GetTransformOfEntity(entity) : nullptr;
    if (transform == nullptr) continue;
    for (const ClipState* state : player->states) {
      if (!state->IsEnabled()) continue;
      const Float3 position = transform->GetLocalPosition();
      LogFormatted("clip player: %s %s t=%.3f position (%.3f, %.3f, %.3f)\n", entity->GetName(), state->name.CStr(),
                   state->wrappedTime, position.x, position.y, position.z);
      break;
    }
  }
}

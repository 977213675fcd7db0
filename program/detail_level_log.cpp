/*
 * Finds the level a group shows from the mask byte that the manager's first camera state keeps at
 * the group's index. Until a camera state exists nothing is logged.
 */
#include "program/detail_level_log.h"

#include <bit>

#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "program/logged_objects.h"
#include "render/pipeline/detail/detail_level_group.h"
#include "render/pipeline/detail/detail_level_manager.h"

void LogDetailLevelGroups(uint64_t frame) {
  if (!IsSceneLogFrame(frame)) return;
  DetailLevelManager* manager = GetDetailLevelManager();
  if (manager == nullptr || manager->cameraStates.size == 0) return;
  const DetailLevelCameraState* camera = manager->cameraStates[0];
  static LoggedObjects logged(&DetailLevelGroup::typeInfo);
  const std::vector<Object*>& groups = logged.Get();
  for (Object* object : groups) {
    auto* group = static_cast<DetailLevelGroup*>(object);
    const int32_t index = group->GetManagerIndex();
    // An index of 0 or less is not treated as an entry, and one past the end of this camera's
    // masks is skipped, which keeps the read below in bounds.
    if (index <= 0 || static_cast<size_t>(index) >= camera->masks.size) continue;
    const Entity* entity = group->GetOwner();
    const char* name = entity != nullptr ? entity->GetName() : "(no entity)";
    const uint8_t mask = camera->masks[static_cast<size_t>(index)];
    if (mask == 0) {
      LogFormatted("detail levels: %s shows no level of %d (entry %d)\n", name, group->GetLevelCount(), index);
    } else {
      // Bit n stands for level n and the lowest set bit is logged: mask 4 gives level 2, and mask
      // 6, with bits 1 and 2 set, gives level 1. A zero mask would count as 8, hence the separate
      // branch above.
      LogFormatted("detail levels: %s shows level %d of %d (entry %d)\n", name, std::countr_zero(mask),
                   group->GetLevelCount(), index);
    }
  }
}

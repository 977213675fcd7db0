/*
 * Logs one line for each impostor renderer on the frames that IsSceneLogFrame selects, and does
 * nothing on the others.
 */
#include "program/impostor_log.h"

#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "program/detail_level_log.h"
#include "program/logged_objects.h"
#include "render/pipeline/impostors/impostor_asset.h"
#include "render/pipeline/impostors/impostor_drawing.h"
#include "render/pipeline/impostors/impostor_renderer.h"

void LogImpostors(uint64_t frame) {
  if (!IsSceneLogFrame(frame)) return;
  // Static, so the one object serves later calls too; it is built on the first frame that passes
  // the test above.
  static LoggedObjects logged(&ImpostorRenderer::typeInfo);
  const std::vector<Object*>& renderers = logged.Get();
  for (Object* object : renderers) {
    auto* renderer = static_cast<ImpostorRenderer*>(object);
    const Entity* entity = renderer->GetOwner();
    const ImpostorAsset* asset = renderer->GetCachedAsset();
    // The card and draw counts are read without reference to a renderer, so they are overall
    // figures repeated on each line, not shares to add up.
    LogFormatted("impostors: %s stands with %d views at angle %.3f (%llu cards drawn in %llu draws)\n",
                 entity != nullptr ? entity->GetName() : "(no entity)",
                 asset != nullptr ? asset->GetViewRectangleCount() : 0, static_cast<double>(renderer->GetViewAngle()),
                 static_cast<unsigned long long>(GetDrawnImpostorCount()),
                 static_cast<unsigned long long>(GetImpostorDrawCount()));
  }
}

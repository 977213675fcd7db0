// What a root asks of the layout of its rectangle: driving the rectangle from the screen or a
// camera, the group alpha, and the smallest cell of the depth grid. Until rectangles are driven
// and alpha groups exist, a root has nothing to drive and every alpha is 1.
#include <cmath>

#include "render/textures/ui/layout_rect_component.h"
#include "ui/tree/ui_root.h"

void UiRoot::DriveRectTransform(bool) {}

float UiRoot::GetGroupAlpha() const {
  const UiRoot* parent = GetParentRoot();
  return ComputeGroupAlpha(GetTransform(), parent != nullptr ? parent->GetTransform() : nullptr,
                           parent != nullptr ? parent->GetGroupAlpha() : 1.0f);
}

float ComputeGroupAlpha(TransformComponent*, TransformComponent*, float start) { return start; }

int32_t UiRoot::GetMinimumCellSize() const {
  LayoutRectComponent* rect = GetRectTransform();
  if (rect == nullptr) return kUiDefaultMinimumCellSize;
  const FloatRect r = rect->GetRect();
  const float size = r.width > r.height ? r.width : r.height;
  const double scaled = static_cast<double>(size) * GetDepthGridFraction();
  const int32_t cell = scaled >= 1 && scaled < 2147483647.0 ? static_cast<int32_t>(std::trunc(scaled)) : 1;
  return cell > 1 ? cell : 1;
}

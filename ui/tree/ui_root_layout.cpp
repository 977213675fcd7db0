// What a root asks of the layout of its rectangle: driving the rectangle from the screen or a
// camera, placing a camera root before its camera, the pixel rectangle and display size, the group
// alpha, the smallest cell of the depth grid, the top root's matrices, pixel snapping and the
// rectangle hit test.
#include <cmath>

#include "app/window/display_manager.h"
#include "app/window/monitor_table.h"
#include "foundation/math/quaternion.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/lighting/cameras/camera.h"
#include "render/textures/ui/layout_rect_component.h"
#include "ui/tree/ui_alpha_group.h"
#include "ui/tree/ui_root.h"

namespace {

// The id is a by-value copy, so the lookup works on that copy and not on the caller's field. An id
// that resolves to another type of object gives null, like id 0.
Camera* ResolveCamera(GlobalObjectId id) {
  if (id == 0) return nullptr;
  const TypeInfo* type = FindTypeById(kClassIdCamera);
  Object* object = ResolveObjectReference(&id);
  return type != nullptr && object != nullptr && IsA(object, type) ? static_cast<Camera*>(object) : nullptr;
}

TransformComponent* TransformOf(const Component* component) {
  Entity* owner = component != nullptr ? component->GetOwner() : nullptr;
  return owner != nullptr ? static_cast<TransformComponent*>(GetEntityTransform(owner)) : nullptr;
}

// Exact comparison, used to tell whether a write would change anything. A quaternion and its
// negation count as different although they turn a vector the same way.
bool SameQuat(const Quat& a, const Quat& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
bool SamePoint(const Float3& a, const Float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// p mapped by m with the projective divide; coordinates 0 when w is (nearly) 0.
Float3 MapProjective(const Matrix44& m, const Float3& p) {
  float out[4];
  for (int r = 0; r < 4; ++r) out[r] = m.Get(r, 0) * p.x + m.Get(r, 1) * p.y + m.Get(r, 2) * p.z + m.Get(r, 3);
  if (std::fabs(out[3]) <= kUiProjectiveEpsilon) return {0, 0, 0};
  return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

// The root that snaps a point of the element: the highest reached through parents that each snap.
const UiRoot* SnappingRoot(const UiRoot* root) {
  // The starting root's own setting is not looked at here; callers test it first with
  // SnapsToPixels. The climb ends below the first parent that does not snap, even if a root
  // further up does.
  const UiRoot* snap = root;
  while (snap->GetParentRoot() != nullptr && snap->GetParentRoot()->IsPixelPerfect()) snap = snap->GetParentRoot();
  return snap;
}

// A scale factor of 0 is ruled out because SnapPoint divides by it.
bool SnapsToPixels(const UiRoot* root) {
  return root != nullptr && root->GetRenderMode() != kUiRenderModeWorld && root->GetScaleFactor() != 0.0f &&
         root->IsPixelPerfect();
}

Float2 SnapPoint(const Float2& point, const Matrix44& m, const Matrix44& inverse, const Float2& origin, float s) {
  const Float3 local = MapProjective(m, {point.x, point.y, 0});
  // Rounds to whole pixels counted from the snapping rectangle's origin, halves going up. With
  // origin 0 and s = 2, a local x of 10.3 becomes floor(20.6 + 0.5) / 2 = 10.5. The depth local.z
  // is kept for the way back, so that the inverse starts from the same plane.
  const float x = std::floor((local.x - origin.x) * s + 0.5f) / s + origin.x;
  const float y = std::floor((local.y - origin.y) * s + 0.5f) / s + origin.y;
  const Float3 back = MapProjective(inverse, {x, y, local.z});
  return {back.x, back.y};
}

// The element-to-snapping-root matrix, its inverse, and the snapping rectangle's origin.
bool SnapMatrices(const TransformComponent* element, const UiRoot* root, Matrix44& m, Matrix44& inverse,
                  Float2& origin) {
  const UiRoot* snap = SnappingRoot(root);
  LayoutRectComponent* rect = snap->GetRectTransform();
  if (rect == nullptr || element == nullptr) return false;
  MultiplyMatrices44(rect->GetWorldToLocalMatrix(), element->GetLocalToWorldMatrix(), m);
  // An element squashed to zero scale, for example, has no inverse; the callers then return their
  // input unsnapped.
  if (!InvertMatrixFull(m, inverse)) return false;
  const FloatRect r = rect->GetRect();
  origin = {r.x, r.y};
  return true;
}

}  // namespace

// Only a root without a parent is driven, and only in the overlay and camera modes; for any other
// root the call just passes down to its children. The changes go through quiet setters and are
// gathered in one set of flags, so that listeners hear of them once, after the rectangle is
// complete.
void UiRoot::DriveRectTransform(bool placeCamera) {
  LayoutRectComponent* rt = GetRectTransform();
  if (parent_ == nullptr && rt != nullptr &&
      (renderMode_ == kUiRenderModeScreenOverlay || renderMode_ == kUiRenderModeCamera)) {
    TransformChangeFlags changed = 0;
    if (renderMode_ == kUiRenderModeScreenOverlay) {
      const Float3 local = rt->GetLocalPosition();
      if (std::fabs(local.z) > kUiDepthEpsilon) {
        rt->SetLocalPositionQuiet({local.x, local.y, 0, 0});
        changed |= kTransformChangedPosition;
      }
    }
    rt->SetAnchorMin(kUiRootAnchor);
    rt->SetAnchorMax(kUiRootAnchor);
    rt->SetPivot({kLayoutRectCentre, kLayoutRectCentre});
    FloatRect r{0, 0, 0, 0};
    float scale = scaleFactor_;
    // The branch follows GetRenderMode() and not the field tested above, so a root set to camera
    // mode is laid out on its display if the two differ.
    const bool cameraMode = GetRenderMode() == kUiRenderModeCamera;
    if (cameraMode) {
      Camera* camera = ResolveCamera(camera_);
      r = camera->ComputePixelRect();
      float unitsPerPixel = 1.0f;
      // A pixel rectangle of zero height keeps 1 unit per pixel instead of dividing by 0. In
      // perspective the view height at the plane is 2 * distance * tan(half the angle): at
      // distance 100 and 90 degrees it is 200 units, so 1000 pixels give 0.2 units per pixel.
      if (r.height != 0.0f) {
        const float viewHeight =
            camera->IsOrthographic()
                ? kUiOrthographicHeightFactor * camera->GetOrthographicSize()
                : 2.0f * planeDistance_ * std::tan(camera->GetFieldOfView() * 0.5f * static_cast<float>(M_PI) / 180.0f);
        unitsPerPixel = viewHeight / r.height;
      }
      scale = unitsPerPixel * scaleFactor_;
    } else {
      const Float2 size = GetDisplaySize(targetDisplay_);
      r = {0, 0, size.x, size.y};
    }
    // The size shrinks by the scale factor that the scale grows by, so the covered area stays the
    // same. For the 1000 pixels above and a scale factor of 2, the height is 500 and the scale
    // 0.4, which is again 200 units.
    rt->SetSizeOffset({r.width / scaleFactor_, r.height / scaleFactor_});
    if (cameraMode) {
      const Float3 s = rt->GetLocalScale();
      if (s.x != scale || s.y != scale || s.z != scale) {
        rt->SetLocalScaleQuiet({scale, scale, scale, 0});
        changed |= kTransformChangedScale;
      }
      if (placeCamera) PlaceBeforeCamera(changed);
    } else {
      const Float2 centre{r.width * 0.5f, r.height * 0.5f};
      rt->SetPositionOffset(centre);
      const Float3 s = rt->GetLocalScale();
      // The old values must be compared before the quiet setters below overwrite them, or the
      // change would go unreported.
      if (s.x != scale || s.y != scale || s.z != scale) changed |= kTransformChangedScale;
      if (!SameQuat(rt->GetWorldRotation(), kQuatIdentity)) changed |= kTransformChangedRotation;
      if (!SamePoint(rt->GetWorldPosition(), {centre.x, centre.y, 0})) changed |= kTransformChangedPosition;
      rt->SetLocalPositionQuiet({centre.x, centre.y, 0, 0});
      rt->SetLocalRotationQuiet(kQuatIdentity);
      rt->SetLocalScaleQuiet({scale, scale, scale, 0});
    }
    if (changed != 0) rt->NotifyChanged(changed);
  }
  for (UiRoot* child : childRoots_) child->DriveRectTransform(true);
}

// Moves the root to the camera's plane distance and turns it the way the camera faces. It does not
// notify: it adds to the caller's flags, and the caller must pass them on. The result tells
// whether new flag bits were added, so a bit already set on entry does not count.
bool UiRoot::PlaceBeforeCamera(TransformChangeFlags& flags) {
  if (parent_ != nullptr || GetRenderMode() != kUiRenderModeCamera) return false;
  Camera* camera = ResolveCamera(camera_);
  LayoutRectComponent* rt = GetRectTransform();
  TransformComponent* cameraTransform = TransformOf(camera);
  if (rt == nullptr || cameraTransform == nullptr) return false;
  // A camera below the root would chase itself.
  if (cameraTransform == rt || cameraTransform->IsChildOf(rt)) return false;
  Float3 position;
  Quat rotation;
  cameraTransform->GetWorldPositionAndRotation(&position, &rotation);
  // The offset is turned with the camera: an unrotated camera at (0, 1, -10) with a plane distance
  // of 100 puts the root at (0, 1, 90).
  const Float3 target = position + QuaternionRotateVector(rotation, {0, 0, planeDistance_});
  const TransformChangeFlags before = flags;
  if (!SamePoint(rt->GetWorldPosition(), target)) {
    rt->SetWorldPositionWithoutNotify(target);
    flags |= kTransformChangedPosition;
  }
  if (!SameQuat(rt->GetWorldRotation(), rotation)) {
    rt->SetWorldRotationWithoutNotify(rotation);
    flags |= kTransformChangedRotation;
  }
  return flags != before;
}

// In camera mode a nested root takes the answer of its parent, up to the top root's camera. In the
// other modes the rectangle starts at 0, 0 and has the size of this root's own target display.
FloatRect UiRoot::GetPixelRect() const {
  if (GetRenderMode() == kUiRenderModeCamera) {
    if (parent_ != nullptr) return parent_->GetPixelRect();
    return ResolveCamera(GetCamera())->ComputePixelRect();
  }
  const Float2 size = GetDisplaySize(targetDisplay_);
  return {0, 0, size.x, size.y};
}

// Display 0, an index out of range and a monitor without a record all fall back to the display
// manager's size; without a manager the size is 0 by 0.
Float2 UiRoot::GetDisplaySize(int32_t display) {
  if (display > 0 && display < GetMonitorCount()) {
    if (const MonitorRecord* monitor = GetMonitorInfoByIndex(display)) {
      return {static_cast<float>(monitor->width), static_cast<float>(monitor->height)};
    }
  }
  if (DisplayManager* manager = GetDisplayManager()) {
    return {static_cast<float>(manager->GetWidth()), static_cast<float>(manager->GetHeight())};
  }
  return {0, 0};
}

float UiRoot::GetGroupAlpha() const {
  const UiRoot* parent = GetParentRoot();
  // The walk ends before the parent root's transform, because the parent's own alpha, passed as
  // the start value, already covers that node and those above it.
  return ComputeGroupAlpha(GetTransform(), parent != nullptr ? parent->GetTransform() : nullptr,
                           parent != nullptr ? parent->GetGroupAlpha() : 1.0f);
}

// Multiplies the alphas of the active groups from one node up to, but not including, stop. Two
// groups of 0.5 with a start of 0.8 give 0.2; if the nearer one stops inheritance, the result is
// 0.5 and start is ignored. An inactive group is passed over together with its stop setting.
float ComputeGroupAlpha(TransformComponent* from, TransformComponent* stop, float start) {
  float a = 1.0f;
  for (TransformComponent* node = from; node != nullptr && node != stop; node = node->GetParent()) {
    Entity* owner = node->GetOwner();
    auto* group = owner != nullptr ? static_cast<UiAlphaGroup*>(FindComponentOfType(owner, &UiAlphaGroup::typeInfo))
                                   : nullptr;
    if (group == nullptr || !group->IsActiveAndEnabled()) continue;
    a *= group->GetAlpha();
    if (group->GetStopsInheritance()) return a;
  }
  return start * a;
}

int32_t UiRoot::GetMinimumCellSize() const {
  LayoutRectComponent* rect = GetRectTransform();
  if (rect == nullptr) return kUiDefaultMinimumCellSize;
  const FloatRect r = rect->GetRect();
  const float size = r.width > r.height ? r.width : r.height;
  const double scaled = static_cast<double>(size) * GetDepthGridFraction();
  // The range test keeps the cast defined: a value below 1, too large for an int32_t or NaN gives
  // a cell of 1. A 1920 by 1080 rectangle with a fraction of 0.25 gives 480.
  const int32_t cell = scaled >= 1 && scaled < 2147483647.0 ? static_cast<int32_t>(std::trunc(scaled)) : 1;
  return cell > 1 ? cell : 1;
}

Matrix44 UiRoot::GetTopWorldToLocal() const {
  TransformComponent* transform = GetTopRoot()->GetTransform();
  Matrix44 m;
  return transform != nullptr ? transform->GetWorldToLocalMatrix() : m.SetIdentity();
}

// Uses the top root's transform, so nested roots share one space with it; without a transform the
// result is the identity.
Matrix44 UiRoot::GetTopLocalToWorld() const {
  TransformComponent* transform = GetTopRoot()->GetTransform();
  Matrix44 m;
  return transform != nullptr ? transform->GetLocalToWorldMatrix() : m.SetIdentity();
}

// Both the point and the result are in the element's own space; only the rounding happens in the
// snapping root's space.
Float2 ComputeRectScreenPoint(const Float2& point, const TransformComponent* element, const UiRoot* root) {
  if (!SnapsToPixels(root)) return point;
  Matrix44 m, inverse;
  Float2 origin;
  if (!SnapMatrices(element, root, m, inverse, origin)) return point;
  return SnapPoint(point, m, inverse, origin, root->GetScaleFactor());
}

FloatRect ComputeSnappedRect(LayoutRectComponent* rt, const UiRoot* root) {
  if (rt == nullptr) return {0, 0, 0, 0};
  const FloatRect r = rt->GetRect();
  if (!SnapsToPixels(root)) return r;
  Matrix44 m, inverse;
  Float2 origin;
  if (!SnapMatrices(rt, root, m, inverse, origin)) return r;
  const float s = root->GetScaleFactor();
  // Two opposite corners are snapped and the size is their difference, so the size can change too.
  // With matching axes, origin 0 and scale 1, x = 10.4 and width 20.4 become 10 and 31 - 10 = 21.
  const Float2 a = SnapPoint({r.x, r.y}, m, inverse, origin, s);
  const Float2 b = SnapPoint({r.x + r.width, r.y + r.height}, m, inverse, origin, s);
  return {a.x, a.y, b.x - a.x, b.y - a.y};
}

bool RectContainsScreenPoint(const Float2& point, LayoutRectComponent* rt, Camera* camera) {
  if (rt == nullptr) return false;
  const FloatRect r = rt->GetRect();
  // The corners run around the edge. The two triangles below share the diagonal from 0 to 2, and
  // QuadPointDistance joins neighbours, so another order would break both tests.
  const Float3 corners[4] = {rt->TransformPointToWorld({r.x, r.y, 0}),
                             rt->TransformPointToWorld({r.x, r.y + r.height, 0}),
                             rt->TransformPointToWorld({r.x + r.width, r.y + r.height, 0}),
                             rt->TransformPointToWorld({r.x + r.width, r.y, 0})};
  if (camera != nullptr) {
    const CameraRay cameraRay = camera->ScreenPointToRay(point);
    const Ray ray{cameraRay.origin, cameraRay.direction};
    return IntersectRayTriangle(ray, corners[0], corners[1], corners[2]) ||
           IntersectRayTriangle(ray, corners[0], corners[2], corners[3]);
  }
  // Without a camera, world x and y are taken as screen coordinates. A point exactly on an edge is
  // at distance 0 and counts as inside.
  const Float2 quad[4] = {{corners[0].x, corners[0].y},
                          {corners[1].x, corners[1].y},
                          {corners[2].x, corners[2].y},
                          {corners[3].x, corners[3].y}};
  return QuadPointDistance(quad, point) == 0.0f;
}

float QuadPointDistance(const Float2 quad[4], const Float2& point) {
  bool inside = false;
  // Counts the edges crossed to the right of the point; an odd count means inside. j trails i by
  // one and starts at 3 to close the outline. The first test skips level edges, so the division by
  // b.y - a.y never meets 0.
  for (int i = 0, j = 3; i < 4; j = i++) {
    const Float2& a = quad[i];
    const Float2& b = quad[j];
    if ((a.y > point.y) != (b.y > point.y) && point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x) {
      inside = !inside;
    }
  }
  if (inside) return 0.0f;
  float best = DistancePointToSegment(point, quad[0], quad[1]);
  for (int i = 1; i < 4; ++i) {
    const float d = DistancePointToSegment(point, quad[i], quad[(i + 1) % 4]);
    if (d < best) best = d;
  }
  return best;
}

float DistancePointToSegment(const Float2& p, const Float2& a, const Float2& b) {
  const float abx = b.x - a.x, aby = b.y - a.y;
  const float lengthSquared = abx * abx + aby * aby;
  // t is the place of the nearest point along the segment, 0 at a and 1 at b. From (0, 0) to (10,
  // 0), the point (4, 3) has t = 0.4 and distance 3, while (13, 4) has t = 1.3 and is measured to
  // b, giving 5. A segment of zero length is treated as the point a.
  const float t = lengthSquared != 0.0f ? ((p.x - a.x) * abx + (p.y - a.y) * aby) / lengthSquared : 0.0f;
  auto distance = [&p](float x, float y) { return std::sqrt((p.x - x) * (p.x - x) + (p.y - y) * (p.y - y)); };
  if (lengthSquared == 0.0f || t < 0.0f) return distance(a.x, a.y);
  if (t > 1.0f) return distance(b.x, b.y);
  return distance(a.x + t * abx, a.y + t * aby);
}

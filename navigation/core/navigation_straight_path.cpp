// The straight path: the portal funnel (string pulling) in x/z through a corridor of polygons.
#include <cstring>

#include "navigation/core/navigation_constants.h"
#include "navigation/core/navigation_geometry.h"
#include "navigation/core/navigation_query.h"
#include "navigation/core/navigation_query_math.h"

namespace {

// The output of the funnel; a point is written only while fewer than max are there.
class CornerOutput {
 public:
  CornerOutput(float* points, uint8_t* flags, NavigationPolygonRef* refs, int32_t max)
      : points_(points), flags_(flags), refs_(refs), max_(max) {}

  void Append(const float* point, uint8_t flag, NavigationPolygonRef ref) {
    if (count_ >= max_) return;
    NavCopy3(points_ + 3 * count_, point);
    if (flags_ != nullptr) flags_[count_] = flag;
    if (refs_ != nullptr) refs_[count_] = ref;
    ++count_;
  }
  // Gives the last point a new flag and reference.
  void Retag(uint8_t flag, NavigationPolygonRef ref) {
    if (flags_ != nullptr) flags_[count_ - 1] = flag;
    if (refs_ != nullptr) refs_[count_ - 1] = ref;
  }
  void TakeBack() { --count_; }
  bool LastCoincides(const float* point) const { return count_ > 0 && PointsCoincide(points_ + 3 * (count_ - 1), point); }
  bool Full() const { return count_ >= max_; }
  int32_t Count() const { return count_; }

 private:
  float* points_;
  uint8_t* flags_;
  NavigationPolygonRef* refs_;
  int32_t max_;
  int32_t count_ = 0;
};

uint32_t KindOf(NavigationPolygonRef ref) { return ref != 0 ? NavigationRefKind(ref) : 0; }

}  // namespace

NavigationStatus NavigationQuery::ExtractPathCorners(const float* startPos, const float* endPos,
                                                     const NavigationPolygonRef* path, int32_t pathCount,
                                                     float* outPoints, uint8_t* outFlags,
                                                     NavigationPolygonRef* outRefs, int32_t* outCount,
                                                     int32_t maxPoints) const {
  if (outCount != nullptr) *outCount = 0;
  if (Mesh == nullptr || startPos == nullptr || endPos == nullptr || path == nullptr || pathCount <= 0 ||
      !Mesh->IsLivePolygonRef(path[0]) || outPoints == nullptr || maxPoints < 1)
    return kNavigationFailure | kNavigationInvalidParam;
  CornerOutput out(outPoints, outFlags, outRefs, maxPoints);
  auto finish = [&](NavigationStatus status) {
    if (outCount != nullptr) *outCount = out.Count();
    return status;
  };
  out.Append(startPos, kPathCornerStart, path[0]);
  if (out.Full()) return finish(kNavigationSuccess | kNavigationBufferTooSmall);

  if (pathCount >= 2) {
    float apex[3], left[3], right[3];
    NavCopy3(apex, startPos);
    NavCopy3(left, startPos);
    NavCopy3(right, startPos);
    int32_t apexIndex = 0, leftIndex = 0, rightIndex = 0;
    NavigationPolygonRef leftRef = path[0], rightRef = path[0];
    uint32_t leftKind = 0, rightKind = 0;

    // Makes one side of the funnel the next corner; false when the operation ends (status set).
    NavigationStatus endStatus = 0;
    bool stalled = false;
    auto corner = [&](const float* point, NavigationPolygonRef ref, uint32_t kind, int32_t index) {
      // With finite coordinates a side equal to the apex always takes the next portal, so a new
      // corner moves the apex or lies further along the corridor. Coordinates that overflow or are
      // not numbers can leave a side at the apex; its corner would restart the walk where it was,
      // for ever. The funnel then stops and the path goes straight to the end.
      if (index <= apexIndex && PointsCoincide(point, apex)) {
        stalled = true;
        return false;
      }
      NavCopy3(apex, point);
      apexIndex = index;
      const uint8_t flag = ref == 0 ? kPathCornerEnd : (kind == kNavigationRefKindPointLink ? kPathCornerPointLink : 0);
      if (out.LastCoincides(apex)) {
        out.Retag(flag, ref);
      } else {
        out.Append(apex, flag, ref);
        if (flag == kPathCornerEnd) {
          endStatus = kNavigationSuccess;
          return false;
        }
        if (out.Full()) {
          endStatus = kNavigationSuccess | kNavigationBufferTooSmall;
          return false;
        }
      }
      NavCopy3(left, apex);
      NavCopy3(right, apex);
      leftIndex = rightIndex = apexIndex;
      return true;
    };

    for (int32_t i = 0; i < pathCount; ++i) {
      float portalLeft[3], portalRight[3];
      NavigationPolygonRef nextRef = 0;
      uint32_t nextKind = 0;
      if (i + 1 == pathCount) {
        NavCopy3(portalLeft, endPos);
        NavCopy3(portalRight, endPos);
      } else {
        nextRef = path[i + 1];
        nextKind = KindOf(nextRef);
        if (NavigationFailed(GetCrossingPoints(path[i], nextRef, portalLeft, portalRight))) {
          // The corridor broke: close it at the nearest boundary point of the last reachable polygon.
          float closest[3];
          if (NavigationFailed(NearestPointOnPolygonBoundary(path[i], endPos, closest)))
            return finish(kNavigationFailure | kNavigationInvalidParam);
          out.Append(closest, 0, path[i]);
          return finish(kNavigationSuccess | kNavigationPartialResult |
                        (out.Full() ? kNavigationBufferTooSmall : 0));
        }
      }
      if (i == 0) {
        float t;
        if (DistancePointSegmentSquared2D(apex, portalLeft, portalRight, t) < PortalStartDistanceSq) {
          if (nextKind == kNavigationRefKindPointLink) {
            if (out.LastCoincides(portalLeft)) out.TakeBack();
            out.Append(portalLeft, kPathCornerPointLink, path[1]);
          }
          continue;
        }
      }
      // Right side.
      if (TriangleArea2D(apex, right, portalRight) <= 0.0f) {
        if (PointsCoincide(apex, right) || TriangleArea2D(apex, left, portalRight) > 0.0f) {
          NavCopy3(right, portalRight);
          rightRef = nextRef;
          rightKind = nextKind;
          rightIndex = i;
        } else {
          const float cornerPoint[3] = {left[0], left[1], left[2]};
          if (!corner(cornerPoint, leftRef, leftKind, leftIndex)) {
            if (stalled) break;
            return finish(endStatus);
          }
          i = apexIndex;
          continue;
        }
      }
      // Left side.
      if (TriangleArea2D(apex, left, portalLeft) >= 0.0f) {
        if (PointsCoincide(apex, left) || TriangleArea2D(apex, right, portalLeft) < 0.0f) {
          NavCopy3(left, portalLeft);
          leftRef = nextRef;
          leftKind = nextKind;
          leftIndex = i;
        } else {
          const float cornerPoint[3] = {right[0], right[1], right[2]};
          if (!corner(cornerPoint, rightRef, rightKind, rightIndex)) {
            if (stalled) break;
            return finish(endStatus);
          }
          i = apexIndex;
          continue;
        }
      }
    }
  }
  if (out.LastCoincides(endPos)) out.TakeBack();
  out.Append(endPos, kPathCornerEnd, 0);
  return finish(kNavigationSuccess | (out.Full() ? kNavigationBufferTooSmall : 0));
}

/*
 * Fills a request's output array with one affine matrix per mesh bone, doing the matrix work on
 * SSE columns. The entry point checks the request, asks the animating component for world pose
 * matrices and picks each bone's node through the request's index map. Depending on the request
 * and the mesh, the node matrix is then stored as it is, made relative to the root, or also
 * multiplied by a bind pose. Without a pose, or for a bone that maps to nothing, the output is the
 * identity. The pose may sit in a temporary array, so both exits after it is fetched release that
 * array.
 */
#include "animation/rig/skinning_pose_hook.h"

#include <emmintrin.h>

#include "animation/controller/controller_animation_component.h"
#include "animation/rig/rig_description.h"
#include "foundation/math/quaternion.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/skeleton_binding.h"

namespace {

// Passed as the line of the missing-pose report instead of __LINE__, so the reported line stays
// the same when this code moves.
constexpr int32_t kNoPoseErrorLine = 76;

struct Columns {
  __m128 c[4];
};

// Zero in the w lane of the three axis columns, one in the translation column's.
const __m128 kAxisMask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
// _mm_set_ps takes the highest lane first, so the leading 1 lands in w; the mask's leading 0
// clears w the same way.
const __m128 kTranslationW = _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);

// _mm_load_ps needs a 16-byte aligned address, so each matrix passed here must be aligned to that.
inline Columns Load(const float* m) {
  return {{_mm_load_ps(m), _mm_load_ps(m + 4), _mm_load_ps(m + 8), _mm_load_ps(m + 12)}};
}

// a x b for affine matrices: the axis columns as 3 x 3, the translation column plus a's translation.
inline Columns MultiplyAffine(const Columns& a, const Columns& b) {
  Columns out;
  // Only x, y and z of b's columns are read; b's fourth row is taken to be (0, 0, 0, 1).
  for (int j = 0; j < 4; ++j) {
    const __m128 column = b.c[j];
    __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.c[0], _mm_shuffle_ps(column, column, 0x00)),
                                       _mm_mul_ps(a.c[1], _mm_shuffle_ps(column, column, 0x55))),
                            _mm_mul_ps(a.c[2], _mm_shuffle_ps(column, column, 0xAA)));
    // Axis columns are directions and take no translation. With unrotated axes, a at x = 1 and b
    // at x = 2 give x = 3.
    if (j == 3) sum = _mm_add_ps(sum, a.c[3]);
    out.c[j] = sum;
  }
  return out;
}

// Stores with the fourth row exactly (0, 0, 0, 1).
inline void StoreAffine(const Columns& m, Matrix44& out) {
  _mm_store_ps(out.m, _mm_and_ps(m.c[0], kAxisMask));
  _mm_store_ps(out.m + 4, _mm_and_ps(m.c[1], kAxisMask));
  _mm_store_ps(out.m + 8, _mm_and_ps(m.c[2], kAxisMask));
  // The lane is cleared before the OR, because OR-ing 1.0 into leftover bits would give some other
  // number.
  _mm_store_ps(out.m + 12, _mm_or_ps(_mm_and_ps(m.c[3], kAxisMask), kTranslationW));
}

// The inverse of the root bone's placement: the conjugate rotation, and the negated translation
// turned by it. Rigid: the root's scale is not undone.
Columns InverseRoot(const Quat& rootRotation, const PoseMatrix& root) {
  Matrix44 rotation;
  QuaternionToMatrix(QuaternionConjugate(rootRotation), rotation);
  Columns r = Load(rotation.m);
  const Vector4f& t = root.columns[3];
  // Replaces the translation column just loaded. For an unrotated root at (5, 0, 0) it becomes
  // (-5, 0, 0), so a node at (7, 0, 0) ends up at (2, 0, 0).
  r.c[3] = _mm_sub_ps(_mm_setzero_ps(), _mm_add_ps(_mm_add_ps(_mm_mul_ps(r.c[0], _mm_set1_ps(t.x)),
                                                              _mm_mul_ps(r.c[1], _mm_set1_ps(t.y))),
                                                   _mm_mul_ps(r.c[2], _mm_set1_ps(t.z))));
  return r;
}

const Columns kIdentity{{_mm_set_ps(0, 0, 0, 1), _mm_set_ps(0, 0, 1, 0), _mm_set_ps(0, 1, 0, 0), _mm_set_ps(1, 0, 0, 0)}};

}  // namespace

void ComputeSkinningFromPose(void* data) {
  auto* request = static_cast<SkeletonPoseRequest*>(data);
  if (request == nullptr || request->boneCount <= 0 || request->output == nullptr) return;
  Matrix44* output = request->output;
  const int32_t count = request->boneCount;
  Component* animator = request->animator;
  // An animator of another component type becomes null here and takes the same path as a missing
  // pose.
  const ControllerAnimationComponent* component =
      animator != nullptr && IsA(animator, &ControllerAnimationComponent::typeInfo)
          ? static_cast<const ControllerAnimationComponent*>(animator)
          : nullptr;
  const Skeleton* skeleton =
      component != nullptr && component->rig.description != nullptr ? component->rig.description->GetSkeleton() : nullptr;
  // A negative or too large root index falls back to node 0.
  const int32_t rootNode =
      skeleton != nullptr && request->rootNodeIndex >= 0 && static_cast<uint32_t>(request->rootNodeIndex) < skeleton->nodeCount
          ? request->rootNodeIndex
          : 0;
  PoseMatrixArray* temporary = nullptr;
  Quat rootRotation{0, 0, 0, 1};
  const PoseMatrixArray* matrices =
      skeleton != nullptr && skeleton->nodeCount != 0 ? component->GetWorldPoseMatrices(&temporary, rootNode, &rootRotation)
                                                      : nullptr;
  if (matrices == nullptr || matrices->count == 0) {
    ReportMessage("The skinned mesh's animator has no skeleton pose to skin with", 0, __FILE__, kNoPoseErrorLine,
                  kReportError, 0, 0, 0);
    for (int32_t i = 0; i < count; ++i) output[i].SetIdentity();
    ControllerAnimationComponent::ReleaseTemporaryPoseMatrices(temporary);
    return;
  }
  const PoseMatrix* nodes = matrices->Matrices();
  const uint32_t nodeCount = matrices->count;
  const bool skeletonSpace = request->worldOnly != 0;
  const MeshSharedData* mesh = request->sharedData;
  const Matrix44* bindPoses = mesh != nullptr && mesh->bindPoses.size != 0 ? mesh->bindPoses.data : nullptr;
  const size_t bindCount = bindPoses != nullptr ? mesh->bindPoses.size : 0;
  const Columns inverseRoot = skeletonSpace ? kIdentity : InverseRoot(rootRotation, nodes[rootNode]);
  int32_t outOfRange = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Without a map each bone gets 0xFFFF, which the range test rejects for skeletons of up to
    // 65535 nodes.
    const uint32_t node = request->boneIndexMap != nullptr ? request->boneIndexMap[i] : 0xFFFFu;
    // A bone past the skeleton (the asset was rebuilt smaller) or past the bind poses gets the identity.
    if (node >= nodeCount || (!skeletonSpace && bindPoses != nullptr && static_cast<size_t>(i) >= bindCount)) {
      ++outOfRange;
      StoreAffine(kIdentity, output[i]);
      continue;
    }
    const Columns n = Load(&nodes[node].columns[0].x);
    if (skeletonSpace) {
      StoreAffine(n, output[i]);
    } else if (bindPoses != nullptr) {
      // Applied to a vertex from right to left: bind pose, node matrix, inverse root.
      StoreAffine(MultiplyAffine(MultiplyAffine(inverseRoot, n), Load(bindPoses[i].m)), output[i]);
    } else {
      StoreAffine(MultiplyAffine(inverseRoot, n), output[i]);
    }
  }
  // The release waits until the loop is done because nodes may point into the temporary; nodeCount
  // was copied, so the report can still use it.
  ControllerAnimationComponent::ReleaseTemporaryPoseMatrices(temporary);
  if (outOfRange != 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, 0,
                    "%d bones of the skinned mesh name no node of the skeleton (of %u) or no bind pose; they stay "
                    "in place",
                    outOfRange, nodeCount);
  }
}

void InstallSkinningPoseHook(bool install) { SetSkinningPoseHook(install ? &ComputeSkinningFromPose : nullptr); }

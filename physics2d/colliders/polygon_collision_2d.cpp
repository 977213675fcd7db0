/*
 * Turns outline paths into convex polygon shapes on a 2D body and carries those paths through
 * storage. The paths field is the shared state: fitting, primitive creation and outline input fill
 * it, CommitPaths repairs it and starts a rebuild, and CreateShapes reads it. CreateShapes gets a
 * body and matrix from the base, lets Decompose map and tessellate the paths, hands the pieces to
 * CreateBodyShapes and then frees them. Editing the paths alone leaves the body unchanged, so
 * CommitPaths has to follow.
 */
#include "physics2d/colliders/polygon_collision_2d.h"

#include <cmath>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/entities/entity.h"
#include "physics/system/stored_form_checks.h"
#include "physics2d/colliders/outline_path_transfer.h"
#include "physics2d/colliders/primitive_colliders_2d.h"
#include "physics2d/colliders/scratch_points_2d.h"
#include "physics2d/engine/engine_tunables.h"
#include "physics2d/engine/shapes.h"
#include "physics2d/physics2d_constants.h"
#include "platform/tess/tess.h"
#include "render/geometry/renderers/renderer_bounds.h"
#include "render/textures/sprites/sprite_render_component.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"

TypeInfo PolygonCollision2D::typeInfo;

namespace {

constexpr char kTypeName[] = "PolygonCollision2D";
constexpr char kPathsField[] = "paths";
// Records written before the paths had their present name.
constexpr char kFormerPathsField[] = "outlines";
// The sides and the sprite outline's point limit of FitToRenderer.
constexpr int32_t kFittedSides = 5;
// Equals the polygon size handed to tessTesselate, so no tessellated element can overflow the
// corner array in Decompose.
constexpr int32_t kStackPieceCorners = kPolygonMaxVertices2D;

bool IsFinitePoint(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

// The polygon records of the piece block are made in place, one per kept piece.
PolygonShape2D* AllocatePieceBlock(size_t count) {
  // The division keeps count times the record size from wrapping around.
  if (count == 0 || count > SIZE_MAX / sizeof(PolygonShape2D)) return nullptr;
  return static_cast<PolygonShape2D*>(AllocateTagged(count * sizeof(PolygonShape2D), alignof(PolygonShape2D),
                                                     kMemoryTagThreadTemp, 1, __FILE__, __LINE__));
}

}  // namespace

PolygonCollision2D::PolygonCollision2D(MemoryTag memoryTag, int32_t creationMode)
    : CollisionComponent2D(memoryTag, creationMode) {
  paths.SetPathCount(0);
}

void PolygonCollision2D::Reset() {
  CollisionComponent2D::Reset();
  paths.SetPathCount(0);
}

void PolygonCollision2D::ValidateSettings() {
  CollisionComponent2D::ValidateSettings();
  paths.ReplaceNonFinitePoints();
}

void PolygonCollision2D::CommitPaths() {
  paths.ReplaceNonFinitePoints();
  RebuildShapes(true, nullptr);
}

// Old paths are dropped first so the polygon ends up alone. With rebuild false the points are
// neither repaired nor built, and the caller has to follow up with CommitPaths.
void PolygonCollision2D::CreatePrimitive(int32_t sides, Float2 scale, Float2 centre, bool rebuild) {
  paths.SetPathCount(0);
  paths.SetRegularPolygonPath(sides, scale, centre);
  if (rebuild) CommitPaths();
}

void PolygonCollision2D::ApplyOutlinePaths(const OutlinePaths2D& list) {
  if (list.count > 0 && list.paths != nullptr) {
    if (paths.GetPathCount() == 0) paths.SetPathCount(1);
    paths.SetPath(0, list.paths[0].data, list.paths[0].size);
  }
  CommitPaths();
}

void PolygonCollision2D::FitToRenderer() {
  Entity* owner = GetOwner();
  if (owner != nullptr) {
    const ClassId spriteRenderer = kClassIdSpriteRenderComponent;
    if (Component* renderer = owner->FindComponentInRangeOfAny(&spriteRenderer, 1)) {
      const GlobalObjectId reference = static_cast<SpriteRenderComponent*>(renderer)->GetSpriteReference();
      Object* sprite = ResolveObjectReference(&reference);
      // The order matters: the cast to Sprite is reached only after the null and type checks, and
      // a trace that yields no path falls through to the pentagon.
      if (sprite != nullptr && IsA(sprite, &Sprite::typeInfo) &&
          paths.SetPathsFromSpriteOutline(static_cast<Sprite*>(sprite), Float2{0.0f, 0.0f}, OutlineDetail, 200,
                                          true) &&
          paths.GetPathCount() > 0) {
        return;
      }
    }
  }
  AABB bounds;
  if (GetRendererLocalBounds(owner, &bounds)) {
    // Extents are half sizes, so the larger one serves as the radius: 2 by 0.5 gives a = 2. The
    // negated test below also sends NaN to UnitLimit.
    float a = bounds.extent.x > bounds.extent.y ? bounds.extent.x : bounds.extent.y;
    if (!(a > 0.0f)) a = UnitLimit;
    CreatePrimitive(kFittedSides, Float2{a, a}, Float2{bounds.center.x, bounds.center.y}, false);
    return;
  }
  CreatePrimitive(kFittedSides, Float2{UnitLimit, UnitLimit}, Float2{0.0f, 0.0f}, false);
}

// Welding compares each point with the last one written, not with the first, so a closing pair is
// not merged. If B lies within weld distance of A, the path A, B, C comes out as A, C with count
// 2, which Decompose then skips.
int32_t PolygonCollision2D::TransformPath(const std::vector<Float2>& path, const Matrix44& m, Float2* out) const {
  int32_t count = 0;
  for (const Float2& point : path) {
    // The offset goes in before the matrix, so it is scaled and turned too: under a plain x scale
    // of 2, offset 1 and point 3 give 8.
    const float x = point.x + offset.x, y = point.y + offset.y;
    const float qx = m.m[0] * x + m.m[4] * y + m.m[12];
    const float qy = m.m[1] * x + m.m[5] * y + m.m[13];
    const float qz = m.m[2] * x + m.m[6] * y + m.m[14];
    // The comparison is negated so that a sum which is not a number fails as well. qz counts here
    // but is dropped from the result.
    if (!IsFinitePoint(qx, qy, qz) || !(qx * qx + qy * qy + qz * qz <= MaxPointDistanceSquared)) return 0;
    const Float2 q{qx, qy};
    if (count > 0 && LengthSquared2D(q - out[count - 1]) <= WeldDistanceSquared) continue;
    out[count++] = q;
  }
  return count;
}

// count is the number of constructed records, not the block's capacity. With 0, only the memory is
// released.
void PolygonCollision2D::FreePieces(PolygonShape2D* block, size_t count) {
  if (block == nullptr) return;
  for (size_t i = 0; i < count; ++i) block[i].~PolygonShape2D();
  FreeTagged(block, kMemoryTagThreadTemp);
}

PolygonShape2D* PolygonCollision2D::Decompose(const Matrix44& matrix, DynamicArray<const Shape2D*>& shapes) {
  shapes.Clear();
  TESStesselator* tess = tessNewTess(nullptr);
  if (tess == nullptr) return nullptr;
  int32_t contours = 0;
  for (size_t p = 0; p < paths.GetPathCount(); ++p) {
    const std::vector<Float2>& path = paths.GetPath(p);
    if (path.size() < 3) continue;
    // A buffer per path is enough because tessAddContour copies the coordinates into the
    // tessellator.
    ScratchPoints2D scratch(path.size());
    if (scratch.data() == nullptr) continue;
    const int32_t count = TransformPath(path, matrix, scratch.data());
    if (count < 3) continue;
    tessAddContour(tess, 2, scratch.data(), static_cast<int>(sizeof(Float2)), count);
    ++contours;
  }
  if (contours == 0 || tessTesselate(tess, TESS_WINDING_ODD, TESS_POLYGONS, kPolygonMaxVertices2D, 2, nullptr) == 0) {
    tessDeleteTess(tess);
    return nullptr;
  }
  const int n = tessGetElementCount(tess);
  // Sized for the case where every element is kept. The block never grows, so pointers into it
  // stay valid while shapes is filled.
  PolygonShape2D* block = n > 0 ? AllocatePieceBlock(static_cast<size_t>(n)) : nullptr;
  if (block == nullptr || !ResizeArrayElements(shapes, static_cast<size_t>(n), kMemoryTagBodyShapeList2D)) {
    FreePieces(block, 0);
    tessDeleteTess(tess);
    return nullptr;
  }
  // Both arrays belong to the tessellator and must be read before tessDeleteTess.
  const TESSindex* elements = tessGetElements(tess);
  const TESSreal* vertices = tessGetVertices(tess);
  size_t kept = 0;
  for (int e = 0; e < n; ++e) {
    Float2 corners[kStackPieceCorners];
    int32_t count = 0;
    for (int k = 0; k < kPolygonMaxVertices2D; ++k) {
      // Each element owns a fixed run of slots, padded with TESS_UNDEF: with eight corners per
      // element, element 2 starts at slot 16 and a triangle there uses 16 to 18.
      const TESSindex index = elements[e * kPolygonMaxVertices2D + k];
      if (index == TESS_UNDEF) break;
      const Float2 corner{vertices[2 * index], vertices[2 * index + 1]};
      if (count > 0 && LengthSquared2D(corner - corners[count - 1]) <= WeldDistanceSquared) continue;
      corners[count++] = corner;
    }
    if (count < 3 || !ValidateConvexPoints(corners, count)) {
      shapeBuildState = kShapeBuildDroppedPieces2D;
      continue;
    }
    // Indexing by kept rather than e leaves no gap after a dropped piece, so the first kept
    // records are exactly the constructed ones FreePieces may destroy.
    PolygonShape2D* piece = new (block + kept) PolygonShape2D();
    piece->SetFromPoints(corners, count);
    piece->radius = ShapeSkinRadius;
    shapes.data[kept++] = piece;
  }
  tessDeleteTess(tess);
  shapes.size = kept;
  if (kept == 0) {
    FreePieces(block, 0);
    return nullptr;
  }
  return block;
}

void PolygonCollision2D::CreateShapes(RigidBodyComponent2D* excludedRigidBody) {
  if (!IsOwnerActive2D(*this)) return;
  if (paths.GetPathCount() == 0 || paths.GetPath(0).size() < 3) {
    shapeBuildState = kShapeBuildNothing2D;
    return;
  }
  Matrix44 matrix;
  Body2DCore* body = FindBodyAndShapeMatrix(excludedRigidBody, matrix);
  DynamicArray<const Shape2D*> shapes;
  shapes.tag = kMemoryTagBodyShapeList2D;
  PolygonShape2D* block = Decompose(matrix, shapes);
  if (block != nullptr) {
    // The first piece supplies the description and the list supplies all pieces. The block is
    // freed only after this call, since the list points into it.
    CreateBodyShapes(matrix, KindShapeDescription2D(*shapes.data[0]), body, shapes.data,
                     static_cast<int32_t>(shapes.size));
    FreePieces(block, shapes.size);
  } else {
    shapeBuildState = kShapeBuildNothing2D;
  }
  shapes.FreeStorage();
}

template <class Archive>
void PolygonCollision2D::Transfer(Archive& archive) {
  const StoredFields before = SaveStoredFields();
  CollisionComponent2D::Transfer(archive);
  TransferOutlinePaths(paths, kPathsField, archive);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    if (StoreCutShort(archive)) {
      RestoreStoredFields(before);
      ReportStoredCutShort();
    }
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(PolygonCollision2D, kTypeName)
ENGINE_INSTANTIATE_TRANSFERS(PolygonCollision2D);

void PolygonCollision2D::RegisterClass() {
  if (!ShouldRegisterColliderKind(kClassIdPolygonCollision2D)) return;
  TypeRegistration registration = MakeTypeRegistration<PolygonCollision2D>(kClassIdPolygonCollision2D, kTypeName,
                                                                            &CollisionComponent2D::typeInfo, &typeInfo);
  registration.initializeClass = [] { RegisterFieldRename(kTypeName, kFormerPathsField, kPathsField); };
  RegisterType(registration);
}

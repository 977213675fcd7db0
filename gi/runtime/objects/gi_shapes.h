// The runtime's shapes: regions of the scene, each with a level, that set how much light the surface
// samples inside them let through. Every shape is stamped, in the order the shapes were first set,
// onto the per-sample transparency bytes of every cube map (a table-3 object's compiled data) and
// onto the quartet levels of every system's point state (a system's compiled data), after those are
// reset to nothing let through. A shape's kind chooses its weight function and the two stamping
// forms that use it.
#pragma once
#include <cstdint>

#include "gi/data/gather/shape_stamping.h"
#include "gi/data/gi_data_objects.h"
#include "gi/runtime/memory/gi_hash_key.h"
#include "gi/runtime/memory/gi_vectors.h"

struct GiIwPointState;

// The first kind is a sphere (its radius in extent[0]), the second a box (its three edge lengths),
// both in the shape's own space, which its transform takes to the world.
enum GiShapeKind : uint32_t { kGiShapeSphere = 0, kGiShapeBox = 1, kGiShapeKindCount = 2 };

struct alignas(16) GiRuntimeShape {
  GiShapeRecord record;
  GiHashKey key;
  uint32_t kind = kGiShapeSphere;
};

// What a kind brings: its weights, and the stamping of the cube maps' sample bytes and of the point
// states' quartet levels with them.
struct GiShapeKindCode {
  const char* name;
  GiShapeWeightFunction weights;
  void (*stampSampleBytes)(const uint8_t* qxsi, uint8_t* bytes, const GiShapeRecord& shape);
  void (*stampPointState)(const GiIwObject* object, GiIwPointState* state, const GiShapeRecord& shape);
};

// The code of the kind; null for a kind the runtime does not have.
const GiShapeKindCode* GiFindShapeKind(uint32_t kind);

// The scheduler's shapes, touched only on its worker.
class GiShapeSet {
 public:
  GiShapeSet() = default;
  ~GiShapeSet() { shapes_.Release(); }
  GiShapeSet(const GiShapeSet&) = delete;
  GiShapeSet& operator=(const GiShapeSet&) = delete;

  // Adds the shape, or replaces the one of its key in its place; false (one report, nothing
  // changed) for a kind without code or a transform that cannot be inverted.
  bool Set(const GiRuntimeShape& shape);
  // False when no shape has the key.
  bool Remove(const GiHashKey& key);
  uint32_t Count() const { return shapes_.Size(); }
  const GiRuntimeShape* At(uint32_t index) const { return index < shapes_.Size() ? &shapes_.begin[index] : nullptr; }

  // The cube map's bytes cleared (nothing let through), then every shape stamped; false (nothing
  // written) when the object is refused.
  bool ApplyToSampleBytes(const GiScObject* object, uint8_t* bytes) const;
  // The point state's levels set to 0, then every shape stamped; false (nothing written) when the
  // object is refused or the state is not one laid out for it.
  bool ApplyToPointState(const GiIwObject* object, GiIwPointState* state) const;

  // Set when the shapes changed or an object that takes them arrived; cleared once applied.
  uint8_t dirty = 0;
  // How many shapes the objects last took: with none then and none now there is nothing to undo.
  uint32_t appliedCount = 0;

 private:
  GiVector<GiRuntimeShape, 16> shapes_;
};

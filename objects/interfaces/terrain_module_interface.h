// What the terrain module answers about a terrain data asset, through its module interface
// (GetTerrainModuleInterface, null while the module is absent): the kit height field of the height
// map, the terrain size, and the data the terrain collider reads (height and grid scales, tree
// prototypes and instances, and the list of colliders attached to the data), and the detail-level
// managers the terrain keeps for its tree prototypes. The terrain module implements it; the physics
// terrain collider and the cameras only read through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object_ids.h"
#include "objects/interfaces/module_interfaces.h"

class Camera;
class Component;
class Entity;
class Object;
class Renderable;
struct CullingOutput;
struct DetailLevelManager;
struct SceneRendererEntry;

// One tree: its position in the terrain's unit cube, its scales and the prototype it shows.
struct TerrainTreeInstance {
  Float3 position;
  float widthScale;
  float heightScale;
  int32_t prototypeIndex;
};

// The colliders attached to a terrain data asset: a circular list through nodes the colliders own
// (unlinked: both links null).
struct TerrainColliderNode {
  TerrainColliderNode* previous;
  TerrainColliderNode* next;
  Component* collider;
};

struct TerrainCollisionSource {
  float heightScale;  // the terrain's stored height-scale value
  float rowScale;
  float columnScale;
  const GlobalObjectId* treePrototypes;  // each a prototype game object
  size_t treePrototypeCount;
  const TerrainTreeInstance* treeInstances;
  size_t treeInstanceCount;
  TerrainColliderNode* colliders;  // the data's list head, or null
};

class TerrainModuleInterface {
 public:
  virtual ~TerrainModuleInterface() = default;
  // The kit height field of the data's height map (a PxHeightField the data owns), or null.
  virtual void* GetHeightField(Object* terrainData) = 0;
  virtual Float3 GetTerrainSize(Object* terrainData) = 0;
  // False when the object is no terrain data.
  virtual bool DescribeTerrain(Object* terrainData, TerrainCollisionSource& out) = 0;
  // The terrain manager's list of active terrain components: a component joins while it is active.
  virtual void AddTerrain(Component* terrain) { (void)terrain; }
  virtual void RemoveTerrain(Component* terrain) { (void)terrain; }
  // Stores, at each of the terrain's detail-level manager ids below count, the manager that serves
  // the camera (managers is indexed by manager id; index 0 is the global manager's). A terrain with
  // no managers of its own stores nothing.
  // The height of the terrain below probe for navigation agents: terrain is the referenced terrain
  // object (terrainId its id), referencePosition where the navigation data placed it. False when the
  // terrain gives no height there.
  virtual bool SampleNavigationHeight(Object* terrain, const Float3& referencePosition, GlobalObjectId terrainId,
                                      const Float3& probe, float* height) {
    (void)terrain;
    (void)referencePosition;
    (void)terrainId;
    (void)probe;
    (void)height;
    return false;
  }
  virtual void CollectDetailLevelManagers(const void* camera, DetailLevelManager** managers, int32_t count) {
    (void)camera;
    (void)managers;
    (void)count;
  }
  // The terrain height at point for terrain data placed at origin (the data's height plus
  // origin.y); false outside the data's rectangle or for an object that is no terrain data.
  virtual bool HeightAtPoint(Object* terrainData, const Float3& origin, const Float3& point, float* out) {
    (void)terrainData;
    (void)origin;
    (void)point;
    (void)out;
    return false;
  }
  // Before a camera's scene arrays are captured: every terrain the camera sees picks its patches and
  // adds their draws to the camera's one-frame renderers.
  virtual void PrepareCamera(Camera* camera, CullingOutput* cullResults) {
    (void)camera;
    (void)cullResults;
  }
  // The renderables the terrains' tree passes add to a camera's cull (its fifth renderer list).
  virtual void CollectTreeRenderers(Camera* camera, DynamicArray<Renderable*>& nodeList,
                                    DynamicArray<Renderable*>& extraList) {
    (void)camera;
    (void)nodeList;
    (void)extraList;
  }
  // The cull entries (detail-level manager, group entry and levels included) and world boxes the
  // terrains' tree passes hand a camera's cull, ahead of the renderables above; the arrays stay the
  // terrain module's and hold until the next call. Null and 0 when there are none.
  virtual const SceneRendererEntry* CollectTreeEntries(Camera* camera, const AABB** bounds, size_t* count) {
    (void)camera;
    *bounds = nullptr;
    *count = 0;
    return nullptr;
  }
  // The world box of a terrain component, or of the terrain component of an entity; false when the
  // object shows no terrain.
  virtual bool GetTerrainBounds(AABB& out, Object* terrainOrEntity) {
    (void)out;
    (void)terrainOrEntity;
    return false;
  }
  // Lightmap index changes of the active terrains: an index of at least from moves by delta; the
  // two marker values (0xFFFE, 0xFFFF) never move.
  virtual void ShiftLightmapIndices(int32_t firstFrom, int32_t firstDelta, int32_t secondFrom, int32_t secondDelta) {
    (void)firstFrom;
    (void)firstDelta;
    (void)secondFrom;
    (void)secondDelta;
  }
  // The same for the terrain components among a loaded scene's objects (every index moves).
  virtual void ShiftListedLightmapIndices(const GlobalObjectId* objects, int32_t count, int32_t firstDelta,
                                          int32_t secondDelta) {
    (void)objects;
    (void)count;
    (void)firstDelta;
    (void)secondDelta;
  }
  // A new entity showing terrainData (with its collider when the terrain-collider module runs).
  virtual Entity* CreateTerrainEntity(Object* terrainData) {
    (void)terrainData;
    return nullptr;
  }
  // What the GI input rendering draws a terrain component with: its input material (a Material) or
  // null, the property whose texture scale-offset places the terrain in the system's atlas (-1 for
  // none), and its drawable geometry (a Mesh) or null. Its box is GetTerrainBounds.
  virtual Object* GetGiInputMaterial(Object* terrain) {
    (void)terrain;
    return nullptr;
  }
  virtual int32_t GetGiInputScaleOffsetProperty() { return -1; }
  virtual Object* GetGiInputGeometry(Object* terrain) {
    (void)terrain;
    return nullptr;
  }
  // The baked lightmap scale-offset of a terrain component into out (x, y scale, z, w offset);
  // false, out untouched, when the object is no terrain component or the terrain has no lightmap.
  virtual bool GetTerrainLightmapScaleOffset(Object* terrain, float out[4]) {
    (void)terrain;
    (void)out;
    return false;
  }
};

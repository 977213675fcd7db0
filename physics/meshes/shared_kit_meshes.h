// The shared kit meshes of a Mesh: its convex hull and its triangle mesh, made once per mesh through
// the physics module interface (no transform, no inflation) and kept in the mesh's collision cache,
// which drops them when the mesh data changes. Colliders whose scale needs no baking use them; each
// shape holds its own reference, so a mesh dropping its copy never pulls one from under a shape.
#pragma once

class Mesh;

// The cached kit mesh (PxConvexMesh or PxTriangleMesh), made now when missing; null when the mesh
// cannot be cooked or the physics module is not running. No reference is added for the caller.
void* AcquireSharedKitMesh(Mesh& mesh, bool convex);

// Drops one reference to a kit convex mesh or triangle mesh (null: nothing).
void ReleaseKitMesh(void* kitMesh, bool convex);

// While the module runs, meshes release their cached kit meshes through the kit; at its stop every
// mesh's cache is released first.
void InstallSharedKitMeshRelease();
void ReleaseAllSharedKitMeshes();

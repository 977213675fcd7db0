// Generated meshes: one per source object, reused while nothing else holds its vertices.
#pragma once

class Mesh;
class Object;

// mesh unchanged when it was made for source already; otherwise a new mesh, a named copy of mesh
// (when mesh still holds vertex storage, which is left untouched) or mesh itself reset and made
// ready for source. A null source counts as id 0 and keeps the mesh's current name.
// Entry point for callers outside the engine: nothing in game calls it.
Mesh* GetOrCreateMeshForSource(Mesh* mesh, Object* source);

// The suffix of the name of a copied generated mesh.
extern const char* const kGeneratedMeshCopySuffix;

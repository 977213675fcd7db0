// The binding bodies that hand scripts' values to the render code: the global textures
// (GameEngine.Shader), array properties of materials (GameEngine.Material), the vertex
// channels, indices and blend-shape frames of meshes (GameEngine.Mesh) and
// a script's sphere visibility groups. The render code checks and answers with a result; the
// bodies turn a refusal into the managed exception only once they hold nothing native, since a
// raise does not return.
#pragma once

#include <cstdint>

class Object;
class Texture;

// The global texture of the property (none for null); the pending engine-state exception before the
// graphics start.
void SetGlobalTextureForScript(int32_t id, const Texture* texture);
// The texture bound to the global property; null when none is.
Object* GlobalTextureOf(int32_t id);

// Hands the sphere groups' reports to their managed objects (with the group bindings).
void InstallSphereGroupNotifier();
// Reports and frees the groups their finalisers queued; run at the start of each frame.
void ReleaseFinalizedSphereGroups();
int32_t CountSphereGroupsAwaitingRelease();

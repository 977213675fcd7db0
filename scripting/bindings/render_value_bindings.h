// The binding bodies that hand scripts' values to the render code: the global textures
// (GameEngine.Shader), array properties of materials (GameEngine.Material), the vertex
// channels, indices and blend-shape frames of meshes (GameEngine.Mesh) and
// a script's sphere visibility groups. The render code checks and answers with a result; the
// bodies turn a refusal into the managed exception only once they hold nothing native, since a
// raise does not return.
#pragma once

// Hands the sphere groups' reports to their managed objects (with the group bindings).
void InstallSphereGroupNotifier();

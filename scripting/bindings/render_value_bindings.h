// The binding bodies that hand scripts' values to the render code: the global shader values and
// textures (GameEngine.Shader), array properties of materials (GameEngine.Material), the vertex
// channels, indices and blend-shape frames of meshes (GameEngine.Mesh), shader variant lists and
// a script's sphere visibility groups. The render code checks and answers with a result; the
// bodies turn a refusal into the managed exception only once they hold nothing native, since a
// raise does not return.
#pragma once

// The managed Vector4 and Matrix4 (column-major, as the engine's matrices) as scripts pass them.
struct ScriptVector4 {
  float x, y, z, w;
};
struct ScriptMatrix4x4 {
  float m[16];
};

// Hands the sphere groups' reports to their managed objects (with the group bindings).
void InstallSphereGroupNotifier();

#version 450
// The tree billboard batch's vertex stage, as its OpenGL program has it: each tree's quad stood up
// from its foot (the position) along the atlas camera's right axis and the world's vertical by the
// corner offset (second UV set); the first UV set's x is the atlas column, its y below 0 the bottom.
layout(set = 0, binding = 0) uniform DrawValues {
  mat4 _DrawModelViewProjection;
};
layout(set = 0, binding = 1) uniform TreeBatchValues {
  vec4 _TreeAtlasAxis0;
};
layout(location = 0) in vec3 in_Position;
layout(location = 2) in vec4 in_Color;
layout(location = 3) in vec2 in_TexCoord0;
layout(location = 4) in vec2 in_TexCoord1;
layout(location = 0) out vec4 v_Color;
layout(location = 1) out vec2 v_TexCoord;
void main() {
  vec3 right = dot(_TreeAtlasAxis0.xyz, _TreeAtlasAxis0.xyz) > 1e-8 ? _TreeAtlasAxis0.xyz : vec3(1.0, 0.0, 0.0);
  vec3 place = in_Position + right * in_TexCoord1.x + vec3(0.0, in_TexCoord1.y, 0.0);
  gl_Position = _DrawModelViewProjection * vec4(place, 1.0);
  v_Color = in_Color;
  v_TexCoord = vec2(in_TexCoord0.x, in_TexCoord0.y < 0.0 ? 0.0 : 1.0);
}

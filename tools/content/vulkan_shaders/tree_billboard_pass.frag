#version 450
// A mesh tree drawn into the billboard atlas: the texture times the billboard tint, unlit.
layout(set = 0, binding = 1) uniform BillboardValues {
  vec4 _TreeBillboardTint;
};
layout(set = 1, binding = 0) uniform sampler2D _MainTex;
layout(location = 0) in vec2 v_TexCoord;
layout(location = 0) out vec4 color;
void main() { color = texture(_MainTex, v_TexCoord) * _TreeBillboardTint; }

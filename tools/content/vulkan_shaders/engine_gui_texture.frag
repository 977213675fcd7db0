#version 450
// GUI backgrounds, images, caret and selections: the texture times the vertex colour, its alpha cut
// by the GUI clip texture (the unit square spread over the texture's inner texels).
layout(set = 1, binding = 0) uniform sampler2D _MainTex;
layout(set = 1, binding = 1) uniform sampler2D _GuiClipTexture;
layout(location = 0) in vec4 v_Color;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 2) in vec2 v_ClipCoord;
layout(location = 0) out vec4 color;
void main() {
  color = texture(_MainTex, v_TexCoord) * v_Color;
  color.a *= texture(_GuiClipTexture, v_ClipCoord * (14.0 / 16.0) + 1.0 / 16.0).a;
}

#version 450
// The vertex stage of the GUI's programs: as the screen-space one, with the position in the GUI
// clip rectangle's unit square (the clip matrix over the draw's model-view) for the fragment's cut.
layout(set = 0, binding = 0) uniform DrawValues {
  mat4 _DrawModelViewProjection;
  mat4 _DrawModelView;
  mat4 _GuiClipMatrix;
};
layout(location = 0) in vec3 in_Position;
layout(location = 2) in vec4 in_Color;
layout(location = 3) in vec2 in_TexCoord0;
layout(location = 0) out vec4 v_Color;
layout(location = 1) out vec2 v_TexCoord;
layout(location = 2) out vec2 v_ClipCoord;
void main() {
  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);
  v_Color = in_Color;
  v_TexCoord = in_TexCoord0;
  v_ClipCoord = (_GuiClipMatrix * (_DrawModelView * vec4(in_Position, 1.0))).xy;
}

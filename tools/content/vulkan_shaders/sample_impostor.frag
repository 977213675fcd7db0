#version 450
// The sample impostor's generated views are plain coloured cards: the colour is made from the
// view's rectangle in the atlas, so that each view shows a colour of its own.
layout(location = 0) flat in vec4 v_View;
layout(location = 0) out vec4 color;
void main() {
  vec2 place = clamp(v_View.xy * 2.0, 0.0, 1.0);
  color = vec4(vec3(place.x, place.y, 1.0 - place.x) * 0.8 + 0.1, 1.0);
}

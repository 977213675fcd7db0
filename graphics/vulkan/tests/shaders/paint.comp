#version 450
// Writes an image from a constant buffer: texel (x, y) takes (x + base.x, y + base.y, base.z, 255).
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform Constants { uvec4 base; };
layout(set = 0, binding = 1, rgba8) uniform writeonly image2D target;
void main() {
  const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  imageStore(target, p, vec4(float(uint(p.x) + base.x), float(uint(p.y) + base.y), float(base.z), 255.0) / 255.0);
}

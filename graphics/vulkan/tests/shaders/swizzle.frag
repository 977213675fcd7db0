#version 450
layout(location = 0) in vec4 a;
layout(location = 1) in vec4 b;
layout(location = 2) flat in ivec4 selector;
layout(location = 0) out vec4 color;
void main() {
  vec4 mixed = vec4(a.wz, b.yx);
  vec3 picked = vec3(a.x, b.zw) * a.yyy;
  vec4 result = mixed;
  for (int i = 0; i < selector.x; ++i) {
    result = result.yzwx + vec4(picked, float(i));
    if (result.x > 4.0) break;
  }
  switch (selector.y) {
    case 0: result.xy = result.yx; break;
    case 3: result = -result; break;
    default: result *= 2.0; break;
  }
  color = selector.z > 0 ? result : vec4(result.xyz, 1.0);
}

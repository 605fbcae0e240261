#version 330 core
// BlendByMap: reveals the target texture (stage 0) in the order of the brightness map
// (stage 1, blue channel). g_Pass selects linear (0), Hermite (1) or modulated (2).
in vec4 vColor;
in vec2 vTex;
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform vec4 g_Time;
uniform vec4 g_PixelBlendDuration;
uniform vec4 g_PixelBlendDurationInv;
uniform vec4 g_OneMinusPixelBlendDuration;
uniform vec4 g_MasterAlpha;
uniform vec4 g_TimeMapInversion;
uniform vec4 g_Pass;
out vec4 oColor;
void main() {
  float t = g_Time.x;
  vec2 uv = vTex;
  int pass = int(g_Pass.x + 0.5);
  if (pass == 2) {
    float s = sin((t - sqrt(uv.x) * uv.y) * 6.28);
    float c = cos((t - uv.x * sqrt(uv.y)) * 6.28);
    uv += (1.0 - t) * 0.3 * vec2(s, c);
  }
  float m = texture(uTex1, uv).b;
  float start = mix(m, 1.0 - m, g_TimeMapInversion.x) * g_OneMinusPixelBlendDuration.x;
  vec4 target = texture(uTex0, uv);
  float weight;
  if (pass == 0)
    weight = clamp(clamp(t - start, 0.0, 1.0) * g_PixelBlendDurationInv.x, 0.0, 1.0) * g_MasterAlpha.x;
  else if (pass == 1)
    weight = smoothstep(start, start + g_PixelBlendDuration.x, t) * g_MasterAlpha.x;
  else
    weight = clamp(t - start, 0.0, 1.0) * g_PixelBlendDurationInv.x * g_MasterAlpha.x;
  oColor = vec4(target.rgb, target.a * weight);
}

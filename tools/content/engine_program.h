// The programs of the engine's shaders that the content tool assembles for each Direct3D back-end:
// the default shader's, the vertex-colour one, the sample lit one, the screen-space texture and
// font ones, the world-space unlit texture one, the sample sky's one colour, the halo and the
// impostor cards.
#pragma once

enum class EngineProgram {
  kDefault,
  kVertexColor,
  kSampleLit,
  kScreenTexture,
  kFont,
  kUnlitTexture,
  kSampleSky,
  kSampleHalo,
  // The sample impostor cards and the sample trees' cards: one vertex program picking the view
  // from the view array, each with the colour its GLSL fragment section makes of the view.
  kSampleImpostor,
  kSampleTreeCard
};

// The sample sky's colour on every face (linear values as its programs write them, alpha 1).
constexpr float kSampleSkyColor[3] = {0.85f, 0.55f, 0.25f};

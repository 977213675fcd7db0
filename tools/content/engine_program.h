// The programs of the engine's shaders that the content tool assembles for each Direct3D back-end:
// the default shader's, the vertex-colour one, the sample lit one, the screen-space texture and
// font ones, and the world-space unlit texture one.
#pragma once

enum class EngineProgram { kDefault, kVertexColor, kSampleLit, kScreenTexture, kFont, kUnlitTexture };

// The UI sample of the first-frame scene: its two UI elements get what they draw, the panel its
// entity's gradient mesh with the UI's default material, the label the text mesh of "UI" from the
// text-mesh cache with the font atlas and the UI's default text material.
#pragma once

// Finds the sample's elements once the first scene is loaded; nothing when the scene has none.
void AttachUiSample();
// Each frame before drawing: the label takes the cache's current mesh (asking for it keeps the
// entry from being trimmed, and an atlas rebuild makes a new one).
void RefreshUiSample();

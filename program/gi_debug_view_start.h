// The GI debug view in `game`: cameras reach the view through the lighting services installed here
// (the renderer knows nothing of GI), and -gi-debug-view shows it once the first scene has loaded,
// as the script "show" operation would; -gi-debug-view-kind N sets the kind of GI data it shows and
// -gi-debug-view-dump PATH writes each new preview texture there as a picture file.
#pragma once

// Installs the services; with the option, shows the view after the next scene load.
void StartGiDebugView(bool show);
// Puts the default lighting services back.
void StopGiDebugView();

// The camera's managed hooks as the render side asks for them: while a script manager exists, the
// engine assembly's camera-hook methods (before the cull, after the cull, after the render), each
// called with the camera's managed object. Everything else stays the render pipeline's own.
#pragma once

// Installed with the script runtime bridge; the uninstall puts the render side's defaults back.
void InstallCameraScriptHooks();
void UninstallCameraScriptHooks();

// The creation of the Direct3D 12 main device, free of the Direct3D 12 declarations, so that code also
// holding another back-end's (the program's factory table) can call it.
#pragma once

class RenderDevice;

// The one library that is both the Direct3D 12 and the DXGI library, beside the program.
constexpr char kD3D12LibraryName[] = "libgame_d3d12.so";

// Loads the library, fills the format table and capabilities and makes the main device; null when
// any step fails. Graphics jobs follow the application settings' switch.
RenderDevice* CreateD3D12Device();
// The same with graphics jobs on or off whatever the settings say.
RenderDevice* CreateD3D12Device(bool graphicsJobs);

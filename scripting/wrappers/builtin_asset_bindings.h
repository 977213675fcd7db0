// The script side of the built-in asset table: the look-up services the table's script-facing
// function needs of the runtime (engine class of a managed type, wrappers, the subclass test, the
// argument exception), and the binding that hands a built-in asset to managed code by type and name.
#pragma once

// Installs the runtime's answers behind the table's script-facing look-up; null-safe to repeat.
void InstallBuiltinAssetLookup();
void UninstallBuiltinAssetLookup();
// Registers GameEngine.BuiltinAssets::Load.

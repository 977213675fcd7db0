// The font module: registers the font, screen text and world text classes and the module's three
// entries (script classes released, start, stop). Started, it publishes the text module interface,
// trims the text-mesh cache once a frame after the render-texture pool ages, and clears the cache
// after scene loads release assets and when the graphics back-end drops its resources; fonts rebuild
// their atlases when it re-creates them.
#pragma once

// The module's registration, for the module registry's font place.
void RegisterFontTextModule();
void StartFontModule();
void StopFontModule();
// Forgets the managed methods the module cached.
void ReleaseFontScriptClasses();

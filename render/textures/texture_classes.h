// The texture classes' part of start-up: the definitions of Texture, Texture2D and CubeTexture for
// the core class registration (the Texture class's initialisation creates the texture id registry,
// its cleanup frees it, and while the class is registered a device restore reloads every texture),
// and the cursor services that read cursor images from textures.
#pragma once

bool DefineTextureClasses();
void UndefineTextureClasses();
void InstallTextureCursorServices();

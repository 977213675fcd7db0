// The texture classes' part of start-up: the definitions of Texture, Texture2D and CubeTexture for
// the core class registration (the Texture class's initialisation creates the texture id registry,
// its cleanup frees it, and while the class is registered a device restore reloads every texture),
// and the services other layers take from textures: cursor images and the upload queue's copies.
#pragma once

bool DefineTextureClasses();
// Tests replace the class table here between cases; `game` keeps the classes defined for the run.
void UndefineTextureClasses();
void InstallTextureServices();

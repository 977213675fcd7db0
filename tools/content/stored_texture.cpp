/*
 * Wraps pixels the caller has already made in a temporary Texture2D and adds its stored form to
 * the writer; the texture is local to each call, so what the writer is given is the result of
 * Store.
 */
#include "tools/content/stored_texture.h"

#include "files/objectfiles/object_file_writer.h"
#include "render/textures/texture.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_image_data.h"
#include "tools/content/stored_record.h"

void StoreTextureImage(const char* name, int64_t localId, TextureImageData* image, ObjectFileWriter& writer) {
  Texture2D texture(kMemoryTagDefault, 0);
  texture.SetName(name);
  texture.imageData = image;
  texture.settings.anisoLevel = 0;
  writer.AddStored(content_tools::Store(texture, "Texture2D", kClassIdTexture2D, localId, false));
}

void StoreBilinearTexture(const char* name, int64_t localId, TextureImageData* image, int32_t wrapMode,
                          ObjectFileWriter& writer) {
  Texture2D texture(kMemoryTagDefault, 0);
  texture.SetName(name);
  texture.imageData = image;
  // Filter and wrap mode are set only here; StoreTextureImage leaves both as the Texture2D
  // constructor made them.
  texture.settings.filterMode = kFilterBilinear;
  texture.settings.wrapMode = wrapMode;
  texture.settings.anisoLevel = 0;
  texture.colorSpace = 0;
  writer.AddStored(content_tools::Store(texture, "Texture2D", kClassIdTexture2D, localId, false));
}

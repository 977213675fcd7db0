/*
 * Builds a texture from the body of a download that succeeded, and from no bytes at all otherwise.
 */
#include "network/web/download_texture.h"

#include "foundation/reporting/report.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_image_loading.h"

Texture2D* MakeTextureOfDownload(StreamBase& download, bool markNonReadable) {
  const bool succeeded = download.IsSucceeded();
  // A failed download can still carry a body, such as an error page, which must not reach the
  // image decoder.
  const uint8_t* bytes = succeeded ? download.GetBody() : nullptr;
  const size_t size = bytes != nullptr ? download.GetBodySize() : 0;
  Texture2D* texture = CreateTextureFromImageBytes(bytes, size, markNonReadable);
  if (texture == nullptr) {
    ENGINE_ERROR("No texture could be made for the download of '%s'", download.GetAddressText().CStr());
    return nullptr;
  }
  CompleteTextureFromImageBytes(*texture);
  return texture;
}

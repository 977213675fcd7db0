// What the texture upload queue needs of the texture code: the spare texel after a store and the
// scaled and padded copies of a streamed texture that the device cannot take at its data size.
#pragma once

#include "files/textures/texture_upload_queue.h"

class TextureUploadServices final : public TextureFormatServices {
 public:
  uint32_t GetTailPadding(int32_t format) override;
  bool IsCompressedFormat(int32_t format) override;
  bool DeriveImages(UploadRecord& record) override;
  bool SupportsRgbaHalf() override;
};

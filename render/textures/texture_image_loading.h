// PNG and JPEG bytes into a Texture2D, optionally compressed to DXT5 on the way. Bytes that decode
// as neither leave the 8x8 error picture, with a warning, and still count as a load.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/jobs/job_scheduler.h"

class Texture2D;

// The 8x8 RGB24 picture of a texture whose bytes could not be decoded.
// Entry point for tests' checks: the error picture's pixels; game has no reader.
const uint8_t* ErrorPictureRGB24();

// compressMode 0 keeps the decoded format, 1 and 2 compress to DXT5 (2 asks for dithering) when the
// device samples DXT5. False only when the texture or the decode buffer cannot be had.
bool LoadImageIntoTexture(const uint8_t* bytes, Texture2D& texture, size_t size, int32_t compressMode,
                          bool markNonReadable);

// For bytes from outside (scripts, the network): the bytes are decoded in full into a scratch
// buffer first, and only bytes that decode are loaded (Texture2D::LoadImage). Anything else (no
// bytes, a truncated or corrupt image, a size above the texture limit or beyond memory) is reported
// and leaves the texture as it was, without the error picture. True when the texture was loaded.
bool LoadImageIntoTextureIfValid(const uint8_t* bytes, Texture2D& texture, size_t size, int32_t compressMode,
                                 bool markNonReadable);

// A new, not yet registered Texture2D holding the decoded bytes (memory tag 50); null, with the
// object destroyed, when the load fails. CompleteTextureFromImageBytes then registers it, uploads it
// and completes its set-up (the step a job runs for textures made off the main path).
Texture2D* CreateTextureFromImageBytes(const uint8_t* bytes, size_t size, bool markNonReadable);
void CompleteTextureFromImageBytes(Texture2D& texture);
// CreateTextureFromImageBytes, then a job (submitted at once) that runs
// CompleteTextureFromImageBytes; *outJob is its handle and *outTexture the texture (null, with no
// job, when the load fails). Without a job scheduler the completion runs before this returns.
// Entry point for callers outside the engine: nothing in game calls it.
bool QueueTextureFromImageBytes(JobHandle* outJob, const uint8_t* bytes, size_t size, bool markNonReadable,
                                Texture2D** outTexture);

// Copies of texels between textures on the device: a whole texture, one element (face or slice) at
// one mip level, or a rectangle of one element and level. Each validates its arguments, keeps the
// CPU-side pixels consistent where both textures hold them (2D textures and cube textures, 2D
// arrays, volumes), then asks the device to copy. False (reported) before the device is asked.
#pragma once

#include <cstdint>

class Texture;

bool CopyTexture(Texture* source, Texture* destination);
bool CopyTextureElement(Texture* source, int32_t sourceElement, int32_t sourceMip, Texture* destination,
                        int32_t destinationElement, int32_t destinationMip);
bool CopyTextureRegion(Texture* source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX, int32_t sourceY,
                       int32_t width, int32_t height, Texture* destination, int32_t destinationElement,
                       int32_t destinationMip, int32_t destinationX, int32_t destinationY);
// Faces of a cube, slices of an array or a volume, cubes x 6 of a cube array; 1 otherwise.
int32_t GetTextureElementCount(const Texture& texture);

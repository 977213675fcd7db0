// The OpenGL device's texture uploads: the format a texture format is uploaded as on this context
// (substitutes, or decompression of block formats the context cannot sample), and the sparse
// textures of drivers that have them.
#pragma once

#include <cstdint>

class GLApi;

// The format the pixels of format are uploaded as.
int32_t SelectUploadTextureFormat(const GLApi& api, int32_t format);

// The sparse textures, by texture id.
struct GLSparseTexture {
  int32_t width, height;
  int32_t pageWidth, pageHeight;
  int32_t sparseLevels;
  int32_t formatRow;
};
// The entry of an id, or null.
const GLSparseTexture* FindGLSparseTexture(int32_t texture);
// Forgets the id (its texture is being destroyed).
void ForgetSparseTexture(int32_t texture);

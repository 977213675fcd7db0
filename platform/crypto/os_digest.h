// Message digests of a byte range: MD5 (16 bytes) and SHA-1 (20 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

enum class OsDigestKind { kMd5, kSha1 };

constexpr size_t kOsMd5Size = 16;
constexpr size_t kOsSha1Size = 20;

// Writes the digest of size bytes at data into out, which holds the digest's size. False when the
// library refused a step; out is then left as it was.
bool OsComputeDigest(OsDigestKind kind, const void* data, size_t size, uint8_t* out);

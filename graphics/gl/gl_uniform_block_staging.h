// UniformBlockStaging: CPU copies of a program's uniform blocks, each with a pooled buffer. Values
// are compared before they are written, only blocks whose bytes changed are uploaded, and a block
// whose buffer the GPU may still read is uploaded into a fresh pooled buffer instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class GLPooledBuffer;

class UniformBlockStaging {
 public:
  struct Entry {
    uint8_t* copy;
    GLPooledBuffer* buffer;
    int16_t binding;  // -1: none
    uint8_t dirty;
  };

  UniformBlockStaging() = default;
  ~UniformBlockStaging() { Clear(); }
  UniformBlockStaging(const UniformBlockStaging&) = delete;
  UniformBlockStaging& operator=(const UniformBlockStaging&) = delete;

  // The block's CPU copy (filled with data, or zeros for a new block without data); an existing
  // block of the same identifier and size takes the data and becomes dirty. Null when the copy or
  // its buffer could not be allocated (nothing is added then).
  uint8_t* AddBlock(uint16_t identifier, uint32_t size, const void* data);
  // The entry index, or -1; a found entry takes bindingIndex when it is not negative.
  int32_t Find(uint16_t identifier, int32_t bindingIndex, uint32_t size);
  void ResetBindings();
  void SetValue(int32_t index, uint32_t offset, const void* data, uint32_t length);
  void Upload();
  void MarkUsed();
  void Clear();

  size_t GetCount() const { return entries_.size(); }
  const Entry& GetEntry(int32_t index) const { return entries_[static_cast<size_t>(index)]; }
  uint32_t GetSize(int32_t index) const { return static_cast<uint32_t>(keys_[static_cast<size_t>(index)] >> 32); }

 private:
  // Identifier in the low 32 bits, the full size in the high 32: a block of 65,536 bytes cannot
  // collide with another block of the same identifier.
  static uint64_t Key(uint16_t identifier, uint32_t size) { return identifier | (uint64_t{size} << 32); }

  std::vector<uint64_t> keys_;
  std::vector<Entry> entries_;
};

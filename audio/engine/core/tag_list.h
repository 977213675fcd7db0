// The tags a codec reports for a sound (title, artist, stream metadata): a list of named records
// with private copies of their data, unique tags updated in place, and an updated flag that a
// reader clears, so that a caller can walk only what changed.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"

// Data types whose copies get terminator bytes: 8-bit text one, 16-bit text two.
constexpr int32_t kTagDataText = 3;
constexpr int32_t kTagDataText16 = 4;
constexpr int32_t kTagDataText16BigEndian = 5;
constexpr int32_t kTagDataTextUtf8 = 6;

struct Tag {
  AudioListNode node;  // owner: the tag
  int32_t kind = 0;
  int32_t dataType = 0;
  char* name = nullptr;
  unsigned char* data = nullptr;
  uint32_t length = 0;
  bool updated = false;
  bool unique = false;

  // Copies name and data (with the type's terminator bytes); 43, nothing kept.
  int32_t Init(int32_t kind, const char* name, const void* data, uint32_t length, int32_t dataType);
  // Equal data only marks the tag updated; otherwise the copy is replaced (43: the old data stays).
  int32_t SetData(const void* data, uint32_t length);
  void Free();
};

// What a reader gets: the tag's fields (the name and data stay the tag's).
struct TagRecord {
  int32_t kind;
  int32_t dataType;
  const char* name;
  const void* data;
  uint32_t length;
  bool updated;
};

class TagList {
 public:
  TagList();
  ~TagList() { Release(); }
  TagList(const TagList&) = delete;
  TagList& operator=(const TagList&) = delete;

  // Unique: a tag of the same name and kind takes the data; otherwise a new tag is appended. 43.
  int32_t Add(int32_t kind, const char* name, const void* data, uint32_t length, int32_t dataType, bool unique);
  // Each output optional.
  int32_t Count(int32_t* count, int32_t* updated) const;
  // Index < 0: the first updated tag (of that name when given); index >= 0: the index-th (of that
  // name). The tag's updated flag is cleared. None: 76; null record: 37.
  int32_t Get(const char* name, int32_t index, TagRecord* out);
  // Takes every tag of other in order: unique ones update this list's first tag of the name (and
  // are freed) or are appended; others are appended.
  void Merge(TagList* other);
  void Release();

  uint32_t flags = 0;

 private:
  AudioListNode tags_;
};

// A list made in the audio memory (43 as null), and its release.
TagList* CreateTagList();
void DestroyTagList(TagList* list);

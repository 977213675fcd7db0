/*
 * Keeps metadata records in a circular intrusive list whose sentinel is the list's own tags_ node;
 * each tag is one block of audio memory that owns separate copies of its name and data. Adding
 * builds a tag completely before linking it, so an allocation failure leaves the list as it was.
 * Reading hands out pointers into the tag and clears its updated flag, which lets a caller poll
 * for changes with a negative index. Merging relinks nodes from one list into another and copies
 * data just where a unique tag meets one of the same name.
 */
#include "audio/engine/core/tag_list.h"

#include <cstring>
#include <new>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"

namespace {

uint32_t TerminatorBytes(int32_t dataType) {
  if (dataType == kTagDataText || dataType == kTagDataTextUtf8) return 1;
  if (dataType == kTagDataText16 || dataType == kTagDataText16BigEndian) return 2;
  return 0;
}

// The stored size counts the terminator: 5 bytes of UTF-8 text are stored as 6, 5 bytes of 16-bit
// text as 7, and binary data keeps its length.
unsigned char* CopyData(const void* data, uint32_t length, int32_t dataType, uint32_t* stored) {
  const uint32_t extra = TerminatorBytes(dataType);
  // Guards the sum below against wrapping to a tiny allocation.
  if (length > UINT32_MAX - extra) return nullptr;
  const uint32_t size = length + extra;
  // Empty data of a type without terminator still asks for one byte, so a null result means
  // failure and not emptiness.
  auto* copy = static_cast<unsigned char*>(GetAudioMemory().Allocate(size > 0 ? size : 1, __FILE__, __LINE__, 0, false));
  if (copy == nullptr) return nullptr;
  if (length > 0 && data != nullptr) std::memcpy(copy, data, length);
  std::memset(copy + length, 0, extra);
  *stored = size;
  return copy;
}

Tag* TagOf(AudioListNode* node) { return static_cast<Tag*>(node->owner); }

// A null on either side is no match, so a unique add with a null name goes on to append.
bool SameName(const Tag* tag, const char* name) {
  return tag->name != nullptr && name != nullptr && std::strcmp(tag->name, name) == 0;
}

Tag* NewTag() {
  void* block = GetAudioMemory().AllocateZeroed(sizeof(Tag), __FILE__, __LINE__, 0);
  if (block == nullptr) return nullptr;
  Tag* tag = new (block) Tag();
  tag->node.owner = tag;
  return tag;
}

// In a circular list, inserting before the sentinel is appending, so tags stay in the order they
// were added.
void Append(AudioListNode* list, Tag* tag) {
  AudioList::InsertBefore(&tag->node, list);
  tag->node.owner = tag;
}

void Take(Tag* tag) {
  AudioList::Unlink(&tag->node);
  tag->node.owner = tag;
}

}  // namespace

int32_t Tag::Init(int32_t tagKind, const char* tagName, const void* tagData, uint32_t tagLength, int32_t type) {
  const size_t nameLength = tagName != nullptr ? std::strlen(tagName) : 0;
  // Both copies are made before a field is written, so a failure leaves the tag as constructed.
  char* nameCopy = static_cast<char*>(GetAudioMemory().Allocate(nameLength + 1, __FILE__, __LINE__, 0, false));
  if (nameCopy == nullptr) return kAudioOutOfMemory;
  if (nameLength > 0) std::memcpy(nameCopy, tagName, nameLength);
  nameCopy[nameLength] = '\0';
  uint32_t stored = 0;
  unsigned char* copy = CopyData(tagData, tagLength, type, &stored);
  if (copy == nullptr) {
    GetAudioMemory().Free(nameCopy, __FILE__, __LINE__);
    return kAudioOutOfMemory;
  }
  kind = tagKind;
  dataType = type;
  name = nameCopy;
  data = copy;
  length = stored;
  updated = true;
  return kAudioOk;
}

int32_t Tag::SetData(const void* newData, uint32_t newLength) {
  const uint32_t stored = newLength + TerminatorBytes(dataType);
  if (stored == length && (newLength == 0 || std::memcmp(data, newData, newLength) == 0)) {
    updated = true;
    return kAudioOk;
  }
  uint32_t size = 0;
  // The new copy exists before the old is freed: a failure keeps the old data, and newData may
  // even point into it.
  unsigned char* copy = CopyData(newData, newLength, dataType, &size);
  if (copy == nullptr) return kAudioOutOfMemory;
  GetAudioMemory().Free(data, __FILE__, __LINE__);
  data = copy;
  length = size;
  updated = true;
  return kAudioOk;
}

// The tag must be off its list first, or its neighbours would point into freed memory. The object
// is gone on return.
void Tag::Free() {
  GetAudioMemory().Free(name, __FILE__, __LINE__);
  GetAudioMemory().Free(data, __FILE__, __LINE__);
  this->~Tag();
  GetAudioMemory().Free(this, __FILE__, __LINE__);
}

TagList::TagList() { tags_.owner = nullptr; }

int32_t TagList::Add(int32_t kind, const char* name, const void* data, uint32_t length, int32_t dataType,
                     bool unique) {
  if (unique) {
    for (AudioListNode* node = tags_.next; node != &tags_; node = node->next) {
      Tag* tag = TagOf(node);
      if (tag->kind == kind && SameName(tag, name)) {
        const int32_t result = tag->SetData(data, length);
        // A tag first added as not unique becomes unique here, which Merge reads later.
        if (result == kAudioOk) tag->unique = true;
        return result;
      }
    }
  }
  Tag* tag = NewTag();
  if (tag == nullptr) return kAudioOutOfMemory;
  const int32_t result = tag->Init(kind, name, data, length, dataType);
  if (result != kAudioOk) {
    tag->~Tag();
    GetAudioMemory().Free(tag, __FILE__, __LINE__);
    return result;
  }
  tag->unique = unique;
  Append(&tags_, tag);
  return kAudioOk;
}

int32_t TagList::Count(int32_t* count, int32_t* updated) const {
  int32_t all = 0, changed = 0;
  for (const AudioListNode* node = tags_.next; node != &tags_; node = node->next) {
    ++all;
    changed += static_cast<const Tag*>(node->owner)->updated ? 1 : 0;
  }
  if (count != nullptr) *count = all;
  if (updated != nullptr) *updated = changed;
  return kAudioOk;
}

int32_t TagList::Get(const char* name, int32_t index, TagRecord* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  Tag* found = nullptr;
  int32_t seen = 0;
  for (AudioListNode* node = tags_.next; node != &tags_ && found == nullptr; node = node->next) {
    Tag* tag = TagOf(node);
    if (name != nullptr && !SameName(tag, name)) continue;
    // The counter runs just for tags that pass the name filter, so index 1 with a name is the
    // second tag of that name.
    if (index < 0 ? tag->updated : seen++ == index) found = tag;
  }
  if (found == nullptr) return kAudioTagNotFound;
  *out = {found->kind, found->dataType, found->name, found->data, found->length, found->updated};
  // Cleared after the record is filled, so the reader still sees whether the tag had changed.
  found->updated = false;
  return kAudioOk;
}

void TagList::Merge(TagList* other) {
  // Merging a list into itself would take and append the same tags without end.
  if (other == nullptr || other == this) return;
  while (!AudioList::IsEmpty(&other->tags_)) {
    Tag* tag = TagOf(other->tags_.next);
    Take(tag);
    Tag* same = nullptr;
    // The match is by name alone; kind is not compared here, unlike in Add.
    if (tag->unique)
      for (AudioListNode* node = tags_.next; node != &tags_ && same == nullptr; node = node->next)
        if (SameName(TagOf(node), tag->name)) same = TagOf(node);
    if (same == nullptr) {
      Append(&tags_, tag);
      continue;
    }
    // Without memory for the copy the older data stays; the newer tag goes either way.
    if (same->SetData(tag->data, tag->length - TerminatorBytes(same->dataType)) == kAudioOk) same->unique = true;
    tag->Free();
  }
}

void TagList::Release() {
  while (!AudioList::IsEmpty(&tags_)) {
    Tag* tag = TagOf(tags_.next);
    Take(tag);
    tag->Free();
  }
}

TagList* CreateTagList() {
  void* block = GetAudioMemory().AllocateZeroed(sizeof(TagList), __FILE__, __LINE__, 0);
  return block != nullptr ? new (block) TagList() : nullptr;
}

void DestroyTagList(TagList* list) {
  if (list == nullptr) return;
  // The destructor frees the tags, so it runs before the list's own block goes.
  list->~TagList();
  GetAudioMemory().Free(list, __FILE__, __LINE__);
}

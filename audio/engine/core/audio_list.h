// Intrusive circular doubly linked lists of the audio engine. A node lives inside the object it links
// and names that object as its owner; a list is a sentinel node of the same shape, which points to
// itself when the list is empty. Ordered lists keep ascending unsigned keys; their sentinel holds the
// largest key, so every smaller key finds a place before it.
#pragma once

#include <cstdint>

constexpr uint32_t kAudioListNoKey = 0xFFFFFFFFu;

struct AudioListNode {
  AudioListNode* next = this;
  AudioListNode* prev = this;
  void* owner = nullptr;
  uint32_t key = kAudioListNoKey;
};

namespace AudioList {

// Joins the node's neighbours; the node then points to itself, has no owner and no key.
void Unlink(AudioListNode* node);
// Links the node directly behind position.
void InsertAfter(AudioListNode* node, AudioListNode* position);
// Links the node directly in front of position (at a list's tail when position is its sentinel).
void InsertBefore(AudioListNode* node, AudioListNode* position);
bool IsEmpty(const AudioListNode* list);
// Stores the key and links the node in front of the first node from start on whose key is above it
// (equal keys keep their order of insertion); a walk that would pass stop links nothing.
void InsertSorted(AudioListNode* node, AudioListNode* start, AudioListNode* stop, uint32_t key);

}  // namespace AudioList

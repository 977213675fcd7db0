/*
 * Rewires the circular lists in place by pointer writes alone, so no operation here allocates
 * memory.
 */
#include "audio/engine/core/audio_list.h"

namespace AudioList {

void Unlink(AudioListNode* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
  // Pointing the node at itself makes a second Unlink harmless.
  node->next = node;
  node->prev = node;
  node->owner = nullptr;
  node->key = kAudioListNoKey;
}

void InsertAfter(AudioListNode* node, AudioListNode* position) {
  node->next = position->next;
  node->prev = position;
  position->next->prev = node;
  position->next = node;
}

void InsertBefore(AudioListNode* node, AudioListNode* position) { InsertAfter(node, position->prev); }

bool IsEmpty(const AudioListNode* list) { return list->next == list && list->prev == list; }

void InsertSorted(AudioListNode* node, AudioListNode* start, AudioListNode* stop, uint32_t key) {
  node->key = key;
  AudioListNode* current = start;
  // Key 5 put into 3, 5, 9 walks past 3 and 5 and lands in front of 9.
  while (key >= current->key) {
    if (current == stop) return;
    current = current->next;
  }
  InsertBefore(node, current);
}

}  // namespace AudioList

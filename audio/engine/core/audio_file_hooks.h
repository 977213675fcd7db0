// What an engine lends its files: the game's own file callbacks (used by callback files whose own
// callbacks are missing) and the notifications a file raises when it opens, reads, seeks and closes.
#pragma once

#include <cstdint>

struct AudioFileRequest;

// open(name, name is 16-bit, out size, out handle, out user data): a size of 4 GiB or more is refused.
using AudioFileOpenCallback = int32_t (*)(const void* name, bool wide, uint64_t* size, void** handle,
                                          void** userData);
using AudioFileCloseCallback = int32_t (*)(void* handle, void* userData);
using AudioFileReadCallback = int32_t (*)(void* handle, void* buffer, uint32_t size, uint32_t* read, void* userData);
using AudioFileSeekCallback = int32_t (*)(void* handle, uint32_t position, void* userData);
// The request is filled in place; its completion function is called once the bytes are there.
using AudioFileAsyncReadCallback = int32_t (*)(AudioFileRequest* request, void* userData);
using AudioFileAsyncCancelCallback = int32_t (*)(AudioFileRequest* request, void* userData);

struct AudioFileCallbacks {
  AudioFileOpenCallback open = nullptr;
  AudioFileCloseCallback close = nullptr;
  AudioFileReadCallback read = nullptr;
  AudioFileSeekCallback seek = nullptr;
  AudioFileAsyncReadCallback asyncRead = nullptr;
  AudioFileAsyncCancelCallback asyncCancel = nullptr;
};

// Told after the fact: (name, user data), (bytes, user data), (position, user data), (user data).
struct AudioFileNotifications {
  void (*opened)(const char* name, void* userData) = nullptr;
  void (*read)(uint32_t bytes, void* userData) = nullptr;
  void (*sought)(uint32_t position, void* userData) = nullptr;
  void (*closed)(void* userData) = nullptr;
};

struct AudioFileHooks {
  AudioFileCallbacks callbacks;
  bool callbacksSet = false;
  uint32_t blockAlignment = 2048;
  AudioFileNotifications notifications;

  // The six callbacks are taken only with open and close and either the asynchronous read or both
  // read and seek; otherwise all are cleared. An alignment >= 0 replaces the stored one.
  void Set(const AudioFileCallbacks& given, int32_t alignment);
};

/*
 * Accepts tools, runs the modules and passes their packets to the connected clients. Update drives
 * it: once enough time has gathered it accepts a connection, lets due modules build packets, then
 * reads from and flushes the clients. A module's packet comes back in through Broadcast, which
 * stamps it and queues it on the clients, so the flush in the same pass can already send it. The
 * lock guards the client list in Broadcast and Update, and Listen creates it before any client can
 * connect.
 */
#include "audio/engine/core/profiling_server.h"

#include <new>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/profiling_client.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/platform/audio_lock.h"
#include "audio/engine/platform/audio_sockets.h"

int32_t ProfilingServer::Listen(uint16_t port) {
  // Listening again starts from nothing: this also drops the clients and releases the modules
  // added so far, so modules are added after Listen.
  Close();
  int32_t result = StartSocketLayer();
  if (result != kAudioOk) return result;
  result = AudioSocketListen(port != 0 ? port : kProfilingDefaultPort, anyInterface, &socket_);
  if (result == kAudioOk && AudioLock::Create(&lock_, false) != kAudioOk) {
    lock_ = nullptr;
    result = kAudioOutOfMemory;
  }
  if (result != kAudioOk) {
    if (socket_ >= 0) AudioSocketClose(socket_);
    socket_ = -1;
    StopSocketLayer();
    return result;
  }
  startTime_ = Now();
  return kAudioOk;
}

uint32_t ProfilingServer::Now() const {
  if (clock != nullptr) return clock();
  uint32_t now = 0;
  GetAudioClockMs(&now);
  return now;
}

int32_t ProfilingServer::AddModule(ProfilingModule* module) {
  if (module == nullptr) return kAudioInvalidArgument;
  module->link.owner = module;
  // Inserting before the list head appends, so modules update in the order they were added.
  AudioList::InsertBefore(&module->link, &modules_);
  module->link.owner = module;
  ++moduleCount_;
  return kAudioOk;
}

int32_t ProfilingServer::ReportMemory(MemoryReport* report) const {
  if (report == nullptr) return kAudioOk;
  MemoryReport::Add(report, false, kMemoryCategoryProfiling, static_cast<uint32_t>(sizeof(ProfilingServer)));
  for (const AudioListNode* node = clients_.next; node != &clients_; node = node->next) {
    const ProfilingClient* client = static_cast<const ProfilingClient*>(node->owner);
    // The receive buffer is counted at its full size and each channel at its capacity, not at what
    // is pending: one channel of 300 bytes adds 16384 + 300 to the object itself.
    uint32_t bytes = static_cast<uint32_t>(sizeof(ProfilingClient)) + kProfilingReceiveLimit;
    for (const ProfilingChannel& channel : client->channels) bytes += channel.capacity;
    MemoryReport::Add(report, false, kMemoryCategoryProfiling, bytes);
  }
  if (buffer_ != nullptr) MemoryReport::Add(report, false, kMemoryCategoryProfiling, bufferSize_);
  return kAudioOk;
}

void ProfilingServer::RemoveModule(ProfilingModule* module) {
  if (module == nullptr || module->link.owner != module) return;
  AudioList::Unlink(&module->link);
  --moduleCount_;
}

int32_t ProfilingServer::Broadcast(uint8_t* packet, uint32_t size) {
  if (packet == nullptr || size < 12) return kAudioInvalidArgument;
  // Unsigned subtraction keeps the elapsed time right across a clock wrap: a start of 4294967290
  // and a clock of 10 give 16.
  const uint32_t elapsed = Now() - startTime_;
  // Little-endian, so 300 ms is stored as 44, 1, 0, 0. The stamp goes in before the tap and the
  // clients see the packet, as both get these same bytes.
  for (int32_t i = 0; i < 4; ++i) packet[4 + i] = static_cast<uint8_t>(elapsed >> (8 * i));
  if (tap_ != nullptr) tap_(tapContext_, packet, size);
  AudioLock::Enter(lock_);
  int32_t result = kAudioOk;
  for (AudioListNode* node = clients_.next; node != &clients_; node = node->next) {
    const int32_t offered = static_cast<ProfilingClient*>(node->owner)->Offer(packet, size, elapsed);
    // The first error is kept, but the remaining clients are still offered the packet.
    if (offered != kAudioOk && result == kAudioOk) result = offered;
  }
  AudioLock::Leave(lock_);
  return result;
}

int32_t ProfilingServer::Update(AudioEngine*, uint32_t elapsedMs) {
  accumulatedMs_ += elapsedMs;
  if (accumulatedMs_ < kProfilingServiceMs) return kAudioOk;
  // The whole sum goes to the modules and nothing is carried over: ticks of 16 ms start a pass at
  // the fourth one with t = 64.
  const uint32_t t = accumulatedMs_;
  accumulatedMs_ = 0;
  // At most one waiting tool per pass; one over the cap is let in only to be closed.
  int32_t accepted = -1;
  if (socket_ >= 0 && AudioSocketAccept(socket_, &accepted) == kAudioOk) {
    void* block = clientCount_ < maxClients
                      ? GetAudioMemory().AllocateZeroed(sizeof(ProfilingClient), __FILE__, __LINE__, 0)
                      : nullptr;
    ProfilingClient* client = block != nullptr ? new (block) ProfilingClient() : nullptr;
    // A null client means either a full server or no memory. Init runs before the client is
    // linked, so a failed one never appears in the list.
    if (client == nullptr || client->Init(accepted) != kAudioOk) {
      // A failed Init has not taken the socket, so it is closed here and the Release below does
      // not close it a second time.
      AudioSocketClose(accepted);
      if (client != nullptr) {
        client->Release();
        client->~ProfilingClient();
        GetAudioMemory().Free(client, __FILE__, __LINE__);
      }
      // Below the cap the cause was memory and the pass ends; at the cap the refused tool is no
      // error and the pass goes on.
      if (clientCount_ < maxClients) return kAudioOutOfMemory;
    } else {
      client->link.owner = client;
      AudioLock::Enter(lock_);
      AudioList::InsertBefore(&client->link, &clients_);
      ++clientCount_;
      AudioLock::Leave(lock_);
    }
  }
  // The lock is not held here, since a module's update may call Broadcast, which enters it itself.
  // The following node is read first so that a module can leave the list during its own update.
  for (AudioListNode* node = modules_.next; node != &modules_;) {
    AudioListNode* next = node->next;
    ProfilingModule* module = static_cast<ProfilingModule*>(node->owner);
    module->accumulatedMs += t;
    if (module->operations != nullptr && module->operations->update != nullptr &&
        (module->intervalMs == 0 || module->accumulatedMs > module->intervalMs)) {
      module->accumulatedMs = 0;
      const int32_t result = module->operations->update(module, module->engine);
      // A module's error ends the pass before the clients are served; what they hold waits for a
      // later pass.
      if (result != kAudioOk) return result;
    }
    node = next;
  }
  AudioLock::Enter(lock_);
  int32_t result = kAudioOk;
  for (AudioListNode* node = clients_.next; node != &clients_; node = node->next) {
    ProfilingClient* client = static_cast<ProfilingClient*>(node->owner);
    if (client->Closed()) continue;
    client->Receive(kProfilingReceiveBudget);
    if (client->Closed()) continue;
    const int32_t flushed = client->Flush();
    if (flushed != kAudioOk && flushed != kAudioWouldBlock) {
      // The client is only marked here. It stays in the list, where Offer ignores it, until a
      // later pass without an error removes it.
      client->MarkClosed();
      result = flushed;
      break;
    }
  }
  if (result == kAudioOk) RemoveClosedClients();
  AudioLock::Leave(lock_);
  return result;
}

void ProfilingServer::RemoveClosedClients() {
  for (AudioListNode* node = clients_.next; node != &clients_;) {
    // The node lies inside the client that is freed below, so its successor has to be read
    // beforehand.
    AudioListNode* next = node->next;
    ProfilingClient* client = static_cast<ProfilingClient*>(node->owner);
    if (client->Closed()) {
      AudioList::Unlink(node);
      --clientCount_;
      client->Release();
      // The client was built by placement new in a block from the audio memory, hence the explicit
      // destructor call before the block is freed.
      client->~ProfilingClient();
      GetAudioMemory().Free(client, __FILE__, __LINE__);
    }
    node = next;
  }
}

void ProfilingServer::UpdateModules(uint32_t elapsedMs) {
  for (AudioListNode* node = modules_.next; node != &modules_;) {
    AudioListNode* next = node->next;
    ProfilingModule* module = static_cast<ProfilingModule*>(node->owner);
    module->accumulatedMs += elapsedMs;
    if (module->operations != nullptr && module->operations->update != nullptr &&
        (module->intervalMs == 0 || module->accumulatedMs >= module->intervalMs)) {
      module->accumulatedMs = 0;
      module->operations->update(module, module->engine);
    }
    node = next;
  }
}

void ProfilingServer::Close() {
  for (AudioListNode* node = clients_.next; node != &clients_; node = node->next)
    static_cast<ProfilingClient*>(node->owner)->MarkClosed();
  RemoveClosedClients();
  while (!AudioList::IsEmpty(&modules_)) {
    ProfilingModule* module = static_cast<ProfilingModule*>(modules_.next->owner);
    // Unlinked before its release, because the link is part of the module and release may free it.
    AudioList::Unlink(modules_.next);
    if (module != nullptr && module->operations != nullptr && module->operations->release != nullptr)
      module->operations->release(module);
  }
  moduleCount_ = 0;
  // An open socket means the socket layer was started, so a second Close does not stop it again.
  if (socket_ >= 0) {
    AudioSocketClose(socket_);
    socket_ = -1;
    StopSocketLayer();
  }
  if (lock_ != nullptr) AudioLock::Destroy(lock_, false);
  lock_ = nullptr;
}

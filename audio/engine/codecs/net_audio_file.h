// The engine file source that reads a sound from a web server or an internet-radio server: one GET
// request with redirects, the response headers (length, chunked coding, station headers as tags),
// and the body delivered forward only, with the radio convention's in-band metadata blocks taken
// out of the audio bytes and turned into title tags. Connections go through the audio sockets.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/tag_list.h"

struct AudioEngine;

// Tag kinds: the radio server's station headers and in-band metadata, and other stream servers'
// description headers.
constexpr int32_t kTagKindStation = 4;
constexpr int32_t kTagKindServer = 5;

constexpr uint32_t kNetHostSize = 1023;
constexpr uint32_t kNetPathSize = 1023;
constexpr uint32_t kNetCredentialsSize = 4096;
constexpr uint32_t kNetRequestBytes = 8192;
constexpr uint32_t kNetMetadataBytes = 255 * 16 + 1;
constexpr uint32_t kNetReadLimit = 4096;
constexpr uint32_t kNetSkipLimit = 16384;
constexpr int32_t kNetMaxRedirects = 16;

// Server kinds: the first recognised header decides.
constexpr int32_t kNetServerUnknown = -1;
constexpr int32_t kNetServerWeb = 1;
constexpr int32_t kNetServerRadio = 2;
constexpr int32_t kNetServerOther = 3;
// Stream kinds: metadata blocks left in the data (0 and 3), or taken out and parsed (4).
constexpr int32_t kNetStreamPlain = 0;
constexpr int32_t kNetStreamKeepsBlocks = 3;
constexpr int32_t kNetStreamParsesBlocks = 4;

struct NetUrl {
  char host[kNetHostSize + 1];
  char path[kNetPathSize + 1];
  uint16_t port;
  bool refused;
};

class NetAudioFile : public AudioFile, public ReportedObject {
 public:
  NetAudioFile();
  ~NetAudioFile() override;

  // Splits a URL: the scheme (37 unknown; a refused one sets refused), user information before an
  // at sign (Base64 into credentials, 37 when it does not fit; credentials may be null), the host
  // (37 when the rest of the URL does not fit the host buffer), the port (80 without one; a ':'
  // without digits 0; above 65535 37) and the path (the root path when empty or blank; trailing
  // blanks dropped; 37 when it does not fit).
  static int32_t ParseUrl(const char* url, char* host, uint32_t hostSize, char* credentials, uint32_t credentialsSize,
                          uint16_t* port, char* path, uint32_t pathSize, bool* refused);

  // One request with its redirects and the response's headers; *length the content length or
  // kAudioFileUnknownLength. Credentials go only to the host, port and scheme they were given with.
  int32_t Connect(const char* url, const char* host, const char* path, const char* credentials, uint16_t port,
                  uint32_t* length);
  // At most 4096 audio bytes; never across a metadata block or a chunk's end. 22 at the end.
  int32_t ReadBody(void* buffer, uint32_t size, uint32_t* read);
  // Forward only: reads and drops up to the absolute position (20 backwards or when the stream fails).
  int32_t SkipForward(uint32_t target);
  // Ends the connection so that a read blocked on another thread returns; the socket is closed by
  // Close once that read has left it.
  int32_t Cancel();
  int32_t CloseConnection();
  // entry point for tests' checks: the tags a net stream announced; game has no reader.
  int32_t GetTagList(TagList** out);
  // The object and its metadata buffer; ReportOnce counts them once.
  int32_t ReportMemory(MemoryReport* report) override;
  int32_t ReportMemoryOnce(MemoryReport* report) { return ReportOnce(this, report); }

  TagList* PendingTags() override { return &tags_; }
  int32_t GetTag(const char* name, int32_t index, void* out) override;

  int32_t Socket() const { return socket_; }
  int32_t ServerKind() const { return serverKind_; }
  int32_t StreamKind() const { return streamKind_; }
  int32_t Status() const { return status_; }
  uint32_t Position() const { return position_; }
  uint32_t MetadataInterval() const { return metadataInterval_; }
  int32_t Redirects() const { return redirects_; }

 protected:
  int32_t OpenSource(const void* name, bool wideName, uint64_t* size, uint32_t* alignment) override;
  int32_t CloseSource() override { return CloseConnection(); }
  int32_t ReadSource(void* destination, uint32_t size, uint32_t* read) override { return ReadBody(destination, size, read); }
  int32_t SeekSource(uint32_t position) override { return SkipForward(position); }
  void CancelSource() override { Cancel(); }
  uint32_t ObjectSize() const override { return sizeof(NetAudioFile); }

 private:
  int32_t ReadHeaders(char* line, const char* url, uint32_t* length);
  void MatchHeader(const char* line, uint32_t* length);
  int32_t NextChunk();
  int32_t ReceiveMetadataBlock(bool parse, bool countEmptyAsFailure);
  void ParseMetadata(uint32_t bytes);

  int32_t socket_ = -1;
  int32_t serverKind_ = kNetServerUnknown;
  uint32_t position_ = 0;
  int32_t status_ = 0;
  uint32_t metadataInterval_ = 0;
  uint32_t countdown_ = 0;
  char* metadata_ = nullptr;
  int32_t streamKind_ = kNetStreamPlain;
  TagList tags_;
  bool chunked_ = false;
  uint32_t chunkLeft_ = 0;
  uint32_t contentLength_ = kAudioFileUnknownLength;
  int32_t redirects_ = 0;
};

// The maker sound creation uses for network names once a game asks for network streams; until then
// such names are refused and nothing connects.
AudioFile* MakeNetAudioFile(AudioEngine* engine);
void EnableNetworkStreams(bool enabled);
// The engine's file shutdown lets the socket layer go.
int32_t ReleaseSocketLayer();

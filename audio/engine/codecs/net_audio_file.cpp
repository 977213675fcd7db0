/*
 * Reads audio from an HTTP response over one socket, forward only. OpenSource splits the URL with
 * ParseUrl and hands the parts to Connect, which sends the request, follows redirects and has
 * ReadHeaders settle how the body is framed: its length, chunks and metadata interval. ReadBody
 * and SkipForward then consume the body through the same counters, chunkLeft_, countdown_ and
 * position_, so a change to the accounting in one must be made in the other. Metadata blocks met
 * on the way become tags beside those taken from the headers. CloseConnection ends a connection
 * and frees its metadata buffer.
 */
#include "audio/engine/codecs/net_audio_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/engine/codecs/tag_pre_reader.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/network_file_maker.h"
#include "audio/engine/core/network_text.h"
#include "audio/engine/platform/audio_sockets.h"

namespace {

constexpr uint32_t kNameUnits = 512;
constexpr uint32_t kNameBytes = 1024;
constexpr uint32_t kClientTextSize = 32;
constexpr uint32_t kLineLimit = 8192;
constexpr uint32_t kChunkLineBytes = 256;
// The request's fixed end: the radio convention's ask for in-band metadata, and the empty line.
constexpr char kRequestEnd[] = "Icy-MetaData:1\r\n\r\n";
static_assert(sizeof kRequestEnd - 1 <= 23);
constexpr char kLocation[] = "Location: ";
constexpr uint32_t kLocationLength = 10;
static_assert(sizeof kLocation - 1 == kLocationLength);
constexpr char kTitleKey[] = "StreamTitle='";
constexpr char kUrlKey[] = "StreamUrl='";
constexpr char kTitleSeparator[] = " - ";
// URL endings that tell a web or other server's stream what its metadata blocks are.
constexpr char kKeepsBlocksSuffix[] = ".ogg";
constexpr char kParsesBlocksSuffix[] = ".mp3";

struct StationHeader {
  const char* prefix;  // with its colon
};
// MatchHeader uses the prefix less its colon as the tag name, so "icy-br:" gives the tag "icy-br".
// It builds that name in 16 bytes, so a new prefix may have at most 16 characters with its colon.
constexpr StationHeader kStationHeaders[] = {{"icy-br:"},      {"icy-url:"},     {"icy-pub:"},   {"icy-irc:"},
                                             {"icy-aim:"},     {"icy-icq:"},     {"icy-notice1:"}, {"icy-notice2:"},
                                             {"icy-name:"},    {"icy-genre:"}};

struct ServerHeader {
  const char* prefix;  // with its colon
  const char* tagName;
};
// Unlike the station headers, these get a tag name of their own instead of the header's.
constexpr ServerHeader kServerHeaders[] = {
    {"station-name:", "station name"},    {"station-location:", "station location"}, {"stream-desc:", "description"},
    {"stream-br:", "bitrate"},            {"stream-url:", "url"},                    {"genre-id:", "genre"},
    {"x-public:", "public"},              {"x-listen:", "listeners"},                {"x-format:", "format"},
    {"x-station-owner:", "owner"},        {"x-samplerate:", "sample rate"}};

uint32_t LowerAscii(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// strncmp stops at the end of text, so a line shorter than the prefix just compares unequal and
// nothing is read past it.
bool StartsWithCase(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool EndsWithNoCase(const char* text, const char* suffix) {
  const size_t length = std::strlen(text);
  const size_t n = std::strlen(suffix);
  // Keeps length - n below from wrapping, and also means that a text made of the suffix alone does
  // not count as ending with it.
  if (length <= n) return false;
  for (size_t i = 0; i < n; ++i)
    if (LowerAscii(static_cast<unsigned char>(text[length - n + i])) != LowerAscii(static_cast<unsigned char>(suffix[i])))
      return false;
  return true;
}

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == ' '; }

const char* SkipBlanks(const char* text) {
  while (IsBlank(*text)) ++text;
  return text;
}

// A decimal header value; digits past 32 bits saturate.
uint32_t DecimalValue(const char* text) {
  text = SkipBlanks(text);
  uint64_t value = 0;
  // Clamping after each digit keeps the 64-bit product far from overflow: 4294967296 comes out as
  // 4294967295. Text without a leading digit gives 0.
  for (; *text >= '0' && *text <= '9'; ++text) value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(*text - '0'), UINT32_MAX);
  return static_cast<uint32_t>(value);
}

int32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The version's upper 16 bits print as decimal and the lower 16 as at least two hex digits, so
// 0x00020013 becomes "GameAudio/2.13". The longest result, 26 characters, fits kClientTextSize
// with its terminator.
void FormatClientText(char* out, bool second) {
  const uint32_t major = kAudioEngineVersion >> 16;
  const uint32_t minor = kAudioEngineVersion & 0xFFFF;
  std::snprintf(out, kClientTextSize, second ? "GameAudioStream/%u.%02x" : "GameAudio/%u.%02x", major, minor);
}

// Maps a final status to an engine result. A 403 gets here only when the second client text has
// been refused too, since Connect retries the first one.
int32_t StatusResult(int32_t status) {
  switch (status) {
    case 401:
    case 403: return kAudioAccessRefused;
    case 404: return kAudioFileNotFound;
    case 407: return kAudioProxyAuthentication;
    case 408: return kAudioRequestTimeOut;
    default: return status >= 500 && status <= 505 ? kAudioServerError : kAudioBadNetworkResponse;
  }
}

bool IsRedirect(int32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 305 || status == 307;
}

}  // namespace

NetAudioFile::NetAudioFile() { sourceKind_ = kAudioFileNetwork; }

NetAudioFile::~NetAudioFile() {
  Close();
  CloseConnection();
}

// Splits the text after the scheme from left to right: "me:pw@radio:8000/live" gives user "me:pw",
// host "radio", port 8000 and path "/live". A refused scheme is still parsed and only reported
// through refused, so the caller must test that flag. The outputs may be partly written when the
// call fails, and credentials is left untouched when the URL has no user information.
int32_t NetAudioFile::ParseUrl(const char* url, char* host, uint32_t hostSize, char* credentials,
                               uint32_t credentialsSize, uint16_t* port, char* path, uint32_t pathSize, bool* refused) {
  if (url == nullptr || host == nullptr || hostSize == 0 || port == nullptr || path == nullptr || pathSize == 0)
    return kAudioInvalidArgument;
  if (refused != nullptr) *refused = false;
  const NetworkScheme* scheme = FindNetworkScheme(url, false);
  if (scheme == nullptr) return kAudioInvalidArgument;
  if (scheme->refused && refused != nullptr) *refused = true;
  const char* at = url + scheme->length;
  // User information: up to an at sign before the first slash.
  const char* userEnd = nullptr;
  // Stopping at the first slash keeps an at sign inside the path, as in "radio/a@b", from being
  // taken for the end of user information.
  for (const char* c = at; *c != '\0' && *c != '/'; ++c) {
    if (*c == '@') {
      userEnd = c;
      break;
    }
  }
  char user[kNetCredentialsSize];
  user[0] = '\0';
  if (userEnd != nullptr) {
    const size_t length = std::min<size_t>(static_cast<size_t>(userEnd - at), kNetCredentialsSize - 1);
    std::memcpy(user, at, length);
    user[length] = '\0';
    at = userEnd + 1;
  }
  // Measures all the remaining text, port and path included, so the host copied below is sure to
  // fit with its terminator.
  if (std::strlen(at) >= hostSize) return kAudioInvalidArgument;
  const char* hostEnd = at;
  while (*hostEnd != '\0' && *hostEnd != ':' && *hostEnd != '/') ++hostEnd;
  std::memcpy(host, at, static_cast<size_t>(hostEnd - at));
  host[hostEnd - at] = '\0';
  const char* rest = hostEnd;
  *port = 80;
  if (*rest == ':') {
    ++rest;
    // Digits beyond the 16 bits of a port are refused rather than wrapped onto another port.
    uint32_t value = 0;
    for (int digits = 0; digits < 1023 && *rest >= '0' && *rest <= '9'; ++digits, ++rest) {
      value = value * 10 + static_cast<uint32_t>(*rest - '0');
      // Tested after each digit, so value cannot overflow: 70000 is refused at its fifth digit. A
      // colon with no digits leaves port 0, which Connect checks for on a redirect.
      if (value > 65535) return kAudioInvalidArgument;
    }
    *port = static_cast<uint16_t>(value);
  }
  // A URL that ends after the host or port asks for the root, which needs two bytes of path.
  // Otherwise the first character is not blank, so trimming blanks from the end leaves at least
  // that one.
  if (*rest == '\0' || IsBlank(*rest)) {
    if (pathSize < 2) return kAudioInvalidArgument;
    std::strcpy(path, "/");
  } else {
    size_t length = std::strlen(rest);
    if (length >= pathSize) return kAudioInvalidArgument;
    while (length > 0 && IsBlank(rest[length - 1])) --length;
    std::memcpy(path, rest, length);
    path[length] = '\0';
  }
  if (userEnd != nullptr && credentials != nullptr) {
    if (Base64Encode(user, credentials, static_cast<int32_t>(credentialsSize)) != kAudioOk) return kAudioInvalidArgument;
  }
  return kAudioOk;
}

// The length is unknown until the headers say otherwise, so size is set that way before anything
// can fail. contentLength_ is assigned only after Connect succeeds, and ReadBody takes it as the
// end of the body.
int32_t NetAudioFile::OpenSource(const void* name, bool wideName, uint64_t* size, uint32_t*) {
  StartSocketLayer();
  *size = kAudioFileUnknownLength;
  // A stream is read once, forward.
  SetFlags(0, kAudioFileSeekable);
  if (name == nullptr) return kAudioInvalidArgument;
  char url[kNameBytes + 1];
  if (wideName) {
    const uint16_t* units = static_cast<const uint16_t*>(name);
    uint32_t n = 0;
    // Keeps the low byte of each 16-bit unit, so only characters up to 0xFF survive unchanged.
    // Both branches stop at their limit, which leaves room in url for the terminator.
    for (; n < kNameUnits && units[n] != 0; ++n) url[n] = static_cast<char>(units[n] & 0xFF);
    url[n] = '\0';
  } else {
    const char* text = static_cast<const char*>(name);
    uint32_t n = 0;
    for (; n < kNameBytes && text[n] != '\0'; ++n) url[n] = text[n];
    url[n] = '\0';
  }
  NetUrl parts{};
  char credentials[kNetCredentialsSize];
  // ParseUrl writes credentials only when the URL carries user information, and Connect reads an
  // empty string as none.
  std::memset(credentials, 0, sizeof credentials);
  int32_t result = ParseUrl(url, parts.host, kNetHostSize, credentials, sizeof credentials, &parts.port, parts.path,
                            kNetPathSize, &parts.refused);
  if (result != kAudioOk) return result;
  if (parts.refused) return kAudioNotSupported;
  uint32_t length = kAudioFileUnknownLength;
  result = Connect(url, parts.host, parts.path, credentials, parts.port, &length);
  if (result != kAudioOk) return result;
  contentLength_ = length;
  *size = length;
  return kAudioOk;
}

// Each pass of the loop opens a connection, sends one request and judges its status line. It ends
// with success, an error or another pass after a redirect or a first 403. The socket must be
// closed before another pass, since connecting overwrites socket_.
int32_t NetAudioFile::Connect(const char* url, const char* host, const char* path, const char* credentials,
                              uint16_t port, uint32_t* length) {
  if (url == nullptr || host == nullptr || path == nullptr || length == nullptr) return kAudioInvalidArgument;
  *length = kAudioFileUnknownLength;
  char client[kClientTextSize];
  FormatClientText(client, false);
  // One buffer holds the request and afterwards each response line, so kNetRequestBytes must be no
  // less than kLineLimit.
  char* buffer = static_cast<char*>(GetAudioMemory().Allocate(kNetRequestBytes, __FILE__, __LINE__, 0, false));
  if (buffer == nullptr) return kAudioOutOfMemory;
  // Frees the buffer on every way out of the loop, so a new return needs no cleanup of its own for
  // it.
  struct FreeOnReturn {
    char* block;
    ~FreeOnReturn() { GetAudioMemory().Free(block, __FILE__, __LINE__); }
  } freeOnReturn{buffer};

  NetUrl target{};
  std::snprintf(target.host, sizeof target.host, "%s", host);
  std::snprintf(target.path, sizeof target.path, "%s", path);
  target.port = port;
  // Credentials belong to the host, port and scheme they came with.
  const NetworkScheme* originalScheme = FindNetworkScheme(url, false);
  const NetworkScheme* scheme = originalScheme;
  bool sendCredentials = credentials != nullptr && credentials[0] != '\0';
  bool refusedOnce = false;
  redirects_ = 0;
  for (;;) {
    int32_t result = AudioSocketConnect(target.host, target.port, &socket_);
    if (result != kAudioOk) {
      if (socket_ >= 0) AudioSocketClose(socket_);
      socket_ = -1;
      return result;
    }
    // Worked out again on each pass, because a redirect may change the target. A move from port 80
    // to 8000 on the same host already counts as another origin, and the request then goes out
    // without the Authorization line.
    const bool sameOrigin = std::strcmp(target.host, host) == 0 && target.port == port && scheme == originalScheme;
    const int written =
        std::snprintf(buffer, kNetRequestBytes, "GET %s HTTP/1.0\r\nHost: %s\r\nUser-Agent: %s\r\n%s%s%s%s",
                      target.path, target.host, client, sendCredentials && sameOrigin ? "Authorization: Basic " : "",
                      sendCredentials && sameOrigin ? credentials : "", sendCredentials && sameOrigin ? "\r\n" : "",
                      kRequestEnd);
    // snprintf returns the length the whole text would have needed, so this catches a request that
    // was cut short before any of it is sent.
    if (written < 0 || static_cast<uint32_t>(written) >= kNetRequestBytes) {
      CloseConnection();
      return kAudioInvalidArgument;
    }
    uint32_t sent = 0;
    result = AudioSocketSend(socket_, buffer, static_cast<uint32_t>(written), &sent);
    if (result != kAudioOk) {
      CloseConnection();
      return result;
    }
    AudioSocketReadLine(socket_, buffer, kLineLimit);
    int32_t protocol = 0;
    int32_t status = 0;
    if (ParseStatusLine(buffer, static_cast<int32_t>(std::strlen(buffer)) + 1, &protocol, &status) != kAudioOk) {
      CloseConnection();
      return kAudioInvalidArgument;
    }
    status_ = status;
    if (status == 200 || status == 206) {
      result = ReadHeaders(buffer, url, length);
      if (result != kAudioOk) CloseConnection();
      return result;
    }
    if (IsRedirect(status)) {
      // Tested before the redirect is followed, so at most kNetMaxRedirects are taken and a loop
      // between servers comes to an end.
      if (redirects_ >= kNetMaxRedirects) {
        CloseConnection();
        return kAudioBadNetworkResponse;
      }
      bool found = false;
      for (;;) {
        if (AudioSocketReadLine(socket_, buffer, kLineLimit) != kAudioOk || buffer[0] == '\0') break;
        if (std::strncmp(buffer, kLocation, kLocationLength) == 0) {
          found = true;
          break;
        }
      }
      if (!found) {
        CloseConnection();
        return kAudioBadNetworkResponse;
      }
      // A target without a scheme of ours is taken as a plain web address; one that asks for a
      // refused scheme (an encrypted one among them) is not followed in the clear.
      char location[kLineLimit + 8];
      const char* named = buffer + kLocationLength;
      const NetworkScheme* given = FindNetworkScheme(named, false);
      if (given != nullptr && given->refused) {
        CloseConnection();
        return kAudioNotSupported;
      }
      std::snprintf(location, sizeof location, "%s%s", given == nullptr ? kNetworkSchemes[0].prefix : "", named);
      // Zeroed so that a part missing from the target reads as empty. For "/b" the prefix is put
      // in front, the host comes out empty, and the current host and port stay while the path
      // becomes "/b".
      NetUrl next{};
      ParseUrl(location, next.host, sizeof next.host, nullptr, 0, &next.port, next.path, sizeof next.path, nullptr);
      // A target of a path alone keeps the host and its port; the default port comes only with a host.
      if (next.host[0] != '\0') {
        std::memcpy(target.host, next.host, sizeof target.host);
        if (next.port != 0) target.port = next.port;
      }
      if (next.path[0] != '\0') std::memcpy(target.path, next.path, sizeof target.path);
      scheme = FindNetworkScheme(location, false);
      CloseConnection();
      ++redirects_;
      continue;
    }
    CloseConnection();
    // The second client text is tried once. refusedOnce stops a further retry, and the new text
    // stays in use for any redirect that follows.
    if (status == 403 && !refusedOnce) {
      refusedOnce = true;
      FormatClientText(client, true);
      continue;
    }
    return StatusResult(status);
  }
}

// Reads up to the empty line that ends the headers, leaving the socket at the first byte of the
// body. The line buffer must hold kLineLimit bytes.
int32_t NetAudioFile::ReadHeaders(char* line, const char* url, uint32_t* length) {
  for (;;) {
    if (AudioSocketReadLine(socket_, line, kLineLimit) != kAudioOk || line[0] == '\0') break;
    MatchHeader(line, length);
  }
  // For web and other servers the ending of the URL first asked for decides, not that of a
  // redirect target. A URL with text after ".mp3", such as a query, does not match.
  if (serverKind_ == kNetServerWeb || serverKind_ == kNetServerOther) {
    if (EndsWithNoCase(url, kKeepsBlocksSuffix)) streamKind_ = kNetStreamKeepsBlocks;
    else if (EndsWithNoCase(url, kParsesBlocksSuffix)) streamKind_ = kNetStreamParsesBlocks;
  } else {
    streamKind_ = kNetStreamParsesBlocks;
  }
  if (metadataInterval_ != 0) {
    // The first block comes after a full interval of audio, so the countdown starts at the
    // interval and not at zero.
    countdown_ = metadataInterval_;
    metadata_ = static_cast<char*>(GetAudioMemory().Allocate(kNetMetadataBytes, __FILE__, __LINE__, 0, false));
    if (metadata_ == nullptr) {
      CloseConnection();
      return kAudioOutOfMemory;
    }
  }
  return kAudioOk;
}

void NetAudioFile::MatchHeader(const char* line, uint32_t* length) {
  // The first telling header wins. If Content-Length comes before icy-metaint, the server stays a
  // web one and ReadHeaders goes by the URL's ending.
  auto decide = [this](int32_t kind) {
    if (serverKind_ == kNetServerUnknown) serverKind_ = kind;
  };
  if (StartsWithCase(line, "Content-Length:")) {
    *length = DecimalValue(line + 15);
    decide(kNetServerWeb);
  } else if (StartsWithCase(line, "Transfer-Encoding: chunked")) {
    chunked_ = true;
    decide(kNetServerWeb);
  } else if (StartsWithCase(line, "icy-metaint:")) {
    metadataInterval_ = DecimalValue(line + 12);
    decide(kNetServerRadio);
  } else {
    for (const StationHeader& header : kStationHeaders) {
      if (!StartsWithCase(line, header.prefix)) continue;
      const size_t nameLength = std::strlen(header.prefix) - 1;
      char name[16];
      std::memcpy(name, header.prefix, nameLength);
      name[nameLength] = '\0';
      const char* value = SkipBlanks(line + nameLength + 1);
      tags_.Add(kTagKindStation, name, value, static_cast<uint32_t>(std::strlen(value)) + 1, kTagDataText, false);
      decide(kNetServerRadio);
      break;
    }
  }
  for (const ServerHeader& header : kServerHeaders) {
    if (!StartsWithCase(line, header.prefix)) continue;
    const char* value = SkipBlanks(line + std::strlen(header.prefix));
    tags_.Add(kTagKindServer, header.tagName, value, static_cast<uint32_t>(std::strlen(value)) + 1, kTagDataText, false);
    decide(kNetServerOther);
    break;
  }
}

// The next chunk's size line (the line that ended the last chunk has been read): 22 at the last one.
int32_t NetAudioFile::NextChunk() {
  char line[kChunkLineBytes] = {'0', 'x'};
  const int32_t result = AudioSocketReadLine(socket_, line + 2, kChunkLineBytes - 2);
  if (result != kAudioOk) return result;
  uint64_t size = 0;
  // Stops at the first character that is not a hex digit, so "1a;x" gives 1 * 16 + 10 = 26. A line
  // with no digits gives 0, which counts as the last chunk.
  for (const char* c = line + 2; HexDigit(*c) >= 0; ++c) {
    size = size * 16 + static_cast<uint64_t>(HexDigit(*c));
    if (size > UINT32_MAX) size = UINT32_MAX;
  }
  chunkLeft_ = static_cast<uint32_t>(size);
  return chunkLeft_ == 0 ? kAudioEndOfData : kAudioOk;
}

// One in-band block: its length byte, then length x 16 bytes into the cleared buffer.
int32_t NetAudioFile::ReceiveMetadataBlock(bool parse, bool countEmptyAsFailure) {
  unsigned char blocks = 0;
  uint32_t got = 0;
  int32_t result = AudioSocketReceive(socket_, &blocks, 1, &got);
  if (result != kAudioOk) return countEmptyAsFailure && got == 0 ? kAudioSeekOutOfRange : result;
  if (got != 1) return kAudioSocketError;
  std::memset(metadata_, 0, kNetMetadataBytes);
  // The length byte allows up to 255 * 16 = 4080 bytes, so kNetMetadataBytes must not be less than
  // that.
  const uint32_t bytes = static_cast<uint32_t>(blocks) * 16u;
  // A zero length byte is a block without text: nothing more is read and the tags stay as they
  // were.
  if (bytes != 0) {
    result = AudioSocketReceive(socket_, metadata_, bytes, &got);
    if (result != kAudioOk) return countEmptyAsFailure && got == 0 ? kAudioSeekOutOfRange : result;
    if (parse) ParseMetadata(bytes);
  }
  return kAudioOk;
}

void NetAudioFile::ParseMetadata(uint32_t bytes) {
  // The block is text up to its first zero byte.
  const size_t length = strnlen(metadata_, bytes);
  const char* end = metadata_ + length;
  auto find = [&](const char* from, const char* key) -> const char* {
    const size_t n = std::strlen(key);
    for (const char* c = from; c + n <= end; ++c)
      if (std::memcmp(c, key, n) == 0) return c;
    return nullptr;
  };
  // A value runs to the next semicolon (or the block's end) less its closing quote.
  auto valueEnd = [&](const char* value) -> const char* {
    const char* stop = value;
    while (stop < end && *stop != ';') ++stop;
    return stop > value ? stop - 1 : value;
  };
  auto addText = [this](const char* name, const char* from, const char* to) {
    char text[kNetMetadataBytes];
    const size_t n = static_cast<size_t>(to - from);
    std::memcpy(text, from, n);
    text[n] = '\0';
    tags_.Add(kTagKindStation, name, text, static_cast<uint32_t>(n) + 1, kTagDataText, true);
  };
  if (const char* key = find(metadata_, kTitleKey)) {
    const char* value = key + sizeof kTitleKey - 1;
    const char* stop = valueEnd(value);
    const char* separator = nullptr;
    // In "StreamTitle='Artist - Song';" the separator is found 6 characters into the value, so the
    // artist is characters 0 to 5 and the title starts at 9 and ends before the quote at 13.
    for (const char* c = value; c + 3 <= stop; ++c) {
      if (std::memcmp(c, kTitleSeparator, 3) == 0) {
        separator = c;
        break;
      }
    }
    if (separator != nullptr) {
      addText(kTagNameArtist, value, separator);
      addText(kTagNameTitle, separator + 3, stop);
    } else {
      addText(kTagNameArtist, value, stop);
    }
  }
  if (const char* key = find(metadata_, kUrlKey)) {
    const char* value = key + sizeof kUrlKey - 1;
    addText("StreamUrl", value, valueEnd(value));
  }
}

// Does one receive at most and may return fewer bytes than asked. The request is cut so that it
// never crosses the end of a chunk, the next metadata block or the content length, so the bytes
// received are all body data and each counter can simply drop by got.
int32_t NetAudioFile::ReadBody(void* buffer, uint32_t size, uint32_t* read) {
  if (read == nullptr) return kAudioInvalidArgument;
  *read = 0;
  if (socket_ < 0) return kAudioSocketError;
  if (buffer == nullptr) return kAudioInvalidArgument;
  for (;;) {
    if (chunked_) {
      if (chunkLeft_ == 0) {
        const int32_t result = NextChunk();
        // The last chunk has size 0, and NextChunk's end-of-data result is passed on as the end of
        // the stream.
        if (result != kAudioOk) return result;
      }
      if (size == 0) return kAudioEndOfData;
      size = std::min(size, chunkLeft_);
    }
    if (metadataInterval_ != 0 && countdown_ == 0) {
      if (streamKind_ == kNetStreamParsesBlocks) {
        const int32_t result = ReceiveMetadataBlock(true, false);
        if (result != kAudioOk) return result;
      } else if (streamKind_ != kNetStreamPlain && streamKind_ != kNetStreamKeepsBlocks) {
        return kAudioInvalidArgument;
      }
      // Reached also for kinds that do not parse blocks. There nothing has been taken from the
      // socket, so the block's bytes come out with the audio and the countdown merely restarts.
      countdown_ = metadataInterval_;
      continue;
    }
    if (metadataInterval_ != 0) size = std::min(size, countdown_);
    if (position_ == contentLength_) return kAudioEndOfData;
    size = std::min({size, contentLength_ - position_, kNetReadLimit});
    if (size == 0) return kAudioOk;
    uint32_t got = 0;
    const int32_t result = AudioSocketReceive(socket_, buffer, size, &got);
    *read = got;
    // The counters move before the result is tested, so bytes that came along with an error are
    // still accounted for.
    position_ += got;
    if (metadataInterval_ != 0) countdown_ -= got;
    if (result != kAudioOk) return result;
    if (chunked_) {
      chunkLeft_ -= got;
      // A line end follows each chunk's data and must be consumed here, because NextChunk expects
      // the size line to come next.
      if (chunkLeft_ == 0) {
        char line[kChunkLineBytes];
        return AudioSocketReadLine(socket_, line, sizeof line);
      }
    }
    return kAudioOk;
  }
}

// A stream cannot seek, so this reads and drops bytes until position_ reaches target, and a target
// behind position_ is refused. After a failure position_ still counts what was dropped, so it
// keeps matching the socket.
int32_t NetAudioFile::SkipForward(uint32_t target) {
  if (target < position_) return kAudioSeekOutOfRange;
  if (target == position_) return kAudioOk;
  uint32_t distance = target - position_;
  // The scratch block is reused for every piece, so a long skip needs no more than kNetSkipLimit
  // bytes.
  const uint32_t scratchSize = std::min(distance, kNetSkipLimit);
  unsigned char* scratch = static_cast<unsigned char*>(GetAudioMemory().Allocate(scratchSize, __FILE__, __LINE__, 0, false));
  if (scratch == nullptr) return kAudioOutOfMemory;
  int32_t result = kAudioOk;
  while (distance > 0 && result == kAudioOk) {
    uint32_t piece = std::min(scratchSize, distance);
    if (chunked_) {
      if (chunkLeft_ == 0) {
        result = NextChunk();
        if (result != kAudioOk) break;
      }
      piece = std::min(piece, chunkLeft_);
    }
    if (metadataInterval_ != 0 && countdown_ == 0) {
      if (streamKind_ == kNetStreamParsesBlocks) {
        // The block is taken off the socket but not parsed, so titles that are skipped over do not
        // become tags.
        result = ReceiveMetadataBlock(false, true);
        if (result != kAudioOk) break;
      }
      countdown_ = metadataInterval_;
    }
    if (metadataInterval_ != 0) piece = std::min(piece, countdown_);
    uint32_t got = 0;
    result = AudioSocketReceive(socket_, scratch, piece, &got);
    // A receive of no bytes must end the loop too, since distance would not shrink and the loop
    // would never finish.
    if (result != kAudioOk || got == 0) {
      result = kAudioSeekOutOfRange;
      break;
    }
    position_ += got;
    if (metadataInterval_ != 0) countdown_ -= got;
    distance -= got;
    if (chunked_) {
      chunkLeft_ -= got;
      if (chunkLeft_ == 0) {
        char line[kChunkLineBytes];
        result = AudioSocketReadLine(socket_, line, sizeof line);
      }
    }
  }
  GetAudioMemory().Free(scratch, __FILE__, __LINE__);
  return result;
}

// Only shuts the socket down. socket_ stays set and the metadata buffer stays allocated until
// CloseConnection releases both.
int32_t NetAudioFile::Cancel() {
  if (socket_ >= 0) AudioSocketShutdown(socket_);
  return kAudioOk;
}

// Resets both members after release, so it may be called again: ReadHeaders and Connect both call
// it when the metadata buffer cannot be allocated, and the destructor calls it once more.
int32_t NetAudioFile::CloseConnection() {
  if (socket_ >= 0) AudioSocketClose(socket_);
  socket_ = -1;
  if (metadata_ != nullptr) GetAudioMemory().Free(metadata_, __FILE__, __LINE__);
  metadata_ = nullptr;
  return kAudioOk;
}

int32_t NetAudioFile::GetTagList(TagList** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = &tags_;
  return kAudioOk;
}

int32_t NetAudioFile::GetTag(const char* name, int32_t index, void* out) {
  return tags_.Get(name, index, static_cast<TagRecord*>(out));
}

int32_t NetAudioFile::ReportMemory(MemoryReport* report) {
  AudioFile::ReportMemory(report);
  // The buffer exists only while a connection with a metadata interval is open, and it counts at
  // its full size however short the blocks are.
  if (metadata_ != nullptr) MemoryReport::Add(report, false, kMemoryCategoryFiles, kNetMetadataBytes);
  return kAudioOk;
}

AudioFile* MakeNetAudioFile(AudioEngine*) { return MakeAudioFile<NetAudioFile>(); }

// Passing a null maker turns network streams off again for the code that asks for one.
void EnableNetworkStreams(bool enabled) { SetNetworkFileMaker(enabled ? MakeNetAudioFile : nullptr); }

int32_t ReleaseSocketLayer() { return StopSocketLayer(); }

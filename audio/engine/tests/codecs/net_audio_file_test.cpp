/*
 * Drives the network audio source against scripted HTTP servers on the loopback address and checks
 * both what it delivers and what it sent. The usual path is a script of replies, an open on the
 * server's URL through the fixture, body reads until a result other than success, and then a look
 * at the tags, counters and recorded requests. Replies are used up in order, one per connection,
 * so redirects, repeated requests and second opens depend on the order of the script. The fixture
 * owns a single source at a time, which the helpers share. The last test leaves that source aside
 * and reaches the network through a whole engine, since network streams and the socket layer are
 * state shared by all engines.
 */
#include "audio/engine/codecs/net_audio_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/codecs/tag_pre_reader.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/network_file_maker.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/platform/audio_sockets.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/scripted_http_server.h"

namespace {

using Reply = ScriptedHttpServer::Reply;

// Holds the one source under test. The reading and tag helpers use file_ without a null check, so
// a test has to call Open before them.
class NetAudioFileTest : public AudioMemoryTest {
 protected:
  // The order matters: the source goes first because it may still hold a socket, then the socket
  // layer, and the base class's teardown runs once both are gone.
  void TearDown() override {
    if (file_ != nullptr) DestroyAudioFile(file_);
    file_ = nullptr;
    StopSocketLayer();
    AudioMemoryTest::TearDown();
  }
  // A new source, opened on the URL: the open's result.
  int32_t Open(const std::string& url) {
    // A second Open in one test starts from a fresh source, so length, tags and redirect count
    // can't carry over. Pointers taken from the earlier source must not be used after this.
    if (file_ != nullptr) DestroyAudioFile(file_);
    file_ = MakeAudioFile<NetAudioFile>();
    file_->Init(nullptr, 0, 0);
    return file_->Open(url.c_str(), 0, false, nullptr, 0);
  }
  static std::string Url(const ScriptedHttpServer& server, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
  }
  // Everything ReadBody gives, with the size of each piece.
  std::string ReadAll(std::vector<uint32_t>* pieces = nullptr, int32_t* last = nullptr) {
    // The bytes are appended before the result is looked at, so data that arrives together with
    // the end result still counts. Only a result other than success ends the loop; a successful
    // read of 0 bytes goes round again and is left out of pieces.
    std::string all;
    char buffer[8192];
    for (;;) {
      uint32_t got = 0;
      const int32_t result = file_->ReadBody(buffer, sizeof buffer, &got);
      all.append(buffer, got);
      if (pieces != nullptr && got != 0) pieces->push_back(got);
      if (result != kAudioOk) {
        if (last != nullptr) *last = result;
        return all;
      }
    }
  }
  std::string Tag(const char* name) {
    TagList* list = nullptr;
    if (file_->GetTagList(&list) != kAudioOk) return "<none>";
    TagRecord record{};
    if (list->Get(name, 0, &record) != kAudioOk) return "<none>";
    return std::string(static_cast<const char*>(record.data));
  }
  NetAudioFile* file_ = nullptr;
};

TEST_F(NetAudioFileTest, UrlsSplitIntoHostPortPathAndCredentials) {
  struct Case {
    const char* url;
    int32_t result;
    const char* host;
    uint16_t port;
    const char* path;
    const char* credentials;
    bool refused;
  };
  // Blanks are cut at the end only: "/x  \t" becomes "/x", while "/ trailing" and the blanks
  // inside "h \tx" stay. A missing path becomes "/", and a missing port becomes 80 except for
  // strm, which gives 0. Schemes that are known but refused still parse successfully and only set
  // the flag. Port 65616 is 65536 + 80, so it would pass for port 80 if it were cut to 16 bits
  // before the range check.
  const Case cases[] = {
      {"http://example.test/a/b.ogg", kAudioOk, "example.test", 80, "/a/b.ogg", "", false},
      {"HTTP://Example.test:8000", kAudioOk, "Example.test", 8000, "/", "", false},
      {"strm://h:/x  \t", kAudioOk, "h", 0, "/x", "", false},
      {"audio://user:pw@h:81/s", kAudioOk, "h", 81, "/s", "dXNlcjpwdw==", false},
      {"radio://h/ trailing", kAudioOk, "h", 80, "/ trailing", "", false},
      {"http://h/ ", kAudioOk, "h", 80, "/", "", false},
      {"http://h \tx", kAudioOk, "h \tx", 80, "/", "", false},
      {"mms://h/live", kAudioOk, "h", 80, "/live", "", true},
      {"rtp://h/live", kAudioOk, "h", 80, "/live", "", true},
      {"https://h/secure", kAudioOk, "h", 80, "/secure", "", true},
      {"ftp://h/file", kAudioInvalidArgument, "", 0, "", "", false},
      {"http://h:65616/x", kAudioInvalidArgument, "", 0, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    char host[64] = {}, path[64] = {}, credentials[64] = {};
    // No case expects port 1, so a parse that leaves the port unwritten shows up, even in the case
    // that expects 0.
    uint16_t port = 1;
    bool refused = false;
    const int32_t result =
        NetAudioFile::ParseUrl(c.url, host, sizeof host, credentials, sizeof credentials, &port, path, sizeof path, &refused);
    ASSERT_EQ(result, c.result);
    // After a failed parse the outputs are not compared; the empty fields in those rows are only
    // fillers.
    if (result != kAudioOk) continue;
    EXPECT_STREQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_STREQ(path, c.path);
    EXPECT_STREQ(credentials, c.credentials);
    EXPECT_EQ(refused, c.refused);
  }
  // Each call overflows one buffer while the others are large enough: 11 characters of host
  // against 8 bytes, 12 of path against 8, then credentials against 4. Base64 turns the 7 bytes of
  // "someone" into 12 characters before any terminator.
  char host[8], path[8], credentials[4];
  uint16_t port = 0;
  EXPECT_EQ(NetAudioFile::ParseUrl("http://a-long-host/", host, sizeof host, nullptr, 0, &port, path, sizeof path, nullptr),
            kAudioInvalidArgument);
  EXPECT_EQ(NetAudioFile::ParseUrl("http://h/a-long-path", host, sizeof host, nullptr, 0, &port, path, sizeof path, nullptr),
            kAudioInvalidArgument);
  EXPECT_EQ(NetAudioFile::ParseUrl("http://someone@h/", host, sizeof host, credentials, sizeof credentials, &port, path,
                                   sizeof path, nullptr),
            kAudioInvalidArgument)
      << "credentials that do not fit";
}

TEST_F(NetAudioFileTest, AReplyWithALengthIsReadToItsEndAfterOurRequest) {
  ScriptedHttpServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 11\r\nicy-name: Station\r\nstation-name: Ours\r\n\r\nhello world"},
                             {"HTTP/1.0 200 OK\r\n\r\nsecret"}});
  ASSERT_EQ(Open(Url(server, "/a/b.ogg")), kAudioOk);
  // The length is known from the header as soon as the open returns, before any body byte is read.
  EXPECT_EQ(file_->Length(), 11u);
  EXPECT_EQ(file_->Status(), 200);
  EXPECT_EQ(file_->ServerKind(), kNetServerWeb) << "the length came first";
  EXPECT_EQ(file_->StreamKind(), kNetStreamKeepsBlocks);
  EXPECT_EQ((file_->Flags() & kAudioFileSeekable), 0u) << "read forward only";
  int32_t last = 0;
  EXPECT_EQ(ReadAll(nullptr, &last), "hello world");
  EXPECT_EQ(last, kAudioEndOfData);
  EXPECT_EQ(Tag("icy-name"), "Station");
  // The header was sent as station-name but is found under a name with a space, whereas icy-name
  // above keeps its hyphen.
  EXPECT_EQ(Tag("station name"), "Ours");
  ASSERT_EQ(server.Requests().size(), 1u);
  // The request is compared as a whole, so a change to the header order, the agent's version or
  // the line ends fails here.
  EXPECT_EQ(server.Requests()[0], "GET /a/b.ogg HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: GameAudio/2.00\r\n"
                                  "Icy-MetaData:1\r\n\r\n");

  // This open takes the second scripted reply. The URL has no path, so the request must ask for
  // "/".
  ASSERT_EQ(Open("http://user:pw@127.0.0.1:" + std::to_string(server.Port())), kAudioOk);
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[1].find("GET / HTTP/1.0\r\n"), 0u);
  EXPECT_NE(server.Requests()[1].find("\r\nAuthorization: Basic dXNlcjpwdw==\r\n"), std::string::npos);
  EXPECT_EQ(server.Requests()[0].find("Authorization"), std::string::npos);
  // Without a Content-Length the source reports the unknown length, and the body lasts until the
  // connection ends.
  EXPECT_EQ(file_->Length(), kAudioFileUnknownLength);
  EXPECT_EQ(file_->StreamKind(), kNetStreamParsesBlocks) << "no recognised header";
  EXPECT_EQ(ReadAll(), "secret");
}

TEST_F(NetAudioFileTest, ChunkedBodiesArriveWithoutTheirSizeLinesAndEndAtTheLastChunk) {
  // Chunk sizes are hexadecimal and may carry an extension after a semicolon: "1a;ext=1" announces
  // 26 bytes, the whole alphabet.
  ScriptedHttpServer server({{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "5\r\nhello\r\n1a;ext=1\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n"}});
  ASSERT_EQ(Open(Url(server, "/chunks")), kAudioOk);
  std::vector<uint32_t> pieces;
  int32_t last = 0;
  EXPECT_EQ(ReadAll(&pieces, &last), "helloabcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(last, kAudioEndOfData);
  // The 8192-byte buffer could take all 31 bytes at once, so pieces of 5 and 26 show that a read
  // stops at the chunk's end.
  EXPECT_EQ(pieces, (std::vector<uint32_t>{5, 26})) << "no read crosses a chunk's end";
}

TEST_F(NetAudioFileTest, RedirectsAreFollowedAndCredentialsStayWithTheirOrigin) {
  // The body is one byte longer than its Content-Length of 4, so the read must stop after "move".
  ScriptedHttpServer other({{"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nmoved"}});
  const std::string otherPlace = "127.0.0.1:" + std::to_string(other.Port()) + "/there";
  // The chain runs from /first to /again on the same server, then to /there on the other one,
  // which makes two redirects. The servers differ only in their port, and that alone makes another
  // origin.
  ScriptedHttpServer server({{"HTTP/1.1 302 Found\r\nServer: x\r\nLocation: /again\r\n\r\n"},
                             {"HTTP/1.1 301 Moved\r\nLocation: " + otherPlace + "\r\n\r\n"}});
  ASSERT_EQ(Open("http://me:pw@127.0.0.1:" + std::to_string(server.Port()) + "/first"), kAudioOk);
  EXPECT_EQ(file_->Redirects(), 2);
  EXPECT_EQ(ReadAll(), "move");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].find("GET /again HTTP/1.0\r\n"), 0u) << "a target of a path only keeps host and port";
  EXPECT_NE(requests[1].find("Authorization: Basic"), std::string::npos) << "the same origin";
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_EQ(other.Requests()[0].find("GET /there HTTP/1.0\r\n"), 0u) << "a scheme-less target is a web address";
  EXPECT_EQ(other.Requests()[0].find("Authorization"), std::string::npos) << "another port gets no credentials";

  // The first request and 16 followed redirects make 17 requests; the 17th reply is one redirect
  // too many and ends the open with an error.
  std::vector<Reply> loop(17, Reply{"HTTP/1.0 307 Again\r\nLocation: /loop\r\n\r\n"});
  ScriptedHttpServer looping(loop);
  EXPECT_EQ(Open(Url(looping, "/loop")), kAudioBadNetworkResponse) << "the 17th redirect";
  EXPECT_EQ(looping.Requests().size(), 17u);
  // Each open below takes one of these replies: the first has no Location, the second points to a
  // scheme that the source refuses, with the same result as opening such a URL directly.
  ScriptedHttpServer nowhere({{"HTTP/1.0 302 Found\r\nServer: x\r\n\r\n"}, {"HTTP/1.0 302 Found\r\nLocation: https://127.0.0.1/\r\n\r\n"}});
  EXPECT_EQ(Open(Url(nowhere, "/")), kAudioBadNetworkResponse) << "a redirect that names no place";
  EXPECT_EQ(Open(Url(nowhere, "/")), kAudioNotSupported) << "never followed in the clear";
}

TEST_F(NetAudioFileTest, StatusCodesGiveTheirResultsAndAFirstRefusalIsAskedAgain) {
  struct Case {
    std::vector<Reply> replies;
    int32_t result;
  };
  // Only the 403 rows script two replies, because that status leads to a second request; the
  // answer to the second one decides. 401 gives the same refusal after a single reply. 418 has no
  // result of its own and falls to the general bad response, while an unknown protocol name fails
  // even with status 200.
  const Case cases[] = {
      {{{"HTTP/1.0 403 Forbidden\r\n\r\n"}, {"HTTP/1.0 403 Forbidden\r\n\r\n"}}, kAudioAccessRefused},
      {{{"HTTP/1.0 403 Forbidden\r\n\r\n"}, {"ICY 200 OK\r\n\r\n"}}, kAudioOk},
      {{{"HTTP/1.0 401 Unauthorized\r\n\r\n"}}, kAudioAccessRefused},
      {{{"HTTP/1.0 404 Not Found\r\n\r\n"}}, kAudioFileNotFound},
      {{{"HTTP/1.0 407 Proxy\r\n\r\n"}}, kAudioProxyAuthentication},
      {{{"HTTP/1.0 408 Timeout\r\n\r\n"}}, kAudioRequestTimeOut},
      {{{"HTTP/1.1 503 Busy\r\n\r\n"}}, kAudioServerError},
      {{{"HTTP/1.1 418 Teapot\r\n\r\n"}}, kAudioBadNetworkResponse},
      {{{"FTP/1.0 200 OK\r\n\r\n"}}, kAudioInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replies[0].bytes);
    ScriptedHttpServer server(c.replies);
    EXPECT_EQ(Open(Url(server, "/x")), c.result);
    if (c.replies.size() == 2) {
      const std::vector<std::string> requests = server.Requests();
      ASSERT_EQ(requests.size(), 2u);
      // The second request must differ in its agent name, since that is the point of asking again.
      EXPECT_NE(requests[0].find("User-Agent: GameAudio/"), std::string::npos);
      EXPECT_NE(requests[1].find("User-Agent: GameAudioStream/"), std::string::npos);
    }
  }
}

TEST_F(NetAudioFileTest, RefusedAndUnknownSchemesMakeNoConnection) {
  // The server is really listening, so a connection made by mistake would have somewhere to go.
  // Known but unsupported schemes and unknown ones give different results.
  ScriptedHttpServer server({});
  const std::string place = "127.0.0.1:" + std::to_string(server.Port()) + "/x";
  EXPECT_EQ(Open("mms://" + place), kAudioNotSupported);
  EXPECT_EQ(Open("https://" + place), kAudioNotSupported);
  EXPECT_EQ(Open("gopher://" + place), kAudioInvalidArgument);
  EXPECT_TRUE(server.Requests().empty());
}

// A radio stream: 8 audio bytes between metadata blocks, which are taken out and become tags.
std::string MetadataBlock(const std::string& text) {
  // The leading byte counts units of 16 bytes, rounded up, and zeros fill the last unit.
  // "StreamTitle='Solo';" has 19 characters, so the count is 2 and 13 zeros follow. Empty text
  // gives a single zero byte. The count has to fit one byte, which limits the text to 255 * 16 =
  // 4080 bytes.
  const size_t blocks = (text.size() + 15) / 16;
  std::string block(1, static_cast<char>(blocks));
  block += text;
  block.append(blocks * 16 - text.size(), '\0');
  return block;
}

TEST_F(NetAudioFileTest, RadioMetadataNeverCrossesAReadAndUpdatesTheTitleTags) {
  // The interval of 8 counts audio bytes only. The lone zero byte before the last run is an empty
  // metadata block, which must still be consumed or it would turn up as audio.
  const std::string stream = "ICY 200 OK\r\nicy-metaint: 8\r\nicy-genre: Test\r\n\r\n" + std::string("AAAAAAAA") +
                             MetadataBlock("StreamTitle='One - First';StreamUrl='http://x/';") + "BBBBBBBB" +
                             MetadataBlock("StreamTitle='Two - Second';") + "CCCCCCCC" +
                             MetadataBlock("StreamTitle='Solo';") + "DDDDDDDD" + std::string(1, '\0') + "EEEEEEEE";
  ScriptedHttpServer server({{stream}});
  ASSERT_EQ(Open(Url(server, "/radio")), kAudioOk);
  EXPECT_EQ(file_->ServerKind(), kNetServerRadio);
  EXPECT_EQ(file_->StreamKind(), kNetStreamParsesBlocks);
  EXPECT_EQ(file_->MetadataInterval(), 8u);
  EXPECT_EQ(Tag("icy-genre"), "Test");
  char buffer[64];
  uint32_t got = 0;
  // The buffer has room for 64 bytes, yet the read stops after 8, where the first metadata block
  // begins.
  ASSERT_EQ(file_->ReadBody(buffer, sizeof buffer, &got), kAudioOk);
  EXPECT_EQ(std::string(buffer, got), "AAAAAAAA");
  // The block between the A and B runs is consumed on the way to the B bytes, so its tags can be
  // checked once this read returns.
  ASSERT_EQ(file_->ReadBody(buffer, sizeof buffer, &got), kAudioOk);
  EXPECT_EQ(std::string(buffer, got), "BBBBBBBB");
  EXPECT_EQ(Tag(kTagNameArtist), "One");
  EXPECT_EQ(Tag(kTagNameTitle), "First");
  EXPECT_EQ(Tag("StreamUrl"), "http://x/");
  // A read of 5 leaves 3 bytes of the interval. The next read must return just those 3 and not run
  // on into the metadata.
  ASSERT_EQ(file_->ReadBody(buffer, 5, &got), kAudioOk);
  EXPECT_EQ(std::string(buffer, got), "CCCCC");
  EXPECT_EQ(Tag(kTagNameArtist), "Two") << "a later block replaces both";
  EXPECT_EQ(Tag(kTagNameTitle), "Second");
  // The list pointer is kept across the following reads, and the count taken here is compared
  // after one more title update.
  TagList* list = nullptr;
  ASSERT_EQ(file_->GetTagList(&list), kAudioOk);
  int32_t count = 0;
  ASSERT_EQ(list->Count(&count, nullptr), kAudioOk);
  ASSERT_EQ(file_->ReadBody(buffer, sizeof buffer, &got), kAudioOk);
  EXPECT_EQ(std::string(buffer, got), "CCC");
  ASSERT_EQ(file_->ReadBody(buffer, sizeof buffer, &got), kAudioOk);
  EXPECT_EQ(Tag(kTagNameArtist), "Solo") << "a title without the separator is the artist";
  EXPECT_EQ(Tag(kTagNameTitle), "Second") << "and leaves the title as it was";
  int32_t after = 0;
  ASSERT_EQ(list->Count(&after, nullptr), kAudioOk);
  EXPECT_EQ(after, count) << "updated in place, not added";
  // The skip passes over the next (empty) block without delivering it and keeps its count.
  EXPECT_EQ(file_->SkipForward(2), kAudioSeekOutOfRange);
  // The argument of the skip is a position from the start, not a distance, so 2 lies behind the
  // reader and is refused without moving it. The position counts delivered audio only: 8 + 8 + 5 +
  // 3 + 8 = 32.
  EXPECT_EQ(file_->Position(), 32u);
  // From 32 to 34 the skip drops two of the eight E bytes, which leaves six for the read.
  EXPECT_EQ(file_->SkipForward(34), kAudioOk);
  ASSERT_EQ(file_->ReadBody(buffer, sizeof buffer, &got), kAudioOk);
  EXPECT_EQ(std::string(buffer, got), "EEEEEE");
}

TEST_F(NetAudioFileTest, ACancelEndsAReadBlockedOnAnotherThread) {
  // The reply announces 100 bytes but carries only four, so the read below cannot fill its buffer.
  ScriptedHttpServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nfour", true}});
  ASSERT_EQ(Open(Url(server, "/held")), kAudioOk);
  // The value -1 means that the reader has not answered yet. It is atomic because this thread
  // polls it while the other one writes it.
  std::atomic<int32_t> answer{-1};
  std::thread reader([&] {
    char buffer[100];
    uint32_t got = 0;
    answer.store(file_->ReadBody(buffer, sizeof buffer, &got));
  });
  // Whether the read has started to wait or not, the cancel ends it.
  ASSERT_EQ(file_->Cancel(), kAudioOk);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (answer.load() == -1 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The reader uses file_ and a local by reference, so it must have finished before the source is
  // closed and the test returns.
  reader.join();
  // A cancelled read reports the end of the data, not an error of its own.
  EXPECT_EQ(answer.load(), kAudioEndOfData);
  EXPECT_GE(file_->Socket(), 0) << "closed only once the reader has left it";
  EXPECT_EQ(file_->Close(), kAudioOk);
  EXPECT_EQ(file_->Socket(), -1);
}

// A 16-bit mono AIFF file of frames samples.
std::string AiffTone(uint32_t frames) {
  // AIFF stores its numbers with the high byte first: 400 goes out as 00 00 01 90.
  auto put32 = [](std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
  };
  // The common chunk is 2 + 4 + 2 + 10 = 18 bytes: channels, frame count, sample size and an
  // 80-bit rate. The explicit lengths are needed because a string built from a plain literal would
  // end at its first zero byte.
  std::string common;
  common += std::string("\x00\x01", 2);
  put32(common, frames);
  common += std::string("\x00\x10", 2);
  common += std::string("\x40\x0D\xFA\x00\x00\x00\x00\x00\x00\x00", 10);  // 16000 Hz
  std::string data(frames * 2, '\x11');
  std::string body = "AIFFCOMM";
  put32(body, static_cast<uint32_t>(common.size()));
  body += common + "SSND";
  // The sound chunk's size includes the two 4-byte zero fields ahead of the samples. With 400
  // frames that is 800 + 8 = 808, and the size in the outer header becomes 846.
  put32(body, static_cast<uint32_t>(data.size() + 8));
  put32(body, 0);
  put32(body, 0);
  body += data;
  std::string file = "FORM";
  put32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

// Sound creation reads network names through the source: the engine enables network streams with
// its built-in plug-ins, and the last engine's close lets the socket layer go.
TEST_F(NetAudioFileTest, TheEngineMakesSoundsOfStreamsAndReleasesTheSocketLayerAtItsClose) {
  const std::string tone = AiffTone(400);
  ScriptedHttpServer server({{"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(tone.size()) + "\r\n\r\n" + tone}});
  AudioEngine* engine = nullptr;
  ASSERT_EQ(AudioEngineCreate(&engine), kAudioOk);
  ASSERT_EQ(engine->SelectOutputKind(kOutputKindNoSoundNonRealtime), kAudioOk);
  ASSERT_EQ(engine->Init(8, 0, nullptr), kAudioOk);
  SoundResource* sound = nullptr;
  const std::string url = Url(server, "/tone.aiff");
  // The first engine's start has enabled network streams, so they are switched off here to see the
  // refusal.
  EnableNetworkStreams(false);
  EXPECT_EQ(engine->CreateSoundResource(url.c_str(), 0, nullptr, &sound), kAudioNotSupported);
  EXPECT_TRUE(server.Requests().empty()) << "nothing connects without network streams";
  // Nothing but the second engine's creation and output selection comes between the refused call
  // and the one that succeeds, so setting up another engine turns network streams on again for the
  // first as well.
  AudioEngine* second = nullptr;
  ASSERT_EQ(AudioEngineCreate(&second), kAudioOk);
  ASSERT_EQ(second->SelectOutputKind(kOutputKindNoSoundNonRealtime), kAudioOk);
  ASSERT_EQ(engine->CreateSoundResource(url.c_str(), 0, nullptr, &sound), kAudioOk);
  EXPECT_TRUE(IsSocketLayerStarted());
  uint32_t frames = 0;
  EXPECT_EQ(sound->GetLength(&frames, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(frames, 400u);
  // The sound goes before its engine, and the engine that made it is released last, so the check
  // after it sees the close that lets the socket layer go.
  EXPECT_EQ(sound->Release(), kAudioOk);
  EXPECT_EQ(second->Release(), kAudioOk);
  EXPECT_EQ(engine->Release(), kAudioOk);
  EXPECT_FALSE(IsSocketLayerStarted()) << "the last engine's close";
  // The refused attempt made no request, and creating the sound took one connection for both the
  // header and the samples.
  EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace

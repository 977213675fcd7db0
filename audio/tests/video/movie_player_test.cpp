/*
 * Plays small movies built in memory, either through a bare MoviePlayer that reads a byte vector
 * or through a VideoFileTexture that holds a copy of the bytes and owns its player. Time comes
 * from one variable that the tests move between updates, so pacing, frame dropping and looping
 * follow from numbers written in the test. Shown pictures are checked against a reference decoding
 * of the same movie, matched by frame time. Objects made through the fixture are listed there and
 * destroyed before the manual clock is taken away.
 */
#include "audio/video/movie_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/system/sound_asset.h"
#include "audio/tests/video/memory_download.h"
#include "tools/content/sample_movie.h"
#include "audio/tests/video/video_test_fixture.h"
#include "audio/video/video_file_texture.h"
#include "audio/video/yuv_conversion.h"
#include "foundation/tests/report_capture.h"

namespace {

// In seconds. Both time functions of the clock source return it, so the two cannot drift apart.
double gNow = 0.0;
double ManualTime() { return gNow; }
bool NotFixed() { return false; }

void RegisterMovieClasses() {
  RegisterSoundAssetClasses();
  RegisterVideoFileTextureClass();
}

class MoviePlayerTest : public VideoTest {
 protected:
  // The class hook is in place before the base SetUp runs, and gNow goes back to zero because it
  // is a global that keeps its value from the test before.
  void SetUp() override {
    gVideoTestExtraClasses = &RegisterMovieClasses;
    VideoTest::SetUp();
    gNow = 0.0;
    MovieClockSource clock{&ManualTime, &ManualTime, &NotFixed};
    SetMovieClockSource(&clock);
  }
  // Undoes SetUp in reverse. The objects go first, from the front of the list, while their classes
  // and the clock still exist.
  void TearDown() override {
    for (Object* object : made) DestroyObjectNow(object);
    SetMovieClockSource(nullptr);
    VideoTest::TearDown();
    gVideoTestExtraClasses = nullptr;
  }
  // Gives the texture its own copy of the bytes, so a temporary vector may be passed. Nothing is
  // opened here: the tests call CompleteSetup for that, after setting whatever must be known
  // beforehand.
  VideoFileTexture* NewMovie(const std::vector<uint8_t>& bytes) {
    auto* texture = static_cast<VideoFileTexture*>(
        CreateObjectOfType(&VideoFileTexture::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    made.push_back(texture);
    ResizeArrayElements(texture->movieData, bytes.size(), kMemoryTagDefault);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(texture->movieData.data, bytes.data(), bytes.size());
    return texture;
  }
  SoundAsset* NewSound() {
    SoundAsset* asset =
        AsSoundAsset(CreateObjectOfType(&SoundAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    // Inserted at the front, so that TearDown destroys a sound before the movies that may feed it,
    // while the player is still there to be told.
    made.insert(made.begin(), asset);
    return asset;
  }
  // Owns what it lists. An object that a test destroys itself has to be taken out first, or
  // TearDown would destroy it a second time.
  std::vector<Object*> made;
};

// Samples are 16 bits, so a frame of three channels takes 6 bytes. 16384 is no multiple of 6; 2730
// whole frames give 16380. Frames of 2 and 4 bytes divide 16384 evenly.
TEST_F(MoviePlayerTest, FragmentsHoldWholeFramesOfEveryChannel) {
  for (auto [channels, size] : {std::pair{2, 16384}, std::pair{3, 16380}, std::pair{1, 16384}}) {
    TestMovieOptions options;
    options.video = false;
    options.channels = channels;
    MoviePlayer player(nullptr);
    const std::vector<uint8_t> movie = MakeTestMovie(options);
    ASSERT_TRUE(player.Open(movie.data(), static_cast<int32_t>(movie.size()))) << channels;
    EXPECT_EQ(player.GetAudioChannels(), channels);
    EXPECT_EQ(player.GetAudioFragmentSize(), size) << channels;
    EXPECT_FALSE(player.HasVideo());
  }
}

TEST_F(MoviePlayerTest, TheVorbisDurationWinsOverTheTheoraOne) {
  TestMovieOptions options;
  options.videoDuration = "4.5";
  options.audioDuration = "2.25";
  const std::vector<uint8_t> both = MakeTestMovie(options);
  MoviePlayer player(nullptr);
  ASSERT_TRUE(player.Open(both.data(), static_cast<int32_t>(both.size())));
  EXPECT_FLOAT_EQ(player.GetDuration(), 2.25f);
  options.audio = false;
  const std::vector<uint8_t> videoOnly = MakeTestMovie(options);
  MoviePlayer second(nullptr);
  ASSERT_TRUE(second.Open(videoOnly.data(), static_cast<int32_t>(videoOnly.size())));
  EXPECT_FLOAT_EQ(second.GetDuration(), 4.5f);
  EXPECT_EQ(second.GetFrameWidth(), 64);
  EXPECT_EQ(second.GetFrameHeight(), 48);
}

TEST_F(MoviePlayerTest, DamagedOrMissingDataDoesNotOpen) {
  TestMovieOptions options;
  const std::vector<uint8_t> movie = MakeTestMovie(options);
  MoviePlayer player(nullptr);
  ReportCapture reports;
  EXPECT_FALSE(player.Open(nullptr, 10));
  EXPECT_FALSE(player.Open(movie.data(), 200)) << "cut inside the headers";
  EXPECT_FALSE(player.IsDecoderActive());
  std::vector<uint8_t> noise(5000);
  // A fixed pattern, the same on each run. Neighbouring bytes differ by 131 modulo 256, so the Ogg
  // page mark "OggS" cannot occur by chance: from 'O' to 'g' is a difference of 24.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
  EXPECT_FALSE(player.Open(noise.data(), static_cast<int32_t>(noise.size())));
}

TEST_F(MoviePlayerTest, ADownloadUnder16KiBIsNotOpened) {
  TestMovieOptions options;
  options.seconds = 3.0f;
  // Declared before the player and therefore destroyed after it, since the player keeps a
  // reference to the download.
  MemoryDownload download;
  download.bytes = MakeTestMovie(options);
  // Makes sure that 16384 bytes are still only a part of the movie, so the second attempt below
  // opens an unfinished download.
  ASSERT_GT(download.bytes.size(), 16384u);
  download.received = 16383;
  MoviePlayer player(nullptr);
  EXPECT_FALSE(player.OpenFromSource(&download));
  EXPECT_FALSE(player.IsDecoderActive());
  // The refused attempt has already taken its reference, and the same source can be offered again
  // when more has arrived.
  EXPECT_EQ(download.references, 1);
  download.received = 16384;
  EXPECT_TRUE(player.OpenFromSource(&download));
  EXPECT_TRUE(player.IsDecoderActive());
}

TEST_F(MoviePlayerTest, WithoutAVoiceTheClockMovesAtMostOneStepPerQuery) {
  TestMovieOptions options;
  options.audio = false;
  const std::vector<uint8_t> movie = MakeTestMovie(options);
  MoviePlayer player(nullptr);
  ASSERT_TRUE(player.Open(movie.data(), static_cast<int32_t>(movie.size())));
  EXPECT_DOUBLE_EQ(player.GetPlaybackTime(false), 0.0);
  gNow = 5.0;
  EXPECT_NEAR(player.GetPlaybackTime(false), kMovieClockStep, 1e-9) << "a jump of 5 s advances one step";
  // Asked again while gNow stands still, to get the value that the loop starts comparing from.
  double last = player.GetPlaybackTime(false);
  // Small real steps pass as they are; any jump, forwards or back, moves at most one step forwards.
  for (double now : {5.03, 5.06, 9.0, 2.0, 2.04}) {
    gNow = now;
    const double t = player.GetPlaybackTime(false);
    // The lower bound matters when gNow falls from 9.0 to 2.0, the upper one when it leaps from
    // 5.06 to 9.0. The 1e-9 only absorbs rounding.
    EXPECT_GE(t, last) << now;
    EXPECT_LE(t, last + kMovieClockStep + 1e-9) << now;
    last = t;
  }
}

TEST_F(MoviePlayerTest, ShownFramesMatchTheReferenceDecoderAndLateOnesAreDropped) {
  TestMovieOptions options;
  options.audio = false;
  const std::vector<uint8_t> movie = MakeTestMovie(options);
  const std::vector<ReferenceFrame> reference = DecodeReferenceFrames(movie);
  ASSERT_EQ(reference.size(), 10u);
  VideoFileTexture* texture = NewMovie(movie);
  texture->CompleteSetup(0);
  ASSERT_NE(texture->pixels, nullptr);
  EXPECT_EQ(texture->width, 64);
  texture->Play();
  std::vector<double> shown;
  // Forty steps are a ceiling against an endless loop; the movie is expected to end earlier and
  // leave through IsPlaying.
  for (int step = 0; step < 40 && texture->IsPlaying(); ++step) {
    if (texture->player.Update()) {
      shown.push_back(texture->player.GetShownFrameTime());
      const yuv_buffer& planes = texture->player.GetDecodedPlanes();
      const ReferenceFrame* match = nullptr;
      for (const ReferenceFrame& frame : reference) {
        // Times are compared exactly. A shown time that the reference does not have leaves match
        // null and ends the test.
        if (frame.time == texture->player.GetShownFrameTime()) match = &frame;
      }
      ASSERT_NE(match, nullptr);
      // Compared row by row because the decoder's rows lie y_stride bytes apart, which need not
      // equal the width, while the reference rows are packed at 64 bytes.
      for (int r = 0; r < 48; ++r) {
        ASSERT_EQ(std::memcmp(planes.y + r * planes.y_stride, match->y.data() + r * 64, 64), 0) << "row " << r;
      }
    }
    // Real time runs at 0.25 s per update, more than a frame lasts: frames fall behind.
    gNow += 0.25;
  }
  EXPECT_FALSE(texture->IsPlaying()) << "a movie that does not loop stops at its end";
  // With fewer than two frames the ordering check below would have no pair to compare and would
  // pass without testing anything.
  ASSERT_GE(shown.size(), 2u);
  EXPECT_LT(shown.size(), reference.size()) << "late frames are skipped";
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]);
}

TEST_F(MoviePlayerTest, APictureInsideALargerFrameIsCutFromItsOffset) {
  TestMovieOptions options;
  options.audio = false;
  options.pictureX = 2;
  options.pictureY = 14;  // from the top: 64 x 48 frame, 62 x 34 picture
  const std::vector<uint8_t> movie = MakeTestMovie(options);
  const std::vector<ReferenceFrame> reference = DecodeReferenceFrames(movie);
  ASSERT_FALSE(reference.empty());
  VideoFileTexture* texture = NewMovie(movie);
  texture->CompleteSetup(0);
  ASSERT_EQ(texture->width, 62);
  ASSERT_EQ(texture->height, 34);
  texture->Play();
  bool compared = false;
  for (int step = 0; step < 20 && !compared; ++step) {
    if (texture->player.Update()) {
      const ReferenceFrame* match = nullptr;
      for (const ReferenceFrame& frame : reference) {
        if (frame.time == texture->player.GetShownFrameTime()) match = &frame;
      }
      ASSERT_NE(match, nullptr);
      // The reference planes hold just the picture and have no padding, so the luma stride is the
      // picture width, 62, and the chroma stride half of it, 31.
      YuvFrame planes;
      planes.y = match->y.data();
      planes.u = match->u.data();
      planes.v = match->v.data();
      planes.width = 62;
      planes.height = 34;
      planes.yStride = 62;
      planes.chromaStride = 31;
      // Filled with 255 so that bytes the conversion leaves alone, if there are such, are expected
      // to be 255 in the texture as well.
      std::vector<uint8_t> expected(62 * 34 * 4, 255);
      ConvertYuvToRgb(expected.data(), 62, 34, 62 * 4, planes);
      const auto* shown = reinterpret_cast<const uint8_t*>(texture->pixels);
      for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(shown[i], expected[i]) << "byte " << i;
      // One matching frame is enough. The flag is checked after the loop, since a movie that never
      // showed a frame would otherwise pass.
      compared = true;
    }
    gNow += 0.05;
  }
  EXPECT_TRUE(compared);
}

TEST_F(MoviePlayerTest, ALoopingMovieStartsAgainAtItsEnd) {
  TestMovieOptions options;
  options.audio = false;
  VideoFileTexture* texture = NewMovie(MakeTestMovie(options));
  texture->CompleteSetup(0);
  texture->SetLoop(true);
  texture->Play();
  int frames = 0;
  for (int step = 0; step < 100; ++step) {
    // Update returns true when it shows a new frame. One pass of this movie holds ten frames, so a
    // count above ten needs a second pass. The loop moves gNow by 5 s in all.
    frames += texture->player.Update() ? 1 : 0;
    gNow += 0.05;
  }
  EXPECT_TRUE(texture->IsPlaying());
  EXPECT_GT(frames, 10) << "more frames than one pass holds";
}

TEST_F(MoviePlayerTest, AVorbisOnlyMovieShowsNoFrames) {
  TestMovieOptions options;
  options.video = false;
  VideoFileTexture* texture = NewMovie(MakeTestMovie(options));
  texture->CompleteSetup(0);
  EXPECT_EQ(texture->pixels, nullptr) << "no picture, no pixels";
  texture->Play();
  EXPECT_TRUE(texture->IsPlaying());
  for (int step = 0; step < 20; ++step) {
    EXPECT_FALSE(texture->player.Update());
    gNow += 0.1;
  }
  EXPECT_TRUE(texture->IsReadyToPlay()) << "no download: ready once open";
}

TEST_F(MoviePlayerTest, TheMovieSoundIsFedAndDetachedWithThePlayer) {
  TestMovieOptions options;
  options.channels = 3;
  SoundAsset* sound = NewSound();
  VideoFileTexture* texture = NewMovie(MakeTestMovie(options));
  // Set before CompleteSetup, which opens the movie and attaches the sound named by this id.
  texture->movieSound = sound->GetObjectId();
  texture->CompleteSetup(0);
  EXPECT_EQ(sound->GetVideoSourceQuiet(), nullptr) << "no audio system: the asset answers nothing";
  ASSERT_NE(sound->feed, nullptr);
  EXPECT_EQ(sound->feed->video, &texture->player);
  EXPECT_EQ(sound->channels, 3);
  EXPECT_EQ(sound->bitsPerSample, 16);
  texture->player.CloseAndDetachAudio();
  EXPECT_EQ(sound->feed->video, nullptr);
  // An asset destroyed before its movie is forgotten by the player (ASan sees any later touch).
  texture->player.AttachAudioAsset(sound);
  // Taken off the list before it is destroyed, so that TearDown does not destroy it again.
  made.erase(std::find(made.begin(), made.end(), sound));
  DestroyObjectNow(sound);
  EXPECT_EQ(texture->player.GetAudioAsset(), nullptr);
  texture->Play();
  // The movie still has an audio stream, so these updates run the player with sound data but no
  // asset to give it to.
  for (int step = 0; step < 5; ++step) texture->player.Update();
}

TEST_F(MoviePlayerTest, DownloadReadinessNeedsAProgressAndABitRate) {
  TestMovieOptions options;
  options.seconds = 3.0f;
  MemoryDownload download;
  download.bytes = MakeTestMovie(options);
  // One byte short of complete, so readiness has to be decided from the estimates and not from the
  // data being all there.
  download.received = static_cast<uint32_t>(download.bytes.size()) - 1;
  VideoFileTexture* texture = NewMovie({});
  made.pop_back();  // destroyed here, before the download
  texture->SetDataSource(&download);
  EXPECT_EQ(download.references, 1);
  ASSERT_NE(texture->GetMovieSound(), nullptr) << "a download brings its own sound asset";
  // The texture made this asset, but destroying the texture does not take it along, so the list
  // has to own it.
  made.insert(made.begin(), texture->GetMovieSound());
  download.progress = 0.0f;
  download.remainingSeconds = 0.5f;
  EXPECT_FALSE(texture->IsReadyToPlay()) << "progress 0: wait for the whole download";
  download.progress = 0.9f;
  EXPECT_TRUE(texture->IsReadyToPlay() || texture->GetDuration() > 0.0f);
  const float estimated = texture->GetDuration();
  EXPECT_GT(estimated, 0.0f);
  // The rest would now take twice as long to arrive as the movie takes to play, so playback would
  // overtake the download.
  download.remainingSeconds = estimated * 2.0f;
  EXPECT_FALSE(texture->IsReadyToPlay());
  // The remaining time is still twice the duration here, which shows that completeness outweighs
  // the estimate.
  download.received = static_cast<uint32_t>(download.bytes.size());
  EXPECT_TRUE(texture->IsReadyToPlay()) << "a complete download is ready";
  EXPECT_EQ(download.references, 2) << "the texture's and the player's";
  // Destroyed by hand because the download is a local and would be gone by TearDown. Both
  // references have to be given back here.
  DestroyObjectNow(texture);
  EXPECT_EQ(download.references, 0);
}

}  // namespace

// The texture download handler with the texture classes and the recording device: a PNG that the
// server mirrors back becomes a registered texture with the picture's pixels, and bytes that are no
// image give the error picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/tests/web/web_test_support.h"
#include "network/web/download_texture.h"
#include "network/web/web_content_handlers.h"
#include "graphics/pixel_formats/tests/png_test_pictures.h"
#include "render/textures/tests/texture_test_support.h"

namespace {

class WebTextureTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    ASSERT_TRUE(CreateGlobalJobScheduler("web.test", "web.test.worker", 2));
    WebRequestSystem::Initialize();
    WebRequestSystem::CreateJobScheduler();
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    WebRequestSystem::Stop();
    DestroyGlobalJobScheduler();
    TextureTest::TearDown();
  }
  // Posts the bytes to the mirror and receives them into a texture handler.
  TextureDownloadHandler* Mirror(const std::vector<uint8_t>& bytes, WebRequestError* result) {
    WebRequest* request = WebRequest::Create();
    request->SetUrl(server_.Url("/mirror").c_str());
    request->SetMethod(kWebMethodPost);
    RawUploadHandler* upload = RawUploadHandler::Create(bytes.data(), bytes.size());
    request->SetUploadHandler(upload);
    upload->Release();
    TextureDownloadHandler* handler = TextureDownloadHandler::Create(false);
    request->SetDownloadHandler(handler);
    EXPECT_EQ(request->Send(), 0);
    EXPECT_TRUE(WebRequestTest::WaitFinishedFor(request));
    *result = request->GetResult();
    request->Release();
    return handler;
  }
  LocalWebServer server_;
};

TEST_F(WebTextureTest, AMirroredPngBecomesATexture) {
  const std::vector<uint8_t> png = MakeTestPng(2, 2, PNG_FORMAT_GRAY, {10, 20, 30, 40});
  WebRequestError result = -1;
  TextureDownloadHandler* handler = Mirror(png, &result);
  EXPECT_EQ(result, 0);
  ASSERT_NE(handler->GetTexture(), nullptr);
  Texture2D* texture = handler->GetTexture();
  EXPECT_EQ(texture->format, kPixelFormatARGB32);
  EXPECT_NE(texture->GetObjectId(), 0);
  const uint8_t* pixels = texture->imageData->GetImagePixels(0);
  const uint8_t expected[4] = {30, 40, 10, 20};  // bottom row first
  for (int k = 0; k < 4; ++k) EXPECT_EQ(pixels[k * 4 + 1], expected[k]);
  EXPECT_TRUE(handler->IsDone());
  handler->Release();

  const std::vector<uint8_t> junk(300, 0x5A);
  handler = Mirror(junk, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(handler->GetDataLength(), 300u);
  // Bytes that are no image give the 8 x 8 error picture, as any image load does.
  ASSERT_NE(handler->GetTexture(), nullptr);
  EXPECT_EQ(handler->GetTexture()->width, 8);
  EXPECT_EQ(handler->GetTexture()->format, kPixelFormatRGB24);
  handler->Release();
}

// A succeeded download's PNG is decoded; a failed one's body (even an image) is not, and the texture
// keeps the error picture.
TEST_F(WebTextureTest, ADownloadGivesItsImageOrTheErrorPictureWhenItFailed) {
  const std::vector<uint8_t> png = MakeTestPng(2, 2, PNG_FORMAT_GRAY, {10, 20, 30, 40});
  FinishedStream good(png, true);
  Texture2D* image = MakeTextureOfDownload(good, false);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 2);
  EXPECT_NE(image->GetObjectId(), 0);
  const uint8_t* pixels = image->imageData->GetImagePixels(0);
  EXPECT_EQ(pixels[1], 30);  // bottom row first

  FinishedStream failed(png, false);
  Texture2D* placeholder = MakeTextureOfDownload(failed, false);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->width, 8);
  EXPECT_EQ(placeholder->format, kPixelFormatRGB24);
}

}  // namespace

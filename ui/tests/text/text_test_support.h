// What the text tests share: the object system started with the font class (so the FreeType library
// and the name lists live), reports captured, fonts made from files of the installed DejaVu fonts,
// and a FreeType library of the test's own for the independent reference renderings.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "ui/text/font_asset.h"

std::vector<uint8_t> ReadFontFile(const std::string& name);
std::string FontPath(const std::string& name);
// The shader property names and the classes a font's atlas and material are made of (textures,
// shaders, materials), defined before the object system starts, stopping at the first that fails;
// the undefine, after it stops, takes back the texture and material classes and the names.
bool DefineFontMaterialClasses();
void UndefineFontMaterialClasses();
// Destroys every live object of the classes: what a test's fonts, materials and textures end with.
void DestroyObjectsOfClasses(std::initializer_list<const TypeInfo*> types);

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  FontAsset* NewFont(int32_t fontSize = 16);
  // A dynamic font embedding the named file of the DejaVu folder.
  FontAsset* NewMemoryFont(const std::string& fileName, int32_t fontSize = 16);

  ReportCapture reports;
};

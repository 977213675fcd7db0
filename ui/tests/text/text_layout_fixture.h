// The layout tests' font: a static font of known metrics (size 10, ascent 8, descent -2, line spacing
// 12) whose glyphs have fixed advances, with kerning pairs the test adds, and a layout run over it.
#pragma once

#include <string>
#include <vector>

#include "ui/tests/text/text_test_support.h"
#include "ui/text/text_layout.h"

class TextLayoutTest : public TextTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A glyph of advance `advance` drawn as an advance-wide, 8-high box on the baseline.
  void AddGlyph(char16_t ch, float advance);
  void AddKerning(char16_t first, char16_t second, float amount);
  TextLayoutSettings Settings(const std::u16string& text);
  // Prepares and lays out; the vertices are sized for the text.
  bool Run(const TextLayoutSettings& settings);

  FontAsset* font = nullptr;
  FontData* data = nullptr;
  std::u16string text;
  WideBuffer wide;
  DynamicArray<TextVertex> vertices;
  TextLayoutBuilder builder;
  bool built = false;
};

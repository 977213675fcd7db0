// The text-mesh cache tests' fixture: the layout tests' font with the letters and a space, the mesh
// class defined, and frame numbers the test sets.
#pragma once

#include <string>

#include "render/geometry/meshes/mesh/mesh.h"
#include "ui/tests/text/text_layout_fixture.h"
#include "ui/text/text_mesh_cache.h"

inline int32_t gTextTestFrame = 0;
inline int32_t TestFrame() { return gTextTestFrame; }

class TextMeshCacheTest : public TextLayoutTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    TextLayoutTest::SetUp();
    for (char16_t ch = u'a'; ch <= u'z'; ++ch) AddGlyph(ch, 6);
    AddGlyph(u' ', 4);
    gTextTestFrame = 100;
    SetTextMeshFrameSource(&TestFrame);
  }
  void TearDown() override {
    DestroyTextMeshCache();
    SetTextMeshFrameSource(nullptr);
    TextLayoutTest::TearDown();
    UndefineMeshClass();
  }
  TextMeshCacheEntry* Get(const std::u16string& s, int32_t anchor = 0, Rgba8Color colour = {10, 20, 30, 255},
                          int32_t fontSize = 0, FontData* fontData = nullptr) {
    WideBuffer buffer{};
    buffer.units = const_cast<char16_t*>(s.data());
    buffer.length = static_cast<uint32_t>(s.size());
    return GetOrCreateTextMesh(buffer, fontData != nullptr ? fontData : data, anchor, 0, 0, 4, 1, false, true, colour,
                               1, fontSize, 0);
  }
};

// Path lookup below a transform and from the active Entities, name search, path texts and the
// nesting limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/tests/transforms/transform_test_support.h"
#include "objects/transforms/transform_path_lookup.h"

namespace {

class TransformPathLookupTest : public TransformTest {};

TEST_F(TransformPathLookupTest, RelativePathsBacktrackOverSameNamedSiblings) {
  Entity* root = NewNode("root");
  Entity* firstA = NewNode("a", root, false, false);  // inactive, with a child b
  Entity* firstB = NewNode("b", firstA);
  Entity* secondA = NewNode("a", root);
  Entity* secondB = NewNode("b", secondA, false, false);  // inactive below an active a
  Entity* c = NewNode("c", secondA);
  Entity* sibling = NewNode("sibling", root);
  struct Case {
    Entity* from;
    const char* path;
    bool activeOnly;
    Entity* expected;
  };
  const Case cases[] = {
      {root, "", false, root},
      {root, "..", false, nullptr},
      {secondA, "..", false, root},
      {root, "a/b", false, firstB},
      {root, "a/b", true, secondB},  // the inactive first a is skipped, the inactive b is not
      {root, "a/c", false, c},       // the first a has no c: the second is tried
      {c, "../../sibling", false, sibling},
      {c, "../c", false, c},
      {root, "a/", false, firstA},
      {root, "ab", false, nullptr},
      {root, "a/b/x", false, nullptr},
      {root, "..x", false, nullptr},  // an ordinary segment name
  };
  for (const Case& test : cases) {
    EXPECT_EQ(T(test.from)->FindChildByPath(test.path, test.activeOnly), test.expected ? T(test.expected) : nullptr)
        << test.from->GetName() << " '" << test.path << "' " << test.activeOnly;
  }
  EXPECT_EQ(GetPathLookupNesting(), 0);
}

TEST_F(TransformPathLookupTest, PathsFromTheSceneRoots) {
  Entity* top = NewNode("top");
  Entity* inner = NewNode("inner", top);
  Entity* ab = NewNode("ab");
  Entity* untagged = NewNode("dup");
  Entity* tagged = NewNode("dup");
  tagged->SetTag(5);
  NewNode("hidden", nullptr, false, false);
  struct Case {
    const char* path;
    Entity* expected;
  };
  const Case cases[] = {
      {"/top", top},       {"/top/inner", inner}, {"inner", inner},  // any active Entity of the name
      {"/inner", nullptr}, {"abc", nullptr},      {"ab", ab},
      {"dup", tagged},     {"/", nullptr},        {"", nullptr},
      {"hidden", nullptr},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(FindTransformFromSceneRoots(test.path), test.expected ? T(test.expected) : nullptr) << test.path;
  }
  EXPECT_NE(untagged, tagged);
  // An absolute path below a transform searches the scene roots.
  EXPECT_EQ(T(inner)->FindChildByPath("/top", false), T(top));
  EXPECT_EQ(MatchRootSegment("top/inner", top, true), T(inner));
  EXPECT_EQ(MatchRootSegment("inner", inner, true), nullptr);
}

TEST_F(TransformPathLookupTest, AtMost2000NestedLookups) {
  std::vector<Entity*> chain{NewLoadedNode("root")};
  for (int i = 0; i < kMaxPathLookupNesting + 1; ++i) chain.push_back(NewLoadedNode("n", chain.back()));
  CompleteLoaded(chain);
  std::string path = "n";
  for (int i = 1; i < kMaxPathLookupNesting; ++i) path += "/n";
  EXPECT_EQ(T(chain[0])->FindChildByPath(path.c_str(), false), T(chain[kMaxPathLookupNesting]));
  path += "/n";
  EXPECT_EQ(T(chain[0])->FindChildByPath(path.c_str(), false), nullptr);
  EXPECT_EQ(GetPathLookupNesting(), 0);
}

TEST_F(TransformPathLookupTest, NamesAndPathTexts) {
  Entity* a = NewNode("a");
  Entity* b = NewNode("b", a);
  Entity* c = NewNode("c", b);
  Entity* other = NewNode("other");
  Entity* twin = NewNode("c", a);
  EXPECT_EQ(T(c)->BuildPath(nullptr), "a/b/c");
  EXPECT_EQ(T(c)->BuildPath(T(a)), "b/c");
  EXPECT_EQ(T(c)->BuildPath(T(other)), "a/b/c");  // not an ancestor: up to the root
  EXPECT_EQ(T(c)->BuildPath(T(c)), "");
  // Pre-order, this transform included: c under b comes before the later sibling c.
  EXPECT_EQ(T(a)->FindDescendantByName("c"), T(c));
  EXPECT_EQ(T(twin)->FindDescendantByName("c"), T(twin));
  EXPECT_EQ(T(b)->FindDescendantByName("a"), nullptr);
  CoreString text;
  AppendPathSegment(text, "x");
  AppendPathSegment(text, "y");
  EXPECT_EQ(text, "x/y");
}

}  // namespace

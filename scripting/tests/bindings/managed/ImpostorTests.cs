// Managed tests of the impostor asset bindings. The native side shares the asset's card and counts
// the changes its renderer hears.
using System;
using System.Collections.Generic;
using GameEngine;

namespace ManagerScripts
{
    public static class ImpostorTests
    {
        [BindingTest]
        public static void AnUnchangedWidthIsNotWritten(ImpostorAsset asset)
        {
            asset.SetWidth(asset.GetWidth());
            asset.SetHeight(asset.GetHeight());
        }

        [BindingTest]
        public static void AChangedWidthIsWrittenToAnOwnCard(ImpostorAsset asset)
        {
            asset.SetWidth(asset.GetWidth() + 1.5f);
        }

        [BindingTest]
        public static void ListsAreFilledAndReadAndNullListsRaise()
        {
            var asset = new ImpostorAsset();
            Check.Throws<ArgumentException>(() => asset.GetVerticesIntoList(null), "a null vertex list");
            Check.Throws<ArgumentException>(() => asset.SetIndicesFromList(null), "a null index list");
            Check.Throws<ArgumentException>(() => asset.GetImageRectanglesIntoList(null), "a null rectangle list");
            var vertices = new List<Vector2> { new Vector2 { x = 1, y = 2 }, new Vector2 { x = 3, y = 4 } };
            asset.SetVerticesFromList(vertices);
            Check.Equal(2, asset.GetVertexCount(), "two vertices");
            var back = new List<Vector2>(16);
            for (int i = 0; i < 5; ++i) back.Add(new Vector2 { x = -1, y = -1 });
            Check.Equal(2, asset.GetVerticesIntoList(back), "two come back");
            Check.Equal(2, back.Count, "the list's count is set");
            Check.True(back[1].x == 3 && back[1].y == 4, "in order");
            var indices = new List<ushort>();
            asset.SetIndicesFromList(indices);
            var noIndices = new List<ushort> { 7 };
            Check.Equal(0, asset.GetIndicesIntoList(noIndices), "an empty list leaves no indices");
            Check.Equal(0, noIndices.Count, "and empties the list");
            var rectangles = new List<Vector4> { new Vector4 { x = 0, y = 0, z = 0.5f, w = 0.5f } };
            asset.SetImageRectanglesFromList(rectangles);
            Check.Equal(1, asset.GetImageRectangleCount(), "one rectangle");
            asset.SetThirdDimension(-0.25f);
            Check.Equal(-0.25f, asset.GetThirdDimension(), "the third dimension");
        }
    }
}

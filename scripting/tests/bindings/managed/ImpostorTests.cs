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

        [BindingTest]
        public static void ArraysCopyTheCardsElements()
        {
            var asset = new ImpostorAsset();
            Check.Equal(0, asset.GetVertices().Length, "a new card has no vertices");
            asset.SetVerticesFromList(new List<Vector2> { new Vector2 { x = 1, y = 2 }, new Vector2 { x = 3, y = 4 } });
            Vector2[] vertices = asset.GetVertices();
            Check.Equal(2, vertices.Length, "two vertices");
            Check.True(vertices[0].x == 1 && vertices[0].y == 2 && vertices[1].x == 3 && vertices[1].y == 4, "in order");
            vertices[0].x = 99;
            Check.Equal(1.0f, asset.GetVertices()[0].x, "the array is a copy");
            asset.SetIndicesFromList(new List<ushort> { 0, 1, 65535 });
            ushort[] indices = asset.GetIndices();
            Check.Equal(3, indices.Length, "three indices");
            Check.True(indices[0] == 0 && indices[1] == 1 && indices[2] == 65535, "16-bit indices in order");
            asset.SetImageRectanglesFromList(new List<Vector4> { new Vector4 { x = 0.25f, y = 0.5f, z = 0.75f, w = 1 } });
            Vector4[] rectangles = asset.GetImageRectangles();
            Check.Equal(1, rectangles.Length, "one rectangle");
            Check.True(rectangles[0].x == 0.25f && rectangles[0].y == 0.5f && rectangles[0].z == 0.75f && rectangles[0].w == 1,
                       "its four floats");
        }

        [BindingTest]
        public static void ACamerasDrawValuesReachTheSheet(ImpostorAsset asset, Camera camera)
        {
            asset.SetWidth(4);
            asset.SetHeight(5);
            asset.SetThirdDimension(-0.5f);
            var sheet = new ShaderValueSheet();
            sheet.SetFloat(Shader.GetPropertyNameId("_Unrelated"), 7);
            float angle = asset.PrepareDrawValues(camera, sheet);
            Check.True(angle >= 0 && angle < 2 * Math.PI, "an angle within one turn");
            Vector4 size;
            sheet.GetVector(Shader.GetPropertyNameId("_ImpostorSize"), out size);
            Check.True(size.x == 4 && size.y == 5 && size.z == -0.5f && size.w == 0, "the card's size");
            Vector4 eye;
            sheet.GetVector(Shader.GetPropertyNameId("_ImpostorCamera"), out eye);
            Check.True(Math.Abs(eye.x - 1) < 1e-5 && Math.Abs(eye.y - 2) < 1e-5 && Math.Abs(eye.z - 3) < 1e-5,
                       "the camera's position");
            Check.Equal(angle, eye.w, "the result is the sheet's view angle");
            Check.Equal(0.0f, sheet.GetFloat(Shader.GetPropertyNameId("_Unrelated")), "the sheet was emptied first");
            Check.Throws<NullReferenceException>(() => asset.PrepareDrawValues(null, sheet), "a null camera");
            Check.Throws<NullReferenceException>(() => asset.PrepareDrawValues(camera, null), "a null sheet");
        }

        [BindingTest]
        public static void ARenderersAssetComesBack(ImpostorAsset asset, ImpostorRenderer renderer)
        {
            Check.True(renderer.GetAsset() == null, "no asset at first");
            renderer.SetAsset(asset);
            Check.True(renderer.GetAsset() == asset, "the asset it was given");
            renderer.SetAsset(null);
            Check.True(renderer.GetAsset() == null, "none again");
        }

        [BindingTest]
        public static void AHoldersCardIsTheOneItsRendererDraws(ImpostorAsset asset, ImpostorAssetHolder holder,
                                                                ImpostorRenderer renderer)
        {
            Check.True(renderer.GetAsset() == null, "no card at first");
            holder.SetAsset(asset);
            Check.True(renderer.GetAsset() == asset, "the holder's card goes to the renderer");
            // The holder compares with its own card: the same one again passes nothing on.
            renderer.SetAsset(null);
            holder.SetAsset(asset);
            Check.True(renderer.GetAsset() == null, "an unchanged holder leaves the renderer alone");
            holder.SetAsset(null);
            holder.SetAsset(asset);
            Check.True(renderer.GetAsset() == asset, "a changed one reaches it again");
        }
    }
}

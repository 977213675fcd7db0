// Managed tests of the texture, render target, texture region, screen element and layout bindings.
// Pixels are compared with the values the test itself wrote; image bytes that must not load are
// made from an encoded image of the test's own pixels, cut or altered.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class TextureTests
    {
        const int RGBA32 = 4;
        const int DXT1 = 10;

        static ByteColor[] Pattern(int count)
        {
            var colors = new ByteColor[count];
            for (int i = 0; i < count; ++i)
                colors[i] = new ByteColor { r = (byte)(i * 16), g = (byte)(255 - i * 8), b = (byte)(i * 3 + 1), a = 255 };
            return colors;
        }

        static Texture2D PatternTexture()
        {
            var texture = new Texture2D(4, 4, RGBA32, false, false);
            texture.SetPixels32(Pattern(16), 0);
            return texture;
        }

        static void SamePixels(ByteColor[] expected, ByteColor[] actual, string what)
        {
            Check.Equal(expected.Length, actual.Length, what + ": the pixel count");
            for (int i = 0; i < expected.Length; ++i)
            {
                Check.True(expected[i].r == actual[i].r && expected[i].g == actual[i].g && expected[i].b == actual[i].b &&
                           expected[i].a == actual[i].a, what + ": pixel " + i);
            }
        }

        static bool SameBytes(byte[] a, byte[] b)
        {
            if (a == null || b == null || a.Length != b.Length) return false;
            for (int i = 0; i < a.Length; ++i)
                if (a[i] != b[i]) return false;
            return true;
        }

        // The reflected CRC-32 of PNG chunks, so that an altered header is still a well-formed chunk.
        static uint Crc32(byte[] bytes, int start, int count)
        {
            uint crc = 0xFFFFFFFFu;
            for (int i = start; i < start + count; ++i)
            {
                crc ^= bytes[i];
                for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
            }
            return ~crc;
        }

        static void PutBigEndian(byte[] bytes, int at, uint value)
        {
            bytes[at] = (byte)(value >> 24);
            bytes[at + 1] = (byte)(value >> 16);
            bytes[at + 2] = (byte)(value >> 8);
            bytes[at + 3] = (byte)value;
        }

        // A read of more than a megabyte lands in memory the runtime has just mapped, which the binding
        // gets ready page by page: every pixel, the first and last pages' above all, must arrive.
        [BindingTest]
        public static void LargeReadsArriveWhole()
        {
            const int width = 1000, height = 300;
            var written = new ByteColor[width * height];
            for (int i = 0; i < written.Length; ++i)
                written[i] = new ByteColor { r = (byte)i, g = (byte)(i >> 8), b = (byte)(i >> 16), a = (byte)(i * 7 + 3) };
            var texture = new Texture2D(width, height, RGBA32, false, false);
            texture.SetPixels32(written, 0);
            for (int pass = 0; pass < 2; ++pass)
            {
                var read = texture.GetPixels32(0);
                Check.Equal(written.Length, read.Length, "one colour per pixel");
                int wrong = 0;
                for (int i = 0; i < read.Length; ++i)
                {
                    var c = read[i];
                    if (c.r != (byte)i || c.g != (byte)(i >> 8) || c.b != (byte)(i >> 16) || c.a != (byte)(i * 7 + 3)) ++wrong;
                }
                Check.Equal(0, wrong, "pixels that differ from what was written");
            }
        }

        [BindingTest]
        public static void SetDefaultAnisotropyLimits() { Texture.SetGlobalAnisotropyLimits(-1, -1); }

        [BindingTest]
        public static void CreateWithAnUnusableFormat()
        {
            Check.Throws<EngineException>(() => new Texture2D(4, 4, -7, false, false), "a format that does not exist");
            Check.Throws<EngineException>(() => new Texture2D(4, 4, 100000, true, true), "nor does this one");
        }

        [BindingTest]
        public static void RawDataAndJpegQuality()
        {
            var texture = new Texture2D(4, 4, RGBA32, false, false);
            Check.Equal(RGBA32, texture.GetFormat(), "the format");
            Check.Throws<EngineException>(() => texture.LoadRawData(new byte[63]), "one byte short");
            BindingTestSupport.TestHooks.StartReportCount();
            texture.LoadRawData(new byte[0]);
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(1), "no data is reported");
            var raw = new byte[64];
            for (int i = 0; i < raw.Length; ++i) raw[i] = (byte)(i * 3);
            texture.LoadRawData(raw);
            var pixels = texture.GetPixels32(0);
            Check.Equal(16, pixels.Length, "a 4 x 4 level");
            Check.True(pixels[5].r == 60 && pixels[5].g == 63 && pixels[5].b == 66 && pixels[5].a == 69, "the raw bytes are the pixels");
            Check.True(SameBytes(texture.EncodeToJpeg(100), texture.EncodeToJpeg(150)), "quality 150 encodes as 100");
            Check.True(SameBytes(texture.EncodeToJpeg(0), texture.EncodeToJpeg(-5)), "quality -5 encodes as 0");
            Check.True(!SameBytes(texture.EncodeToJpeg(0), texture.EncodeToJpeg(100)), "and the qualities differ");
        }

        [BindingTest]
        public static void BadImageBytesLeaveTheTextureAlone()
        {
            var texture = PatternTexture();
            var before = texture.GetPixels32(0);
            byte[] png = texture.EncodeToPng();
            byte[] jpeg = texture.EncodeToJpeg(90);
            Check.True(png != null && png.Length > 33 && png[0] == 0x89, "the texture encodes as PNG");

            // Signature and header chunk only.
            var cut = new byte[33];
            Array.Copy(png, cut, 33);
            // The baseline frame marker turned into one of a coding process the decoder does not have.
            var badMarker = (byte[])jpeg.Clone();
            bool found = false;
            for (int i = 2; i + 1 < badMarker.Length && !found; ++i)
            {
                if (badMarker[i] == 0xFF && badMarker[i + 1] == 0xC0) { badMarker[i + 1] = 0xC3; found = true; }
            }
            Check.True(found, "the JPEG has a baseline frame marker");
            var random = new byte[10];
            new Random(7).NextBytes(random);
            random[0] = 0x89;
            // A well-formed header of 65,536 x 65,536 pixels.
            var huge = (byte[])png.Clone();
            PutBigEndian(huge, 16, 65536);
            PutBigEndian(huge, 20, 65536);
            PutBigEndian(huge, 29, Crc32(huge, 12, 17));

            var cases = new[] { cut, badMarker, random, huge };
            var names = new[] { "a PNG cut after its header", "a JPEG with a corrupt marker", "ten random bytes", "a PNG of 65,536 x 65,536" };
            for (int i = 0; i < cases.Length; ++i)
            {
                BindingTestSupport.TestHooks.StartReportCount();
                Check.True(!texture.LoadRawBytes(cases[i], false), names[i] + " does not load");
                Check.True(BindingTestSupport.TestHooks.CountReports(1) >= 1, names[i] + " is reported");
                Check.Equal(4, texture.GetWidth(), names[i] + ": the width stays");
                Check.Equal(4, texture.GetHeight(), names[i] + ": the height stays");
                SamePixels(before, texture.GetPixels32(0), names[i]);
            }

            var small = new Texture2D(2, 2, RGBA32, false, false);
            small.SetPixels32(Pattern(4), 0);
            Check.True(texture.LoadRawBytes(small.EncodeToPng(), false), "a whole PNG loads");
            Check.Equal(2, texture.GetWidth(), "at its own size");
        }

        [BindingTest]
        public static void AtlasLeavesOutUnreadableSources()
        {
            var first = PatternTexture();
            var second = PatternTexture();
            var closed = PatternTexture();
            closed.Apply(false, true);
            var atlas = new Texture2D(1, 1, RGBA32, false, false);
            BindingTestSupport.TestHooks.StartReportCount();
            Rect[] rects = atlas.PackIntoAtlas(new[] { first, closed, second }, 0, 64, false);
            Check.True(rects != null && rects.Length == 3, "one rectangle per source");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(1), "the unreadable source is reported");
            Check.True(rects[1].width == 0 && rects[1].height == 0, "and takes no room");
            Check.True(rects[0].width > 0 && rects[2].width > 0, "the others are packed");
        }

        [BindingTest]
        public static void PixelArrays()
        {
            var block = new Texture2D(4, 4, DXT1, true, false);
            Check.Equal(16, block.GetPixels32(block.GetMipCount() - 1).Length, "the smallest level of a block texture is one block");
            BindingTestSupport.TestHooks.StartReportCount();
            Check.True(block.GetPixels32(block.GetMipCount()) == null, "a level past the chain gives null");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(1), "and is reported");

            var texture = PatternTexture();
            var before = texture.GetPixels32(0);
            BindingTestSupport.TestHooks.StartReportCount();
            var shortArray = new ByteColor[15];
            texture.SetPixels32(shortArray, 0);
            SamePixels(before, texture.GetPixels32(0), "an array one short changes nothing");
            Check.Equal(0, BindingTestSupport.TestHooks.CountReports(0), "and reports nothing");

            Color pixel;
            texture.GetPixel(1, 2, out pixel);
            Check.Near(before[9].r / 255.0f, pixel.r, 1e-6f, "the pixel at (1, 2) is element 9");
            var colors = new Color[4];
            texture.SetPixels(0, 0, 2, 3, colors, 0);
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(1), "a rectangle of 6 with 4 colours is reported");
            texture.SetPixels(0, 0, 0, 3, colors, 0);
            SamePixels(before, texture.GetPixels32(0), "neither that nor a width of 0 writes");
            texture.SetPixels(0, 0, 2, 2, colors, 0);
            Check.True(texture.GetPixels32(0)[0].a == 0 && texture.GetPixels32(0)[5].r == 0, "a 2 x 2 rectangle is written");
        }

        [BindingTest]
        public static void UnreadableTexturesRaise()
        {
            var texture = PatternTexture();
            texture.Apply(false, true);
            Check.True(!texture.IsReadable(), "the pixels are gone");
            BindingTestSupport.TestHooks.StartReportCount();
            Color color;
            Check.Throws<EngineException>(() => texture.GetPixel(0, 0, out color), "GetPixel");
            Check.Throws<EngineException>(() => texture.SampleBilinear(0.5f, 0.5f, out color), "SampleBilinear");
            Check.Throws<EngineException>(() => texture.SetPixels32(Pattern(16), 0), "SetPixels32");
            Check.Throws<EngineException>(() => texture.SetPixels(0, 0, 1, 1, new Color[1], 0), "SetPixels");
            Check.Throws<EngineException>(() => texture.GetPixels32(0), "GetPixels32");
            Check.Throws<EngineException>(() => texture.LoadRawData(new byte[64]), "LoadRawData");
            Check.Throws<EngineException>(() => texture.LoadRawDataFromPointer(IntPtr.Zero, 0), "LoadRawDataFromPointer");
            Check.Throws<EngineException>(() => texture.EncodeToPng(), "EncodeToPng");
            Check.Throws<EngineException>(() => texture.EncodeToJpeg(75), "EncodeToJpeg");
            Check.Equal(0, BindingTestSupport.TestHooks.CountReports(0), "nothing was reported: nothing touched the texture");
            Check.Equal(4, texture.GetWidth(), "the width stays");
        }

        [BindingTest]
        public static void OtherTextureKinds()
        {
            var cube = new CubeTexture(256, RGBA32, true);
            Check.Equal(1, cube.GetFacePixels(0, 10).Length, "a level past a 256 cube's chain is one pixel");
            Check.Equal(64 * 64, cube.GetFacePixels(1, 2).Length, "level 2 of a face is 64 x 64");
            var faceColors = new Color[64 * 64];
            for (int i = 0; i < faceColors.Length; ++i) faceColors[i] = new Color { r = 1, g = 0.5f, b = 0, a = 1 };
            Color before, texel;
            cube.GetFacePixel(3, 0, 0, out before);
            cube.SetFacePixels(faceColors, 3, 2);
            cube.GetFacePixel(3, 0, 0, out texel);
            Check.True(texel.r == before.r && texel.g == before.g && texel.a == before.a, "level 0 of the face is not the level written");
            Check.Near(0.5f, cube.GetFacePixels(3, 2)[100].g, 0.003f, "the written level reads back");
            Check.Throws<EngineException>(() => new CubeTexture(100, RGBA32, false), "a cube side that is not a power of two");

            var volume = new Texture3D(4, 4, 4, RGBA32, true);
            Check.Equal(8, volume.GetPixels32(1).Length, "level 1 of a 4 x 4 x 4 volume");
            Check.Equal(64, volume.GetPixels(0).Length, "and level 0");
            Check.Throws<EngineException>(() => new Texture3D(4, 3, 4, RGBA32, false), "volume sides are powers of two");

            var slices = new Texture2DArray(8, 8, 3, RGBA32, false, false);
            Check.Equal(64, slices.GetPixels32(2, 0).Length, "a slice of 8 x 8");
            Check.Throws<EngineException>(() => new Texture2DArray(8, 8, 0, RGBA32, false, false), "no slices");

            var cubes = new CubeArrayTexture(16, 2, RGBA32, false, true);
            Check.Equal(256, cubes.GetPixels(5, 1, 0).Length, "a face of the second cube");
            Check.Throws<EngineException>(() => new CubeArrayTexture(16, 0, RGBA32, false, true), "no cubes");

            BindingTestSupport.TestHooks.StartReportCount();
            Check.True(volume.GetPixels32(-1) == null, "a negative level");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(1), "is reported");
        }

        [BindingTest]
        public static void RenderTargets()
        {
            var target = new RenderTarget(64, 64, 24);
            Check.True(target.IsPowerOfTwo(), "64 x 64 is a power of two");
            int[] bits = { 16, 24, 0, 1, 17 };
            int[] modes = { 1, 2, 0, 1, 2 };
            for (int i = 0; i < bits.Length; ++i)
            {
                target.SetDepthBits(bits[i]);
                Check.Equal(modes[i], target.GetDepthMode(), bits[i] + " depth bits");
            }
            Check.Equal(24, target.GetDepthBits(), "depth with stencil reads as 24 bits");
            Check.True(target.CreateSurfaces(), "the surfaces are made");
            BindingTestSupport.TestHooks.StartReportCount();
            target.SetWidth(128);
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(1), "a new width of a made target is reported");
            Check.Equal(64, target.GetWidth(), "and the width stays");
            target.ReleaseSurfaces();
            Check.True(!target.IsCreated(), "released");
            target.SetWidth(100);
            Check.True(!target.IsPowerOfTwo(), "100 x 64 is not");
            Check.True(RenderTargetPool.AcquireTemporary(64, 64, 0, 0, 0, 3) == null, "three samples are refused");
            var temporary = RenderTargetPool.AcquireTemporary(32, 32, 16, 0, 0, 1);
            Check.True(temporary != null && temporary.GetDepthMode() == 1, "a temporary target with 16 depth bits");
            RenderTargetPool.ReturnTemporary(temporary);
        }

        [BindingTest]
        public static void TextureRegions()
        {
            var texture = new Texture2D(8, 8, RGBA32, false, false);
            var pivot = new Vector2 { x = 0.5f, y = 0.5f };
            var border = new Vector4();
            var wider = new Rect { x = 0, y = 0, width = 9, height = 8 };
            Check.Throws<ArgumentException>(() => Sprite.Create(texture, ref wider, ref pivot, 100, 0, 0, ref border), "one pixel wider");
            var exact = new Rect { x = 0, y = 0, width = 8, height = 8 };
            Sprite region = Sprite.Create(texture, ref exact, ref pivot, 100, 0, 0, ref border);
            Check.True(region != null, "an exact fit is made");
            Check.Throws<ArgumentException>(() => Sprite.Create(texture, ref exact, ref pivot, 0, 0, 0, ref border), "pixels per unit 0");
            Check.Throws<NullReferenceException>(() => Sprite.Create(null, ref exact, ref pivot, 100, 0, 0, ref border), "no texture");
            Vector4 uv;
            region.GetOuterUvRect(out uv);
            Check.True(uv.x == 0 && uv.y == 0 && uv.z == 1 && uv.w == 1, "the whole texture in texture coordinates");
            Check.Near(100, region.GetPixelsPerUnit(), 0, "the scale");
            Check.True(region.GetTexture() == texture, "the region's texture");
            BindingTestSupport.TestHooks.StartReportCount();
            Check.True(!region.OverrideGeometry(new Vector2[3], new ushort[3]), "a full-rectangle region keeps its mesh");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(1), "and says so");
        }

        [BindingTest]
        public static void EdgeOffsetsAndHitTests(ScreenTextureElement element)
        {
            var offsets = new EdgeOffsets(1, 2, 3, 4);
            Check.Equal(3, offsets.GetHorizontal(), "left + right");
            Check.Equal(7, offsets.GetVertical(), "top + bottom");
            var start = new Rect { x = 10, y = 20, width = 30, height = 40 };
            Rect grown, back;
            offsets.Add(ref start, out grown);
            Check.True(grown.x == 9 && grown.y == 17 && grown.width == 33 && grown.height == 47, "added");
            offsets.Remove(ref grown, out back);
            Check.True(back.x == start.x && back.y == start.y && back.width == start.width && back.height == start.height,
                       "removing the same offsets gives the start back");

            element.SetPixelRect(ref start);
            var right = new Vector2 { x = 40, y = 30 };
            var left = new Vector2 { x = 10, y = 30 };
            var bottom = new Vector2 { x = 20, y = 60 };
            var top = new Vector2 { x = 20, y = 20 };
            Check.True(!element.HitTest(ref right, null), "the right edge is outside");
            Check.True(element.HitTest(ref left, null), "the left edge is inside");
            Check.True(!element.HitTest(ref bottom, null), "so is the far edge in y");
            Check.True(element.HitTest(ref top, null), "and the near one inside");

            element.SetBorder(offsets);
            EdgeOffsets first = element.GetBorder();
            EdgeOffsets second = element.GetBorder();
            Check.True(!ReferenceEquals(first, second), "a new object each time");
            Check.Equal(4, first.GetBottom(), "with the element's border");
            first.SetBottom(9);
            Check.Equal(4, element.GetBorder().GetBottom(), "changing it leaves the element alone");
            offsets.Release();
            Check.Throws<NullReferenceException>(() => offsets.GetLeft(), "a released record");
            Check.Throws<NullReferenceException>(() => element.SetBorder(offsets), "also as the argument");
            Check.Equal(4, element.GetBorder().GetBottom(), "which changed nothing");
        }

        [BindingTest]
        public static void LayoutPivotAndTolerance(LayoutTransformComponent layout)
        {
            Rect rect;
            layout.GetRect(out rect);
            Check.True(rect.x == -50 && rect.y == -25 && rect.width == 100 && rect.height == 50, "centred");
            var corner = new Vector2 { x = 0, y = 0 };
            layout.SetPivot(ref corner);
            layout.GetRect(out rect);
            Check.True(rect.x == 0 && rect.y == 0 && rect.width == 100 && rect.height == 50, "from the corner");
            Vector2 pivot;
            layout.GetPivot(out pivot);
            Check.True(pivot.x == 0 && pivot.y == 0, "the pivot is stored");
            Check.True(layout.GetReservedObject() == null && layout.GetReservedFlags() == 0, "the reserved values hold nothing");
            layout.SetReservedFlags(5);
            layout.SetReservedObject(layout);
            Check.True(layout.GetReservedObject() == null && layout.GetReservedFlags() == 0, "whatever was set");
        }

        // Sizes within 10 units in the last place of (100, 50): no layout pass.
        [BindingTest]
        public static void SizeWithinTolerance(LayoutTransformComponent layout)
        {
            float x = BitConverter.ToSingle(BitConverter.GetBytes(BitConverter.ToInt32(BitConverter.GetBytes(100.0f), 0) + 10), 0);
            float y = BitConverter.ToSingle(BitConverter.GetBytes(BitConverter.ToInt32(BitConverter.GetBytes(50.0f), 0) - 10), 0);
            var near = new Vector2 { x = x, y = y };
            layout.SetSizeOffset(ref near);
            Vector2 size;
            layout.GetSizeOffset(out size);
            Check.True(size.x == 100 && size.y == 50, "nothing is stored");
        }
    }
}

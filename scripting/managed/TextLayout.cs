// Fonts and laid-out text as scripts see them: the font asset, and the text layout builder that owns
// a native generator (its first field) from its construction until it is destroyed or finalised.
using System;
using System.Runtime.InteropServices;

namespace GameEngine
{
    public partial class FontAsset : EngineObject
    {
        public FontAsset() : this("New Font") {}
        public FontAsset(string name) { Construct(name); }
        // A dynamic font of the named system families at the size.
        public FontAsset(string[] names, int size) { ConstructDynamic(this, names, size); }
    }

    public partial class ScreenTextElement : Component {}
    public partial class WorldTextComponent : Component {}

    // What a layout is asked for besides its text and font; the native side reads the fields in this
    // order (switches as 0 or 1).
    [StructLayout(LayoutKind.Sequential)]
    public struct TextLayoutRequest
    {
        public Color colour;
        public int fontSize;
        public float scale;
        public float lineSpacing;
        public int fontStyle;
        public int richText;
        public int fit;
        public int minimumSize;
        public int maximumSize;
        public int horizontalOverflow;
        public int verticalOverflow;
        public int updateBounds;
        public int anchor;
        public Vector2 extents;
        public Vector2 pivot;
        public int alignByGeometry;

        public static TextLayoutRequest Default(int fontSize, float width, float height)
        {
            TextLayoutRequest request = new TextLayoutRequest();
            request.colour = new Color { r = 1, g = 1, b = 1, a = 1 };
            request.fontSize = fontSize;
            request.scale = 1;
            request.lineSpacing = 1;
            request.richText = 1;
            request.minimumSize = 10;
            request.maximumSize = 40;
            request.extents = new Vector2 { x = width, y = height };
            request.pivot = new Vector2 { x = 0.5f, y = 0.5f };
            return request;
        }
    }

    public sealed partial class TextLayoutBuilder : IDisposable
    {
        internal IntPtr native;

        public TextLayoutBuilder() { Construct(this); }
        // The finaliser runs on the runtime's finaliser thread: the native side hands the generator to
        // the main thread, which frees it.
        ~TextLayoutBuilder() { Destroy(this); }
        public void Dispose() { Destroy(this); GC.SuppressFinalize(this); }

        public bool Layout(string text, FontAsset font, TextLayoutRequest request, out int error)
        {
            return Populate(text, font, ref request, out error);
        }
    }
}

// The managed side of textures, render targets, texture regions, screen elements and layout
// transforms: the class tree the engine's classes map to, the constructors that hand a new managed
// object to the engine, and EdgeOffsets, whose four border widths live in a native record it owns.
using System;

namespace GameEngine
{
    public partial class Texture : EngineObject {}

    public partial class Texture2D : Texture
    {
        // A new texture of the format; mipmaps asks for the whole chain. linear keeps the pixels out
        // of the colour-space conversion when the project works in linear colour.
        public Texture2D(int width, int height, int format, bool mipmaps, bool linear)
        {
            Create(width, height, format, mipmaps, linear, IntPtr.Zero);
        }
        public Texture2D(int width, int height) : this(width, height, 4, true, false) {}
        // For the kinds built on it, which make their own engine texture.
        protected Texture2D() {}
    }

    // Six square faces.
    public partial class CubeTexture : Texture2D
    {
        public CubeTexture(int size, int format, bool mipmaps) { Create(size, format, mipmaps); }
    }

    public partial class Texture3D : Texture
    {
        public Texture3D(int width, int height, int depth, int format, bool mipmaps) { Create(width, height, depth, format, mipmaps); }
    }

    public partial class Texture2DArray : Texture
    {
        public Texture2DArray(int width, int height, int slices, int format, bool mipmaps, bool linear)
        {
            Create(width, height, slices, format, mipmaps, linear);
        }
    }

    public partial class CubeArrayTexture : Texture
    {
        public CubeArrayTexture(int size, int cubes, int format, bool mipmaps, bool linear)
        {
            Create(size, cubes, format, mipmaps, linear);
        }
    }

    // A texture the device keeps in tiles that scripts fill and release one by one.
    public partial class TiledTexture : Texture
    {
        public TiledTexture(int width, int height, int format, int mipCount, bool linear)
        {
            Create(width, height, format, mipCount, linear);
        }
    }

    public partial class RenderTarget : Texture
    {
        public RenderTarget(int width, int height, int depthBits)
        {
            Create();
            SetWidth(width);
            SetHeight(height);
            SetDepthBits(depthBits);
        }
    }

    public partial class SpriteRenderComponent : Renderer {}

    public partial class ScreenElement : EnableableComponent {}
    public partial class ScreenTextureElement : ScreenElement {}
    public partial class ScreenElementLayer : EnableableComponent {}
    public partial class LayoutTransformComponent : TransformComponent {}

    // Four border widths in pixels. The native record is plain memory, so the finaliser frees it on
    // the runtime's own thread.
    public sealed partial class EdgeOffsets
    {
        internal IntPtr native;

        public EdgeOffsets() { Construct(this); }
        public EdgeOffsets(int left, int right, int top, int bottom)
        {
            Construct(this);
            SetLeft(left);
            SetRight(right);
            SetTop(top);
            SetBottom(bottom);
        }
        ~EdgeOffsets() { Destroy(); }
        // Frees the record now; every later call raises the released-record exception.
        public void Release() { Destroy(); GC.SuppressFinalize(this); }
    }
}

// The texture pixel benchmark's managed loop: count reads of a texture's level 0 as a new array of
// 4-byte colours.
using GameEngine;

namespace BindingLoops
{
    public static class TexturePixelLoops
    {
        public static int ReadPixels(Texture2D texture, int count)
        {
            int total = 0;
            for (int i = 0; i < count; ++i) total += texture.GetPixels32(0).Length;
            return total;
        }
    }
}

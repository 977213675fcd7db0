// The engine's built-in assets (default materials, fonts, textures), found by type and name.
using System;
using System.Runtime.CompilerServices;

namespace GameEngine
{
    public static class BuiltinAssets
    {
        // The built-in asset of that name whose class is type or derives from it; null when there is none.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern EngineObject Load(Type type, string name);
    }
}

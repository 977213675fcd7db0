// Structs of the detail kind's size that are not its record: the engine must refuse to copy kinds
// into them or out of them.
using System.Runtime.InteropServices;
using GameEngine;

namespace TerrainTests
{
    // The record's fields and types, the integers moved before the floats.
    [StructLayout(LayoutKind.Sequential)]
    public struct ReorderedDetailKind
    {
        public Entity sourceObject;
        public Texture2D sourceTexture;
        public Color noiseColourHigh;
        public Color noiseColourLow;
        public int shape;
        public int fromObject;
        public float widthLow;
        public float widthHigh;
        public float heightLow;
        public float heightHigh;
        public float noiseScale;
        public float spareFactor;
    }

    // Every field in its place, but the shape a float.
    [StructLayout(LayoutKind.Sequential)]
    public struct FloatShapeDetailKind
    {
        public Entity sourceObject;
        public Texture2D sourceTexture;
        public Color noiseColourHigh;
        public Color noiseColourLow;
        public float widthLow;
        public float widthHigh;
        public float heightLow;
        public float heightHigh;
        public float noiseScale;
        public float spareFactor;
        public float shape;
        public int fromObject;
    }
}

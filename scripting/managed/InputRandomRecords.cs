// The value records of the input and random bindings, laid out as their native records.
using System.Runtime.InteropServices;

namespace GameEngine
{
    // The shared random generator's four words, in their order.
    [StructLayout(LayoutKind.Sequential)]
    public struct RandomState { public uint x, y, z, w; }

    // One active pointer (68 bytes).
    [StructLayout(LayoutKind.Sequential)]
    public struct PointerRecord
    {
        public int fingerId;
        public float positionX, positionY, startX, startY, deltaX, deltaY, deltaTime;
        public int tapCount, phase, extra0;
        public float extra1, extra2;
        public int extra3, extra4, extra5, extra6;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct PointerExtraRecord { public int word0, word1, word2, word3; }

    // A sensor reading: three values, a vector and a time stamp (32 bytes).
    [StructLayout(LayoutKind.Sequential)]
    public struct SensorReading
    {
        public float a, b, c;
        public Float3 vector;
        public double timestamp;
    }
}

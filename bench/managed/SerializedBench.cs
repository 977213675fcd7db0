// The class of the managed-field serialisation benchmark: 20 mixed fields.
using System;
using GameEngine;

namespace BindingLoops
{
    [Serializable]
    public struct BenchPoint
    {
        public int x;
        public float y;
    }

    public class SerializedFields : ScriptBehaviour
    {
        public int i0 = 1, i1 = 2, i2 = 3, i3 = 4, i4 = 5, i5 = 6, i6 = 7, i7 = 8;
        public float f0 = 0.5f, f1 = 1.5f, f2 = 2.5f, f3 = 3.5f, f4 = 4.5f, f5 = 5.5f;
        public string s0 = "alpha", s1 = "beta", s2 = "gamma", s3 = "delta";
        public int[] values = new int[] { 1, 2, 3, 4, 5, 6, 7, 8 };
        public BenchPoint point;
    }
}

// The global shader values and textures, materials' array properties, and the channels, indices and
// blend shapes of meshes, as scripts reach them.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace GameEngine
{
    public partial class Shader
    {
        public static void SetGlobalVector(int id, Vector4 value) { SetGlobalVectorById(id, ref value); }
        public static Vector4 GetGlobalVector(int id) { Vector4 value; GetGlobalVectorById(id, out value); return value; }
        public static void SetGlobalMatrix(int id, Matrix4 value) { SetGlobalMatrixById(id, ref value); }
        public static Matrix4 GetGlobalMatrix(int id) { Matrix4 value; GetGlobalMatrixById(id, out value); return value; }
        public static void GetGlobalArray(int id, List<float> values) { GetGlobalFloatArrayIntoList(id, values); }
        public static void GetGlobalArray(int id, List<Vector4> values) { GetGlobalVectorArrayIntoList(id, values); }
        public static void GetGlobalArray(int id, List<Color> values) { GetGlobalColorArrayIntoList(id, values); }
        public static void GetGlobalArray(int id, List<Matrix4> values) { GetGlobalMatrixArrayIntoList(id, values); }
    }

    public partial class Material
    {
        public void GetArray(int id, List<float> values) { GetFloatArrayIntoList(id, values); }
        public void GetArray(int id, List<Vector4> values) { GetVectorArrayIntoList(id, values); }
        public void GetArray(int id, List<Color> values) { GetColorArrayIntoList(id, values); }
        public void GetArray(int id, List<Matrix4> values) { GetMatrixArrayIntoList(id, values); }
    }

    public partial class Mesh
    {
    }

    // A cube probe that lights a renderer and its share of the lighting, as the renderer lists them.
    [StructLayout(LayoutKind.Sequential)]
    public struct CubeProbeWeight
    {
        public CubeProbe probe;
        public float weight;
    }
}

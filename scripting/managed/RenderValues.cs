// The global shader values and textures, materials' array properties, and the channels, indices and
// blend shapes of meshes, as scripts reach them.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace GameEngine
{
    public partial class Shader
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetGlobalFloatForScript(int id, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetGlobalFloatForScript(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetGlobalVectorForScript(int id, ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetGlobalVectorForScript(int id, out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetGlobalMatrixForScript(int id, ref Matrix4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetGlobalMatrixForScript(int id, out Matrix4 value);

        // Category 0 floats (float[]), 1 vectors (Vector4[], or Color[] when asked), 2 matrices (Matrix4[]).
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetGlobalArrayForScript(int id, int category, Array values, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Array GetGlobalArrayForScript(int id, int category, bool asColors);
        // Fills the list in place (empty when the property is absent); the list's element type must be
        // the category's, as the typed GetGlobalArray overloads give.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void GetGlobalArrayIntoListForScript(int id, int category, bool asColors, object values);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetGlobalTextureForScript(int id, EngineObject texture);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern EngineObject GetGlobalTextureForScript(int id);

        public static void SetGlobalVector(int id, Vector4 value) { SetGlobalVectorForScript(id, ref value); }
        public static Vector4 GetGlobalVector(int id) { Vector4 value; GetGlobalVectorForScript(id, out value); return value; }
        public static void SetGlobalMatrix(int id, Matrix4 value) { SetGlobalMatrixForScript(id, ref value); }
        public static Matrix4 GetGlobalMatrix(int id) { Matrix4 value; GetGlobalMatrixForScript(id, out value); return value; }
        public static void GetGlobalArray(int id, List<float> values) { GetGlobalArrayIntoListForScript(id, 0, false, values); }
        public static void GetGlobalArray(int id, List<Vector4> values) { GetGlobalArrayIntoListForScript(id, 1, false, values); }
        public static void GetGlobalArray(int id, List<Color> values) { GetGlobalArrayIntoListForScript(id, 1, true, values); }
        public static void GetGlobalArray(int id, List<Matrix4> values) { GetGlobalArrayIntoListForScript(id, 2, false, values); }
    }

    public partial class Material
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetArrayForScript(int id, int category, Array values, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Array GetArrayForScript(int id, int category, bool asColors);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void GetArrayIntoListForScript(int id, int category, bool asColors, object values);

        public void GetArray(int id, List<float> values) { GetArrayIntoListForScript(id, 0, false, values); }
        public void GetArray(int id, List<Vector4> values) { GetArrayIntoListForScript(id, 1, false, values); }
        public void GetArray(int id, List<Color> values) { GetArrayIntoListForScript(id, 1, true, values); }
        public void GetArray(int id, List<Matrix4> values) { GetArrayIntoListForScript(id, 2, false, values); }
    }

    public partial class Mesh
    {
        // Channels: 0 positions, 1 normals, 2 colours (ByteColor or Color), 3 to 6 texture sets of 2 to 4
        // floats, 7 tangents.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void SetChannelFromScript(int channel, bool colors32, int dimension, Array values, int count);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void GetChannelIntoArray(int channel, bool colors32, int dimension, Array values);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Array GetChannelAsNewArray(int channel, bool colors32, int dimension);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void SetIndicesFromScript(int[] indices, int count, int submesh, int topology, bool recalculateBounds);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int[] GetTrianglesForScript(int submesh);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int[] GetIndicesForScript(int submesh);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void AddBlendShapeFrame(string name, float weight, Vector3[] deltaVertices, Vector3[] deltaNormals,
                                              Vector3[] deltaTangents);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetBlendShapeCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetBlendShapeName(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetBlendShapeFrameCount(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetBlendShapeFrameWeight(int index, int frame);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void GetBlendShapeFrameVertices(int index, int frame, Vector3[] deltaVertices, Vector3[] deltaNormals,
                                                      Vector3[] deltaTangents);
    }
}

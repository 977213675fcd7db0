// Probes of the render value bindings: each call answers "done" or the class of what it raised.
using System;
using System.Collections.Generic;
using GameEngine;

namespace ManagerScripts
{
    public static class RenderValueProbe
    {
        static string Outcome(Action action)
        {
            try { action(); return "done"; }
            catch (Exception e) { return e.GetType().FullName; }
        }

        public static string SetGlobalVector(int id, int value)
        {
            return Outcome(() => Shader.SetGlobalVector(id, new Vector4 { x = value, y = value + 1, z = value + 2, w = value + 3 }));
        }

        // x * 100 + w of the vector; -1 when the read raised. (Numbers are not turned into text: that
        // needs the runtime's culture data, which the tests' runtime does not carry.)
        public static int GetGlobalVector(int id)
        {
            int packed = -1;
            Outcome(() => { Vector4 v = Shader.GetGlobalVector(id); packed = (int)v.x * 100 + (int)v.w; });
            return packed;
        }

        public static string SetGlobalMatrixScale(int id, int scale)
        {
            return Outcome(() => Shader.SetGlobalMatrix(id, new Matrix4 { m00 = scale, m11 = scale, m22 = scale, m33 = 1 }));
        }

        // A frame whose vertex i moves by i + 1 along x, with length deltas.
        public static string AddFrame(Mesh mesh, string name, int weight, int length)
        {
            return Outcome(() =>
            {
                var deltas = new Vector3[length];
                for (int i = 0; i < length; ++i) deltas[i].x = i + 1;
                mesh.AddBlendShapeFrame(name, weight, deltas, null, null);
            });
        }

        // The channel's name, or the class of what the reads raised.
        public static string Describe(Mesh mesh, int index, int frame)
        {
            string name = null;
            string outcome = Outcome(() =>
            {
                var deltas = new Vector3[3];
                mesh.GetBlendShapeFrameVertices(index, frame, deltas, null, null);
                mesh.GetBlendShapeFrameWeight(index, frame);
                name = mesh.GetBlendShapeName(index);
            });
            return name ?? outcome;
        }

        // Frame count * 10000 + weight * 10 + the third vertex's x delta.
        public static int DescribeValues(Mesh mesh, int index, int frame)
        {
            var deltas = new Vector3[3];
            mesh.GetBlendShapeFrameVertices(index, frame, deltas, null, null);
            return mesh.GetBlendShapeFrameCount(index) * 10000 + (int)mesh.GetBlendShapeFrameWeight(index, frame) * 10 +
                   (int)deltas[2].x;
        }

        // Four positions and two triangles in, read back: vertex count * 1000 + the last position's
        // y * 10 + the last triangle index.
        public static int ChannelRoundTrip(Mesh mesh)
        {
            var positions = new Vector3[4];
            for (int i = 0; i < 4; ++i) positions[i] = new Vector3 { x = i, y = 2 * i, z = 0 };
            mesh.SetChannelData(0, false, 3, positions, 4);
            mesh.SetIndices(new int[] { 0, 1, 2, 2, 1, 3 }, 6, -1, 0, true);
            var back = (Vector3[])mesh.GetChannelData(0, false, 3);
            int[] triangles = mesh.GetIndices(-1);
            return back.Length * 1000 + (int)back[3].y * 10 + triangles[5];
        }

        public static string SetPositionsCounted(Mesh mesh, int count)
        {
            return Outcome(() => mesh.SetChannelData(0, false, 3, new Vector3[2], count));
        }

        public static string TrianglesOf(Mesh mesh, int submesh)
        {
            return Outcome(() => mesh.GetIndices(submesh));
        }

        // length vectors (i, 2i, 3i, 4i) as a global array, read back: -1 for no array, else
        // length * 100 + the last element's w; the class of what was raised as -2.
        public static int GlobalVectorArray(int id, int length)
        {
            int packed = -2;
            Outcome(() =>
            {
                var values = new Vector4[length];
                for (int i = 0; i < length; ++i) values[i] = new Vector4 { x = i, y = 2 * i, z = 3 * i, w = 4 * i };
                Shader.SetGlobalVectorArray(id, values);
                var back = (Vector4[])Shader.GetGlobalVectorArray(id);
                packed = back == null ? -1 : back.Length * 100 + (int)back[back.Length - 1].w;
            });
            return packed;
        }

        public static string GlobalArrayOfNull(int id)
        {
            return Outcome(() => Shader.SetGlobalFloatArray(id, null));
        }

        // Sets length vectors (none for 0), then reads them into a list holding initial items with an
        // enumerator open over it: capacity * 100000 + 10000 when the enumerator saw the change +
        // count * 100 + the last w; -2 when it raised.
        public static int GlobalVectorList(int id, int length, int initial)
        {
            int packed = -2;
            Outcome(() =>
            {
                if (length > 0)
                {
                    var values = new Vector4[length];
                    for (int i = 0; i < length; ++i) values[i] = new Vector4 { x = i, y = 2 * i, z = 3 * i, w = 4 * i };
                    Shader.SetGlobalVectorArray(id, values);
                }
                var list = new List<Vector4>();
                for (int i = 0; i < initial; ++i) list.Add(new Vector4 { w = -1 });
                var enumerator = list.GetEnumerator();
                Shader.GetGlobalArray(id, list);
                int changed = 0;
                try { enumerator.MoveNext(); } catch (InvalidOperationException) { changed = 1; }
                int last = list.Count > 0 ? (int)list[list.Count - 1].w : 0;
                packed = list.Capacity * 100000 + changed * 10000 + list.Count * 100 + last;
            });
            return packed;
        }

        // The vectors read as colours: the alpha of the last one.
        public static int GlobalColorList(int id)
        {
            int packed = -2;
            Outcome(() =>
            {
                var list = new List<Color>();
                Shader.GetGlobalArray(id, list);
                packed = list.Count * 100 + (int)list[list.Count - 1].a;
            });
            return packed;
        }

        public static string GlobalListOfNull(int id)
        {
            return Outcome(() => Shader.GetGlobalVectorArrayIntoList(id, null));
        }
    }
}

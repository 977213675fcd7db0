// Managed tests of the command buffer and shader value sheet bindings. The native side hands in a
// buffer of its own where it reads back what was recorded.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class CommandBufferTests
    {
        static RenderTargetRef Target(int type) { return new RenderTargetRef { type = type, nameId = -1, objectId = 0 }; }

        [BindingTest]
        public static void ClearsTargetsAndTemporaryTargets(CommandBuffer buffer)
        {
            Check.Equal(0, buffer.GetSizeInBytes(), "a new buffer is empty");
            var color = new Color { r = 0.25f, g = 0.5f, b = 0.75f, a = 1 };
            buffer.RecordClear(true, false, ref color, 1.0f);
            int one = buffer.GetSizeInBytes();
            Check.True(one > 0, "a recording grows the buffer");
            buffer.RecordClear(false, true, ref color, 0.5f);
            int two = buffer.GetSizeInBytes();
            Check.True(two > one, "and grows it again");

            BindingTestSupport.TestHooks.StartReportCount();
            var depth = Target(2);
            var nine = new RenderTargetRef[9];
            for (int i = 0; i < nine.Length; ++i) nine[i] = Target(3 + i);
            buffer.RecordSetRenderTargetArray(nine, ref depth);
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(1), "nine colour targets are reported");
            Check.Equal(two, buffer.GetSizeInBytes(), "and nothing is recorded");
            buffer.RecordSetRenderTargetArray(new RenderTargetRef[0], ref depth);
            Check.Equal(2, BindingTestSupport.TestHooks.CountReports(1), "as are none");
            Check.Throws<NullReferenceException>(() => buffer.RecordSetRenderTargetArray(null, ref depth), "a null array");
            Check.Equal(two, buffer.GetSizeInBytes(), "the size stays");
            buffer.RecordGetTemporaryTarget(Shader.GetPropertyNameId("_Scratch"), 64, 32, 24, 1, 0, 0, 1);
            int three = buffer.GetSizeInBytes();
            buffer.RecordSetGlobalFloatArray(Shader.GetPropertyNameId("_Weights"), new System.Collections.Generic.List<float> { 1, 2 });
            Check.True(buffer.GetSizeInBytes() > three, "a global array from a list is recorded");
            Check.True(buffer.GetSizeInBytes() > two, "a temporary target is recorded");
            buffer.Release();
        }

        [BindingTest]
        public static void ValueBlocksAreCopiedWhenRecorded(CommandBuffer buffer, Mesh mesh)
        {
            var values = new ShaderValueSheet();
            int level = Shader.GetPropertyNameId("_Level");
            values.SetFloat(level, 1.0f);
            var matrix = new Matrix44 { m0 = 1, m5 = 1, m10 = 1, m15 = 1 };
            buffer.RecordDrawMesh(mesh, ref matrix, null, 0, 0, values);
            values.SetFloat(level, 2.0f);
            var matrices = new Matrix44[] { matrix, matrix };
            buffer.RecordDrawMeshInstanced(mesh, 0, null, 0, matrices, 2, null);
            Check.Throws<ArgumentException>(() => buffer.RecordDrawMeshInstanced(mesh, 0, null, 0, matrices, 3, null), "a count past the matrices");
            Check.Throws<NullReferenceException>(() => buffer.RecordDrawMesh(null, ref matrix, null, 0, 0, values), "a draw needs its mesh");
            values.Release();
            buffer.Release();
        }

        [BindingTest]
        public static void EveryRecordingAfterReleaseRaises()
        {
            var buffer = new CommandBuffer();
            Check.Equal("Unnamed command buffer", buffer.GetName(), "the default name");
            buffer.SetName("Outline");
            Check.Equal("Outline", buffer.GetName(), "a script's name");
            var color = new Color();
            buffer.RecordClear(true, true, ref color, 1);
            buffer.Clear();
            Check.Equal(0, buffer.GetSizeInBytes(), "Clear forgets every command");
            buffer.Release();
            var target = Target(1);
            var matrix = new Matrix44();
            var vector = new Vector4();
            Action[] calls = {
                () => buffer.GetName(), () => buffer.SetName("x"), () => buffer.GetSizeInBytes(), () => buffer.Clear(),
                () => buffer.Release(),
                () => buffer.RecordDrawRenderer(null, null, 0, 0),
                () => buffer.RecordDrawMesh(null, ref matrix, null, 0, 0, null),
                () => buffer.RecordDrawProcedural(ref matrix, null, 0, 0, 3, 1, null),
                () => buffer.RecordSetRenderTarget(ref target, 0, 0, 0),
                () => buffer.RecordSetRenderTargets(ref target, ref target, 0, 0, 0),
                () => buffer.RecordSetRenderTargetArray(new[] { target }, ref target),
                () => buffer.RecordBlit(ref target, ref target, null, 0),
                () => buffer.RecordClear(true, true, ref color, 1),
                () => buffer.RecordGetTemporaryTarget(1, 4, 4, 0, 0, 0, 0, 1),
                () => buffer.RecordReleaseTemporaryTarget(1),
                () => buffer.RecordSetGlobalFloat(1, 2),
                () => buffer.RecordSetGlobalVector(1, ref vector),
                () => buffer.RecordSetGlobalMatrix(1, ref matrix),
                () => buffer.RecordSetGlobalTexture(1, ref target),
                () => buffer.RecordSetShadowSamplingMode(ref target, 1),
                () => buffer.RecordPluginEvent(1, 2),
            };
            foreach (Action call in calls) Check.Throws<NullReferenceException>(call, "a released buffer");
            var live = new CommandBuffer();
            Check.Throws<NullReferenceException>(() => live.RecordDrawRenderer(null, null, 0, 0), "a draw needs its renderer");
            Check.Equal(0, live.GetSizeInBytes(), "and records nothing without it");
            live.Dispose();
        }

        [BindingTest]
        public static void SheetSectionsDefaultsAndRelease()
        {
            var sheet = new ShaderValueSheet();
            int id = Shader.GetPropertyNameId("_Level");
            Check.True(sheet.IsEmpty(), "a new sheet is empty");
            sheet.SetFloat(id, 2.5f);
            Check.Equal(2.5f, sheet.GetFloat(id), "the float");
            Vector4 asVector;
            sheet.GetVector(id, out asVector);
            Check.True(asVector.x == 0 && asVector.y == 0 && asVector.z == 0 && asVector.w == 0, "a float read as a vector is the zero vector");
            Matrix44 absent;
            sheet.GetMatrix(Shader.GetPropertyNameId("_Absent"), out absent);
            Check.True(absent.m0 == 1 && absent.m5 == 1 && absent.m10 == 1 && absent.m15 == 1 && absent.m4 == 0, "an absent matrix reads as the identity");
            int weights = Shader.GetPropertyNameId("_Weights");
            sheet.SetFloatArray(weights, new float[] { 1, 2, 3 });
            float[] back = (float[])sheet.GetFloatArray(weights);
            Check.True(back.Length == 3 && back[2] == 3, "an array value");
            var list = new System.Collections.Generic.List<float> { 9, 9, 9, 9, 9 };
            sheet.GetFloatArrayIntoList(weights, list);
            Check.True(list.Count == 3 && list[0] == 1, "into a list that keeps its longer items array");
            sheet.GetFloatArrayIntoList(Shader.GetPropertyNameId("_NoArray"), list);
            Check.Equal(0, list.Count, "an absent array empties the list");
            Check.True(sheet.GetFloatArray(Shader.GetPropertyNameId("_NoArray")) == null, "and gives no array");
            var fromList = new System.Collections.Generic.List<float> { 4, 5, 6, 7 };
            fromList.RemoveAt(3);
            sheet.SetFloatArrayFromList(weights, fromList);
            float[] listed = (float[])sheet.GetFloatArray(weights);
            Check.True(listed.Length == 3 && listed[0] == 4 && listed[2] == 6, "a list's items up to its count");
            Check.Throws<ArgumentNullException>(() => sheet.SetFloatArrayFromList(weights, null), "a null list");
            Check.Throws<ArgumentException>(() => sheet.SetTexture(id, null), "a missing texture");
            Check.True(sheet.GetTexture(Shader.GetPropertyNameId("_NoTexture")) == null, "an absent texture reads as null");
            Check.True(sheet.GetTexture(id) == null, "a float is no texture");
            sheet.Clear();
            Check.True(sheet.IsEmpty(), "Clear empties it");
            sheet.SetFloatArray(weights, new float[0]);
            Check.True(!sheet.IsEmpty(), "an empty array is a value of zero elements");
            Check.True(sheet.GetFloatArray(weights) == null, "which reads back as no array");
            sheet.Clear();
            sheet.SetFloatArrayFromList(weights, new System.Collections.Generic.List<float>());
            Check.True(!sheet.IsEmpty(), "an empty list likewise");
            sheet.Release();
            Check.Throws<NullReferenceException>(() => sheet.IsEmpty(), "a released sheet");
            Check.Throws<NullReferenceException>(() => sheet.SetFloat(id, 1), "every binding");
            Check.Throws<NullReferenceException>(() => sheet.GetFloatArrayIntoList(id, list), "the list fills too");
            // Sheets and buffers left to the collector go back on the main thread.
            for (int i = 0; i < 200; ++i) { new ShaderValueSheet().SetFloat(id, i); new CommandBuffer().RecordPluginEvent(i, i); }
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }
    }
}

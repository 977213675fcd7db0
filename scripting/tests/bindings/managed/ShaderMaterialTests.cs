// Managed tests of the material and shader bindings. The native side makes the shader, the
// global shader state and the recording device, and checks where the values went.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class ShaderMaterialTests
    {
        static Vector4 V(float x, float y, float z, float w) { return new Vector4 { x = x, y = y, z = z, w = w }; }

        [BindingTest]
        public static void LerpPassesAndRenderQueue(Shader shader)
        {
            int a = Shader.GetPropertyNameId("_Amount");
            int v = Shader.GetPropertyNameId("_Direction");
            var from = new Material(shader);
            var to = new Material(shader);
            var blended = new Material(shader);
            from.SetFloatById(a, 1.0f);
            to.SetFloatById(a, 5.1f);
            var fromVector = V(1, 2, 3, 4);
            var toVector = V(-5.3f, 6, 7.7f, 8);
            from.SetVectorById(v, ref fromVector);
            to.SetVectorById(v, ref toVector);
            blended.LerpProperties(from, to, 0.5f);
            Check.Equal(3.05f, blended.GetFloatById(a), "halfway");
            blended.LerpProperties(from, to, 1.5f);
            Check.Equal(5.1f, blended.GetFloatById(a), "t above 1 is 1: exactly the float of 'to'");
            Vector4 back;
            blended.GetVectorById(v, out back);
            Check.True(back.x == -5.3f && back.y == 6 && back.z == 7.7f && back.w == 8, "and exactly its vector");
            Check.Throws<NullReferenceException>(() => blended.LerpProperties(null, to, 0), "a null source");

            BindingTestSupport.TestHooks.StartReportCount();
            Check.True(!blended.SetPass(blended.GetPassCount()), "a pass index at the count is refused");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(1), "with one report");
            Check.True(!blended.SetPass(-1), "as is a negative one");

            blended.SetRenderQueue(3100);
            Check.Equal(3100, blended.GetRenderQueue(), "the material's own queue");
            blended.SetRenderQueue(-1);
            Check.Equal(2000, blended.GetRenderQueue(), "-1: the shader's queue");
            Check.Equal(2000, shader.GetRenderQueue(), "which the shader reads too");
            Check.Equal(5u, blended.GetEmissionFlags(), "a new material's emission flags");
            Check.Equal(-1, shader.GetMaximumLod(), "a new shader has no maximum of its own");

            Check.Equal(-1, Shader.GetPropertyNameId(null), "null names no property");
            Check.Equal(a, Shader.GetPropertyNameId("_Amount"), "a name keeps its id");
            string longName = new string('x', 300);
            Check.Equal(Shader.GetPropertyNameId(longName), Shader.GetPropertyNameId(longName), "a long name through the conversion");
            Check.True(Shader.GetPropertyNameId("_Grün") != Shader.GetPropertyNameId("_Grun"), "a name outside ASCII");

            int weights = Shader.GetPropertyNameId("_Weights");
            Check.True(blended.GetFloatArray(weights) == null, "no array yet");
            var list = new System.Collections.Generic.List<float> { 7, 7, 7, 7 };
            blended.GetFloatArrayIntoList(weights, list);
            Check.Equal(0, list.Count, "an absent array empties the list");
            blended.SetFloatArray(weights, new float[] { 0.5f, 1.5f });
            float[] weightsBack = (float[])blended.GetFloatArray(weights);
            Check.True(weightsBack.Length == 2 && weightsBack[1] == 1.5f, "the array reads back");
            blended.GetFloatArrayIntoList(weights, list);
            Check.True(list.Count == 2 && list[0] == 0.5f, "and into the list, which keeps its longer items");
            Check.Throws<ArgumentNullException>(() => blended.GetFloatArrayIntoList(weights, null), "a null list");

            Shader.EnableGlobalKeyword("BENCH_FOG");
            Shader.EnableGlobalKeyword("BENCH_FOG");
            Check.True(Shader.IsGlobalKeywordEnabled("BENCH_FOG"), "a global keyword is set");
            Shader.DisableGlobalKeyword("BENCH_FOG");
            Check.True(!Shader.IsGlobalKeywordEnabled("BENCH_FOG"), "once disabled it is clear, though enabled twice");
            int lod = Shader.GetGlobalMaximumLod();
            Shader.SetGlobalMaximumLod(300);
            Check.Equal(300, Shader.GetGlobalMaximumLod(), "the global maximum level of detail");
            Shader.SetGlobalMaximumLod(lod);

            int main = Shader.GetPropertyNameId("_MainTex");
            var scale = new Float2 { x = 2, y = 3 };
            blended.SetTextureScaleByName("_MainTex", ref scale);
            var offset = new Float2 { x = 0.25f, y = 0.5f };
            blended.SetTextureOffsetByName("_MainTex", ref offset);
            Vector4 scaleOffset;
            blended.GetTextureScaleOffsetByName("_MainTex", out scaleOffset);
            Check.True(scaleOffset.x == 2 && scaleOffset.y == 3 && scaleOffset.z == 0.25f && scaleOffset.w == 0.5f,
                       "a new offset keeps the scale (2, 3)");
            Check.True(main != -1, "the texture property has an id");

            blended.EnableKeyword("BENCH_RIM");
            Check.True(blended.IsKeywordEnabled("BENCH_RIM"), "a material keyword");
            string[] keywords = blended.GetShaderKeywords();
            Check.True(keywords.Length == 1 && keywords[0] == "BENCH_RIM", "listed by name");
            blended.SetShaderKeywords(new[] { "BENCH_A", "BENCH_B" });
            Check.True(!blended.IsKeywordEnabled("BENCH_RIM") && blended.IsKeywordEnabled("BENCH_B"), "replaced as a whole");
            blended.DisableKeyword("BENCH_B");
            Check.Equal(1, blended.GetShaderKeywords().Length, "one left");
            Check.True(!shader.DiffersFromDefault(), "a shader never compiled has no program of its own");
            Check.True(Shader.FindBuiltinResource("No such resource") == null, "an unknown built-in resource");

            var copy = new Material(to);
            Check.True(copy.GetShader() == shader && copy != to, "a copy is a new material on the same shader");
            Check.Throws<NullReferenceException>(() => new Material((Shader)null), "a material needs its shader");
            var fromSource = new Material("Shader \"x\" {}");
            Check.Equal(3, BindingTestSupport.TestHooks.CountReports(1), "source text is reported (after the two refused passes)");
            Check.Equal(2000, fromSource.GetRenderQueue(), "and a material on the default shader is bound");
        }

        [BindingTest]
        public static void FlagsWordAndBuiltinShaders(Shader shader)
        {
            Check.Equal(5, shader.GetFlagsWord(), "the compiled data's flag word");
            Check.True(Shader.FindBuiltinShaderAsset("No such shader") == null, "an unknown built-in shader");
        }

        public static void GlobalValuesById()
        {
            const int builtinVector = 0x40000003;  // built-in vector 3
            int g = Shader.GetPropertyNameId("_GlobalLevel");
            Shader.SetGlobalFloatById(g, 2.9f);
            Check.Equal(2, Shader.GetGlobalIntById(g), "2.9 truncates to 2");
            Shader.SetGlobalFloatById(g, -2.9f);
            Check.Equal(-2, Shader.GetGlobalIntById(g), "-2.9 truncates to -2");
            Check.Equal(0.0f, Shader.GetGlobalFloatById(Shader.GetPropertyNameId("_NeverSet")), "absent reads 0");
            var value = V(10, 11, 12, 13);
            Shader.SetGlobalVectorById(builtinVector, ref value);
            Vector4 back;
            Shader.GetGlobalVectorById(builtinVector, out back);
            Check.True(back.x == 10 && back.w == 13, "the device's built-in vector reads back");
            Matrix4 identity;
            Shader.GetGlobalMatrixById(Shader.GetPropertyNameId("_NeverSetMatrix"), out identity);
            Check.True(identity.m00 == 1 && identity.m11 == 1 && identity.m10 == 0 && identity.m33 == 1, "an absent matrix is the identity");
            Shader.GetGlobalVectorById(0x40000000 + 100000, out back);
            Check.True(back.x == 0 && back.w == 0, "a built-in id past the device's table reads as absent");
            Check.Throws<ArgumentException>(() => Shader.SetGlobalVectorById(0x40000000 + 100000, ref value), "and cannot be set");
        }
    }
}

// Compute buffers as values: a material's, the global sheet's, a script's value sheet's and a
// command buffer's. The native side reads the handles stored and compares them with the device's.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class BufferValueTests
    {
        [BindingTest]
        public static void ComputeBuffersReachEveryValueHolder(Material material, CommandBuffer commands)
        {
            int points = Shader.GetPropertyNameId("_Points");
            var buffer = new ComputeDataBuffer(4, 16);
            material.SetBufferByName("_Points", buffer);
            Shader.SetGlobalBufferById(points, buffer);
            var values = new ShaderValueSheet();
            values.SetBuffer(points, buffer);
            var matrix = new Matrix44 { m0 = 1, m5 = 1, m10 = 1, m15 = 1 };
            commands.RecordDrawProceduralIndirect(ref matrix, material, 0, 3, buffer, 16, values);
            commands.RecordSetGlobalBuffer(points, buffer);
            commands.RecordSetGlobalBuffer(points, null);
            Check.Throws<ArgumentNullException>(
                () => commands.RecordDrawProceduralIndirect(ref matrix, material, 0, 3, null, 0, null),
                "an indirect draw needs its argument buffer");
            values.Release();
            // A released compute buffer is no buffer: it stores the empty handle.
            var gone = new ComputeDataBuffer(1, 4);
            gone.Release();
            Check.Throws<ArgumentNullException>(
                () => commands.RecordDrawProceduralIndirect(ref matrix, material, 0, 3, gone, 0, null),
                "a released argument buffer");
            material.SetBufferByName("_Gone", gone);
            commands.Release();
        }
    }
}

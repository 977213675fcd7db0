// Command buffers and blocks of shader values that scripts make: each holds its native record in
// its first field; Release gives it back at once, the finaliser later on the main thread.
using System;

namespace GameEngine
{
    public sealed partial class CommandBuffer : IDisposable
    {
        internal IntPtr native;

        public CommandBuffer() { Create(this); }
        ~CommandBuffer() { ReleaseFromFinalizer(); }
        public void Dispose() { Release(); GC.SuppressFinalize(this); }
    }

    public sealed partial class ShaderValueSheet : IDisposable
    {
        internal IntPtr native;

        public ShaderValueSheet() { Create(this); }
        ~ShaderValueSheet() { ReleaseFromFinalizer(); }
        public void Dispose() { Release(); GC.SuppressFinalize(this); }
    }
}

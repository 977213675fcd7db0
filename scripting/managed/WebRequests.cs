// Web requests that scripts configure, send and wait for, with the handlers that supply their bodies
// and turn responses into data, text, textures, archives and sound clips. Each class keeps its
// native object in its first field; Dispose releases it, after which every call raises.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace GameEngine
{
    // What sending a request gives: a coroutine that yields it goes on once the request is done.
    // Sequential: the native pointer stays the first field, before the reference.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class WebRequestOperation : CoroutinePause
    {
        internal IntPtr native;
        internal WebRequest owner;

        WebRequestOperation() {}
        ~WebRequestOperation() { if (native != IntPtr.Zero) ReleaseNative(native); }

        public WebRequest request { get { return owner; } }
    }

    public sealed partial class WebRequest : IDisposable
    {
        internal IntPtr native;

        public const int MethodGet = 0;
        public const int MethodPost = 1;
        public const int MethodPut = 2;
        public const int MethodHead = 3;
        public const int MethodCustom = 4;

        public WebRequest() { Create(); }
        public WebRequest(string url) : this() { this.url = url; }
        public WebRequest(string url, int method) : this(url) { this.method = method; }

        public void Dispose() { DisposeNative(); }

        // Raises when the request was sent already or cannot be sent.
        public WebRequestOperation Send()
        {
            WebRequestOperation operation = SendNative();
            operation.owner = this;
            return operation;
        }
    }

    public abstract partial class UploadHandler : IDisposable
    {
        internal IntPtr native;

        public void Dispose() { DisposeNative(); }
    }

    // Sends a copy of the bytes (null: an empty body).
    public sealed partial class RawUploadHandler : UploadHandler
    {
        public RawUploadHandler(byte[] data) { CreateRaw(data); }
    }

    public abstract partial class DownloadHandler : IDisposable
    {
        internal IntPtr native;

        public void Dispose() { DisposeNative(); }
    }

    // Keeps the whole body.
    public sealed partial class BufferDownloadHandler : DownloadHandler
    {
        public BufferDownloadHandler() { CreateBuffer(); }
    }

    // Hands the body to script code chunk by chunk on the main thread; derived classes override the
    // callbacks they need.
    public abstract partial class ScriptDownloadHandler : DownloadHandler
    {
        protected ScriptDownloadHandler() { CreateScript(); }
        // Every chunk arrives in this array (at most its length at a time).
        protected ScriptDownloadHandler(byte[] buffer) { CreateScript(); SetPreallocatedBuffer(buffer); }

        // False stops the download with a write error.
        protected virtual bool ReceiveData(byte[] data, int dataLength) { return true; }
        protected virtual void ReceiveContentLength(ulong contentLength) {}
        protected virtual void CompleteContent() {}
        protected virtual float GetProgress() { return 0.0f; }
    }

    // Decodes the body into a texture once it has arrived.
    public sealed partial class TextureDownloadHandler : DownloadHandler
    {
        public TextureDownloadHandler(bool readable) { CreateTexture(readable); }
    }

    // Streams an asset archive into a load while it arrives.
    public sealed partial class ArchiveDownloadHandler : DownloadHandler
    {
        public ArchiveDownloadHandler(string url, uint checkValue) { CreateArchive(url, checkValue); }
        // A cached copy under the 16-byte content hash is used instead of a transfer when present.
        public ArchiveDownloadHandler(string url, byte[] contentHash, uint checkValue)
        {
            CreateArchiveWithHash(url, contentHash, checkValue);
        }
    }

    // Plays a sound clip from the bytes received so far.
    public sealed partial class AudioDownloadHandler : DownloadHandler
    {
        public AudioDownloadHandler(string url, int audioType) { CreateAudio(url, audioType); }
    }
}

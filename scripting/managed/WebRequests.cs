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
    public sealed class WebRequestOperation : CoroutinePause
    {
        internal IntPtr native;
        internal WebRequest owner;

        WebRequestOperation() {}
        ~WebRequestOperation() { if (native != IntPtr.Zero) ReleaseNative(native); }

        public WebRequest request { get { return owner; } }
        public extern bool isDone { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float progress { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void ReleaseNative(IntPtr native);
    }

    public sealed class WebRequest : IDisposable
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

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Create();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void DisposeNative();
        [MethodImpl(MethodImplOptions.InternalCall)] extern WebRequestOperation SendNative();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Abort();

        public extern string url { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int method { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern string customMethod { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        // -1: no limit; at most 128.
        public extern int redirectLimit { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool chunkedTransfer { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool useContinue { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetRequestHeader(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetRequestHeader(string name, string value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetResponseHeader(string name);
        // Null until the request is done, and when the response had no headers.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetResponseHeaderNames();

        public extern long responseCode { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern UploadHandler uploadHandler { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern DownloadHandler downloadHandler { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float downloadProgress { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float uploadProgress { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern ulong downloadedBytes { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern ulong uploadedBytes { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool isModifiable { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool isDone { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool isFailed { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int errorCode { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern string error { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }

    public abstract class UploadHandler : IDisposable
    {
        internal IntPtr native;

        public void Dispose() { DisposeNative(); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void DisposeNative();
        public extern byte[] data { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern string contentType { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float progress { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }

    // Sends a copy of the bytes (null: an empty body).
    public sealed class RawUploadHandler : UploadHandler
    {
        public RawUploadHandler(byte[] data) { CreateRaw(data); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void CreateRaw(byte[] data);
    }

    public abstract class DownloadHandler : IDisposable
    {
        internal IntPtr native;

        public void Dispose() { DisposeNative(); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void DisposeNative();
        public extern bool isDone { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }

    // Keeps the whole body.
    public sealed class BufferDownloadHandler : DownloadHandler
    {
        public BufferDownloadHandler() { CreateBuffer(); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void CreateBuffer();
        public extern byte[] data { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        // The body as UTF-8 text.
        public extern string text { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }

    // Hands the body to script code chunk by chunk on the main thread; derived classes override the
    // callbacks they need.
    public abstract class ScriptDownloadHandler : DownloadHandler
    {
        protected ScriptDownloadHandler() { CreateScript(); }
        // Every chunk arrives in this array (at most its length at a time).
        protected ScriptDownloadHandler(byte[] buffer) { CreateScript(); SetPreallocatedBuffer(buffer); }

        // False stops the download with a write error.
        protected virtual bool ReceiveData(byte[] data, int dataLength) { return true; }
        protected virtual void ReceiveContentLength(ulong contentLength) {}
        protected virtual void CompleteContent() {}
        protected virtual float GetProgress() { return 0.0f; }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void CreateScript();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetPreallocatedBuffer(byte[] buffer);
    }

    // Decodes the body into a texture once it has arrived.
    public sealed class TextureDownloadHandler : DownloadHandler
    {
        public TextureDownloadHandler(bool readable) { CreateTexture(readable); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void CreateTexture(bool readable);
        public extern byte[] data { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        // Raises before the download is done; null when the body was no image.
        public extern Texture2D texture { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }

    // Streams an asset archive into a load while it arrives.
    public sealed class ArchiveDownloadHandler : DownloadHandler
    {
        public ArchiveDownloadHandler(string url, uint checkValue) { CreateArchive(url, checkValue); }
        // A cached copy under the 16-byte content hash is used instead of a transfer when present.
        public ArchiveDownloadHandler(string url, byte[] contentHash, uint checkValue)
        {
            CreateArchiveWithHash(url, contentHash, checkValue);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void CreateArchive(string url, uint checkValue);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void CreateArchiveWithHash(string url, byte[] contentHash, uint checkValue);
        public extern EngineObject archive { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }

    // Plays a sound clip from the bytes received so far.
    public sealed class AudioDownloadHandler : DownloadHandler
    {
        public AudioDownloadHandler(string url, int audioType) { CreateAudio(url, audioType); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void CreateAudio(string url, int audioType);
        public extern byte[] data { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern EngineObject clip { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }
}

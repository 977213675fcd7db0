// A download of one address with an optional body and header pairs (name, value, name, value...),
// polled for its progress and taken as bytes; and the 32-digit text form of 128-bit hashes.
using System;
using System.Runtime.InteropServices;

namespace GameEngine
{
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class WebDownload : IDisposable
    {
        internal IntPtr native;
        public WebDownload(string url) { Create(url, null, null); }
        public WebDownload(string url, byte[] body, string[] headers) { Create(url, body, headers); }
        // Served from the content cache when the archive of this version is kept there, else downloaded.
        public WebDownload(string url, Hash128 hash, uint version) { CreateCached(url, ref hash, version); }
        // Stops a running transfer and lets the request go; a second call does nothing.
        public void Dispose() { DisposeNative(true); }
        // The finaliser thread only hands the request to the main thread, which stops and frees it.
        ~WebDownload() { QueueRelease(); }
    }

    // Sixteen bytes as four little-endian words; as text two lower-case digits per byte in order.
    [StructLayout(LayoutKind.Sequential)]
    public struct Hash128
    {
        public uint w0;
        public uint w1;
        public uint w2;
        public uint w3;
        public static Hash128 Parse(string text) { Hash128 value; Hash128Text.Parse(text, out value); return value; }
        public override string ToString() { return Hash128Text.WordsToString(w0, w1, w2, w3); }
    }

    public sealed partial class Hash128Text
    {
        Hash128Text() {}
    }

    // The engine's queue of native plug-in events, as plug-ins receive it (zero without one).
    public sealed partial class PluginEvents
    {
        PluginEvents() {}
    }
}

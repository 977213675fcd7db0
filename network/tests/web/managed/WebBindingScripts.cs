// The web tests' script side of the request bindings: each check runs managed calls and answers what
// happened as text (an exception as its class name and message), so the native test can compare.
using System;
using System.Collections.Generic;
using GameEngine;

namespace WebTests
{
    public static class BindingChecks
    {
        static string Raised(Action action)
        {
            try { action(); return "returned"; }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }

        // Every kind of binding on a disposed request: a getter, a setter, a send and a header.
        // Hash texts: "0a" is byte 0x0A then fifteen zero bytes, and back.
        public static string HashTexts()
        {
            Hash128 value = Hash128.Parse("0a");
            return value.w0 + " " + value.w1 + " " + value.w2 + " " + value.w3 + " " + value.ToString();
        }

        static WebDownload download;
        // Three header texts: only the first pair is sent.
        public static void StartDownload(string url)
        {
            download = new WebDownload(url, null, new string[] { "X-First", "one", "X-Odd" });
        }
        public static bool DownloadIsDone() { return download.IsDone(); }
        // "address-kept priority-after-4 priority-after-7 pack | fetched text | pointer".
        public static string DownloadFacts(string url)
        {
            var facts = new WebDownload(url);
            facts.SetThreadPriority(4);
            int four = facts.GetThreadPriority();
            facts.SetThreadPriority(7);
            string result = (facts.GetUrl() == url) + " " + four + " " + facts.GetThreadPriority() + " " +
                            (facts.GetObjectPack() == null ? "no-pack" : "pack") + " " +
                            (facts.GetAudioClip(true, false, 0) == null ? "no-sound" : "sound") + " " +
                            (facts.GetMovieTexture() == null ? "no-movie" : "movie");
            facts.Dispose();
            ScriptLog.WriteScriptText("first\r\nsecond");
            ScriptLog.WriteScriptText("\n");
            return result + " | " + WebDownload.FetchText(url) + " | " + (PluginEvents.GetNativePointer() == IntPtr.Zero);
        }
        // A cached download of an address whose body is no archive: "address done succeeded bytes pack
        // | after a second dispose"; its bytes are refused (null, reported).
        public static string CachedDownloadFacts(string url)
        {
            var cached = new WebDownload(url, Hash128.Parse("0a"), 7);
            var clock = System.Diagnostics.Stopwatch.StartNew();
            while (!cached.IsDone() && clock.ElapsedMilliseconds < 60000) System.Threading.Thread.Sleep(1);
            string result = (cached.GetUrl() == url) + " " + cached.IsDone() + " " + (cached.GetError() == null) + " " +
                            (cached.GetBytes() == null ? "no-bytes" : "bytes") + " " +
                            (cached.GetObjectPack() == null ? "no-pack" : "pack");
            cached.Dispose();
            cached.Dispose();
            string after;
            try { cached.IsDone(); after = "returned"; }
            catch (NullReferenceException) { after = "gone"; }
            return result + " | " + after;
        }
        // The echoed text, then the byte count, then what a second dispose and a use after it do.
        public static string AfterDownload()
        {
            string text = System.Text.Encoding.UTF8.GetString(download.GetBytes());
            int count = download.GetByteCountIfSucceeded();
            string error = download.GetError() == null ? "no error" : download.GetError();
            download.Dispose();
            download.Dispose();
            string after;
            try { download.IsDone(); after = "returned"; }
            catch (NullReferenceException e) { after = e.Message; }
            return text + "|" + count + " " + error + "|" + after;
        }

        // The finaliser of a download nobody disposed of, run by hand: it only queues the request,
        // and the wrapper is empty afterwards ("queued" when a use of it raises).
        public static string FinaliseUndisposed(string url)
        {
            var abandoned = new WebDownload(url);
            typeof(WebDownload).GetMethod("Finalize", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance)
                .Invoke(abandoned, null);
            try { abandoned.IsDone(); return "still held"; }
            catch (NullReferenceException) { return "queued"; }
        }

        public static string OnDisposedRequest(string url)
        {
            var request = new WebRequest(url);
            request.Dispose();
            request.Dispose();  // a second dispose does nothing
            var results = new List<string>();
            results.Add(Raised(() => { string u = request.url; }));
            results.Add(Raised(() => { request.redirectLimit = 3; }));
            results.Add(Raised(() => request.Send()));
            results.Add(Raised(() => request.SetRequestHeader("X-A", "1")));
            results.Add(Raised(() => { bool d = request.isDone; }));
            return string.Join("\n", results.ToArray());
        }

        public static string RedirectLimits(string url)
        {
            using (var request = new WebRequest(url))
            {
                string above = Raised(() => { request.redirectLimit = 129; });
                int kept = request.redirectLimit;
                request.redirectLimit = 128;
                int most = request.redirectLimit;
                request.redirectLimit = -1;
                return above + "\n" + kept + " " + most + " " + request.redirectLimit;
            }
        }

        static WebRequest sent;
        static WebRequestOperation firstOperation;
        static BufferDownloadHandler body;

        // Sends once, then everything that must raise or answer null while the request runs.
        public static string SendAndMisuse(string url)
        {
            sent = new WebRequest(url);
            body = new BufferDownloadHandler();
            sent.downloadHandler = body;
            sent.SetRequestHeader("X-Before", "yes");
            firstOperation = sent.Send();
            var results = new List<string>();
            results.Add(Raised(() => sent.Send()));
            results.Add(Raised(() => sent.SetRequestHeader("X-A", "1")));
            results.Add(Raised(() => { sent.url = "http://127.0.0.1:1/"; }));
            results.Add(sent.GetResponseHeaderNames() == null ? "names null" : "names present");
            results.Add(sent.GetResponseHeader("Content-Length") == null ? "header null" : "header present");
            results.Add(sent.GetRequestHeader("X-Before"));
            results.Add(sent.isModifiable ? "modifiable" : "not modifiable");
            results.Add(object.ReferenceEquals(firstOperation.request, sent) ? "operation of the request" : "other request");
            return string.Join("\n", results.ToArray());
        }

        public static bool SentIsDone() { return firstOperation.isDone; }

        public static string AfterDone()
        {
            string[] names = sent.GetResponseHeaderNames();
            string result = sent.responseCode + " " + (sent.isFailed ? "failed" : "ok") + " '" + body.text + "' " +
                            sent.downloadedBytes + " " + firstOperation.progress + " " +
                            (names != null && Array.IndexOf(names, "Content-Length") >= 0 ? "has Content-Length" : "no Content-Length") +
                            " " + sent.GetResponseHeader("content-length") +
                            " " + (object.ReferenceEquals(sent.downloadHandler, body) ? "same handler" : "other handler");
            body.Dispose();
            sent.Dispose();
            sent = null;
            body = null;
            firstOperation = null;
            return result;
        }

        // A failed request: its code and message, and the handler families' null checks.
        static WebRequest failing;
        public static void SendFailing(string url) { failing = new WebRequest(url); failing.Send(); }
        public static bool FailingIsDone() { return failing.isDone; }
        public static string AfterFailing()
        {
            string result = failing.responseCode + " " + failing.isFailed + " " + failing.errorCode + " " + failing.error;
            failing.Dispose();
            failing = null;
            return result;
        }

        public static string Handlers()
        {
            var results = new List<string>();
            results.Add(Raised(() => new RawUploadHandler(new byte[0])));
            var upload = new RawUploadHandler(new byte[] {1, 2, 3});
            upload.contentType = "application/x-test";
            results.Add(upload.data.Length + " " + upload.contentType);
            var empty = new RawUploadHandler(null);
            results.Add(empty.data.Length.ToString());
            using (var request = new WebRequest("http://127.0.0.1:1/"))
            {
                request.uploadHandler = upload;
                results.Add(object.ReferenceEquals(request.uploadHandler, upload) ? "same upload" : "other upload");
                results.Add(request.downloadHandler == null ? "no download" : "a download");
                results.Add(request.uploadProgress + " " + request.downloadProgress);
                upload.Dispose();
                // The request still holds the handler, whose object has gone.
                results.Add(Raised(() => { UploadHandler u = request.uploadHandler; }));
                results.Add(Raised(() => { byte[] d = upload.data; }));
            }
            empty.Dispose();
            var texture = new TextureDownloadHandler(true);
            results.Add(Raised(() => { Texture2D t = texture.texture; }));
            texture.Dispose();
            results.Add(Raised(() => { bool d = texture.isDone; }));
            return string.Join("\n", results.ToArray());
        }
    }
}

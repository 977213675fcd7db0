// The download sample's script: it fetches the address given after -sample-url on the command line
// into a buffer, waits for the request in a coroutine and logs the status and the body's size.
using System;
using System.Collections;
using GameEngine;

public class SampleDownload : ScriptBehaviour
{
    void OnFirstFrame()
    {
        string[] arguments = Environment.GetCommandLineArgs();
        string address = null;
        for (int i = 0; i + 1 < arguments.Length; ++i)
            if (arguments[i] == "-sample-url") address = arguments[i + 1];
        if (address == null)
        {
            ScriptLog.Write("SampleDownload: no -sample-url given");
            return;
        }
        StartCoroutine(Download(address));
    }

    IEnumerator Download(string address)
    {
        var request = new WebRequest(address);
        var body = new BufferDownloadHandler();
        request.downloadHandler = body;
        yield return request.Send();
        if (request.isFailed)
            ScriptLog.Write("SampleDownload: failed, " + request.error);
        else
            ScriptLog.Write("SampleDownload: " + request.responseCode + " " + body.data.Length + " bytes");
        body.Dispose();
        request.Dispose();
    }
}

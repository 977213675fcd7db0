// Scripts of the script audio filter's tests: a filter that doubles its samples and notes each
// block's array length and channel count, and one that writes into its block and then throws.
using System;
using GameEngine;

namespace ManagerScripts
{
    public class DoublingAudioFilter : ScriptBehaviour
    {
        public static string blocks = "";
        public static string Blocks() { return blocks; }
        public static void Reset() { blocks = ""; }

        void ProcessAudio(float[] data, int channels)
        {
            blocks += data.Length + "/" + channels + " ";
            for (int i = 0; i < data.Length; ++i) data[i] *= 2.0f;
        }
    }

    public class ThrowingAudioFilter : ScriptBehaviour
    {
        void ProcessAudio(float[] data, int channels)
        {
            data[0] = 99.0f;
            throw new InvalidOperationException("the filter failed");
        }
    }
}

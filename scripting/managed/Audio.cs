// The audio and video classes scripts see beside the sound emitter and the sound asset; their calls
// are generated from the audio binding tables.
using System.Runtime.InteropServices;

namespace GameEngine.Audio
{
    // The output settings the audio system runs with, in the order the engine keeps them.
    [StructLayout(LayoutKind.Sequential)]
    public struct AudioOutputSettings
    {
        public int speakerMode;
        public int mixBufferLength;
        public int sampleRate;
        public int realVoiceCount;
        public int virtualVoiceCount;
    }

    public partial class AudioSystemManager {}
    public partial class AudioInputDevices {}

    public partial class ReverbVolume : GameEngine.EnableableComponent {}
    public partial class AudioFilterBase : GameEngine.EnableableComponent {}
    public class LowPassFilter : AudioFilterBase {}
    public class HighPassFilter : AudioFilterBase {}
    public class EchoFilter : AudioFilterBase {}
    public class DistortionFilter : AudioFilterBase {}
    public class ChorusFilter : AudioFilterBase {}
    public class ReverbFilter : AudioFilterBase {}

    public partial class MixerAsset : GameEngine.EngineObject {}
    public partial class MixGroupAsset : GameEngine.EngineObject {}
    public partial class MixSnapshotAsset : GameEngine.EngineObject {}

    // A capture device as scripts list it: its unique name, and 1 for a device (a registered source
    // gives its own flag).
    [StructLayout(LayoutKind.Sequential)]
    public struct CaptureDeviceRecord
    {
        public string name;
        public int flags;
    }

    public partial class VideoTextureBase : GameEngine.EngineObject {}
    public partial class VideoFileTexture : VideoTextureBase {}
    // A texture showing a capture device's frames; the empty name is the first device.
    public partial class CaptureTexture : VideoTextureBase
    {
        public CaptureTexture() : this("", 0, 0, 0.0f) {}
        public CaptureTexture(string deviceName, int width, int height, float frameRate)
        {
            Create(this, deviceName ?? "", width, height, frameRate);
        }
    }
}

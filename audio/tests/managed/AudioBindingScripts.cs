// Managed tests of the audio and video bindings. The native side builds the emitters, assets,
// volumes, filters, mixers and capture textures and passes their wrappers; where a report or a
// native field matters, the native side checks it after the call.
using System;
using GameEngine;
using GameEngine.Audio;

namespace ManagerScripts
{
    public static class SoundEmitterTests
    {
        [BindingTest]
        public static void SettingsKeepTheirRanges(SoundEmitter emitter)
        {
            emitter.SetPriority(300);
            Check.Equal(256, emitter.GetPriority(), "a priority above 256");
            emitter.SetPriority(-1);
            Check.Equal(0, emitter.GetPriority(), "a negative priority");
            emitter.SetMinDistance(5);
            emitter.SetMaxDistance(2);
            Check.Equal(5.0f, emitter.GetMaxDistance(), "a maximum below the minimum");
            emitter.SetMinDistance(-3);
            Check.Equal(0.0f, emitter.GetMinDistance(), "a negative minimum");
            emitter.SetVolume(4);
            Check.Equal(1.0f, emitter.GetVolume(), "a volume above 1");
            Check.True(emitter.IsVoiceVirtual(), "an emitter that never played has only virtual voices");
            emitter.SetScaledPositionalLevel(90);
            Check.Near(90.0f, emitter.GetScaledPositionalLevel(), 1e-3f, "the scaled level read back");
            emitter.SetPositionalLevel(3);
            Check.Equal(1.0f, emitter.GetPositionalLevel(), "the positional level is at most 1");
            Check.True(!emitter.SetSpatialParameter(0, 1), "no spatializer takes no parameter");
            emitter.SetPitch(2);
            emitter.SetPitch(float.NaN);
            emitter.SetPitch(float.PositiveInfinity);
            Check.Equal(2.0f, emitter.GetPitch(), "a pitch that is not finite changes nothing");
            Check.Throws<NullReferenceException>(() => emitter.PlayOnce(null, 1), "a one-shot of no asset");
        }

        [BindingTest]
        public static void ANegativeDelayStartsAtOnce(SoundEmitter emitter, SoundAsset asset)
        {
            emitter.SetAsset(asset);
            Check.True(emitter.GetAsset() == asset, "the asset's own wrapper");
            emitter.PlayAfterDelay(-2);
            Check.True(emitter.IsPlaying(), "playing straight away");
        }

        [BindingTest]
        public static void Play(SoundEmitter emitter) { emitter.Play(); }
        [BindingTest]
        public static void IgnoreGlobalPause(SoundEmitter emitter) { emitter.SetIgnoreGlobalPause(true); }
        [BindingTest]
        public static void PauseAll() { AudioSystemManager.SetPaused(true); Check.True(AudioSystemManager.GetPaused(), "paused"); }
        [BindingTest]
        public static void ResumeAll() { AudioSystemManager.SetPaused(false); }
        [BindingTest]
        public static void PlayOnce(SoundEmitter emitter, SoundAsset asset) { emitter.PlayOnce(asset, 0.5f); }
        [BindingTest]
        public static void IsPlaying(SoundEmitter emitter) { Check.True(emitter.IsPlaying(), "playing"); }
    }

    public static class AudioSystemTests
    {
        [BindingTest]
        public static void ASupersededSetterStillApplies()
        {
            AudioOutputSettings settings;
            AudioSystemManager.GetConfiguration(out settings);
            Check.True(settings.sampleRate > 0, "a running output has a sample rate");
            Check.True(AudioSystemManager.SetSpeakerMode(settings.speakerMode), "the same mode starts again");
            Check.Equal(settings.speakerMode, AudioSystemManager.GetOutputSpeakerMode(), "the mode kept");
            Check.Equal(1, AudioSystemManager.GetOutputStateWord(), "the state word");
        }

        [BindingTest]
        public static void OutputSamplesNeedAChannelOfTheOutput(string channelCount)
        {
            int channels = int.Parse(channelCount);
            var samples = new float[256];
            Check.Throws<ArgumentException>(() => AudioSystemManager.GetOutputSamples(samples, channels), "the channel count");
            Check.Throws<ArgumentException>(() => AudioSystemManager.GetOutputSamples(samples, -1), "a negative channel");
            for (int i = 0; i < samples.Length; ++i) samples[i] = float.NaN;
            AudioSystemManager.GetOutputSamples(samples, channels - 1);
            foreach (float value in samples) Check.True(!float.IsNaN(value), "every value is the output's");
            var bands = new float[100];
            bands[7] = 3.5f;
            AudioSystemManager.GetOutputSpectrum(bands, 0, 0);
            Check.Equal(3.5f, bands[7], "an array the analysis cannot fill stays as it was");
            var fine = new float[64];
            fine[3] = float.NaN;
            AudioSystemManager.GetOutputSpectrum(fine, 0, 0);
            Check.True(!float.IsNaN(fine[3]), "64 bands of 128 points");
        }

        [BindingTest]
        public static void WithoutAnEngine(SoundEmitter emitter)
        {
            emitter.Play();
            emitter.PlayAfterDelay(1);
            Check.True(!emitter.IsPlaying(), "nothing starts without an engine");
            Check.Equal(0, AudioSystemManager.GetOutputSampleRate(), "no rate");
            Check.Equal(0.0, AudioSystemManager.GetMixTime(), "no time");
            float before = AudioSystemManager.GetMasterVolume();
            AudioSystemManager.SetMasterVolume(before * 0.5f + 0.1f);
            Check.Equal(before, AudioSystemManager.GetMasterVolume(), "the volume stays");
            Check.True(!AudioInputDevices.IsRecording(""), "nothing records");
            Check.Equal(0, AudioInputDevices.GetDeviceNames().Length, "no devices");
            AudioOutputSettings settings;
            AudioSystemManager.GetConfiguration(out settings);
            Check.Equal(0, settings.sampleRate, "zeros without an engine");
        }
    }

    public static class AudioAssetTests
    {
        // The native side gave the asset 1.5 s at 48,000 Hz and no sound of its own.
        [BindingTest]
        public static void TheLengthWordKeepsTheStoredLength(SoundAsset asset)
        {
            Check.Equal(BitConverter.SingleToInt32Bits(1.5f), asset.GetLengthWord(), "the word of 1.5 s");
            asset.SetLengthWord(BitConverter.SingleToInt32Bits(2.0f));
            Check.Equal(2.0f, asset.GetLength(), "a word stored is the length");
            Check.Equal(96000, asset.GetSampleCount(), "and its sample frames");
            asset.SetLengthWord(BitConverter.SingleToInt32Bits(float.NaN));
            asset.SetLengthWord(BitConverter.SingleToInt32Bits(-1.0f));
            asset.SetLengthWord(BitConverter.SingleToInt32Bits(1.0e6f));
            Check.Equal(BitConverter.SingleToInt32Bits(2.0f), asset.GetLengthWord(), "refused words change nothing");
        }

        [BindingTest]
        public static void RoomAndReverbKeepTheirRanges(ReverbVolume volume)
        {
            volume.SetRoom(-20000);
            Check.Equal(-10000, volume.GetRoom(), "the room level");
            volume.SetReverb(5000);
            volume.SetMaxDistance(0.5f);
        }

        [BindingTest]
        public static void SetDataAtTheEndRaises(SoundAsset asset)
        {
            int count = asset.GetSampleCount();
            var samples = new float[8 * asset.GetChannels()];
            Check.Throws<ArgumentException>(() => asset.SetData(samples, count), "an offset equal to the sample count");
            Check.Throws<ArgumentException>(() => asset.SetData(new float[0], 0), "an array shorter than a frame");
            Check.True(asset.SetData(samples, 0), "frames at the start");

            SoundAsset blank = SoundAsset.CreateBlank();
            Check.True(blank != null && blank.GetSampleCount() == 0 && !blank.IsReady(), "an empty asset");
            var made = new SoundAsset();
            made.Create("made", 480, 1, 48000, false);
            Check.Equal(480, made.GetSampleCount(), "the frames it was made with");
            Check.Equal(1, made.GetChannels(), "its channels");
            Check.Equal(48000, made.GetFrequency(), "its frequency");
            Check.Near(0.01f, made.GetLength(), 1e-4f, "its length in seconds");
        }

        // Offsets and lengths around the edges of the asset; none reads or writes outside it or the array.
        [BindingTest]
        public static void DataAccessStaysInsideTheSamples(SoundAsset asset)
        {
            int count = asset.GetSampleCount();
            int channels = asset.GetChannels();
            int[] offsets = { -1, -100000, int.MinValue, 0, count - 1, count, count + 1, int.MaxValue };
            int[] lengths = { 0, 1, channels, channels * 3 + 1, count * channels, count * channels * 2 + 7 };
            foreach (int offset in offsets)
            {
                foreach (int length in lengths)
                {
                    var samples = new float[length];
                    for (int i = 0; i < length; ++i) samples[i] = 0.25f;
                    bool outside = offset < 0 || offset >= count;
                    bool tooShort = length < channels;
                    bool read = asset.GetData(samples, offset);
                    Check.True(!read || !outside, "no read from offset " + offset);
                    if (outside || tooShort)
                        Check.Throws<ArgumentException>(() => asset.SetData(samples, offset), "offset " + offset + ", length " + length);
                    else
                        asset.SetData(samples, offset);
                }
            }
        }

        [BindingTest]
        public static void APresetOutsideTheTableChangesNoSlot(AudioFilterBase reverb)
        {
            reverb.SetPreset(30);
        }

        [BindingTest]
        public static void ASlotTheKindLacksIsNotWritten(AudioFilterBase distortion)
        {
            distortion.SetParameter8(123.0f);
            distortion.SetParameter8(456.0f);
            distortion.SetParameter1(0.75f);
            Check.Equal(0.75f, distortion.GetParameter1(), "its one slot");
        }

        [BindingTest]
        public static void TheCutoffReadsBackAsSet(AudioFilterBase lowPass, AudioFilterBase distortion)
        {
            lowPass.SetCurveCutoff(5000);
            Check.Near(5000.0f, lowPass.GetCurveCutoff(), 0.5f, "the cutoff set");
            lowPass.SetCurveCutoff(1e9f);
            Check.Near(22000.0f, lowPass.GetCurveCutoff(), 0.5f, "at most the top of the range");
            Check.Equal(0.0f, distortion.GetCurveCutoff(), "a kind without a cutoff curve");
        }

        [BindingTest]
        public static void TheCutoffCurveIsCopiedBothWays(AudioFilterBase lowPass, AudioFilterBase distortion)
        {
            var curve = new AnimationCurve(new CurveKey { time = 0.0f, value = 1.0f }, new CurveKey { time = 4.0f, value = 0.25f });
            lowPass.SetCutoffCurve(curve);
            // The filter keeps a copy with its time axis ending at 1: the script's curve is untouched.
            Check.Equal(4.0f, curve.GetKeys()[1].time, "the script's curve");
            AnimationCurve read = lowPass.GetCutoffCurve();
            Check.True(read != null && !ReferenceEquals(read, curve), "a curve object of its own");
            CurveKey[] keys = read.GetKeys();
            Check.Equal(2, keys.Length, "the keys read back");
            Check.Equal(1.0f, keys[1].time, "the time axis ends at 1");
            Check.Equal(0.25f, keys[1].value, "the last key's value");
            Check.True(!ReferenceEquals(read, lowPass.GetCutoffCurve()), "each read a new object");
            // Editing the curve read back changes nothing in the filter.
            read.SetKeys(new CurveKey[] { new CurveKey { time = 0.0f, value = 0.0f } });
            Check.Equal(2, lowPass.GetCutoffCurve().GetKeys().Length, "the filter's own curve");
            Check.True(distortion.GetCutoffCurve() == null, "a kind without a cutoff curve");
            distortion.SetCutoffCurve(curve);
        }

        [BindingTest]
        public static void ANullCutoffCurveClearsIt(AudioFilterBase lowPass)
        {
            lowPass.SetCutoffCurve(null);
            Check.Equal(0, lowPass.GetCutoffCurve().GetKeys().Length, "no keys");
        }

        [BindingTest]
        public static void OutputIntoOwnGroup(MixerAsset mixer, MixGroupAsset ownGroup)
        {
            mixer.SetOutputGroup(ownGroup);
            Check.True(mixer.GetOutputGroup() == null, "the cycle is refused");
        }
    }

    public static class VideoTextureTests
    {
        [BindingTest]
        public static void AnAttachedCameraReconnects(CaptureTexture idle, CaptureTexture second)
        {
            Check.True(!idle.Reconnect(), "a texture without a device");
            Check.Equal(-1, idle.GetAttachedDeviceIndex(), "no device attached");
            second.Play();
            Check.True(second.IsPlaying(), "the second camera opens");
            Check.Equal(1, second.GetAttachedDeviceIndex(), "the second listed device");
            Check.True(second.Reconnect(), "opened again");
            Check.True(second.IsPlaying(), "still playing");
            Check.Equal(1, second.GetAttachedDeviceIndex(), "the same device");
        }

        [BindingTest]
        public static void AReconnectThatFailsStops(CaptureTexture second)
        {
            Check.True(!second.Reconnect(), "the camera does not open again");
            Check.True(!second.IsPlaying(), "the texture stopped");
            Check.Equal(-1, second.GetAttachedDeviceIndex(), "no device attached");
            Check.True(!second.Reconnect(), "nothing to reconnect");
        }

        [BindingTest]
        public static void TheEmptyNameIsTheFirstDevice()
        {
            var texture = new CaptureTexture();
            Check.Equal("Fake Camera", texture.GetDeviceName(), "the first fake device");
            Check.True(texture.GetPixels32(new Colour32[5]) == null, "an array of the wrong length");
            texture.Play();
            Check.True(!texture.IsPlaying(), "a device that cannot be opened does not play");
            Check.True(!texture.GetFrameUpdated(), "no frame");
            var named = new CaptureTexture("Fake Camera (1)", 64, 48, 30);
            Check.Equal("Fake Camera (1)", named.GetDeviceName(), "the second device of the same base name");
            CaptureDeviceRecord[] devices = CaptureTexture.GetDevices();
            GC.Collect();
            Check.Equal(2, devices.Length, "both fake devices");
            Check.Equal("Fake Camera", devices[0].name, "the first under its own name");
            Check.Equal("Fake Camera (1)", devices[1].name, "the second under a name of its own");
            Check.Equal(1, devices[1].flags, "a device's flags");
        }
    }
}

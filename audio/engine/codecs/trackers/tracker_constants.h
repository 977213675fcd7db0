// The open tables and constants of the tracker codecs in one place: the period tables, the
// waveforms, the clock and pitch constants, the XM linear-frequency and pan constants and the file
// signatures. Tables whose entries follow from a rule are built from it once.
#pragma once

#include <cstdint>

// ---- Clock -----------------------------------------------------------------------------------------
// Samples per tick = output rate / (tempo x kTrackerTickScale x speed factor): tempo 125 gives 50 ticks
// a second.
constexpr float kTrackerTickScale = 0.4f;
constexpr int32_t kTrackerOrderSkip = 254;
constexpr int32_t kTrackerOrderEnd = 255;
constexpr int32_t kTrackerOrderSlots = 256;
constexpr int32_t kTrackerRowsPerOrder = 256;
constexpr int32_t kTrackerMaxChannels = 64;

// ---- Pitch -----------------------------------------------------------------------------------------
// Amiga rule: frequency = kAmigaClock / period (periods in quarter Amiga units).
constexpr int32_t kAmigaClock = 14317056;
constexpr int32_t kTrackerC5Speed = 8363;
constexpr int32_t kNotePeriodC5 = 1712;
constexpr int32_t kNotePeriodC5Index = 60;
// Entries of NotePeriodTable (notes 0..131) and ModPeriodTable (MOD notes 1..108).
constexpr int32_t kNotePeriodCount = 132;
constexpr int32_t kModPeriodCount = 108;
// AmigaNotePeriodTable: one period per semitone, 1712 at kAmigaTableC4 (C-4 at 8363 Hz).
constexpr int32_t kAmigaNotePeriodCount = 134;
constexpr int32_t kAmigaTableC4 = 48;
// The lowest period a portamento up reaches.
constexpr int32_t kTrackerMinPeriod = 56;

// NotePeriodTable[n] = 1712 x 2^((60 - n) / 12), rounded; n is clamped to the table.
int32_t NotePeriodTable(int32_t note);
// ModPeriodTable[i] = NotePeriodTable[i + 1] / 4 (Amiga periods as MOD files store them).
int32_t ModPeriodTable(int32_t index);
// AmigaNotePeriodTable[n] = 1712 x 2^((48 - n) / 12), rounded; n is clamped to the table.
int32_t AmigaNotePeriodTable(int32_t note);

// ---- Waveforms -------------------------------------------------------------------------------------
// floor(255 x sin(pi x i / 32)), i = 0..31.
extern const uint8_t VibratoSineTable[32];
// 64 x sin(2 pi x i / 256), rounded.
int32_t ItSineTable(int32_t index);
// The engine's shared random generator: seed x 214013 + 2531011, value = bits 16..23.
constexpr uint32_t kTrackerRandomMultiplier = 214013u;
constexpr uint32_t kTrackerRandomIncrement = 2531011u;

// ---- XM --------------------------------------------------------------------------------------------
// Linear frequency = K5 x 2^((K4 - period) x K6): period 4608 (real note 48, C-4) plays 8363 Hz,
// 768 period units an octave.
constexpr double kXmLinearK4 = 4608.0;
constexpr double kXmLinearK5 = 8363.0;
constexpr double kXmLinearK6 = 1.0 / 768.0;
// Pan 0..255 around 128 onto the engine's -1..1 (MOD and XM).
constexpr int32_t kTrackerPanCentre = 128;
constexpr float kTrackerPanScale = 1.0f / 128.0f;
// Full scale of volume x envelope x fade-out x global volume.
constexpr double kXmVolumeNormaliser = 1.0 / (64.0 * 64.0 * 65536.0 * 64.0);
constexpr int32_t kXmMaxSamplesPerInstrument = 16;
constexpr int32_t kXmEnvelopePointsInFile = 12;
constexpr int32_t kXmEnvelopePointSlots = 20;
constexpr uint16_t kXmEnvelopeMaxValue = 64;
constexpr int32_t kXmMaxRows = 256;
constexpr char kXmSignature[] = "Extended Module: ";
constexpr int32_t kXmSignatureLength = 17;
// A sample whose data carries these 4 bytes at offset 4 holds a complete encoded sound file from
// offset 4 on (the Ogg page mark).
constexpr char kXmEmbeddedSoundSignature[] = "OggS";

// ---- MOD -------------------------------------------------------------------------------------------
constexpr int32_t kModSignatureOffset = 1080;
constexpr int32_t kModSampleCount = 31;
constexpr int32_t kModRows = 64;
// Three 4-channel spellings, then the 6- and 8-channel ones.
constexpr char kModSignatures[5][5] = {"M.K.", "M!K!", "FLT4", "6CHN", "8CHN"};
constexpr int32_t kModSignatureChannels[5] = {4, 4, 4, 6, 8};
// "<digit>CHN" and "<digit><digit>CH".
constexpr char kModChannelSuffix3[] = "CHN";
constexpr char kModChannelSuffix2[] = "CH";
constexpr int32_t kModMaxChannels = 32;
constexpr int32_t kModInitialGlobalVolume = 64;

// ---- IT --------------------------------------------------------------------------------------------
constexpr char kItSignature[] = "IMPM";
constexpr char kItInstrumentSignature[] = "IMPI";
constexpr char kItSampleSignature[] = "IMPS";
// The record tables hold 256 entries; files naming more are refused.
constexpr int32_t kItMaxRecords = 256;
constexpr int32_t kItMaxRows = 256;
constexpr int32_t kItChannels = 64;
constexpr int32_t kItCellBytes = 5;
constexpr int32_t kItKeyboardNotes = 120;
constexpr int32_t kItEnvelopeNodes = 25;
constexpr int32_t kItPluginSlots = 50;
constexpr int32_t kItPluginDescriptionBytes = 128;
constexpr int32_t kItMidiMacroBytes = 4896;
constexpr int32_t kItCompressedFrames8 = 0x8000;
constexpr int32_t kItCompressedFrames16 = 0x4000;
constexpr int32_t kItCompatible215 = 0x215;
// The plug-in library names a plug-in chunk is matched against (as prefixes), and the engine
// effect kinds and parameter sizes they stand for.
constexpr char kItPluginNameHall[] = "Hall";
constexpr char kItPluginNameChorale[] = "Chorale";
constexpr char kItPluginNameSwirls[] = "Swirls";
constexpr int32_t kItPluginKindHall = 15;
constexpr int32_t kItPluginKindChorale = 7;
constexpr int32_t kItPluginKindSwirls = 12;
constexpr uint32_t kItPluginParametersHall = 24;
constexpr uint32_t kItPluginParametersChorale = 32;
constexpr uint32_t kItPluginParametersSwirls = 32;
// Scales from the chunk's 0..1 parameters to the units' own ranges (times in ms, depths in percent).
constexpr float kItPluginK1 = 1000.0f;
constexpr float kItPluginK2 = 100.0f;
constexpr float kItPluginK3 = 100.0f;
constexpr float kItPluginK4 = 20.0f;
constexpr float kItPluginK5 = 100.0f;
// Full scale of the volume products: note volume 64 x envelope 64 x fade-out 1024 x sample volume
// 64 x channel volume 64 x global volume 128 x mix volume 128 (instrument mode); the same without
// envelope and fade-out in sample mode.
constexpr double kItInstrumentVolumeScale = 1.0 / (64.0 * 64.0 * 1024.0 * 64.0 * 64.0 * 128.0 * 128.0);
constexpr double kItSampleVolumeScale = 1.0 / (64.0 * 64.0 * 64.0 * 128.0 * 128.0);
// Pan 0..64 onto the engine's -1..1 (32 the centre).
constexpr float kItPanScale = 1.0f / 32.0f;
// Filter cutoff in Hz = Kf x 2^(c x Kr + Ko), c = cutoff (0..127) x (256 + envelope) (at most
// 127 x 512); the extended range (song flag bit 12) spreads it wider.
constexpr double kItFilterKf = 110.0;
constexpr double kItFilterKr = 1.0 / (24.0 * 512.0);
constexpr double kItFilterKrExtended = 1.0 / (20.0 * 512.0);
constexpr double kItFilterKo = 0.25;
constexpr double kItFilterMin = 120.0;
constexpr double kItFilterMax = 20000.0;
constexpr int32_t kItLinearC5Period = 3840;
constexpr double kItLinearPeriodsPerOctave = 768.0;

// ---- S3M -------------------------------------------------------------------------------------------
constexpr char kS3mSignature[] = "SCRM";
constexpr int32_t kS3mSignatureOffset = 44;
constexpr int32_t kS3mMaxSamples = 99;
constexpr int32_t kS3mMaxParapointers = 512;
constexpr int32_t kS3mFileChannels = 32;
constexpr int32_t kS3mRows = 64;
constexpr int32_t kS3mCellBytes = 5;
constexpr uint16_t kS3mFastSlideVersion = 300;
constexpr uint8_t kS3mDefaultPanMarker = 252;
// Volume 64 x global volume 64 is the engine's full level.
constexpr float kS3mVolumeScale = 1.0f / 64.0f;
constexpr float kS3mGlobalScale = 1.0f / 64.0f;
constexpr float kS3mPanWidth = 1.0f;

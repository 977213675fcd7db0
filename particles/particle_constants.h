// The named constants of the particle system: each name holds one value for every use the particle
// code makes of it.
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"

// The particle records (modules, the component's records, the manager) live under this tag.
constexpr MemoryTag kMemoryTagParticles = 18;
// Per-call temporary arrays (sub-emitter entries, spawn events) live under this one.
constexpr MemoryTag kMemoryTagParticleTemporary = 1;

// The end of normalised time, the neutral multiplier, the default scalar and curve value.
constexpr float kUnitFloat = 1.0f;
constexpr double kUnitDouble = 1.0;
// The start of normalised time and the zero of a value.
constexpr float kBaselineFloat = 0.0f;
// Where a curve converted to segments must start, and how far its end keys may lie from the ends.
constexpr double kCurveStartTime = 0.0;
constexpr double kTimeEpsilon = 1e-4;
// The end of the last segment of a segmented curve: no normalised age reaches it.
constexpr float kSegmentEndMarker = 1e30f;
// The marker of an infinite key slope, also the start of an empty value range.
constexpr float kHuge = 3.0e38f;

// Below these the leading coefficients of the root solvers count as zero.
constexpr float kCubicLeadEpsilon = 1e-6f;
constexpr float kQuadraticLeadEpsilon = 1e-9f;

// The sampled extremes of a double integral: five steps of four lanes.
constexpr float kDoubleIntegralSampleStart[4] = {0.05f, 0.10f, 0.15f, 0.20f};
constexpr float kDoubleIntegralSampleStep = 0.20f;
constexpr int kDoubleIntegralSampleSteps = 5;

// The random streams: 23 random bits scaled into [0, 1), and the seeding rule.
constexpr uint32_t kRandomMask = 0x7FFFFFu;
constexpr float kRandomScale = 1.0f / 8388608.0f;  // 2^-23
constexpr uint32_t kSeedMultiplier = 1812433253u;
constexpr uint32_t kSeedAddend = 1u;

// The colour-range blend: the weight byte from a random fraction, the rounding of the 8.8 step and
// the channel mask of the 16-bit lanes.
constexpr float kColorRangeWeightScale = 255.0f;
constexpr int16_t kColorRangeRounding = 128;
constexpr int16_t kColorRangeChannelMask = 0x00FF;
// A stored colour channel is its byte divided by this.
constexpr float kColorChannelScale = 255.0f;

// The core settings.
constexpr float kDefaultDuration = 5.0f;
constexpr double kMinDuration = 0.05;
constexpr float kMinDurationReplacement = 0.05f;
constexpr float kMaxDuration = 100000.0f;
constexpr double kMaxTimeScale = 100.0;
constexpr float kMaxTimeScaleReplacement = 100.0f;

// The particle streams and lists, and the per-particle bit arrays.
constexpr MemoryTag kMemoryTagParticleStream = 68;
constexpr MemoryTag kMemoryTagParticleBits = 5;

// The lane times at which a system's initial delay is sampled (the start of its cycle).
constexpr float kInitialDelayLanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// The reservation when a system's particle-count estimate exceeds kReserveEstimateThreshold.
constexpr int32_t kReserveEstimateThreshold = 50000;
constexpr int32_t kReserveEstimateCap = 50000;
// The default start lifetime and start speed scalar.
constexpr float kStartScalarDefault = kDefaultDuration;
// The seed distance between the lanes of the start values' spawn generator.
constexpr uint32_t kSpawnRandomLaneStride = 367u;
// The default particle limit of a system.
constexpr int32_t kDefaultParticleLimit = 1000;

// A new default-group vector, and the vector scripts read without the group.
constexpr float kDefaultVectorInit[3] = {0.0f, 0.0f, 1.0f};
constexpr float kReferenceUp[3] = {0.0f, 0.0f, 1.0f};
// The normalised age at the end of a lifetime, and the factor ages are read back with.
constexpr float kAgeEnd = 1.0f;
constexpr float kAgeReadFactor = 1.0f;

// Start values: the shortest stored start lifetime and what a shorter one becomes, and the range
// of the signed scalars (speed, gravity scale, emitter-velocity factor) and of the sizes.
constexpr double kMinLifetime = 0.0001;
constexpr float kMinLifetimeReplacement = 0.0001f;
constexpr float kMaxScalar = kMaxDuration;
constexpr float kMinSignedScalar = -kMaxDuration;
// The gravity used without a 3D physics module, and the squared length below which gravity counts
// as none.
constexpr float kFallbackGravity[3] = {0.0f, -9.81f, 0.0f};
constexpr float kGravityEpsilon = 1e-12f;
// The random fraction a constant or single-curve gravity scale is sampled with.
constexpr float kFixedFraction = 0.0f;
// Added to the particle seeds before they seed the gravity scale's per-group generator.
constexpr uint32_t kGravitySeedOffset[4] = {0x5A1B3C4Du, 0x5A1B3C4Du, 0x5A1B3C4Du, 0x5A1B3C4Du};
constexpr const char* kNoPhysicsGravityText =
    "particles: no 3D physics module, gravity scale uses the fallback gravity (0, -9.81, 0)";
// Report flags of that warning.
constexpr int32_t kNoPhysicsGravityFlags = 0x200;

// Spawn rate: the default rate per second, the smallest amount that sets the emission interval
// (also the slack past a cycle's end for wrapped bursts), and the bound a rate must exceed.
constexpr float kDefaultEmissionRate = 10.0f;
constexpr double kEmissionEpsilon = 0.0001;
constexpr double kNonNegativeFloor = 0.0;
constexpr int32_t kDefaultBurstCount = 30;
constexpr int32_t kMaxBursts = 4;

// Animated property value types.
constexpr int32_t kAnimatedPropertyBool = 100001;
constexpr int32_t kAnimatedPropertyFloat = 100002;

// Normalised age to the unit time curves are sampled at.
constexpr float kAgeToUnit = 1.0f / kAgeEnd;
// Added to the particle seeds before they seed the emitter velocity's per-step generator.
constexpr uint32_t kEmitterVelocityStepSeedOffset[4] = {0x2C6FE96Eu, 0x2C6FE96Eu, 0x2C6FE96Eu, 0x2C6FE96Eu};

// The spawn kernels: the seed offset of the per-group generator, the shortest start lifetime (also
// the squared length below which a spawn direction counts as none), the base value (the remaining
// life at which a spawned particle counts as dead, the start spin, the script sampling time), the
// two flip factors, the age factor, the squared length below which an override axis counts as
// absent, the direction of script emission, and the lane indices of a group.
constexpr uint32_t kSpawnSeedOffset[4] = {0x3C6EF372u, 0x3C6EF372u, 0x3C6EF372u, 0x3C6EF372u};
constexpr float kMinSpawnLifetime = 0.0001f;
constexpr float kSpawnBase = 0.0f;
constexpr float kFlipKeep = 1.0f;
constexpr float kFlipMirror = -1.0f;
constexpr float kSpawnAgeFactor = kAgeEnd;
constexpr double kAxisEpsilon = 1e-12;
constexpr float kDefaultAxis[3] = {0.0f, 0.0f, 1.0f};
constexpr float kZeroVector[3] = {0.0f, 0.0f, 0.0f};
constexpr float kLaneIndex[4] = {0.0f, 1.0f, 2.0f, 3.0f};
constexpr float kLaneStep = 4.0f;
constexpr int16_t kSpawnTintRounding = 128;

// The update step. A normalised age above kAgeUnit is a dead particle; the freezing integration
// clamps ages at kAgeClamp, above it, so that an expired particle stays detectable.
constexpr float kAgeUnit = 1.0f;
constexpr float kAgeClamp = 2.0f;
// The trigger message's delivery keeps every age at or below this, where the removal still reads it.
constexpr float kTriggerAgeLimit = kAgeClamp;
// Sub-emitters: the time and step of a death trigger's count, and the cycle length a looping child's
// counts wrap at (beyond any cycle time a count is asked for).
constexpr float kDeathTriggerTime = 0.0f;
constexpr float kLoopingCycleLength = 1.0e9f;
// cullTime of a system never culled since it was cleared.
constexpr double kNoCullTime = 0.0;
// The smallest step for which the emitter velocity is recomputed (also the slack of the
// fast-forward's emission loop), and the smallest step simulated at all.
constexpr double kMinVelocityStep = 1e-6;
constexpr float kMinStep = 1e-6f;
// Pending time above which the steps grow: to kUnitFloat (or the duration) above A, to kCoarseStepB
// (or the duration) above B.
constexpr float kCoarseThresholdA = 10.0f;
constexpr float kCoarseThresholdB = 2.0f;
constexpr double kCoarseStepLimitB = 0.1;
constexpr float kCoarseStepB = 0.1f;
// The upper end of a lane's sub-step fraction, and the half of the constant-acceleration term.
constexpr float kUnitLanes = 1.0f;
constexpr float kHalfLanes = 0.5f;
// Added to the particle seeds before they seed the start speed's and the inherited velocity's draws.
constexpr uint32_t kStartSpeedSeedOffset[4] = {0x61C88647u, 0x61C88647u, 0x61C88647u, 0x61C88647u};
constexpr uint32_t kInheritSeedOffset[4] = {0x7F4A7C15u, 0x7F4A7C15u, 0x7F4A7C15u, 0x7F4A7C15u};
// The fast-forward: the smallest time scale it divides by, the carry factor of a negative skip and
// the report when the fixed step is lost in the float precision of the skipped time.
constexpr float kMinTimeScale = 0.01f;
constexpr float kCarryFactorNegative = -1.0f;
constexpr const char* kFastForwardErrorText =
    "particles: the system cannot be fast-forwarded: the fixed time step is lost in the precision of the time";

// Bounds. Gravity's displacement over the longest lifetime is L * g * L * kHalfGravity: the whole
// g L^2 rather than its half, since the stepped integration (velocity first, then position) and the
// sub-step placement move a particle further than the exact half. A particle's size reaches
// kSizeMargin of its size from its centre: a billboard's corner lies within half the diagonal of a
// unit cube, and a mesh particle's vertices within its size times the mesh's largest extent, which
// takes the whole size. A stretched billboard at a speed whose square is at most
// kStretchSpeedEpsilon draws no length term; the procedural tail grows the box by
// kStretchFactor times its length times the fastest start speed.
constexpr float kHalfGravity = 1.0f;
constexpr float kSizeMargin = 1.0f;
constexpr float kStretchSpeedEpsilon = 1e-6f;
constexpr float kStretchFactor = 1.0f;
// The largest update cost of one system.
constexpr int32_t kMaxUpdateCost = 1024;

// The spawn shape module. Cone angles in degrees; the radius is replaced when it is not above the
// minimum (compared in double precision).
constexpr float kDefaultConeAngle = 25.0f;
constexpr float kMaxConeAngle = 90.0f;
constexpr float kDefaultConeLength = 5.0f;
constexpr float kFullArc = 360.0f;
constexpr double kMinRadius = 0.0001;
constexpr float kMinRadiusReplacement = 0.01f;
// The mesh bounds (centre, extent) while no mesh source resolves.
constexpr float kDefaultMeshBoundsCenter[3] = {0.0f, 0.0f, 0.0f};
constexpr float kDefaultMeshBoundsExtent[3] = {0.5f, 0.5f, 0.5f};
// The shape boxes of the bounds: the base of the moving cones, the thickness of the flat shapes.
constexpr float kConeBaseBoundZ = 0.0f;
constexpr float kFlatBoundThickness = 0.001f;
// The direction boxes of the bounds.
constexpr float kLowerUnitBound = -1.0f;
constexpr float kRandomDirectionReach[3] = {1.0f, 1.0f, 1.0f};
constexpr float kDefaultDirectionReach[3] = {1.0f, 1.0f, 1.0f};
constexpr float kBoxDirectionReach[3] = {0.0f, 0.0f, 1.0f};
constexpr float kLineDirectionReach[3] = {0.0f, 1.0f, 0.0f};
// The sampling: the inner end of the ball, disc and disc-radius draws; the squared length below
// which a direction counts as zero; amounts at or below the threshold skip their blend; the
// squared length below which an orientation axis is rejected.
constexpr float kInnerDrawBound = 0.0f;
constexpr float kDirectionEpsilon = 1e-12f;
constexpr float kBlendThreshold = 1e-6f;
constexpr float kAxisRejectEpsilon = 1e-12f;

// The render preparation: the largest depth key (NaN keys take it too); the x of the horizontal
// billboard's right axis and the stand-in for a non-finite largest-size slope; the two factors that
// turn the normal curvature into an angle (a curvature of 1 is a quarter turn, flat normals); the
// bend factor of camera-facing billboards.
constexpr float kMaxSortKey = 1.0e30f;
constexpr float kAuxUnit = 1.0f;
constexpr double kNormalAngleScaleA = 1.5707963267948966;
constexpr double kNormalAngleScaleB = 1.0;
constexpr float kBillboardNormalSign = -1.0f;

// The billboard writer. Pivots up to this squared length take the centred kernels; particles from
// this normalised age on are drawn with zero size; the tangent's fourth word; the seed offsets of the
// flip draws and the random channel, and how often the channel's fourth value changes over a life.
constexpr double kPivotEpsilon = 1e-12;
constexpr float kAliveAgeLimit = 1.0f;
constexpr float kTangentW = 1.0f;
constexpr uint32_t kFlipUSeedOffset = 0x1B873593u;
constexpr uint32_t kFlipVSeedOffset = 0x2F9A6C31u;
constexpr uint32_t kRandomSeedOffset0 = 0x68E31DA4u;
constexpr uint32_t kRandomSeedOffset1 = 0x5BD1E995u;
constexpr uint32_t kRandomSeedOffset2 = 0x7A3C5E1Fu;
constexpr float kRandomStepRate = 4.0f;

// The billboard kernels. The roll sine: P(t) = t (c1 + c2 t^2 + c3 t^4 + c4 t^6 + c5 t^8) stands for
// sin(2 pi t) on [-1/4, 1/4]; a degree-9 near-minimax fit (error 3.4e-9 in double, 1.9e-7 evaluated
// in float).
constexpr double kRollTwoPi = 6.283185307179586;
constexpr float kRollSineCoefficients[5] = {6.283185160161523f, -41.34165504455851f, 81.6010047516415f,
                                            -76.54979560881645f, 39.536794619971694f};
// Normalisations: the reciprocal-square-root estimate times the scale, capped (so that a zero vector
// stays zero: the cap squared stays finite), then one Newton step.
constexpr float kRsqrtScale = 1.0f;
constexpr float kRsqrtCap = 1.0e18f;
// Toward-camera quads: the squared length below which a direction is degenerate, and the right axis
// taken then (perpendicular to the fallback facing (0, 0, 1)).
constexpr float kFacingEpsilon = 1.0e-12f;
constexpr float kFacingDefaultRight[3] = {1.0f, 0.0f, 0.0f};
// Stretched quads: the squared relative speed up to which a quad does not stretch, and the factor of
// the bare inverse-speed estimate.
constexpr float kSpeedEpsilon = 1.0e-12f;
constexpr float kInverseSpeedScale = 1.0f;
// Quads on two axes: the phase added to the roll, so that the corners at +-U and +-W lie on the
// diagonals and the quad's edges run along the two axes.
constexpr float kRotationPhase = 0.7853981633974483f;

// Mesh particles: the half-angle factor of the particle's turn about its axis (the same half angle
// the Euler conversion uses), and how often the random channel's fourth value changes over a life
// (the billboards' rate, so that both kinds agree).
constexpr double kHalfAngleFactor = 0.5;
constexpr double kVaryingRandomRate = kRandomStepRate;

// The tint modules. The single-particle seed offsets; the four-lane offsets equal them in every lane,
// so that both paths draw the same fractions. The tint multiply and the pair blend round with
// kTintRounding; a blend weight is a fraction times kBlendWeightScale; a time offset within a key span
// is held to kBlendTimeLimit; kBlendChannelMask keeps a 16-bit channel word to its byte; lanes that
// no key span covers read kPreparedDefaultColor (opaque white, the neutral tint). The four-lane speed
// time stops at kSpeedTintLaneMax, as the single-particle path does at kUnitFloat. A stored speed
// range keeps its min at least kSpeedRangeGap below its max.
constexpr uint32_t kAgeTintSeedOffset = 1494990940u;
constexpr uint32_t kSpeedTintSeedOffset = 1089181156u;
constexpr uint32_t kAgeTintLaneSeedOffset[4] = {kAgeTintSeedOffset, kAgeTintSeedOffset, kAgeTintSeedOffset,
                                                kAgeTintSeedOffset};
constexpr uint32_t kSpeedTintLaneSeedOffset[4] = {kSpeedTintSeedOffset, kSpeedTintSeedOffset, kSpeedTintSeedOffset,
                                                  kSpeedTintSeedOffset};
constexpr int16_t kTintRounding = kColorRangeRounding;
constexpr float kBlendWeightScale = kColorRangeWeightScale;
constexpr float kBlendTimeLimit = 1.0f;
constexpr int16_t kBlendChannelMask = kColorRangeChannelMask;
constexpr uint32_t kPreparedDefaultColor = 0xFFFFFFFFu;
constexpr float kSpeedTintLaneMax = kUnitFloat;
constexpr double kSpeedRangeGap = 0.01;

// The axis curve force: the seed offsets of the per-step and the at-spawn draws.
constexpr uint32_t kForceSeedOffset[4] = {0x4F1BBCDCu, 0x4F1BBCDCu, 0x4F1BBCDCu, 0x4F1BBCDCu};
constexpr uint32_t kForceSpawnSeedOffset[4] = {0x6A09E667u, 0x6A09E667u, 0x6A09E667u, 0x6A09E667u};

// The speed limit. The excess a step keeps is (1 - damping)^(kDampenRate * dt): the damping is the
// fraction removed per thirtieth of a second, so a step of that length removes exactly it, and
// kDampenBase minus that power is the fraction removed. Normalised age to curve time; the seed offset
// of the limit's fraction; total squared speeds up to kMinSpeedSquared have no direction.
constexpr float kDampenRate[4] = {30.0f, 30.0f, 30.0f, 30.0f};
constexpr float kDampenBase[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kAgeToCurveTime = kAgeToUnit;
constexpr uint32_t kVelocityLimitSeedOffset[4] = {0x1F83D9ABu, 0x1F83D9ABu, 0x1F83D9ABu, 0x1F83D9ABu};
constexpr float kMinSpeedSquared = 1e-12f;

// The spin modules: the default z rate (an eighth of a turn per second in radians, also the default z
// scalar), the narrowest speed range, normalised age to curve time (the unit, so the integrated form
// scales by the lifetime alone), the upper end of the speed time, and per module the seed offsets of
// the curve fraction and of the sign draw.
constexpr float kDefaultRotationRate = 0.7853982f;
constexpr double kMinSpeedRangeWidth = 0.01;
constexpr float kRotationAgeToCurveTime = kAgeToUnit;
constexpr float kSpeedTimeUpperBound = kUnitFloat;
constexpr uint32_t kLifetimeRotationSeedOffsets[2][4] = {{0x510E527Fu, 0x510E527Fu, 0x510E527Fu, 0x510E527Fu},
                                                         {0x9B05688Cu, 0x9B05688Cu, 0x9B05688Cu, 0x9B05688Cu}};
constexpr uint32_t kSpeedRotationSeedOffsets[2][4] = {{0x1F83D9A5u, 0x1F83D9A5u, 0x1F83D9A5u, 0x1F83D9A5u},
                                                      {0x5BE0CD19u, 0x5BE0CD19u, 0x5BE0CD19u, 0x5BE0CD19u}};

// The turbulence: defaults and limits of its settings, the drift's random fraction, the scale of
// the per-system offsets (23 bits into [0, 1)) and how far they move the samples.
constexpr float kDefaultNoiseFrequency = 0.5f;
constexpr float kDefaultOctaveFrequencyFactor = 2.0f;
constexpr float kMaxOctaveFrequencyFactor = 4.0f;
constexpr double kMinNoiseFrequency = 0.0001;
constexpr float kMinNoiseFrequencyReplacement = 0.0001f;
constexpr float kMinCurveScalar = kMinSignedScalar;
constexpr float kMaxCurveScalar = kMaxScalar;
constexpr float kDriftRandomFraction = 0.5f;
constexpr float kOffsetScale = kRandomScale;
constexpr float kOffsetRange = 100.0f;
// The gradient noise: the lattice repeats every 256 cells; the two-dimensional derivatives are
// scaled up to the range of the others.
constexpr int32_t kNoiseLatticeMask = 255;
constexpr float kNoiseDerivativeScale2D = 1.5f;
// A frequency set without the load's clamp is used as at least this.
constexpr float kMinSampleFrequency = 0.0001f;
constexpr uint32_t kNoiseSeedOffset[4] = {0x3243F6A9u, 0x3243F6A9u, 0x3243F6A9u, 0x3243F6A9u};
// The second potential samples the field this far along x, so that no two potentials are the same.
constexpr float kPotentialOffset = 57.31f;
constexpr float kRemapHalf = 0.5f;

// The wind response: the pulse is the mean of three cosines of the zone's time (one full cycle per
// second at pulse frequency 1 for the middle one); falloff 1 at a spherical zone's centre down to 0
// at its radius; particles this close to the centre are not pushed.
constexpr float kPulseTimeScale = 6.2831855f;
constexpr float kPulseRatioA = 0.37f;
constexpr float kPulseRatioB = 2.13f;
constexpr double kPulseAverage = 1.0 / 3.0;
constexpr float kHalf = 0.5f;
constexpr float kFalloffUnit = 1.0f;
constexpr float kMinWindDistanceSquared = 1e-6f;

// The attached lights: the exponent that turns a volume into a length (also the trail's), the
// forward axis of a light on a particle at rest, and the default light limit per camera.
constexpr float kTrailVolumeExponent = 1.0f / 3.0f;
// Trail strips: a point's half width, the end of the stretched u range, the two Newton steps that
// refine the estimated reciprocal of a trail's length, and the seed offsets of the width, the
// lifetime tint (kAgeTintSeedOffset, shared with the age tint) and the colour along the trail.
constexpr float kHalfWidthFactor = 0.5f;
constexpr float kUnitClamp = 1.0f;
constexpr float kRecipRefineA = 2.0f;
constexpr float kRecipRefineB = 2.0f;
constexpr uint32_t kTrailWidthSeedOffset = 0xFEDC345Bu;
constexpr uint32_t kTrailThirdSeedOffset = 0x6CF2AC20u;
constexpr float kDefaultForward[3] = {0.0f, 0.0f, 1.0f};
constexpr int32_t kDefaultLightLimit = 20;
constexpr uint32_t kLightRangeSeedOffset = 1432315862u;    // subtracted
constexpr uint32_t kLightIntensitySeedOffset = 1532700938u;

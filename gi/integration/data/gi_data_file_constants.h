// The texts that name GI data files: the extension of each data kind, the short suffixes some kinds
// add by their slot format, and the fallback folder. The readers and the writer of the files both
// take them from here.
#pragma once

// Extensions A to I, one per kind of data file.
constexpr char kGiExtensionA[] = "gio";
constexpr char kGiExtensionB[] = "gib";
constexpr char kGiExtensionC[] = "gig";
constexpr char kGiExtensionD[] = "gis";
constexpr char kGiExtensionE[] = "gir";
constexpr char kGiExtensionF[] = "gif";
constexpr char kGiExtensionG[] = "gip";
constexpr char kGiExtensionH[] = "gik";
// A system's cube map: the sample data of the cube map lit from the system, as a bare blob.
constexpr char kGiExtensionI[] = "gic";

// Suffixes by slot format code: 0, 1 (and -1), 5, any other.
constexpr char kGiSuffixA[] = "f0";
constexpr char kGiSuffixB[] = "f1";
constexpr char kGiSuffixC[] = "f5";
constexpr char kGiSuffixD[] = "fx";

// Tried, two levels up from the data folder, when a file is not in the data folder itself.
constexpr char kGiFallbackFolderName[] = "GIFallbak";
static_assert(sizeof(kGiFallbackFolderName) == 10, "nine characters");

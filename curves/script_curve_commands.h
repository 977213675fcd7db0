// The commands of script fields holding curves (a managed wrapper of an AnimationCurve), installed
// into the script field commands, which sit below the curves: the curve's own stored form in every
// archive kind, a null field written as a fresh curve and read into a new wrapper, arrays through a
// native vector of curves.
#pragma once

// Makes the script field commands give curve fields and arrays of curves these commands.
void InstallScriptCurveCommands();

// The generator worker's share of the background-loading step: while the installed worker is busy,
// every step of the background queue runs the worker's main-thread step, so that generation goes on
// while loads wait for it, and a load counts as finished only once the worker is idle. The queue's
// other services stay with whoever installed them before.
#pragma once

// Wraps the background queue's current services; a second call does nothing.
void InstallGeneratorLoadingStep();
// Restores the services it wrapped, when they are still the current ones.
// Tests replace the loading services here and take the step out; `game` keeps it for the run.
void UninstallGeneratorLoadingStep();

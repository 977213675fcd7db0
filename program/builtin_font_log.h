// The built-in default font at start-up: loaded by its name in the built-in asset table, its family
// and metrics logged once.
#pragma once

// Logs "built-in font: ..." or that the built-in resources hold no font.
void LogBuiltinFont();

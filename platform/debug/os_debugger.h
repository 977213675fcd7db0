// Whether a debugger is attached to this process, and a break into it.
#pragma once

// True when a tracer (a debugger) is attached: the TracerPid line of /proc/self/status is not 0.
bool OsIsDebuggerPresent();
// Raises SIGTRAP when a debugger is attached; does nothing otherwise (an untraced SIGTRAP would end
// the process).
void OsBreakIntoDebugger();

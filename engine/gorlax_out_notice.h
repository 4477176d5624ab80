// What the window says under its output radios: why an output could not
// start, or why a running one stopped, and which output plays instead ("" while
// the chosen output runs). The device layer names the reason of a failed
// start; start-up, the output switch and the fall-back compose the line.
// Interface thread only.
#pragma once

// The reason the output being started gives for refusing ("Device
// unavailable"); kept until the next failed or successful start takes it.
void gorlax_out_reason(const char* reason);

// A start of the output `name` (a radio's label) failed: "<name>: <reason>."
void gorlax_out_notice_failed(const char* name);
// The running output `name` stopped by itself: "<name> stopped: <why>."
void gorlax_out_notice_stopped(const char* name, const char* why);
// The output `name` runs now: chosen (the line is cleared) or taken instead
// of the one that failed (" <name> plays instead." is added).
void gorlax_out_notice_running(const char* name, bool chosen);
// No output could start: " No output plays." is added.
void gorlax_out_notice_none_runs();

// The line, "" when there is nothing to say.
const char* gorlax_out_notice();

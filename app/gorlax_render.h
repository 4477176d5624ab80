// `gorlax render IN.mid OUT.wav|OUT.flac [options]`: a standard MIDI file
// played offline, as fast as the machine allows, through an engine of its
// own, into a WAV or FLAC file.
//
// Every note on and off of every channel reaches the engine at its exact
// frame (48000 per second), in periods of --block frames (default 1024) as a
// device path hands them over, so the samples are those the same notes give
// live at that block length. Notes still on at the end of the file (the end
// of its longest track) are turned off there; the render ends with the
// lead-out after the last note has ended. The engine's random source is
// seeded with --seed (default 1): the same file and options give the same
// samples on every run. With --rate R (22050 ... 192000) the file has R
// samples per second: the engine still plays at 48000 Hz and its sound is
// converted, the file's frame k being the engine's time k * 48000 / R, from
// frame 0 on without the converter's delay.
//
// The sound file is written under a temporary name beside OUT and gets its
// name only when whole. A file that cannot be read, is no MIDI file or holds
// no notes gives a message on standard error and status 1, and no file; an
// unknown option or a bad value gives a message, the usage and status 2.
// Standard output gets only the summary; a progress bar goes to standard
// error when it is a terminal and the render takes over a second.
#pragma once

// argv holds the words after "render"; returns the exit status.
int gorlax_render_main(int argc, char** argv);

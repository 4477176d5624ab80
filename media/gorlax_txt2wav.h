// The converter of text recordings ("%f" lines, 48000 samples per second,
// mono) into WAV or FLAC files: `gorlax txt2wav IN.txt OUT.wav|OUT.flac`.
#pragma once

// Converts in to out (the format from out's extension). The file is written
// under a temporary name in out's folder and gets its name only when it is
// complete; out must not exist yet. On any failure (a line that is no number,
// named with its line number; an unknown extension; a read or write error)
// says why on standard error, leaves nothing behind and returns 1; 0 on
// success, with one line on standard output.
int gorlax_txt2wav(const char* in, const char* out);

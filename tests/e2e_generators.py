#!/usr/bin/env python3
"""Plays one held note on every generator in `gorlax aont`, records it, and
checks from the recording file what a listener would hear: pitch or period,
amplitude, and silence before and after the note. Then a note played live
through the silent output against the same note rendered by `gorlax render`.

Usage: e2e_generators.py PATH_TO_GORLAX
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

RATE = 48000
BLOCK = 1024
VOLUME = 0.4
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(gorlax, lines):
    """Runs gorlax aont with (line, pause) pairs on stdin; returns its output."""
    with tempfile.TemporaryDirectory() as work, tempfile.TemporaryFile("w+") as out:
        proc = subprocess.Popen([gorlax, "aont"], stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT,
                                cwd=work, text=True)
        # The pauses time the notes: they start only once the menu reads
        # (a sanitizer build on a loaded machine can take a second to start).
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and proc.poll() is None:
            # pread: the program writes through the same file offset.
            if b"Welcome to GORLAX" in os.pread(out.fileno(), os.fstat(out.fileno()).st_size, 0):
                break
            time.sleep(0.02)
        for line, pause in lines:
            proc.stdin.write(line + "\n")
            proc.stdin.flush()
            time.sleep(pause)
        proc.stdin.close()
        rc = proc.wait(timeout=120)
        out.seek(0)
        text = out.read()
    check(rc == 0, "exit status %d" % rc)
    return text


def play(gorlax, lines):
    """run(), and the samples of the text recording it made."""
    text = run(gorlax, lines)
    names = re.findall(r"THE PATCH_-SYLB- NAME = (\w{7})", text)
    if not names:
        check(False, "no recording name in the output")
        return text, []
    path = "/tmp/" + names[-1] + ".txt"
    try:
        with open(path) as f:
            samples = [float(v) for v in f]
    finally:
        if os.path.exists(path):
            os.remove(path)
    check("Txt file closed." in text, "the recording was not closed")
    return text, samples


def note_span(s):
    """Index of the first and one past the last non-zero sample."""
    nz = [i for i, v in enumerate(s) if v != 0.0]
    return (nz[0], nz[-1] + 1) if nz else (0, 0)


def record(gorlax, word, extra=(), note="69"):
    script = [("rec1", 0.4), (word, 0.1)] + [(x, 0.1) for x in extra]
    script += [(note, 0.8), (note, 0.5), ("rec0", 1.2), ("end", 0.0)]
    text, s = play(gorlax, script)
    start, end = note_span(s)
    check(end - start > RATE // 2, "%s: the note lasted %d samples" % (word, end - start))
    # Silence before the note and after its lead-out block.
    check(start >= RATE // 10, "%s: only %d silent samples before the note" % (word, start))
    check(len(s) - end >= RATE // 5, "%s: only %d silent samples after the note" % (word, len(s) - end))
    # The held part: whole blocks, without the first and the lead-out.
    first = (start // BLOCK + 1) * BLOCK
    last = (end // BLOCK - 2) * BLOCK
    return text, s, start, s[first:last]


def upward_crossings(x):
    return sum(1 for a, b in zip(x, x[1:]) if a < 0.0 <= b)


def chain(gorlax):
    _, _, _, mid = record(gorlax, "chai")
    check(max(abs(v) for v in mid) <= VOLUME + 1e-6, "chain: beyond the volume")
    check(len(set(mid)) > len(mid) // 2, "chain: the walk does not move")


def sine_robin(gorlax):
    # Note 69 puts the smooth peak at 972 Hz: half the draws, a quarter at 973 ...
    _, _, _, mid = record(gorlax, "robi")
    hz = upward_crossings(mid) * RATE / len(mid)
    check(960 <= hz <= 985, "sine robin: pitch %.1f Hz, want about 972" % hz)
    peak = max(abs(v) for v in mid)
    check(0.39 <= peak <= VOLUME + 1e-6, "sine robin: peak %f" % peak)


def sine_grass(gorlax):
    # Mowed, no length variation: a square wave of half-waves of exactly 54
    # samples (440 Hz at 48000), each at its own random height.
    text, _, _, mid = record(gorlax, "gras", ["grmo", "1", "", "grll", "0", "", "grhf", "0.5", ""])
    check("[grmo=1][grhf=0.500000][grll=0.000000]" in text, "sine grass: terminal values not shown")
    runs, n = [], 1
    for a, b in zip(mid, mid[1:]):
        if (a < 0) == (b < 0) and a == b:
            n += 1
        else:
            runs.append(n)
            n = 1
    inner = runs[1:]
    check(len(inner) > 100 and all(r == 54 for r in inner), "sine grass: half-waves %s" % sorted(set(inner)))
    check(max(abs(v) for v in mid) <= VOLUME + 1e-6, "sine grass: beyond the volume")


def nadelper(gorlax):
    # Note 69: trains of periods 521, 531, ... 911 samples; needles of
    # +-0.1 scaled by the volume; silence between them.
    _, s, start, mid = record(gorlax, "nade")
    step = 0.1 * VOLUME
    check(all(abs(round(v / step) * step - v) < 2e-6 for v in mid), "nadelper: values are not needle sums")
    zeros = sum(1 for v in mid if v == 0.0)
    check(zeros > 0.9 * len(mid), "nadelper: only %d of %d samples silent" % (zeros, len(mid)))
    check(start % BLOCK == 520 and abs(s[start] - step) < 2e-6, "nadelper: first needle %d %f" % (start, s[start]))
    second = next(i for i in range(start + 1, len(s)) if s[i] != 0.0)
    check(second - start == 10, "nadelper: second train starts %d samples later" % (second - start))


def samplecast(gorlax):
    # Mode 0, register 0: the note starts with the start value 0.3.
    _, s, start, mid = record(gorlax, "samp")
    check(start % BLOCK == 0 and abs(s[start] - 0.3 * VOLUME) < 2e-6, "samplecast: first sample %f" % s[start])
    check(len(set(mid)) > 100, "samplecast: the register does not move")


def spratz(gorlax):
    # Note 69: 251.4 samples per cycle, rounded segment by segment; every
    # cycle starts at 0 and peaks just below the volume.
    text, _, _, mid = record(gorlax, "spra")
    check("[y_fact=0.793000][x_fact=0.475000][depth=9.000000][samplerate=64.000000]" in text,
          "spratz: settings line not shown")
    period = next((p for p in range(200, 300) if all(abs(mid[i + p] - mid[i]) < 3e-6 for i in range(len(mid) - p))),
                  None)
    check(period is not None and 240 <= period <= 255, "spratz: period %s" % period)
    peak = max(mid)
    check(0.395 <= peak <= VOLUME, "spratz: peak %f" % peak)


def read_float_wav(path):
    """The samples of a mono 32-bit float WAV file."""
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if kind == b"data":
            return list(struct.unpack("<%df" % (size // 4), data[at + 8:at + 8 + size // 4 * 4]))
        at += 8 + size + (size & 1)
    return []


def midi_file_of_one_note(path, note, seconds):
    """Format 0, 480 ticks a quarter at 120 bpm: the note from tick 0."""
    def var(n):
        out = [n & 0x7F]
        n >>= 7
        while n:
            out.insert(0, 0x80 | (n & 0x7F))
            n >>= 7
        return bytes(out)
    track = var(0) + bytes([0x90, note, 100]) + var(int(seconds * 960)) + bytes([0x80, note, 0])
    track += var(0) + bytes([0xFF, 0x2F, 0])
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)


def live_and_rendered(gorlax):
    # The same note played live through the silent output and rendered
    # offline from a MIDI file: the same samples from the note's first frame
    # while it is held (Samplecast draws nothing from the random source).
    text = run(gorlax, [("recw", 0.1), ("rec1", 0.4), ("samp", 0.1), ("69", 0.8), ("69", 0.5), ("rec0", 1.2),
                        ("end", 0.0)])
    paths = re.findall(r"Recording into (/tmp/\w+\.wav)", text)
    check(bool(paths) and os.path.exists(paths[-1]), "no WAV recording announced")
    if not paths or not os.path.exists(paths[-1]):
        return
    try:
        live = read_float_wav(paths[-1])
    finally:
        os.remove(paths[-1])
    start, end = note_span(live)
    held = end - start - BLOCK  # without the lead-out
    check(held > RATE // 4, "live: the note was held %d samples" % held)
    with tempfile.TemporaryDirectory() as work:
        mid, wav = os.path.join(work, "note.mid"), os.path.join(work, "note.wav")
        midi_file_of_one_note(mid, 69, 2.0)
        rc = subprocess.run([gorlax, "render", mid, wav, "--generator", "samp"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
        check(rc == 0, "render: exit status %d" % rc)
        rendered = read_float_wav(wav) if rc == 0 else []
    n = min(held, len(rendered))
    differ = next((i for i in range(n) if live[start + i] != rendered[i]), None)
    check(n > RATE // 4 and differ is None,
          "live and rendered differ at frame %s of the note (%d compared)" % (differ, n))


def main():
    gorlax = os.path.abspath(sys.argv[1])
    for test in (chain, sine_robin, sine_grass, nadelper, samplecast, spratz, live_and_rendered):
        before = len(failures)
        test(gorlax)
        print("%s: %s" % (test.__name__, "ok" if len(failures) == before else "FAILED"))
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()

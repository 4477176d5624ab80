#!/usr/bin/env python3
"""Plays gorlax from a MIDI sequencer through a real JACK server: for each of
the periods 1024 and 256 it starts its own jackd (dummy backend, a name of
its own), runs `gorlax aojt`, lets jack_midiseq play note 60 into
gorlax:midi_in (half a second on, half a second off, looping) and records
gorlax:out with jack_rec. The note must sound where the sequence says it
does: once per loop, about as long as the sequence holds it; Chain as a
bounded walk, SineGrass (mowed, no variation) as half-waves of exactly the
length of note 60. Every server and client it starts is stopped by its
process id.

Usage: e2e_jack.py PATH_TO_GORLAX
"""
import os
import subprocess
import sys
import tempfile
import time
import wave

RATE = 48000
VOLUME = 0.4
LOOP = RATE              # the sequence's loop
HELD = RATE // 2         # note 60 is held for the first half second of it
SLACK = RATE // 5        # allowed difference: 0.2 s (a block, a period, waking the interface thread)
SECONDS = 4              # at least three note-ons: two whole notes at least
RING = 1 << 19           # frames, more than SECONDS of them
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def wait_until(pred, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(0.05)
    return False


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def quiet(args, env):
    return subprocess.run(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


def read_wav(path, rate=RATE):
    with wave.open(path) as w:
        check(w.getnchannels() == 1 and w.getframerate() == rate and w.getsampwidth() == 4,
              "jack_rec wrote %d channels, %d Hz, %d bytes" % (w.getnchannels(), w.getframerate(), w.getsampwidth()))
        raw = w.readframes(w.getnframes())
    return [int.from_bytes(raw[i:i + 4], "little", signed=True) / 2147483648.0 for i in range(0, len(raw), 4)]


def segments(s):
    """The complete stretches of sound: runs of samples apart from 0, split
    by at least 2048 silent samples, without those touching either end."""
    found, start, zeros = [], None, 0
    for i, v in enumerate(s):
        if v != 0.0:
            if start is None:
                start = i
            zeros = 0
        elif start is not None:
            zeros += 1
            if zeros >= 2048:
                found.append((start, i - zeros + 1))
                start, zeros = None, 0
    return [(a, b) for a, b in found if a > 0]


def sequence_and_record(env, wav, client, record_first=False, note=60, loop=None, held=None):
    """jack_midiseq plays `note` (held `held` frames in loops of `loop`,
    HELD and LOOP by default) into CLIENT:midi_in and jack_rec records
    CLIENT:out into `wav` for SECONDS. With `record_first` the recorder runs
    before the sequencer is connected, so that the recording holds every note
    the client was given (the sequence's first note may then be cut: its
    note-on can fall before the connection); otherwise the sequence plays
    before the recording starts. Returns jack_rec's output."""
    seq = rec = None
    connect = lambda: check(wait_until(lambda: quiet(["jack_connect", "seq:out", client + ":midi_in"], env) == 0),
                            "could not connect the sequencer to %s" % client)
    try:
        seq = subprocess.Popen(["jack_midiseq", "seq", str(loop or LOOP), "0", str(note), str(held or HELD)], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not record_first:
            connect()
        # A ring buffer for the whole recording: jack_rec's writer may fall
        # behind on a busy machine without dropping samples.
        rec = subprocess.Popen(["jack_rec", "-f", wav, "-d", str(SECONDS), "-b", "32", "-B", str(RING),
                                client + ":out"], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if record_first:
            # jack_rec's client is "jackrec" (gorlax's out is connected to
            # the playback ports as well).
            linked = lambda: "jackrec:" in subprocess.run(["jack_lsp", "-c", client + ":out"], env=env,
                                                          capture_output=True, text=True).stdout
            check(wait_until(lambda: linked() or rec.poll() is not None), "jack_rec did not connect to %s:out" % client)
            connect()
        out = rec.communicate(timeout=120)[0]
        check(rec.returncode == 0, "jack_rec failed: " + out.strip())
        check("overrun" not in out, "jack_rec dropped samples: " + out.strip())
        return out
    finally:
        if seq:
            stop(seq)
        if rec:
            stop(rec)


def play(gorlax, env, work, lines, record_first=False):
    """gorlax aojt with `lines`, note 60 from the sequencer (see
    sequence_and_record); returns its output and the recorded samples."""
    out_path = os.path.join(work, "gorlax.out")
    wav = os.path.join(work, "out.wav")
    with open(out_path, "w") as out:
        proc = subprocess.Popen([gorlax, "aojt"], stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT,
                                cwd=work, env=env, text=True)
        try:
            text = lambda: open(out_path).read()
            check(wait_until(lambda: "Welcome to GORLAX" in text() or proc.poll() is not None), "no menu")
            check("Jack started: gorlax:out at 48000 Hz" in text(), "the JACK output did not start")
            for line in lines:
                proc.stdin.write(line + "\n")
                proc.stdin.flush()
            sequence_and_record(env, wav, "gorlax", record_first)
        finally:
            proc.stdin.write("end\n")
            proc.stdin.close()
            try:
                proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                stop(proc)
    text = open(out_path).read()
    check(proc.returncode == 0, "exit status %s" % proc.returncode)
    return text, read_wav(wav) if os.path.exists(wav) else []


def where_the_sequence_says(name, text, s):
    check("MIDI note on 60" in text and "MIDI note off 60" in text, "%s: the MIDI notes did not arrive" % name)
    seg = segments(s)
    check(len(seg) >= 2, "%s: %d whole notes in %d samples" % (name, len(seg), len(s)))
    for a, b in seg:
        check(abs((b - a) - HELD) <= SLACK, "%s: a note of %d samples, the sequence holds %d" % (name, b - a, HELD))
    for (a, _), (c, _) in zip(seg, seg[1:]):
        check(abs((c - a) - LOOP) <= SLACK, "%s: notes %d samples apart, the loop is %d" % (name, c - a, LOOP))
    return seg


def chain(s, seg):
    for a, b in seg:
        mid = s[a + 2048:b - 2048]
        check(max(abs(v) for v in mid) <= VOLUME + 1e-6, "chain: beyond the volume")
        check(len(set(mid)) > len(mid) // 2, "chain: the walk does not move")


def sine_grass(s, seg):
    # Mowed, no variation: half-waves of int(48000 / (2 f)) samples at note 60.
    want = int(RATE / (2 * 440.0 * 2 ** ((60 - 69) / 12)))
    for a, b in seg:
        mid = s[a + 2048:b - 2048]
        runs, n = [], 1
        for x, y in zip(mid, mid[1:]):
            if x == y:
                n += 1
            else:
                runs.append(n)
                n = 1
        inner = runs[1:]
        check(len(inner) > 100 and all(r == want for r in inner),
              "sine grass: half-waves %s, want %d" % (sorted(set(inner))[:8], want))


def main():
    gorlax = os.path.abspath(sys.argv[1])
    for period in (1024, 256):
        name = "gorlaxe2e%d_%d" % (os.getpid(), period)
        env = dict(os.environ, JACK_DEFAULT_SERVER=name)
        with tempfile.TemporaryDirectory() as work:
            # Synchronous (-S): each period waits for every client, so a
            # client slowed down by a busy machine delays the period instead
            # of leaving a gap in what jack_rec records.
            server = subprocess.Popen(["jackd", "-n", name, "--no-realtime", "-S", "-d", "dummy", "-r", str(RATE), "-p",
                                       str(period)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                if not wait_until(lambda: quiet(["jack_lsp"], env) == 0 or server.poll() is not None) \
                        or server.poll() is not None:
                    check(False, "jackd did not start (period %d)" % period)
                    continue
                for word, extra, test in (("chai", [], chain),
                                          ("gras", ["grmo", "1", "", "grll", "0", ""], sine_grass)):
                    label = "%s at period %d" % (word, period)
                    before = len(failures)
                    text, s = play(gorlax, env, work, [word] + extra)
                    test(s, where_the_sequence_says(label, text, s))
                    print("%s: %s" % (label, "ok" if len(failures) == before else "FAILED"))
            finally:
                stop(server)
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()

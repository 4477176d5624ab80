#!/usr/bin/env python3
"""The LV2 plugin in Debian's JACK host: on a dummy JACK server of its own
(period 256), jalv hosts gorlax.lv2 from the build folder, jack_midiseq plays
note 60 into its MIDI input (a quarter second on, a quarter off, looping) and
jack_rec records its output; then the program itself (`gorlax aojt`) plays
the same sequence on the same server, with GORLAX_SEED set to the plugin's
fixed seed. So for each of the six generators, every port at its default
(jalv sets only `generator`), the program switched to it by its terminal
word. Each recorder runs before the sequencer is connected, so each
recording holds every note its client was given. With Chain the notes must
sound where the sequence says (whole notes as long as it holds them, a loop
apart); for every generator, from the first sample apart from 0 on (the
recordings start at different frames) the two recordings must be the same,
sample for sample, over at least a note and the next one's start: jack_rec
turns the same floats into the same integers, so nothing excuses a
difference. Then, on servers of their own at 48000, 44100 and 96000 Hz,
jalv plays note 69 on SineRobin with an even table from 440 to 440 Hz (a
sine at 440 Hz): at every rate the recording is a tone at 440 Hz (within
0.1 %) at the level it has at 48000 Hz (within 1 %). Every process is
stopped by its process id.

In a sanitizer build the sanitizer's runtime is preloaded into jalv alone
(GORLAX_LV2_HOST_PRELOAD); under AddressSanitizer the test is skipped (exit
status 77), see main().

Usage: e2e_lv2_jalv.py PATH_TO_GORLAX BUNDLE (the built gorlax.lv2 folder)
"""
import contextlib
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_jack as j  # noqa: E402

# Half a second's loop, a quarter held: the first note comes at most half a
# second after the sequencer is connected, so two seconds of recording hold
# more than a note and the next one's start after it.
j.LOOP = j.RATE // 2
j.HELD = j.RATE // 4
j.SECONDS = 2
j.SLACK = j.RATE // 10
URI = "https://gorlax.invalid/lv2"
# The seed every plugin instance starts its random source with
# (lv2/gorlax_lv2.cpp); the program takes it from GORLAX_SEED.
PLUGIN_SEED = "1"
# The program's terminal words of the generators, in the plugin's list order.
WORDS = ["chai", "robi", "gras", "nade", "samp", "spra"]


def lv2_path(work, bundle):
    """A folder in `work` that holds the bundle alone (a link to it), for
    LV2_PATH: the hosts then load no other file of the build folder."""
    folder = os.path.join(work, "lv2")
    os.makedirs(folder)
    os.symlink(bundle, os.path.join(folder, os.path.basename(bundle)))
    return folder


@contextlib.contextmanager
def jack_server(name, rate, period):
    """A dummy JACK server of the test's own (synchronous: a slow client delays
    the period instead of leaving a gap in a recording); the environment to
    reach it, or None when it did not start."""
    env = dict(os.environ, JACK_DEFAULT_SERVER=name)
    server = subprocess.Popen(["jackd", "-n", name, "--no-realtime", "-S", "-d", "dummy", "-r", str(rate),
                               "-p", str(period)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        started = j.wait_until(lambda: j.quiet(["jack_lsp"], env) == 0 or server.poll() is not None)
        j.check(started and server.poll() is None, "jackd did not start (%d Hz, period %d)" % (rate, period))
        yield env if started and server.poll() is None else None
    finally:
        j.stop(server)


def record_jalv(env, work, args, rate=j.RATE, name="gorlaxlv2", **sequence):
    """jalv with `args` (options and the plugin's URI, or -l and a state
    folder), notes from the sequencer (j.sequence_and_record with `sequence`,
    the recorder first); the recorded samples."""
    wav = os.path.join(work, "jalv.wav")
    log = open(os.path.join(work, "jalv.out"), "w")
    jalv_env = dict(env)
    preload = os.environ.get("GORLAX_LV2_HOST_PRELOAD")
    if preload:
        # A sanitizer build's plugin: its runtime preloaded into jalv alone
        # (jalv's own leaks are not ours to report).
        jalv_env["LD_PRELOAD"] = preload
        jalv_env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    jalv = subprocess.Popen(["jalv", "-n", name, "-x"] + args, stdin=subprocess.PIPE, stdout=log,
                            stderr=subprocess.STDOUT, env=jalv_env)
    try:
        ports = lambda: subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True).stdout
        j.check(j.wait_until(lambda: name + ":out" in ports() or jalv.poll() is not None),
                "jalv did not show %s:out" % name)
        j.sequence_and_record(env, wav, name, record_first=True, **sequence)
    finally:
        j.stop(jalv)
        log.close()
    text = open(log.name).read()
    j.check(jalv.returncode in (0, -15), "jalv ended with %s: %s" % (jalv.returncode, text[-2000:]))
    s = j.read_wav(wav, rate) if os.path.exists(wav) else []
    if not any(s):
        print("jalv's output:\n" + text[-3000:])
    return s


def tone(s, rate):
    """The frequency (from the rising zero crossings, each placed between its
    two samples) and the RMS level of the middle half of the longest
    stretch of sound."""
    seg = j.segments(s)
    if not seg:
        return 0.0, 0.0
    a, b = max(seg, key=lambda x: x[1] - x[0])
    mid = s[a + (b - a) // 4:b - (b - a) // 4]
    crossings = [i + mid[i] / (mid[i] - mid[i + 1]) for i in range(len(mid) - 1) if mid[i] < 0.0 <= mid[i + 1]]
    if len(crossings) < 2:
        return 0.0, 0.0
    frequency = (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])
    return frequency, math.sqrt(sum(v * v for v in mid) / len(mid))


def note_69_at_every_rate():
    """SineRobin's sine at 440 Hz through jalv at 48000, 44100 and 96000 Hz."""
    sine = ["-c", "generator=1", "-c", "distrib_function=0", "-c", "distrib_low=440", "-c", "distrib_high=440"]
    level_48000 = None
    for rate in (48000, 44100, 96000):
        with jack_server("gorlaxlv2rate%d_%d" % (os.getpid(), rate), rate, 256) as env, \
                tempfile.TemporaryDirectory() as work:
            if env is None:
                continue
            # Note 69 held for three quarters of a second, in loops of a
            # second of this rate.
            s = record_jalv(env, work, sine + [URI], rate, note=69, loop=rate, held=rate * 3 // 4)
            frequency, level = tone(s, rate)
            if rate == 48000:
                level_48000 = level
            j.check(abs(frequency - 440.0) <= 0.44, "%d Hz: note 69 at %.3f Hz" % (rate, frequency))
            j.check(level_48000 and abs(level - level_48000) <= level_48000 / 100,
                    "%d Hz: level %.5f, at 48000 Hz %.5f" % (rate, level, level_48000 or 0))
            print("%d Hz: note 69 at %.3f Hz, level %.5f" % (rate, frequency, level))


def same_from_first_sound(plugin, program):
    """Compares the recordings sample for sample from each one's first sample
    apart from 0 to the end of the shorter; returns the number compared."""
    first = lambda s: next((i for i, v in enumerate(s) if v != 0.0), None)
    a, b = first(plugin), first(program)
    if a is None or b is None:
        j.check(False, "a recording is silent (plugin from %s, program from %s)" % (a, b))
        return 0
    n = min(len(plugin) - a, len(program) - b)
    j.check(n >= j.LOOP + j.HELD, "only %d samples to compare" % n)
    diff = next((k for k in range(n) if plugin[a + k] != program[b + k]), None)
    j.check(diff is None, "the samples differ %s frames after the first sound: plugin %r, program %r" %
            (diff, plugin[a + diff] if diff is not None else None, program[b + diff] if diff is not None else None))
    return n


def main():
    if "libasan" in os.environ.get("GORLAX_LV2_HOST_PRELOAD", ""):
        # With AddressSanitizer's runtime preloaded, jalv records silence even
        # from the plain build's plugin: the address-sanitized plugin is
        # checked in-process by test_lv2_host instead.
        print("skipped: jalv does not play with AddressSanitizer preloaded")
        sys.exit(77)
    gorlax = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as top:
        # The servers' environments take LV2_PATH from here.
        os.environ["LV2_PATH"] = lv2_path(top, os.path.abspath(sys.argv[2]))
        compare_with_the_program(gorlax)
        note_69_at_every_rate()
    if j.failures:
        sys.exit(1)
    print("jalv plays the plugin's samples as the program plays them, and note 69 at 440 Hz at every rate: ok")


def compare_with_the_program(gorlax):
    """Each generator in jalv and in the program, sample for sample."""
    with jack_server("gorlaxlv2e2e%d" % os.getpid(), j.RATE, 256) as env, tempfile.TemporaryDirectory() as work:
        if env is None:
            return
        for generator, word in enumerate(WORDS):
            before = len(j.failures)
            plugin = record_jalv(env, work, ["-c", "generator=%d" % generator, URI])
            text, program = j.play(gorlax, dict(env, GORLAX_SEED=PLUGIN_SEED), work, [word], record_first=True)
            if word == "chai":
                seg_plugin = j.where_the_sequence_says("plugin", "MIDI note on 60 MIDI note off 60", plugin)
                seg_program = j.where_the_sequence_says("program", text, program)
                j.check(abs(len(seg_plugin) - len(seg_program)) <= 1,
                        "plugin: %d whole notes, program: %d" % (len(seg_plugin), len(seg_program)))
                j.chain(plugin, seg_plugin)
            n = same_from_first_sound(plugin, program)
            print("%s: %d samples compared from the first sound on: %s" %
                  (word, n, "ok" if len(j.failures) == before else "FAILED"))


if __name__ == "__main__":
    main()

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
difference. Every process is stopped by its process id.

In a sanitizer build the sanitizer's runtime is preloaded into jalv alone
(GORLAX_LV2_HOST_PRELOAD); under AddressSanitizer the test is skipped (exit
status 77), see main().

Usage: e2e_lv2_jalv.py PATH_TO_GORLAX BUILD_FOLDER
"""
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


def record_jalv(env, work, generator):
    wav = os.path.join(work, "jalv.wav")
    log = open(os.path.join(work, "jalv.out"), "w")
    name = "gorlaxlv2"
    jalv_env = dict(env)
    preload = os.environ.get("GORLAX_LV2_HOST_PRELOAD")
    if preload:
        # A sanitizer build's plugin: its runtime preloaded into jalv alone
        # (jalv's own leaks are not ours to report).
        jalv_env["LD_PRELOAD"] = preload
        jalv_env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    jalv = subprocess.Popen(["jalv", "-c", "generator=%d" % generator, "-n", name, "-x", URI], stdin=subprocess.PIPE, stdout=log,
                            stderr=subprocess.STDOUT, env=jalv_env)
    try:
        ports = lambda: subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True).stdout
        j.check(j.wait_until(lambda: name + ":out" in ports() or jalv.poll() is not None),
                "jalv did not show %s:out" % name)
        j.sequence_and_record(env, wav, name, record_first=True)
    finally:
        j.stop(jalv)
        log.close()
    text = open(log.name).read()
    j.check(jalv.returncode in (0, -15), "jalv ended with %s: %s" % (jalv.returncode, text[-2000:]))
    s = j.read_wav(wav) if os.path.exists(wav) else []
    if not any(s):
        print("jalv's output:\n" + text[-3000:])
    return s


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
    build = os.path.abspath(sys.argv[2])
    name = "gorlaxlv2e2e%d" % os.getpid()
    env = dict(os.environ, JACK_DEFAULT_SERVER=name, LV2_PATH=build)
    with tempfile.TemporaryDirectory() as work:
        server = subprocess.Popen(["jackd", "-n", name, "--no-realtime", "-S", "-d", "dummy", "-r", str(j.RATE),
                                   "-p", "256"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if not j.wait_until(lambda: j.quiet(["jack_lsp"], env) == 0 or server.poll() is not None) \
                    or server.poll() is not None:
                print("FAIL: jackd did not start")
                sys.exit(1)
            for generator, word in enumerate(WORDS):
                before = len(j.failures)
                plugin = record_jalv(env, work, generator)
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
        finally:
            j.stop(server)
    if j.failures:
        sys.exit(1)
    print("jalv plays the plugin's samples as the program plays them: ok")


if __name__ == "__main__":
    main()

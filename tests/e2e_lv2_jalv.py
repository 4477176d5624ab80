#!/usr/bin/env python3
"""The LV2 plugin in Debian's JACK host: on a dummy JACK server of its own
(period 256), jalv hosts gorlax.lv2 from the build folder, jack_midiseq plays
note 60 into its MIDI input (half a second on, half off, looping) and
jack_rec records its output; then the program itself (`gorlax aojt`, Chain)
plays the same sequence on the same server. The program seeds its random
source from the clock, the plugin with a fixed seed, so the samples differ:
the two are compared by where the notes sound (same number of whole notes,
each as long as the sequence holds it, a loop apart) and by level (within the
volume, the mean magnitude of each note within a factor 1.5 of the other's).
Every process is stopped by its process id.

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

j.LOOP = j.RATE
j.HELD = j.RATE // 2
j.SECONDS = 3
j.SLACK = j.RATE // 10
URI = "https://gorlax.invalid/lv2"


def record_jalv(env, work):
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
    jalv = subprocess.Popen(["jalv", "-n", name, "-x", URI], stdin=subprocess.PIPE, stdout=log,
                            stderr=subprocess.STDOUT, env=jalv_env)
    seq = None
    try:
        ports = lambda: subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True).stdout
        j.check(j.wait_until(lambda: name + ":out" in ports() or jalv.poll() is not None),
                "jalv did not show %s:out" % name)
        seq = subprocess.Popen(["jack_midiseq", "seq", str(j.LOOP), "0", "60", str(j.HELD)], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        j.check(j.wait_until(lambda: j.quiet(["jack_connect", "seq:out", name + ":midi_in"], env) == 0),
                "could not connect the sequencer to jalv")
        rec = subprocess.run(["jack_rec", "-f", wav, "-d", str(j.SECONDS), "-b", "32", "-B", str(j.RING),
                              name + ":out"], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             timeout=120)
        j.check(rec.returncode == 0 and "overrun" not in rec.stdout, "jack_rec failed: " + rec.stdout.strip())
    finally:
        if seq:
            j.stop(seq)
        j.stop(jalv)
        log.close()
    text = open(log.name).read()
    j.check(jalv.returncode in (0, -15), "jalv ended with %s: %s" % (jalv.returncode, text[-2000:]))
    s = j.read_wav(wav) if os.path.exists(wav) else []
    if not any(s):
        print("jalv's output:\n" + text[-3000:])
    return s


def mean_level(s, seg):
    a, b = seg
    mid = s[a + 2048:b - 2048]
    return sum(abs(v) for v in mid) / max(1, len(mid))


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
            plugin = record_jalv(env, work)
            text, program = j.play(gorlax, env, work, ["chai"])
        finally:
            j.stop(server)
    seg_plugin = j.where_the_sequence_says("plugin", "MIDI note on 60 MIDI note off 60", plugin)
    seg_program = j.where_the_sequence_says("program", text, program)
    j.check(abs(len(seg_plugin) - len(seg_program)) <= 1,
            "plugin: %d whole notes, program: %d" % (len(seg_plugin), len(seg_program)))
    j.chain(plugin, seg_plugin)
    if seg_plugin and seg_program:
        lp, lg = mean_level(plugin, seg_plugin[0]), mean_level(program, seg_program[0])
        print("mean magnitude of a note: plugin %.4f, program %.4f" % (lp, lg))
        j.check(lg / 1.5 <= lp <= lg * 1.5, "the plugin's level %.4f is not the program's %.4f" % (lp, lg))
    print("plugin notes %s, program notes %s" % (seg_plugin, seg_program))
    if j.failures:
        sys.exit(1)
    print("jalv plays the plugin as the program plays: ok")


if __name__ == "__main__":
    main()

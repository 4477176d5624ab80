#!/usr/bin/env python3
"""The LV2 plugin in Ardour without a window (Debian's ardour7-lua running
tests/lv2_ardour_session.lua), on dummy JACK servers of the test's own at
periods 256 and 1024: a session with one MIDI track whose instrument is
gorlax.lv2. jack_midiseq plays many short notes into the track (four notes
of 2000 frames every 6000 frames, looping) and jack_rec records the track's
output for a few seconds: every note must start where the sequence puts it
(6000 frames after the one before) and end after its 2000 frames and the
1024-frame lead-out; a note lost or stuck shows as a gap or a long stretch.
Ardour's own "ACE Reasonable Synth" plays the notes first, on the same
server, as the check of the method: four times as far apart (its release
sounds for about 8000 frames), its onsets held to the sequence within the
64 frames by which it was found to start its notes late (it starts them on
its own 64-frame grid). What goes wrong with the peer is Ardour's and is
printed, not counted.

At period 256 the track also records the notes into a region; then the
instrument is set to Spratz at volume 1.25 and the session saved. Ardour's
state folder of the plugin, loaded with `jalv -l`, must play what jalv plays
with those two settings on its command line, sample for sample (the state
folder holds no port values, so jalv's controls stay at their defaults).
The saved session, loaded again, holds the two settings, exports the
region (Session:simple_export, 32-bit float WAV) with every note found as
above, and loads a factory preset ("Spratz: Warm Square": its values).

Ardour prints nothing about gorlax (no warning about its ports). Every
process is stopped by its process id. In the plain build only: Ardour would
need a sanitizer's runtime preloaded.

Usage: e2e_lv2_ardour.py BUNDLE (the built gorlax.lv2 folder)
"""
import glob
import os
import queue
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_jack as j  # noqa: E402
import e2e_lv2_jalv as jl  # noqa: E402

GORLAX = "https://gorlax.invalid/lv2"
ACE = "https://community.ardour.org/node/7596"
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lv2_ardour_session.lua")
EVERY = 6000          # frames from one note's start to the next one's
PEER_EVERY = 4 * EVERY
HELD = 2000           # frames each note is held
KEYS = (60, 62, 64, 65)
LEAD_OUT = 1024       # the engine's fade after a note's end
SECONDS = 2
SILENT = 1e-6         # below this a sample counts as silence
GAP = 512             # silent samples that end a note
# Ardour's parameters of the plugin: its control ports in order, the latency
# output first.
def parameter(symbol):
    """Ardour's parameter number of the port `symbol`, from the bundle."""
    text = open(os.path.join(BUNDLE, "gorlax.ttl")).read()
    index = int(re.search(r'lv2:index (\d+) ;\s*lv2:symbol "%s"' % symbol, text).group(1))
    return index - 2  # the audio output and the MIDI input come first


BUNDLE = None  # the bundle's folder (main sets it)
# An export preset of the test's own: 32-bit float WAV, no dither, no
# normalising ("BWAV 32float Export", one of Ardour's formats).
PRESET_ID = "6f3c2a8e-6b1d-4c59-9d3e-2f0c7d1b5a90"
PRESET = """<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="%s" name="gorlax test float">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
  </ExportFilename>
</ExportPreset>
""" % PRESET_ID


class Ardour:
    """ardour7-lua with the session script; `ask` sends one command and
    returns its answer ("OK ..." or "FAIL ..."). Ardour's other lines are
    kept in `lines`."""

    def __init__(self, env, folder, plugin, client, load=False):
        env = dict(env, GORLAX_ARDOUR_FOLDER=os.path.join(folder, "session"), GORLAX_ARDOUR_PLUGIN=plugin,
                   GORLAX_ARDOUR_CLIENT=client, GORLAX_ARDOUR_PRESET=PRESET_ID)
        if load:
            env["GORLAX_ARDOUR_LOAD"] = "1"
        # ardour7-lua's start is not reliable on a loaded machine: it hung
        # before printing anything (twice in about twenty starts) or ended
        # itself before it had made the session (once, with Ardour's own
        # ACE Reasonable Synth, so not for gorlax's sake). Such a start is
        # ended and made once more; what it said is shown.
        for attempt in (1, 2):
            self.lines = []
            self.answers = queue.Queue()
            self.proc = subprocess.Popen(["ardour7-lua", SCRIPT], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, text=True, cwd=folder, env=env)
            threading.Thread(target=self._read, daemon=True).start()
            try:
                self.ready = self.answers.get(timeout=90)
            except queue.Empty:
                self.ready = "FAIL no answer in 90 s"
            if self.ready.startswith("OK") or attempt == 2:
                break
            print("ardour7-lua did not start (%s, exit status %s); its last lines:\n%s\nstarted once more" %
                  (self.ready, self.proc.poll(), "\n".join(self.lines[-15:])))
            j.stop(self.proc)
            if not load:
                shutil.rmtree(os.path.join(folder, "session"), ignore_errors=True)
        j.check(self.ready.startswith("OK"), "Ardour: " + self.ready)
        if not self.ready.startswith("OK"):
            print("Ardour's last lines:\n" + "\n".join(self.lines[-20:]))

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            self.lines.append(line)
            if line.startswith("OK") or line.startswith("FAIL"):
                self.answers.put(line)
        self.answers.put("FAIL ardour7-lua ended")

    def _answer(self, seconds):
        try:
            line = self.answers.get(timeout=seconds)
        except queue.Empty:
            line = "FAIL no answer in %d s" % seconds
        j.check(line.startswith("OK"), "Ardour: " + line)
        if not line.startswith("OK"):
            print("Ardour's last lines:\n" + "\n".join(self.lines[-20:]))
        return line

    def ask(self, command, seconds=60):
        if self.proc.poll() is not None:
            j.check(False, "Ardour has ended before: " + command)
            return "FAIL"
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self._answer(seconds)

    def quit(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.close()
                self.proc.wait(timeout=60)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                j.stop(self.proc)


def stretches(s):
    """(start, end) of every stretch of sound split by GAP silent samples,
    without those touching either end of the recording and those that begin
    in its first 4096 samples: around jack_rec's start the recording is not
    to be trusted (at period 1024 the first stretch began 17 frames early in
    two runs of four, 3040 frames long instead of 3023, while every later
    note of the same recording was exact)."""
    found, start, quiet = [], None, 0
    for i, v in enumerate(s):
        if abs(v) > SILENT:
            if start is None:
                start = i
            quiet = 0
        elif start is not None:
            quiet += 1
            if quiet >= GAP:
                found.append((start, i - quiet + 1))
                start, quiet = None, 0
    return [(a, b) for a, b in found if a >= 4096]


def every_note(name, s, every, ends, slack=0):
    """Every note starts `every` frames after the one before (within
    `slack`); with `ends`, each also ends after HELD frames and the lead-out
    (less what the fade leaves below SILENT; within `slack`). Returns the
    number of notes found."""
    notes = stretches(s)
    j.check(len(notes) >= len(s) // every - 3, "%s: %d notes in %d samples" % (name, len(notes), len(s)))
    for (a, b), (c, _) in zip(notes, notes[1:]):
        j.check(abs(c - a - every) <= slack,
                "%s: a note at %d, the next at %d: %d frames apart, not %d" % (name, a, c, c - a, every))
    if ends:
        for a, b in notes:
            j.check(HELD + LEAD_OUT - 64 - slack <= b - a <= HELD + LEAD_OUT + slack,
                    "%s: the note at %d lasts %d frames, not %d and the lead-out" % (name, a, b - a, HELD))
    return len(notes)


def read_float_wav(path):
    """The first channel of a 32-bit float WAV file (Ardour's export)."""
    data = open(path, "rb").read()
    channels, at, fmt, samples = 1, 12, None, b""
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if kind == b"fmt ":
            fmt, channels = struct.unpack("<HH", body[:4])
        elif kind == b"data":
            samples = body
        at += 8 + size + (size & 1)
    j.check(fmt == 3, "%s: format %s, not 32-bit float" % (path, fmt))
    values = struct.unpack("<%df" % (len(samples) // 4), samples[:len(samples) // 4 * 4])
    return list(values[::channels])


def sequencer(env, every):
    args = ["jack_midiseq", "seq", str(every * len(KEYS))]
    for k, key in enumerate(KEYS):
        args += [str(k * every), str(key), str(HELD)]
    return subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def record(env, wav, port, seconds):
    rec = subprocess.Popen(["jack_rec", "-f", wav, "-d", str(seconds), "-b", "32", "-B", str(j.RING), port], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    out = rec.communicate(timeout=120)[0]
    j.check(rec.returncode == 0 and "overrun" not in out, "jack_rec: " + out.strip())
    return j.read_wav(wav) if os.path.exists(wav) else []


def live(env, work, plugin, client, period, more=None):
    """A session with `plugin`, the sequence played into its track and its
    output recorded; then `more(ardour, seq)`. Returns Ardour's lines."""
    folder = os.path.join(work, client)
    os.makedirs(folder)
    ardour = Ardour(env, folder, plugin, client)
    seq = None
    try:
        if not ardour.ready.startswith("OK"):
            return ardour.lines
        ports = ardour.ask("ports").split("\t")
        if len(ports) != 3:
            j.check(False, "Ardour names no ports: %s" % ports)
            return ardour.lines
        midi_in, audio_out = client + ":" + ports[1], client + ":" + ports[2]
        peer = plugin != GORLAX
        every = PEER_EVERY if peer else EVERY
        seq = sequencer(env, every)
        if not j.wait_until(lambda: j.quiet(["jack_connect", "seq:out", midi_in], env) == 0):
            ports = subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True).stdout
            j.check(False, "could not connect the sequencer to %s; the server's ports:\n%s" % (midi_in, ports))
        s = record(env, os.path.join(work, client + ".wav"), audio_out, 3 if peer else SECONDS)
        name = "%s at period %d" % ("ACE Reasonable Synth" if peer else "gorlax", period)
        found = every_note(name, s, every, not peer, 64 if peer else 0)
        print("%s: %d notes, each where the sequence puts it" % (name, found))
        if more:
            more(ardour, seq, folder)
    finally:
        if seq:
            j.stop(seq)
        ardour.quit()
        if os.environ.get("GORLAX_E2E_VERBOSE"):
            print("\n".join(ardour.lines))
    return ardour.lines


def peer(env, work):
    """Ardour's own synth through the same steps, as the measure of the host
    itself: what goes wrong with it is Ardour's (its headless start with ACE
    now and then registers no ports in time) and is said, not counted."""
    before = len(j.failures)
    live(env, work, ACE, "aceardour", 256)
    for what in j.failures[before:]:
        print("(the peer's run, not counted: %s)" % what)
    del j.failures[before:]


def recorded_exported_and_loaded_in_jalv(env, work):
    """The second part at period 256 (see the head of this file)."""
    def more(ardour, seq, folder):
        j.check(ardour.ask("record %d" % SECONDS, 120).startswith("OK"), "Ardour recorded nothing")
        j.stop(seq)
        ardour.ask("set %d 1.25" % parameter("volume"))
        ardour.ask("set %d 5" % parameter("generator"))
        ardour.ask("save")
    folder = os.path.join(work, "gorlaxardourrec")
    lines = live(env, work, GORLAX, "gorlaxardourrec", 256, more)
    states = sorted(glob.glob(os.path.join(folder, "session", "plugins", "*", "state*")), key=os.path.getmtime)
    j.check(len(states) >= 1, "no state folder of the plugin in the saved session")
    if states:
        loaded = jl.record_jalv(env, work, ["-l", states[-1]], name="fromardour")
        wanted = jl.record_jalv(env, work, ["-c", "volume=1.25", "-c", "generator=5", GORLAX], name="bysettings")
        n = jl.same_from_first_sound(loaded, wanted)
        print("Ardour's state folder in jalv: %d samples compared with Spratz at 1.25 from the first sound on" % n)
    # The recorded region exported from the saved session (Spratz at 1.25 now).
    ardour = Ardour(env, folder, GORLAX, "gorlaxardourexport", load=True)
    try:
        wav = os.path.join(work, "exported.wav")
        if ardour.ready.startswith("OK") and ardour.ask("export " + wav, 120).startswith("OK"):
            found = glob.glob(os.path.join(work, "*.wav"))
            found = [f for f in found if os.path.basename(f).startswith("export")]
            j.check(len(found) == 1, "the export wrote %s" % found)
            if found:
                s = read_float_wav(found[0])
                # Ardour keeps a region's notes in beats: at 120 beats a minute
                # a tick (1/1920 beat) is 12.5 frames, to which it rounds them.
                print("the exported region: %d notes, each where the sequence put it (within a tick)" %
                      every_note("the exported region", s, EVERY, True, 13))
        held = lambda symbol: float(ardour.ask("get %d" % parameter(symbol)).split()[-1])
        j.check(held("volume") == 1.25 and held("generator") == 5,
                "the session loaded again holds volume %s, generator %s" % (held("volume"), held("generator")))
        if ardour.ask("preset Spratz: Warm Square").startswith("OK"):
            # The factory patch's values (patch/gorlax_factory_patches.cpp).
            for symbol, value in (("generator", 5), ("spratz_x_fact", 0.614), ("spratz_y_fact", 0.204),
                                  ("spratz_depth", 4)):
                j.check(abs(held(symbol) - value) < 1e-6, "the preset set %s to %s" % (symbol, held(symbol)))
        print("the session loaded again holds its settings, and a factory preset loads")
    finally:
        ardour.quit()
    return lines + ardour.lines


def quiet_about_gorlax(lines):
    said = [line for line in lines if "gorlax" in line.lower() and ("warn" in line.lower() or "error" in line.lower())]
    j.check(not said, "Ardour says about gorlax: %s" % said[:5])


def main():
    global BUNDLE
    bundle = BUNDLE = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work:
        # An LV2 path with the bundle alone (and the system's, for Ardour's
        # ACE plugins).
        lv2 = jl.lv2_path(work, bundle)
        config = os.path.join(work, "config")
        os.makedirs(os.path.join(config, "ardour7", "export"))
        with open(os.path.join(config, "ardour7", "export", "gorlax-test.preset"), "w") as f:
            f.write(PRESET)
        for period in (256, 1024):
            name = "gorlaxardour%d_%d" % (os.getpid(), period)
            with jl.jack_server(name, j.RATE, period) as env:
                if env is None:
                    continue
                env.update(LV2_PATH=lv2 + ":/usr/lib/lv2", XDG_CONFIG_HOME=config, HOME=work)
                if period == 256:
                    peer(env, work)
                    quiet_about_gorlax(recorded_exported_and_loaded_in_jalv(env, work))
                else:
                    quiet_about_gorlax(live(env, work, GORLAX, "gorlaxardour", period))
    if j.failures:
        sys.exit(1)
    print("Ardour plays every note of gorlax.lv2 live and exported, and its state plays in jalv: ok")


if __name__ == "__main__":
    main()

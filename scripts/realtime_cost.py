#!/usr/bin/python3
"""What a generator costs in real time: `gorlax aont` (the silent output,
one mixer block every 21.3 ms) plays a number of held notes; after a
settling time the CPU time of each of the program's threads is read from
/proc (schedstat, in nanoseconds) over a measuring window. The output thread is the thread
that used the most CPU time in the window.

Prints the threads' (together) and the output thread's share of one core and the
real-time factor that the output thread's share implies (1 / share), the
figure to set beside the mixer benchmark's rt_factor.

    scripts/realtime_cost.py build/gorlax --generator robi --voices 16 --seconds 20
    scripts/realtime_cost.py build/gorlax --cpu 1     # pinned to core 1 (taskset)
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time


def cpu_seconds(task_dir):
    """CPU time of a thread in seconds: schedstat's nanoseconds where the
    kernel keeps them, else utime + stime in clock ticks (None once gone)."""
    try:
        with open(f"{task_dir}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9
    except OSError:
        pass
    try:
        with open(f"{task_dir}/stat") as f:
            text = f.read()
    except OSError:
        return None
    # The command name may hold spaces: the fields start after its ')'.
    fields = text[text.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def page_faults(pid):
    """Minor and major page faults of the process so far."""
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[7]), int(fields[9])


def thread_seconds(pid):
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        t = cpu_seconds(f"/proc/{pid}/task/{tid}")
        if t is not None:
            out[int(tid)] = t
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("binary")
    ap.add_argument("--generator", default="robi", help="terminal word of the generator (default robi)")
    ap.add_argument("--voices", type=int, default=16)
    ap.add_argument("--first-note", type=int, default=48, help="notes first ... first + voices - 1 (default 48)")
    ap.add_argument("--seconds", type=float, default=20.0, help="measuring window (default 20)")
    ap.add_argument("--settle", type=float, default=2.0, help="time after the notes before measuring (default 2)")
    ap.add_argument("--cpu", type=int, default=None, help="pin the program to this core")
    args = ap.parse_args()

    cmd = [os.path.abspath(args.binary), "aont"]
    if args.cpu is not None:
        cmd = ["taskset", "-c", str(args.cpu)] + cmd
    with tempfile.TemporaryDirectory() as work:  # the patch store and recordings land here
        proc = subprocess.Popen(cmd, cwd=work, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, text=True)
        try:
            lines = [args.generator] + [str(args.first_note + v) for v in range(args.voices)]
            proc.stdin.write("\n".join(lines) + "\n")
            proc.stdin.flush()
            time.sleep(args.settle)
            t0 = time.monotonic()
            th0 = thread_seconds(proc.pid)
            f0 = page_faults(proc.pid)
            time.sleep(args.seconds)
            th1 = thread_seconds(proc.pid)
            f1 = page_faults(proc.pid)
            wall = time.monotonic() - t0
        finally:
            proc.stdin.write("end\n")
            proc.stdin.close()
            proc.wait(timeout=30)
    if not th1:
        sys.exit("the program ended before the measurement")
    per_thread = sorted(((th1[t] - th0.get(t, 0)) / wall, t) for t in th1)
    share = sum(s for s, _ in per_thread)
    out_share = per_thread[-1][0]
    print(f"generator {args.generator}, {args.voices} voices from note {args.first_note}, "
          f"{wall:.1f} s, core {args.cpu if args.cpu is not None else 'any'}")
    print(f"all threads: {100 * share:.2f} % of a core")
    print(f"output thread: {100 * out_share:.3f} % of a core"
          + (f" = {1 / out_share:.0f}x real time" if out_share > 0 else " (below the clock tick)"))
    print(f"page faults in the window: {f1[0] - f0[0]} minor, {f1[1] - f0[1]} major")
    print("threads: " + ", ".join(f"{t}: {100 * s:.3f} %" for s, t in reversed(per_thread)))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A JACK client "ccsend" whose MIDI output, connected to gorlax:midi_in,
sends the controller changes asked for on standard input, one command a
line, each answered by "sent" once JACK has taken every message:

  cc CONTROLLER VALUE             one message
  flood CONTROLLER COUNT FINAL    COUNT messages spread over one second,
                                  values 0, 1, ... 127, 0 ..., the last FINAL

Messages queued before a period go out within that period (as many as its
buffer holds; the rest in the next). Prints "ready" once connected. A
process of its own: JACK orders two clients through the server, which a
thread checker inside one process cannot see."""
import collections
import sys
import time

import jack

pending = collections.deque()  # (controller, value); appended here, taken by JACK's thread
client = jack.Client("ccsend", no_start_server=True)
port = client.midi_outports.register("out")


@client.set_process_callback
def process(frames):
    port.clear_buffer()
    count = len(pending)
    for i in range(count):
        controller, value = pending[0]
        try:
            port.write_midi_event(i * frames // count, (0xB0, controller, value))
        except jack.JackError:
            return  # the period's buffer is full
        pending.popleft()


def wait_sent():
    while pending:
        time.sleep(0.001)
    print("sent", flush=True)


with client:
    client.connect("ccsend:out", "gorlax:midi_in")
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if words[:1] == ["cc"]:
            pending.append((int(words[1]), int(words[2])))
        elif words[:1] == ["flood"]:
            controller, count, final = int(words[1]), int(words[2]), int(words[3])
            start = time.monotonic()
            for i in range(count):
                pending.append((controller, final if i == count - 1 else i % 128))
                if i % 10 == 9:
                    time.sleep(max(0.0, start + (i + 1) / count - time.monotonic()))
        wait_sent()

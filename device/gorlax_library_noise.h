// The sound libraries' own messages on standard error. Their probes for
// devices and servers that are not there (PortAudio's walk through every
// ALSA device, the JACK clients that find no server) print dozens of lines on
// every start without a sound card or a JACK server; the outcome of each
// probe reaches the player anyway, in the window's line under the output
// radios and on standard output.
#pragma once

// Routes JACK's messages through gorlax: its information lines are dropped,
// its errors printed ("JACK: ...") except those that only say that no server
// runs. Call once, before the first JACK or PortAudio call.
void gorlax_quiet_jack_messages();

// While one lives, ALSA's messages are counted instead of printed (PortAudio
// probing the devices); at its end one line says how many were held back,
// and GORLAX_ALSA_VERBOSE=1 in the environment prints them all as before.
// Interface thread.
class AlsaProbeQuiet {
public:
  AlsaProbeQuiet();
  ~AlsaProbeQuiet();
  AlsaProbeQuiet(const AlsaProbeQuiet&) = delete;
  AlsaProbeQuiet& operator=(const AlsaProbeQuiet&) = delete;

private:
  bool active_ = false;
};

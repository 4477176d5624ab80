#include "device/gorlax_out_jack.h"

#include "device/gorlax_library_noise.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/gorlax_lock.h"
#include "core/gorlax_state.h"
#include "core/gorlax_trace.h"
#include "device/gorlax_bounded.h"
#include "engine/gorlax_buffers.h"
#include "engine/gorlax_device_block.h"
#include "engine/gorlax_midi_in.h"
#include "engine/gorlax_out_notice.h"
#include "engine/gorlax_rate_convert.h"

namespace {

constexpr int kBlock = 1024;  // the buffers the engine allocates for a path
constexpr auto kRetry = std::chrono::seconds(2);
constexpr int kCloseSeconds = 3;
// A server whose process callback has not come for this long counts as not
// answering (a period is at most a few tens of milliseconds).
constexpr auto kStall = std::chrono::seconds(2);
// How long the interface thread waits for jack_client_open: when the path is
// asked for, and on the regular search for a server. An open that takes
// longer (a server that does not answer) goes on by itself, and a later
// check takes its client.
constexpr auto kOpenWait = std::chrono::seconds(2);
constexpr auto kSearchWait = std::chrono::seconds(1);

// The open client and its ports. Written by the interface thread while no
// callback of this client runs (before activation, after the close); read by
// the process callback.
std::atomic<jack_client_t*> client{nullptr};
std::atomic<jack_port_t*> out_port{nullptr};
std::atomic<jack_port_t*> midi_port{nullptr};
// Set by JACK's shutdown callback when the server goes away or drops us.
std::atomic<bool> server_gone{false};
std::atomic<bool> autoconnect{true};
// Whether the open client has connected its ports to the system's (once per
// client: the player's own wiring afterwards is left alone). Interface thread.
bool connected = false;
std::chrono::steady_clock::time_point last_try{};  // interface thread
bool tried = false;                                 // interface thread
void (*server_lost_hook)() = nullptr;               // interface thread
bool close_stuck = false;                           // interface thread
// The open client's process cycles, watched by the interface thread; stuck
// while they have stood still for kStall (interface thread only).
gorlax_progress_watch cycle_watch{kStall};
bool stuck = false;

// A jack_client_open on a thread of its own: shared by the interface thread
// and that thread, which fills in the client (null: no server) and `done`.
struct Opening {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  jack_client_t* c = nullptr;
};
std::shared_ptr<Opening> opening;  // interface thread: the open under way
bool open_reported = false;        // interface thread: its wait was reported

// The path's hand-shake: the callback holds pass_mutex (taken without
// waiting) for a period's audio; start and stop take it, so that when they
// return the callback is not inside a block. `running` changes
// only under it.
std::mutex pass_mutex;
std::atomic<bool> running{false};
// A server at another rate than 48000 Hz: the converter the periods go
// through (null at 48000 Hz: the engine renders into the port's buffer).
// Made by the path's start before `running` is set, freed by its stop after
// it is cleared; used by the callback under pass_mutex.
rate_convert* converter = nullptr;
// The converter's delay in frames, which the latency callback adds to the
// ports' latency ranges (0 at 48000 Hz and while the path does not run).
std::atomic<int> added_latency{0};
std::atomic<unsigned long> periods{0};
std::atomic<unsigned long> cycles{0};

// Owned by the process callback.
midi_parser parser;

void on_server_gone(jack_status_t, const char*, void*) { server_gone.store(true); }

// JACK's latency callback: a note at midi_in sounds at out `added_latency`
// frames later than the engine would play it at 48000 Hz.
void on_latency(jack_latency_callback_mode_t mode, void*) {
  jack_port_t* in = midi_port.load();
  jack_port_t* o = out_port.load();
  if (!in || !o) return;
  const auto add = static_cast<jack_nframes_t>(added_latency.load());
  jack_latency_range_t range{};
  if (mode == JackCaptureLatency) {
    jack_port_get_latency_range(in, mode, &range);
    range.min += add;
    range.max += add;
    jack_port_set_latency_range(o, mode, &range);
  } else {
    jack_port_get_latency_range(o, mode, &range);
    range.min += add;
    range.max += add;
    jack_port_set_latency_range(in, mode, &range);
  }
}

// The engine's periods as the converter's source (the device block of the
// program's engine).
void device_source(void*, float* inner, const int frames, const device_note* notes, const int count) {
  gorlax_device_run(inner, frames, notes, count);
}

// Interface thread, while the path does not run: the converter for a server
// at `rate` (none at 48000 Hz). False after saying why it cannot play there.
bool make_converter(const jack_nframes_t rate) {
  if (rate == static_cast<jack_nframes_t>(rate_convert_inner_rate)) return true;
  std::string why;
  converter = rate_convert_create(static_cast<int>(std::min<jack_nframes_t>(rate, 1u << 30)), 8192,
                                  rate_convert_timing::live, &why);
  if (converter) return true;
  gtrace("Could not start the JACK output: the JACK server runs at %u Hz, and %s.\n", rate, why.c_str());
  gorlax_out_reason(why.c_str());
  return false;
}

// Interface thread, after the path's start or stop: the latency the ports
// report follows.
void set_added_latency(jack_client_t* c, const int frames) {
  if (added_latency.exchange(frames) != frames) jack_recompute_total_latencies(c);
}


// A period's note actions at their frames; anything else MIDI brings (and
// notes beyond the room here) goes through the ring to the interface
// thread. Owned by the process callback.
constexpr int kPeriodNotes = 512;
struct PeriodMidi {
  device_note notes[kPeriodNotes];
  int count = 0;
  int frame = 0;  // of the event being parsed
  int queued = 0;
};
PeriodMidi period_midi;

void take_action(void* ctx, const midi_event e) {
  auto* m = static_cast<PeriodMidi*>(ctx);
  if (e.action != midi_action::controller && m->count < kPeriodNotes) {
    m->notes[m->count++] = device_note{m->frame, e};
    return;
  }
  if (gorlax_midi_push(e)) ++m->queued;
}

// The MIDI port's events of this period: note actions kept with their
// frames, the rest into the ring with one wake-up if any.
void read_midi(jack_port_t* port, const jack_nframes_t n) {
  PeriodMidi& m = period_midi;
  m.count = 0;
  m.queued = 0;
  void* buf = jack_port_get_buffer(port, n);
  if (!buf) return;
  const std::uint32_t count = jack_midi_get_event_count(buf);
  for (std::uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t ev;
    if (jack_midi_event_get(&ev, buf, i) != 0 || !ev.buffer) continue;
    // JACK delivers a period's events in time order.
    m.frame = static_cast<int>(std::min<jack_nframes_t>(ev.time, n - 1));
    gorlax_midi_parse(&parser, ev.buffer, ev.size, take_action, &m);
  }
  if (m.queued > 0) gorlax_midi_wake();
}

// JACK's process thread. Allocates nothing, prints nothing itself (the
// block's trace lines go to the output thread's ring), never waits for a
// lock other than the engine lock inside the mixer, never touches the
// toolkit.
int process(jack_nframes_t n, void*) {
  gtrace_audio_thread(true);
  cycles.fetch_add(1, std::memory_order_relaxed);
  period_midi.count = 0;
  if (jack_port_t* m = midi_port.load(std::memory_order_acquire)) read_midi(m, n);
  if (jack_port_t* o = out_port.load(std::memory_order_acquire)) {
    if (auto* out = static_cast<float*>(jack_port_get_buffer(o, n)))
      gorlax_jack_audio_pass(out, static_cast<int>(n), period_midi.notes, period_midi.count);
  }
  return 0;
}

// The close waits for the server; one that stops answering would hold the
// interface thread (and the end of the program) for good.
void close_client(jack_client_t* c) {
  midi_port.store(nullptr);
  out_port.store(nullptr);
  client.store(nullptr);
  if (!gorlax_run_bounded([c](const std::function<bool()>&) { jack_client_close(c); }, kCloseSeconds)) {
    // libjack may still hold its lock for opening and closing clients.
    close_stuck = true;
    gtrace("Could not close the JACK client: libjack did not return within %i s (the server does not answer); "
           "it is left behind, and gorlax looks for no JACK server any more.\n",
           kCloseSeconds);
  }
}

// Interface thread: whether the open client's server has stopped answering
// (no process cycle for kStall). Says so once when that begins and once when
// the cycles come again.
bool watch_server() {
  if (!client.load() || server_gone.load()) {
    cycle_watch.reset();
    stuck = false;
    return false;
  }
  const bool now_stuck = cycle_watch.stalled(cycles.load(std::memory_order_relaxed));
  if (now_stuck != stuck) {
    stuck = now_stuck;
    gtrace(stuck ? "The JACK server has stopped answering (no process cycle for 2 s): no MIDI input and no JACK "
                   "output until it answers again.\n"
                 : "The JACK server answers again: MIDI input and JACK output can be had again.\n");
  }
  return stuck;
}

// Interface thread: the client of jack_client_open, run on a thread of its
// own (started unless one is under way), if it returns within `wait`. False
// while it is still under way; then a later call takes its result.
bool take_opened(std::chrono::milliseconds wait, jack_client_t** c) {
  if (!opening) {
    auto o = std::make_shared<Opening>();
    opening = o;
    open_reported = false;
    // libjack's lines that only say no server runs stay quiet (a search
    // every second would be noise); installed again at each open, since
    // PortAudio's initialization sets its own, never while an open of ours
    // may read it.
    gorlax_quiet_jack_messages();
    std::thread([o] {
      jack_status_t status{};
      jack_client_t* opened = jack_client_open("gorlax", JackNoStartServer, &status);
      std::lock_guard<std::mutex> g(o->m);
      o->c = opened;
      o->done = true;
      o->cv.notify_all();
    }).detach();
  }
  std::unique_lock<std::mutex> lk(opening->m);
  if (!opening->cv.wait_for(lk, wait, [&] { return opening->done; })) {
    if (!open_reported)
      gtrace("A JACK server does not answer: libjack's open did not return within %lli ms; gorlax takes the "
             "client when it does.\n",
             static_cast<long long>(wait.count()));
    open_reported = true;
    return false;
  }
  *c = opening->c;
  lk.unlock();
  opening.reset();
  return true;
}

// Interface thread: registers the ports of a newly opened client and
// activates it. 0 open, -1 refused.
int set_up(jack_client_t* c) {
  jack_port_t* midi = jack_port_register(c, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  jack_port_t* out = jack_port_register(c, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  if (!midi || !out) {
    gtrace("The JACK server refused gorlax's ports; JACK output and MIDI input are not available.\n");
    jack_client_close(c);
    return -1;
  }
  server_gone.store(false);
  midi_port.store(midi, std::memory_order_release);
  out_port.store(out, std::memory_order_release);
  client.store(c);
  jack_set_process_callback(c, process, nullptr);
  jack_set_latency_callback(c, on_latency, nullptr);
  jack_on_info_shutdown(c, on_server_gone, nullptr);
  connected = false;
  if (jack_activate(c) != 0) {
    gtrace("Could not activate the JACK client; JACK output and MIDI input are not available.\n");
    close_client(c);
    return -1;
  }
  gtrace("JACK server found (%u Hz, %u frames per period): MIDI input %s, audio output %s.\n",
         jack_get_sample_rate(c), jack_get_buffer_size(c), jack_port_name(midi), jack_port_name(out));
  return 0;
}

// Interface thread: opens the client if none is open, waiting at most
// `wait` for libjack. 0 open, -1 not (no server, or it has not answered yet).
int open_within(std::chrono::milliseconds wait) {
  gorlax_jack_release_dead();
  if (client.load()) return 0;
  if (close_stuck) return -1;
  jack_client_t* c = nullptr;
  if (!take_opened(wait, &c) || !c) return -1;
  return set_up(c);
}

// Connects `own` with the physical ports of this type and direction: the
// first `most` of them (all: -1). Says what it did.
void connect_physical(jack_client_t* c, jack_port_t* own, const char* type, const unsigned long direction,
                      const int most, const char* none) {
  const char** ports = jack_get_ports(c, nullptr, type, JackPortIsPhysical | direction);
  const char* name = jack_port_name(own);
  if (!ports || !ports[0]) gtrace("%s\n", none);
  for (int i = 0; ports && ports[i] && (most < 0 || i < most); ++i) {
    const bool out = direction == JackPortIsInput;
    const int err = out ? jack_connect(c, name, ports[i]) : jack_connect(c, ports[i], name);
    if (err == 0 || err == EEXIST)
      gtrace("Connected %s to %s.\n", out ? name : ports[i], out ? ports[i] : name);
    else
      gtrace("Could not connect %s to %s (error %i).\n", out ? name : ports[i], out ? ports[i] : name, err);
  }
  if (ports) jack_free(ports);
}

// The first start of the path on a client connects "out" to the first two
// physical playback ports (a mono output to both sides of a stereo pair)
// and every physical MIDI capture port to "midi_in", as players expect of
// an instrument; later starts leave the player's own wiring alone.
void connect_to_system(jack_client_t* c) {
  if (connected || !autoconnect.load()) return;
  connected = true;
  connect_physical(c, out_port.load(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 2,
                   "The JACK server has no physical playback port to connect gorlax:out to.");
  connect_physical(c, midi_port.load(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, -1,
                   "The JACK server has no physical MIDI capture port to connect gorlax:midi_in to.");
}

}  // namespace

void gorlax_jack_audio_pass(float* out, const int n, const device_note* notes, const int count) {
  if (n <= 0) return;
  std::unique_lock<std::mutex> pass(pass_mutex, std::try_to_lock);
  if (!pass.owns_lock() || !running.load(std::memory_order_relaxed)) {
    std::fill_n(out, n, 0.0f);
    // Notes that came while the path does not play are not lost.
    for (int i = 0; i < count; ++i) gorlax_midi_push(notes[i].event);
    if (count > 0) gorlax_midi_wake();
    return;
  }
  if (converter)
    rate_convert_run(converter, out, n, notes, count, device_source, nullptr);
  else
    gorlax_device_run(out, n, notes, count);
  periods.fetch_add(1, std::memory_order_relaxed);
}

unsigned long gorlax_jack_periods() { return periods.load(std::memory_order_relaxed); }
unsigned long gorlax_jack_cycles() { return cycles.load(std::memory_order_relaxed); }

void gorlax_jack_set_autoconnect(bool on) { autoconnect.store(on); }

int gorlax_jack_open() { return open_within(kOpenWait); }

int gorlax_jack_release_dead() {
  jack_client_t* c = client.load();
  if (!c || !server_gone.load() || running.load()) return 0;
  close_client(c);
  gtrace("The JACK server has gone away: no MIDI input and no JACK output until one runs again.\n");
  // The next try to open waits its turn, so that the interface check has
  // dealt with the other clients of the lost server first.
  tried = true;
  last_try = std::chrono::steady_clock::now();
  if (server_lost_hook) server_lost_hook();
  return 1;
}

void gorlax_jack_set_server_lost_hook(void (*hook)()) { server_lost_hook = hook; }

int gorlax_jack_available() {
  gorlax_jack_release_dead();
  if (!client.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (opening) {
      open_within(std::chrono::milliseconds(0));  // an open under way: its result, if it has come
    } else if (!tried || now - last_try >= kRetry) {
      tried = true;
      last_try = now;
      open_within(kSearchWait);
    }
  }
  const bool stalled = watch_server();
  return client.load() && !server_gone.load() && !stalled ? 1 : 0;
}

int gorlax_jack_not_answering() {
  const bool stalled = watch_server();
  // An open of gorlax's own that has not returned: a server is there that
  // does not answer.
  return stalled || (opening && open_reported) ? 1 : 0;
}

void gorlax_jack_close() {
  gorlax_jack_shutdown();
  jack_client_t* c = client.load();
  if (!c) return;
  if (watch_server()) {
    // Its close would wait for the server (bounded, but for nothing).
    gtrace("gorlax's JACK client is left open: its server does not answer.\n");
    return;
  }
  close_client(c);
  tried = false;  // closed on purpose: the next check looks for a server at once
}

int gorlaxInitJack() {
  if (running.load()) {
    gtrace("Jack runs already.\n");
    return 1;
  }
  // A client whose server has gone is closed first; then one is looked for now.
  gorlax_jack_available();
  if (stuck) {
    gtrace("Could not start the JACK output: the JACK server does not answer.\n");
    return 1;
  }
  if (!client.load() && gorlax_jack_open() != 0) {
    gtrace("Could not start the JACK output: no JACK server answers (start one, for example "
           "\"jackd -d alsa -r 48000\").\n");
    gorlax_out_reason("no JACK server answers");
    return 1;
  }
  jack_client_t* c = client.load();
  const jack_nframes_t rate = jack_get_sample_rate(c);
  if (!make_converter(rate)) return 1;
  if (create_buffers(kBlock) != 0) {
    rate_convert_destroy(converter);
    converter = nullptr;
    return 1;
  }
  gorlax_engine_set_serving(true);
  {
    std::lock_guard<std::mutex> pass(pass_mutex);
    running.store(true);
  }
  if (converter) {
    gtrace("Jack started: %s at %u Hz, %u frames per period (the engine plays at 48000 Hz, converted: %.1f frames of "
           "latency).\n",
           jack_port_name(out_port.load()), rate, jack_get_buffer_size(c), rate_convert_delay(converter));
  } else {
    gtrace("Jack started: %s at %u Hz, %u frames per period.\n", jack_port_name(out_port.load()), rate,
           jack_get_buffer_size(c));
  }
  set_added_latency(c, converter ? rate_convert_latency(converter) : 0);
  connect_to_system(c);
  return 0;
}

int gorlax_jack_timing(gorlax_out_timing* t) {
  jack_client_t* c = client.load();
  jack_port_t* o = out_port.load();
  if (!running.load() || !c || !o) return -1;
  jack_latency_range_t playback{};
  jack_port_get_latency_range(o, JackPlaybackLatency, &playback);
  const jack_nframes_t period = jack_get_buffer_size(c);
  const jack_nframes_t rate = jack_get_sample_rate(c);
  t->frames = static_cast<int>(period);
  t->latency = rate ? static_cast<double>(period + playback.max + added_latency.load()) / rate : 0.0;
  return 0;
}

void gorlax_jack_shutdown() {
  if (!running.load()) return;
  {
    std::lock_guard<std::mutex> pass(pass_mutex);
    running.store(false);
  }
  // No period is in the engine or will enter it: changes run on their callers again.
  gorlax_engine_set_serving(false);
  rate_convert_destroy(converter);
  converter = nullptr;
  if (jack_client_t* c = client.load(); c && !server_gone.load() && !stuck) set_added_latency(c, 0);
  gtrace_flush_audio();
  gtrace("JACK output stopped.\n");
  // The fall-back that follows may start PortAudio, whose JACK probe opens a
  // client: libjack would then free this dead one under us.
  gorlax_jack_release_dead();
}

int gorlax_jack_stopped_by_itself() {
  if (!running.load()) return 0;
  if (server_gone.load()) return 1;
  return watch_server() ? 2 : 0;
}

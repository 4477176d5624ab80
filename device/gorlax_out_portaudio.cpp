#include "device/gorlax_out_portaudio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>

#include "core/gorlax_lock.h"
#include "core/gorlax_state.h"
#include "device/gorlax_library_noise.h"
#include "core/gorlax_trace.h"
#include "device/gorlax_bounded.h"
#include "device/gorlax_out_jack.h"
#include "engine/gorlax_buffers.h"
#include "engine/gorlax_device_block.h"
#include "engine/gorlax_out_notice.h"

namespace {

// The mixer's block: a buffer of fewer frames takes its first frames.
constexpr int kBlock = 1024;
constexpr int kStopSeconds = 3;
// A stream through JACK whose callback has not come for this long plays
// through a server that does not answer.
constexpr auto kStall = std::chrono::seconds(2);

// The open, started stream; null when none runs. Interface thread only: the
// callback never touches it.
PaStream* stream = nullptr;
// Its frames per buffer (interface thread).
int stream_frames = 0;
// Whether that stream plays through PortAudio's JACK host API. Interface
// thread only.
bool stream_on_jack = false;
// Set when the JACK server went away while PortAudio was initialized with its
// JACK host API: that API's client cannot be closed any more (PortAudio
// asserts that jack_client_close succeeds, and once gorlax opens a client
// again libjack has freed it), so Pa_Terminate is never called again in this
// run; later starts only add to the initialization count. Interface thread.
bool keep_initialized = false;
// Set when a stream was left behind (see leave_behind): PortAudio is then
// neither terminated nor started again in this run. Interface thread only.
bool left_behind = false;
// The callback's hand-shake: it holds pass_mutex (taken without waiting)
// for its block and mixes only while `live` holds; a stop clears `live`
// under the lock, so that from then on no block of this stream reaches the
// engine, whether or not PortAudio's own stop returns.
std::mutex pass_mutex;
std::atomic<bool> live{false};
// Blocks made so far. Output thread writes, anyone reads.
std::atomic<unsigned long> blocks{0};
// Set by PortAudio's stream-finished callback, which runs when the stream
// ends, whether stopped by us or by a failure of the device.
std::atomic<bool> stream_finished{false};
// Set when gorlax's own JACK client found the server gone while the stream
// played through JACK (interface thread only).
bool jack_lost = false;
// The callbacks of a stream through JACK, watched by the interface thread;
// `jack_stalled` is set when they stopped coming (interface thread only).
gorlax_progress_watch callback_watch{kStall};
bool jack_stalled = false;

void on_stream_finished(void*) { stream_finished = true; }

// Also the reason the window shows when a start fails.
void report(const char* format, PaError err) {
  gtrace(format, Pa_GetErrorText(err));
  gorlax_out_reason(Pa_GetErrorText(err));
}

void terminate_portaudio() {
  if (keep_initialized) return;
  const PaError err = Pa_Terminate();
  if (err != paNoError) report("Could not terminate PortAudio stream with Pa_Terminate: error: %s\n", err);
}

// Closes a stream (aborting it if it still runs) and terminates PortAudio.
void close_opened_stream(PaStream* opened) {
  const PaError err = Pa_CloseStream(opened);
  if (err != paNoError) report("Could not Close PortAudio stream with Pa_CloseStream: error: %s\n", err);
  terminate_portaudio();
}

// The end of a stream that PortAudio may not survive or may not return
// from: the callback is cut off from the engine first, then nothing of
// PortAudio is called again in this run (no close, no Pa_Terminate, no new
// start), because both a close and the termination would work on the stream.
void leave_behind(const char* why) {
  left_behind = true;
  stream = nullptr;
  gtrace("%s", why);
}

// Stop, close and terminate on a thread of their own: a stream whose device
// hangs must not hang the interface. True when they returned within
// kStopSeconds (their errors reported); false: the thread is left to itself
// and calls nothing more of PortAudio once the step it is in returns.
bool stop_within_bound(PaStream* s) {
  struct Results {
    PaError stop = paNoError, close = paNoError, terminate = paNoError;
  };
  auto results = std::make_shared<Results>();
  const bool terminate_too = !keep_initialized;
  const bool returned = gorlax_run_bounded(
      [s, results, terminate_too](const std::function<bool()>& given_up) {
        results->stop = Pa_StopStream(s);
        if (given_up()) return;
        results->close = Pa_CloseStream(s);
        if (given_up() || !terminate_too) return;
        results->terminate = Pa_Terminate();
      },
      kStopSeconds);
  if (!returned) return false;
  if (results->stop != paNoError) report("Could not stop PortAudio stream with Pa_StopStream: error: %s\n", results->stop);
  if (results->close != paNoError)
    report("Could not Close PortAudio stream with Pa_CloseStream: error: %s\n", results->close);
  if (results->terminate != paNoError)
    report("Could not terminate PortAudio stream with Pa_Terminate: error: %s\n", results->terminate);
  return true;
}

bool on_jack_api(PaDeviceIndex device) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
  return api && api->type == paJACK;
}

const char* device_name(const PaDeviceInfo* info) { return info && info->name ? info->name : "(unknown)"; }

const char* api_name(const PaDeviceInfo* info) {
  const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
  return api && api->name ? api->name : "(unknown)";
}

void print_devices() {
  const PaDeviceInfo* def = Pa_GetDeviceInfo(Pa_GetDefaultOutputDevice());
  gtrace("Default Dev-Name: %s\n", device_name(def));
  gtrace("Default Api-Name: %s\n", api_name(def));
  const PaDeviceIndex count = Pa_GetDeviceCount();
  if (count < 0) {
    gtrace("ERROR: Pa_CountDevices returned 0x%x\n", static_cast<unsigned>(count));
    return;
  }
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    gtrace("%i Dev-Name: %s\n", i, device_name(info));
    gtrace("%i Api-Name: %s\n", i, api_name(info));
  }
}

}  // namespace

// Output thread: the device block (engine/gorlax_device_block.h), counted.
void gorlax_portaudio_pass(float* out, const int n) {
  if (n <= 0) return;
  blocks.fetch_add(1, std::memory_order_relaxed);
  gorlax_device_pass(out, n);
}

int process(const void* /*input*/, void* output, unsigned long n, const PaStreamCallbackTimeInfo* /*time_info*/,
            PaStreamCallbackFlags /*status_flags*/, void* /*user_data*/) {
  gtrace_audio_thread(true);
  const int frames = static_cast<int>(std::min<unsigned long>(n, INT_MAX));
  std::unique_lock<std::mutex> pass(pass_mutex, std::try_to_lock);
  if (!pass.owns_lock() || !live.load(std::memory_order_relaxed)) {
    std::fill_n(static_cast<float*>(output), frames, 0.0f);
    return paContinue;
  }
  gorlax_portaudio_pass(static_cast<float*>(output), frames);
  return paContinue;
}

unsigned long gorlax_portaudio_blocks() { return blocks.load(std::memory_order_relaxed); }

int gorlaxInitPortaudio() {
  if (stream) {
    gtrace("Portaudio runs already.\n");
    return 1;
  }
  if (left_behind) {
    gtrace("Could not start PortAudio: a stream of it was left behind earlier; PortAudio is not used again "
           "until gorlax starts anew.\n");
    return 1;
  }
  // PortAudio's JACK probe opens a JACK client: gorlax's own must not be one
  // of a server that has gone by then (gorlax_jack_available closes it), and
  // a server that does not answer would hold that open (and the interface
  // thread) until it answers again. gorlax's own search, bounded, finds out
  // first (at start-up, or when its two seconds have passed).
  gorlax_jack_available();
  if (gorlax_jack_not_answering()) {
    gtrace("Could not start PortAudio: the JACK server does not answer, and PortAudio's start would wait for it.\n");
    gorlax_out_reason("the JACK server does not answer");
    return 1;
  }
  // PortAudio's walk through every ALSA device prints a line for each one
  // that is not there; what matters comes back as its error code.
  AlsaProbeQuiet quiet;
  PaError err = Pa_Initialize();
  if (err != paNoError) {
    report("Could not start PortAudio with Pa_Initialize: error: %s\n", err);
    return 1;
  }
  PaStream* opened = nullptr;
  const int frames = gorlax_portaudio_frames();
  err = Pa_OpenDefaultStream(&opened, 0, 1, paFloat32, samp_rate_jack, static_cast<unsigned long>(frames), process,
                             nullptr);
  if (err != paNoError) {
    report("Could not open PortAudio stream with Pa_OpenDefaultStream: error: %s\n", err);
    terminate_portaudio();
    return 1;
  }
  if (create_buffers(kBlock) != 0) {
    close_opened_stream(opened);
    return 1;
  }
  stream_finished = false;
  gorlax_engine_set_serving(true);
  live.store(true);
  err = Pa_SetStreamFinishedCallback(opened, on_stream_finished);
  if (err != paNoError) report("Could not watch the PortAudio stream with Pa_SetStreamFinishedCallback: error: %s\n", err);
  err = Pa_StartStream(opened);
  if (err != paNoError) {
    report("Could not start PortAudio stream with Pa_StartStream: error: %s\n", err);
    {
      std::lock_guard<std::mutex> pass(pass_mutex);
      live.store(false);
    }
    gorlax_engine_set_serving(false);
    close_opened_stream(opened);
    return 1;
  }
  stream = opened;
  stream_frames = frames;
  stream_on_jack = on_jack_api(Pa_GetDefaultOutputDevice());
  jack_lost = false;
  jack_stalled = false;
  callback_watch.reset();
  gtrace("Portaudio started.\n");
  print_devices();
  return 0;
}

void gorlax_portaudio_shutdown(void* /*arg*/) {
  if (!stream) return;
  {
    std::lock_guard<std::mutex> pass(pass_mutex);
    live.store(false);
  }
  // No block is in the engine or will enter it: changes run on their callers again.
  gorlax_engine_set_serving(false);
  // From here on the engine may get another output thread at once.
  // PortAudio's termination closes its JACK host API's client, which waits
  // for a server that does not answer: PortAudio then stays initialized.
  if (Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0 && gorlax_jack_not_answering()) keep_initialized = true;
  if (stream_on_jack && gorlax_portaudio_stopped_by_itself()) {
    // The JACK server has gone (or shut PortAudio out): PortAudio's stop then
    // waits in vain and its close ends the program (an assertion on the
    // ports it cannot unregister).
    leave_behind(jack_stalled ? "The PortAudio stream played through a JACK server that does not answer; it is left "
                                "open, as PortAudio cannot stop it, and PortAudio is not used again until gorlax "
                                "starts anew.\n"
                              : "The PortAudio stream played through a JACK server that has gone; it is left open, "
                                "as PortAudio cannot close it, and PortAudio is not used again until gorlax starts "
                                "anew.\n");
  } else if (!stop_within_bound(stream)) {
    leave_behind("Could not stop the PortAudio stream: PortAudio did not return within 3 s; the stream is left "
                 "behind, and PortAudio is not used again until gorlax starts anew.\n");
  } else {
    stream = nullptr;
  }
  gtrace_flush_audio();
  gtrace_err("PORTAUDIO SHUTDOWN.\n");
}

int gorlax_portaudio_timing(gorlax_out_timing* t) {
  if (!stream) return -1;
  const PaStreamInfo* info = Pa_GetStreamInfo(stream);
  t->frames = stream_frames;
  t->latency = (info ? info->outputLatency : 0.0) + static_cast<double>(stream_frames) / samp_rate_jack;
  return 0;
}

void gorlax_portaudio_shutdown_wrapper() { gorlax_portaudio_shutdown(nullptr); }

void gorlax_portaudio_jack_lost() {
  if (!stream) return;
  if (Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0) keep_initialized = true;
  if (stream_on_jack) jack_lost = true;
}

int gorlax_portaudio_stopped_by_itself() {
  if (!stream) return 0;
  if (stream_on_jack && jack_lost) return 1;
  if (stream_on_jack && !jack_stalled) {
    // Both watches are asked, so that each keeps its time: gorlax's own client
    // (the server's cycles) and the stream's callbacks.
    const bool server_still = gorlax_jack_not_answering() != 0;
    const bool callbacks_still = callback_watch.stalled(blocks.load(std::memory_order_relaxed));
    jack_stalled = server_still || callbacks_still;
  }
  if (jack_stalled) return 2;
  return stream_finished.load() || Pa_IsStreamActive(stream) == 0 ? 1 : 0;
}

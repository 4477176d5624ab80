#include "device/gorlax_out_portaudio.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "core/gorlax_state.h"
#include "device/gorlax_library_noise.h"
#include "core/gorlax_trace.h"
#include "engine/gorlax_buffers.h"
#include "engine/gorlax_device_block.h"
#include "engine/gorlax_out_notice.h"

namespace {

constexpr int kFramesPerBuffer = 1024;

// The open, started stream; null when none runs. Interface thread only: the
// callback never touches it.
PaStream* stream = nullptr;
// Blocks made so far. Output thread writes, anyone reads.
std::atomic<unsigned long> blocks{0};
// Set by PortAudio's stream-finished callback, which runs when the stream
// ends, whether stopped by us or by a failure of the device.
std::atomic<bool> stream_finished{false};

void on_stream_finished(void*) { stream_finished = true; }

// Also the reason the window shows when a start fails.
void report(const char* format, PaError err) {
  gtrace(format, Pa_GetErrorText(err));
  gorlax_out_reason(Pa_GetErrorText(err));
}

void terminate_portaudio() {
  const PaError err = Pa_Terminate();
  if (err != paNoError) report("Could not terminate PortAudio stream with Pa_Terminate: error: %s\n", err);
}

// Closes a stream (aborting it if it still runs) and terminates PortAudio.
void close_opened_stream(PaStream* opened) {
  const PaError err = Pa_CloseStream(opened);
  if (err != paNoError) report("Could not Close PortAudio stream with Pa_CloseStream: error: %s\n", err);
  terminate_portaudio();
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
  gorlax_portaudio_pass(static_cast<float*>(output), static_cast<int>(std::min<unsigned long>(n, INT_MAX)));
  return paContinue;
}

unsigned long gorlax_portaudio_blocks() { return blocks.load(std::memory_order_relaxed); }

int gorlaxInitPortaudio() {
  if (stream) {
    gtrace("Portaudio runs already.\n");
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
  err = Pa_OpenDefaultStream(&opened, 0, 1, paFloat32, samp_rate_jack, kFramesPerBuffer, process, nullptr);
  if (err != paNoError) {
    report("Could not open PortAudio stream with Pa_OpenDefaultStream: error: %s\n", err);
    terminate_portaudio();
    return 1;
  }
  if (create_buffers(kFramesPerBuffer) != 0) {
    close_opened_stream(opened);
    return 1;
  }
  stream_finished = false;
  err = Pa_SetStreamFinishedCallback(opened, on_stream_finished);
  if (err != paNoError) report("Could not watch the PortAudio stream with Pa_SetStreamFinishedCallback: error: %s\n", err);
  err = Pa_StartStream(opened);
  if (err != paNoError) {
    report("Could not start PortAudio stream with Pa_StartStream: error: %s\n", err);
    close_opened_stream(opened);
    return 1;
  }
  stream = opened;
  gtrace("Portaudio started.\n");
  print_devices();
  return 0;
}

void gorlax_portaudio_shutdown(void* /*arg*/) {
  if (!stream) return;
  const PaError err = Pa_StopStream(stream);
  if (err != paNoError) report("Could not stop PortAudio stream with Pa_StopStream: error: %s\n", err);
  // Closing also aborts a stream that would not stop: the callback has ended.
  close_opened_stream(stream);
  stream = nullptr;
  gtrace_flush_audio();
  gtrace_err("PORTAUDIO SHUTDOWN.\n");
}

void gorlax_portaudio_shutdown_wrapper() { gorlax_portaudio_shutdown(nullptr); }

int gorlax_portaudio_stopped_by_itself() {
  if (!stream) return 0;
  return stream_finished.load() || Pa_IsStreamActive(stream) == 0 ? 1 : 0;
}

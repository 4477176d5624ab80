#include "core/gorlax_state.h"

std::atomic<int> out_m{portaudio};
std::atomic<int> current_sound_function{1};
std::atomic<int> playsth{0};
std::atomic<int> buff_leere{0};
std::atomic<int> oszill_drawn{0};
int sound_buffer_length = 1024;
float* wartemal = nullptr;
float* buff_L = nullptr;

void change_play_status(const int method) { playsth.store(method); }

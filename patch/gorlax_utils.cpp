#include "patch/gorlax_utils.h"

#include <cctype>

#include "core/gorlax_random.h"
#include "core/gorlax_trace.h"

namespace {

// u = r / 32767 in single precision.
float draw_fraction() { return static_cast<float>(gorlax_rand()) / 32767.0f; }

// The integer part of r * n / 32767, product and quotient in single precision.
int pick(int n) {
  return static_cast<int>(static_cast<float>(gorlax_rand()) * static_cast<float>(n) / 32767.0f);
}

void plain_name(char* out) {
  char ziffern[10], kleinbu[26], grossbu[26];
  for (int i = 0; i < 10; ++i) ziffern[i] = static_cast<char>('0' + i);
  for (int i = 0; i < 26; ++i) {
    kleinbu[i] = static_cast<char>('a' + i);
    grossbu[i] = static_cast<char>('A' + i);
  }
  for (int pos = 0; pos < 10; ++pos) {
    const double teiler = draw_fraction();
    if (teiler <= 0.16129032258064516)
      out[pos] = ziffern[pick(9)];
    else if (teiler <= 0.5806451612903226)
      out[pos] = kleinbu[pick(25)];
    else
      out[pos] = grossbu[pick(25)];
  }
  out[10] = '\0';
}

void syllable_name(char* out) {
  static const char vokale[5] = {'a', 'e', 'i', 'o', 'u'};
  static const char konsonanten[21] = {'b', 'c', 'd', 'f', 'g', 'h', 'j', 'k', 'l', 'm', 'n',
                                       'p', 'q', 'r', 's', 't', 'v', 'w', 'x', 'y', 'z'};
  int vok_count = 0, kons_count = 0;
  for (int pos = 0; pos < 7; ++pos) {
    float rnd_vk = draw_fraction();
    if (vok_count > 2) {
      rnd_vk = 0.75f;
      vok_count = 0;
    }
    if (kons_count > 1) {
      rnd_vk = 0.25f;
      kons_count = 0;
    }
    char c;
    if (rnd_vk < 0.5f) {
      c = vokale[pick(4)];
      ++vok_count;
      kons_count = 0;
    } else {
      c = konsonanten[pick(20)];
      ++kons_count;
      vok_count = 0;
    }
    out[pos] = pos == 0 ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
  }
  out[7] = '\0';
}

}  // namespace

void gorlax_gen_random_string(char* patch_name, int opt) {
  if (opt == 0)
    plain_name(patch_name);
  else if (opt == 1)
    syllable_name(patch_name);
  gtrace("THE PATCH_-SYLB- NAME = %s\n", patch_name);
}

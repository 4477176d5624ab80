// Checks that the generators' setters make before they store a floating-point
// value. A refused value gets the message
// "bad try to set <name> (<value>): <reason>" and the setter keeps the old
// value.
#pragma once

#include <cfloat>

// Largest magnitude of a setting that the generator multiplies by a random
// draw 0 ... 32767 before it divides by 32767 (Chain's step size, SineGrass's
// hill fraction): with a larger value the largest draws overflow that
// product, and Chain's walk stays infinite from then on.
// FLT_MAX / 2^15 is exact, and 32767 times it stays finite.
constexpr float gorlax_setting_max_draw_factor = FLT_MAX / 32768.0f;
static_assert(32767.0f * gorlax_setting_max_draw_factor <= FLT_MAX);

// True for a finite value. Otherwise prints the refusal ("not a finite
// number") and returns false. With index >= 0 the name is shown as
// name[index].
bool gorlax_setting_finite(const char* name, const float value, const int index = -1);

// True for a finite value of magnitude at most limit; otherwise prints the
// refusal and returns false.
bool gorlax_setting_within(const char* name, const float value, const float limit);

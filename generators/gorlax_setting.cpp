#include "generators/gorlax_setting.h"

#include <cmath>

#include "core/gorlax_trace.h"

bool gorlax_setting_finite(const char* name, const float value, const int index) {
  if (std::isfinite(value)) return true;
  if (index >= 0)
    gtrace("bad try to set %s[%i] (%f): not a finite number\n", name, index, static_cast<double>(value));
  else
    gtrace("bad try to set %s (%f): not a finite number\n", name, static_cast<double>(value));
  return false;
}

bool gorlax_setting_within(const char* name, const float value, const float limit) {
  if (!gorlax_setting_finite(name, value)) return false;
  if (std::fabs(value) <= limit) return true;
  gtrace("bad try to set %s (%g): the magnitude is at most %g, beyond it the samples overflow\n", name,
         static_cast<double>(value), static_cast<double>(limit));
  return false;
}

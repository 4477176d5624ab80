#include "engine/gorlax_out_notice.h"

#include <cstdio>

namespace {

char reason_text[160] = "";
char notice[320] = "";

void add(const char* fmt, const char* a, const char* b = "") {
  std::size_t used = 0;
  while (used < sizeof notice && notice[used]) ++used;
  if (used + 1 < sizeof notice) std::snprintf(notice + used, sizeof notice - used, fmt, a, b);
}

}  // namespace

void gorlax_out_reason(const char* reason) {
  std::snprintf(reason_text, sizeof reason_text, "%s", reason ? reason : "");
}

void gorlax_out_notice_failed(const char* name) {
  std::snprintf(notice, sizeof notice, "%s: %s.", name, reason_text[0] ? reason_text : "it could not start");
  reason_text[0] = '\0';
}

void gorlax_out_notice_stopped(const char* name, const char* why) {
  notice[0] = '\0';
  add("%s stopped: %s.", name, why);
  reason_text[0] = '\0';
}

void gorlax_out_notice_running(const char* name, bool chosen) {
  reason_text[0] = '\0';
  if (chosen)
    notice[0] = '\0';
  else
    add(" %s plays instead.", name);
}

void gorlax_out_notice_none_runs() { add(" No output plays.%s", ""); }

const char* gorlax_out_notice() { return notice; }

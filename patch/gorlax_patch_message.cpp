#include "patch/gorlax_patch_message.h"

#include <cstdarg>
#include <cstdio>

#include "core/gorlax_trace.h"

namespace {

std::string said;

// The length of the valid UTF-8 character at the start of `s` (its code
// point in `cp`), or 0 when the bytes there are not one.
std::size_t utf8_char(std::string_view s, char32_t& cp) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  std::size_t n = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xe0) == 0xc0) {
    n = 2, cp = lead & 0x1f, least = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    n = 3, cp = lead & 0x0f, least = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    n = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3f);
  }
  // Overlong forms, UTF-16 surrogates and code points beyond Unicode are no
  // characters.
  if (cp < least || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return 0;
  return n;
}

}  // namespace

void gorlax_patch_say(const char* fmt, ...) {
  char line[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  gtrace("%s", line);
  said += line;
}

const std::string& gorlax_patch_message() { return said; }

void gorlax_patch_message_clear() { said.clear(); }

std::string gorlax_patch_shown(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  char escape[8];
  while (!name.empty()) {
    char32_t cp = 0;
    const std::size_t n = utf8_char(name, cp);
    if (n == 0 || cp < 0x20 || cp == 0x7f) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(name[0]));
      out += escape;
      name.remove_prefix(1);
      continue;
    }
    if (cp >= 0x80 && cp <= 0x9f) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
      out += escape;
    } else {
      out.append(name.substr(0, n));
    }
    name.remove_prefix(n);
  }
  return out;
}

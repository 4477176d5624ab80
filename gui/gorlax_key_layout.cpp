#include "gui/gorlax_key_layout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon.h>

namespace {

std::string text_of(KeySym sym) {
  char buf[16] = {};
  if (sym == NoSymbol) return "";
  const int n = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(sym), buf, sizeof buf);
  // Control characters (Tab, Return) print nothing visible.
  if (n <= 1 || static_cast<unsigned char>(buf[0]) < 0x20) return "";
  return buf;
}

}  // namespace

bool gorlax_key_layout_read(const int* codes, int n, gorlax_key_face* faces) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  XkbStateRec state{};
  const unsigned group = XkbGetState(dpy, XkbUseCoreKbd, &state) == Success ? state.group : 0;
  for (int i = 0; i < n; ++i) {
    const auto code = static_cast<KeyCode>(codes[i]);
    const KeySym plain = XkbKeycodeToKeysym(dpy, code, group, 0);
    const KeySym shifted = XkbKeycodeToKeysym(dpy, code, group, 1);
    const char* name = plain == NoSymbol ? nullptr : XKeysymToString(plain);
    faces[i].name = name ? name : "";
    faces[i].plain = text_of(plain);
    faces[i].shifted = text_of(shifted == NoSymbol ? plain : shifted);
  }
  XCloseDisplay(dpy);
  return true;
}

// Marks an X window as shown the way a window manager does, by setting its
// WM_STATE property to NormalState. Without it (no window manager under
// Xvfb) the window stays "withdrawn" and Elementary neither lays it out nor
// draws it. Usage: x_normal_state WINDOW-ID
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: x_normal_state WINDOW-ID\n");
    return 2;
  }
  const Window target = std::strtoul(argv[1], nullptr, 0);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "x_normal_state: cannot open the display\n");
    return 1;
  }
  const Atom wm_state = XInternAtom(d, "WM_STATE", False);
  const long state[2] = {NormalState, None};  // state, icon window
  XChangeProperty(d, target, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state),
                  2);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}

// Marks an X window as shown (WM_STATE NormalState), as a window manager
// does when it maps a window. Without a window manager Elementary takes its
// window for withdrawn and draws nothing. Usage: x_wm_normal WINDOW-ID
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: x_wm_normal WINDOW-ID\n");
    return 2;
  }
  const Window target = std::strtoul(argv[1], nullptr, 0);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "x_wm_normal: cannot open the display\n");
    return 1;
  }
  const Atom wm_state = XInternAtom(d, "WM_STATE", False);
  const long state[2] = {NormalState, None};  // the state, no icon window
  XChangeProperty(d, target, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state),
                  2);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}

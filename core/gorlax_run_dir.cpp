#include "core/gorlax_run_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/gorlax_trace.h"

namespace {

bool is_dir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string made_dir;

void remove_made_dir() { rmdir(made_dir.c_str()); }

// Eina's own choice, when it can work: $XDG_RUNTIME_DIR, or a "$HOME/.run"
// that exists or can be made (Eina would make it the same way).
bool efl_finds_one() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return true;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return false;
  const std::string run = std::string(home) + "/.run";
  return is_dir(run) || mkdir(run.c_str(), 0700) == 0;
}

bool decide() {
  if (efl_finds_one()) return true;
  const char* tmp = std::getenv("TMPDIR");
  std::string where = std::string(tmp && *tmp ? tmp : "/tmp") + "/gorlax-run-XXXXXX";
  if (!mkdtemp(where.data())) {
    const char* home = std::getenv("HOME");
    gtrace("No run folder for EFL: \"%s/.run\" cannot be made and neither can \"%s\": %s.\n", home ? home : "",
           where.c_str(), std::strerror(errno));
    return false;
  }
  if (setenv("XDG_RUNTIME_DIR", where.c_str(), 1) != 0) {
    rmdir(where.c_str());
    gtrace("No run folder for EFL: XDG_RUNTIME_DIR cannot be set: %s.\n", std::strerror(errno));
    return false;
  }
  made_dir = where;
  std::atexit(remove_made_dir);
  return true;
}

}  // namespace

bool gorlax_run_dir_ready() {
  static const bool ready = decide();
  return ready;
}

#include "core/gorlax_paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#ifndef GORLAX_INSTALL_DATADIR
#define GORLAX_INSTALL_DATADIR "/usr/local/share/gorlax"
#endif
#ifndef GORLAX_DATADIR_FROM_BINDIR
#define GORLAX_DATADIR_FROM_BINDIR "../share/gorlax"
#endif

namespace {

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string join(const std::string& dir, const char* name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace

std::string gorlax_executable_dir() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size() - 1) return "";
  std::string exe(buf.data(), static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string gorlax_data_file(const char* name) {
  const char* forced = std::getenv("GORLAX_DATA_DIR");
  if (forced && *forced) return join(forced, name);
  const std::string exe_dir = gorlax_executable_dir();
  if (!exe_dir.empty()) {
    // The build tree, then an installed program's prefix wherever it is.
    for (const std::string& dir : {exe_dir, join(exe_dir, GORLAX_DATADIR_FROM_BINDIR)}) {
      const std::string path = join(dir, name);
      if (exists(path)) return path;
    }
  }
  return join(GORLAX_INSTALL_DATADIR, name);
}

std::string gorlax_user_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG base directory rules ignore a relative XDG_DATA_HOME.
  if (xdg && xdg[0] == '/') return join(xdg, "gorlax");
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !*home) return "";
  return join(home, ".local/share/gorlax");
}

int gorlax_make_dirs(const std::string& dir) {
  if (dir.empty()) {
    errno = ENOENT;
    return -1;
  }
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  return 0;
}

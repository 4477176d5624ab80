#include "core/gorlax_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

double seconds_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace

FileLock::FileLock(const std::string& path, int seconds) {
  // Read-only is enough for flock, so a lock file made by another user of
  // the folder serves as well; never through a symbolic link, never waiting
  // on a FIFO put in its place.
  fd_ = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    why_ = "its lock file " + path + " cannot be made or opened: " + std::strerror(errno);
    return;
  }
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    why_ = "its lock file " + path + " is not a regular file";
    return;
  }
  const double give_up = seconds_now() + seconds;
  for (;;) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      why_ = "its lock file " + path + " cannot be locked: " + std::strerror(errno);
      return;
    }
    if (seconds_now() >= give_up) {
      why_ = "another program has held its lock (" + path + ") for " + std::to_string(seconds) + " seconds";
      return;
    }
    usleep(10000);
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);  // releases the lock
}

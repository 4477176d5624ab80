// An exclusive lock between programs on a file kept beside what they change
// ("testpatch.eet.lock" beside the patch store, "midi_cc.lock" beside the
// MIDI bindings): whoever holds it reads the newest state, changes it and
// puts a new file in its place before the next one may begin, so that no
// change is lost. The lock file itself stays (a file put in place of the
// changed one cannot carry the lock); the kernel drops the lock when its
// holder ends, however it ends.
#pragma once

#include <string>

class FileLock {
public:
  // Takes an exclusive flock on `path`, made when missing (never through a
  // symbolic link; a regular file only), waiting at most `seconds`.
  FileLock(const std::string& path, int seconds);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return held_; }
  // Why it is not held: "its lock file <path> ..." or "another program has
  // held its lock (<path>) for <seconds> seconds".
  const std::string& why() const { return why_; }

private:
  int fd_ = -1;
  bool held_ = false;
  std::string why_;
};

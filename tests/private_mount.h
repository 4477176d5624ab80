// A small file system of a test's own: a tmpfs mounted in a mount namespace
// of the test process (and of the programs it starts), so that a full or a
// read-only disk can be made without touching anyone else's. Making the
// namespace needs root (or CAP_SYS_ADMIN); elsewhere the tests are skipped.
#pragma once

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace private_mount {

inline std::string dir;           // the mount point, with a trailing slash
inline std::string cannot_mount;  // why the tests are skipped; empty when they run

// Before any thread exists, so that every thread of the process (a
// recorder's writer among them) lives in the new namespace.
inline void enter() {
  char tmpl[] = "/tmp/gdiskXXXXXX";
  if (!mkdtemp(tmpl)) {
    cannot_mount = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  dir = std::string(tmpl) + "/";
  if (unshare(CLONE_NEWNS) != 0) {
    cannot_mount = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  } else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    cannot_mount = std::string("making / private: ") + std::strerror(errno);
  }
}

// The main of a test program on such file systems: the namespace is made
// before anything else, the mount point removed after the tests.
inline int main(int argc, char** argv) {
  enter();
  testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  if (!dir.empty()) rmdir(dir.c_str());
  return rc;
}

// A tmpfs at dir with these mount options ("size=64k").
inline bool mount_tmpfs(const std::string& options) {
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0) return true;
  ADD_FAILURE() << "mount tmpfs " << options << ": " << std::strerror(errno);
  return false;
}

inline bool remount(bool read_only) {
  const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
  if (mount(nullptr, dir.c_str(), nullptr, flags, nullptr) == 0) return true;
  ADD_FAILURE() << "remount " << (read_only ? "ro" : "rw") << ": " << std::strerror(errno);
  return false;
}

inline void unmount() { umount2(dir.c_str(), MNT_DETACH); }

}  // namespace private_mount

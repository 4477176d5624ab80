// Runs the built program as a child process with a scripted standard input
// and collects its standard output and standard error.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ProgramRun {
public:
  ProgramRun(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
             const std::vector<std::string>& env_extra = {}) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
    // Everything the child needs is prepared before fork: the child only
    // rewires its descriptors and execs.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // Extra settings first: lookups take the first match.
    for (const std::string& e : env_extra) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execve(exe.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    stdin_ = in[1];
    readers_.emplace_back([this, fd = out[0]] { drain(fd, out_); });
    readers_.emplace_back([this, fd = err[0]] { drain(fd, err_); });
  }

  ~ProgramRun() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close_input();
    for (auto& t : readers_)
      if (t.joinable()) t.join();
  }

  bool started() const { return pid_ > 0; }

  void send(const std::string& text) {
    if (stdin_ >= 0) {
      const ssize_t n = write(stdin_, text.data(), text.size());
      (void)n;
    }
  }

  // Sends a signal to the program.
  void signal(int sig) {
    if (pid_ > 0 && !exited_) kill(pid_, sig);
  }

  void close_input() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }

  // Waits until the output contains text (after position from); true if it did.
  bool wait_for(const std::string& text, double seconds, std::size_t from = 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (output().find(text, from) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return output().find(text, from) != std::string::npos;
  }

  // Exit status, or -1 if the program did not end in time (it is then killed).
  int wait_exit(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      rusage usage{};
      if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
        max_rss_kb_ = usage.ru_maxrss;
        exited_ = true;
        for (auto& t : readers_) t.join();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // The most memory the program held at once (resident, in KiB), once it
  // has ended.
  long max_rss_kb() const { return max_rss_kb_; }

  std::string output() {
    std::lock_guard<std::mutex> g(m_);
    return out_;
  }
  std::string errors() {
    std::lock_guard<std::mutex> g(m_);
    return err_;
  }

private:
  void drain(int fd, std::string& into) {
    char buf[4096];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard<std::mutex> g(m_);
      into.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  bool exited_ = false;
  long max_rss_kb_ = 0;
  std::mutex m_;
  std::string out_, err_;
  std::vector<std::thread> readers_;
};

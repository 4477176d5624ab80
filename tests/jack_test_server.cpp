#include "tests/jack_test_server.h"

#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace {

std::atomic<int> servers_made{0};

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// True when a client can connect to the server of this name.
bool answers(const std::string& name) {
  jack_status_t status{};
  jack_client_t* c = jack_client_open("gorlax_test_probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                      &status, name.c_str());
  if (!c) return false;
  jack_client_close(c);
  return true;
}

bool ended(pid_t pid, std::chrono::seconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    int st = 0;
    const pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid || r < 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

JackTestServer::JackTestServer() {
  name_ = "gorlaxtest" + std::to_string(getpid()) + "_" + std::to_string(servers_made.fetch_add(1));
  setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
}

JackTestServer::~JackTestServer() {
  stop();
  if (unclean_ && start()) stop();
}

bool JackTestServer::start(unsigned rate, unsigned period, bool synchronous) {
  stop();
  unclean_ = false;  // a start under the same name takes the place back
  std::vector<std::string> args = {"jackd", "-n", name_, "--no-realtime"};
  if (synchronous) args.push_back("-S");
  for (const std::string a : {"-d", "dummy", "-r"}) args.push_back(a);
  args.push_back(std::to_string(rate));
  args.push_back("-p");
  args.push_back(std::to_string(period));
  pid_ = spawn(args);
  if (pid_ <= 0) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (answers(name_)) return true;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {  // it gave up
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop();
  return false;
}

void JackTestServer::stop() { end_with(SIGTERM); }

void JackTestServer::send(int sig) {
  if (pid_ <= 0) return;
  kill(pid_, sig);
  // A server that was stopped may not unregister its name when it ends.
  if (sig == SIGSTOP) unclean_ = true;
}

void JackTestServer::end_with(int sig) {
  if (pid_ <= 0) return;
  kill(pid_, sig);
  unclean_ = unclean_ || sig == SIGKILL;
  if (!ended(pid_, std::chrono::seconds(20))) {
    kill(pid_, SIGCONT);  // a stopped server ends at once
    kill(pid_, SIGKILL);
    ended(pid_, std::chrono::seconds(20));
    unclean_ = true;
  }
  pid_ = -1;
}

int jack_tool(const std::vector<std::string>& args) {
  const pid_t pid = spawn(args);
  if (pid <= 0) return -1;
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

pid_t jack_tool_start(const std::vector<std::string>& args) { return spawn(args); }

void jack_tool_stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!ended(pid, std::chrono::seconds(20))) {
    kill(pid, SIGKILL);
    ended(pid, std::chrono::seconds(20));
  }
}

#include "tests/jack_test_server.h"

#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// JACK's machine-wide registry of server names: a header, then 8 places of
// a process id and a name "jack-UID:NAME:". A place whose process is gone
// stays taken until a server of the same name starts.
constexpr const char* kRegistry = "/dev/shm/jack-shm-registry";
constexpr uint32_t kRegistryMagic = 0x4a41434b;  // "JACK"
constexpr size_t kRegistryHeader = 24;
constexpr size_t kRegistryPlace = 264;
constexpr int kRegistryPlaces = 8;

// The names of this user's places whose server has ended without giving
// its place back.
std::vector<std::string> dead_server_names() {
  std::vector<std::string> names;
  std::ifstream in(kRegistry, std::ios::binary);
  std::string reg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint32_t magic = 0, header_len = 0;
  if (reg.size() < kRegistryHeader + kRegistryPlaces * kRegistryPlace) return names;
  std::memcpy(&magic, reg.data(), 4);
  std::memcpy(&header_len, reg.data() + 16, 4);
  if (magic != kRegistryMagic || header_len != kRegistryHeader + kRegistryPlaces * kRegistryPlace) return names;
  const std::string mine = "jack-" + std::to_string(getuid()) + ":";
  for (int i = 0; i < kRegistryPlaces; ++i) {
    const char* place = reg.data() + kRegistryHeader + i * kRegistryPlace;
    int32_t pid = 0;
    std::memcpy(&pid, place, 4);
    const std::string full(place + 4, strnlen(place + 4, kRegistryPlace - 4));
    if (pid <= 0 || full.compare(0, mine.size(), mine) != 0 || full.back() != ':') continue;
    if (kill(pid, 0) == 0 || errno != ESRCH) continue;
    names.push_back(full.substr(mine.size(), full.size() - mine.size() - 1));
  }
  return names;
}

}  // namespace

void jack_reclaim_dead_servers() {
  for (const std::string& name : dead_server_names()) {
    const pid_t pid = spawn({"jackd", "-n", name, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "1024"});
    if (pid <= 0) continue;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int st = 0;
    bool reaped = false;  // another test's reclaim of the same name came first
    while (std::chrono::steady_clock::now() < until && !answers(name) && !(reaped = waitpid(pid, &st, WNOHANG) != 0))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!reaped) jack_tool_stop(pid);
  }
}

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
  jack_reclaim_dead_servers();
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

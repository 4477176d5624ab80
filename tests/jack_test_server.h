// A JACK server of a test's own: jackd with the dummy backend (no sound
// card, no real-time priority) under a name no other test uses, started as
// a child process and stopped by its process id. The name is put into
// JACK_DEFAULT_SERVER, so every client of this process (and of the
// programs it starts) finds this server.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class JackTestServer {
public:
  // Chooses a fresh name and sets JACK_DEFAULT_SERVER to it; starts nothing.
  JackTestServer();
  // Stops the server if it runs. A server that ended without its own clean-up
  // (SIGKILL) keeps its place in JACK's shared registry of server names, of
  // which there are 8 for all users of the machine: the destructor then starts
  // and stops a server of the same name once, which gives the place back.
  ~JackTestServer();
  JackTestServer(const JackTestServer&) = delete;
  JackTestServer& operator=(const JackTestServer&) = delete;

  const std::string& name() const { return name_; }
  // Starts jackd at this rate and period and waits (up to a minute) until a
  // client can connect. False if it did not come up. Synchronous (-S): each
  // period waits for every client, so a client slowed down by a loaded
  // machine or a sanitizer delays the period instead of missing it (and
  // the MIDI events another client wrote for it).
  bool start(unsigned rate = 48000, unsigned period = 1024, bool synchronous = false);
  // SIGTERM, then SIGKILL if it has not ended within 20 s; waits for it.
  void stop();
  // Ends the server with this signal first (SIGTERM, SIGKILL), as stop().
  void end_with(int sig);
  // Only sends the signal (SIGSTOP, SIGCONT).
  void send(int sig);
  bool running() const { return pid_ > 0; }

private:
  std::string name_;
  pid_t pid_ = -1;
  bool unclean_ = false;  // the last server ended without unregistering
};

// Runs a program of the jackd2 package (jack_connect, jack_lsp ...) with
// these arguments; its exit status, or -1 when it could not be run.
int jack_tool(const std::vector<std::string>& args);
// A program started in the background (jack_midiseq); stopped by its id.
pid_t jack_tool_start(const std::vector<std::string>& args);
void jack_tool_stop(pid_t pid);
// Gives back the places in JACK's registry of server names (8 for the whole
// machine) that servers of this user took and left when they died: starts
// and stops a server under each such name. Tests that were killed leave
// such places; once all 8 are taken, no server starts.
void jack_reclaim_dead_servers();

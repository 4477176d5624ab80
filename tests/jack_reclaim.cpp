// Gives back the places in JACK's registry of server names that dead test
// servers left (see jack_test_server.h); run before the tests that start
// servers of their own without JackTestServer.
#include "tests/jack_test_server.h"

int main() {
  jack_reclaim_dead_servers();
  return 0;
}

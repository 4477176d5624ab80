#include "core/gorlax_context.h"

namespace {

// Constant-initialised: in place before any dynamic initialiser runs.
constinit gorlax_context default_context{};

// The calling thread's context. Initial-exec TLS with a constant initialiser:
// reading it is one load relative to the thread pointer, with no call into
// the dynamic loader and no allocation, also inside a library that a host
// loads with dlopen (glibc keeps static TLS room for such small variables),
// so the output thread may read it.
__attribute__((tls_model("initial-exec"))) constinit thread_local gorlax_context* in_use = &default_context;

}  // namespace

gorlax_context& gorlax_default_context() { return default_context; }

gorlax_context* gorlax_context_in_use() { return in_use; }

GorlaxContextScope::GorlaxContextScope(gorlax_context* context) : previous_(in_use) {
  in_use = context ? context : &default_context;
}

GorlaxContextScope::~GorlaxContextScope() { in_use = previous_; }

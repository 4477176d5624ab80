// Per-voice state that generators keep for speed (tables, replayable
// cycles): one entry per voice record in a fixed array, in a context's
// generator state, which is made on populated pages (core/gorlax_pages.h), so
// the output thread neither allocates nor touches a fresh page. The
// constructor writes only what says "knows nothing" in each entry; an
// entry's tables are built when a voice first uses it. An entry is found by
// the record it was made for; a record without one takes the entry used
// longest ago, reset.
#pragma once

// Entry: a plain struct with the members `const void* owner` and
// `unsigned last_use`; `reset` puts its contents in the state "knows nothing".
template <typename Entry, int N = 16>
class VoiceCache {
public:
  explicit VoiceCache(void (*reset)(Entry&)) : reset_(reset) {
    for (Entry& e : entries_) {
      e.owner = nullptr;
      e.last_use = 0;
      reset_(e);
    }
  }

  Entry& of(const void* owner) {
    Entry* pick = &entries_[0];
    for (Entry& e : entries_) {
      if (e.owner == owner) {
        pick = &e;
        break;
      }
      if (e.last_use < pick->last_use) pick = &e;
    }
    if (pick->owner != owner) {
      reset_(*pick);
      pick->owner = owner;
    }
    pick->last_use = ++clock_;
    return *pick;
  }

private:
  Entry entries_[N];
  unsigned clock_ = 0;
  void (*reset_)(Entry&);
};

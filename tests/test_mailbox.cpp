// The newest-value mailbox between a producer and a consumer thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "core/gorlax_mailbox.h"

namespace {

struct Message {
  long seq;
  char text[64];
};

void post(LatestMailbox<Message>& box, long seq) {
  Message& m = box.slot();
  m.seq = seq;
  std::snprintf(m.text, sizeof m.text, "status %ld", seq);
  box.publish();
}

TEST(LatestMailbox, TakeGivesTheNewestValueOnce) {
  LatestMailbox<Message> box;
  EXPECT_EQ(box.take(), nullptr);
  post(box, 1);
  post(box, 2);
  const Message* m = box.take();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->seq, 2);
  EXPECT_EQ(box.take(), nullptr);
  post(box, 3);
  m = box.take();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->seq, 3);
  EXPECT_STREQ(m->text, "status 3");
}

// A producer thread publishes as fast as it can while the consumer takes:
// every value taken is whole (its text matches its number), they come in
// order, and the last one arrives.
TEST(LatestMailbox, AConsumerRacingTheProducerSeesWholeValuesInOrder) {
  LatestMailbox<Message> box;
  constexpr long kCount = 200000;
  std::thread producer([&box] {
    for (long i = 1; i <= kCount; ++i) post(box, i);
  });
  long last = 0;
  long taken = 0;
  while (last < kCount) {
    const Message* m = box.take();
    if (!m) continue;
    if (m->seq <= last || std::string(m->text) != "status " + std::to_string(m->seq)) {
      ADD_FAILURE() << "after " << last << ": " << m->seq << " \"" << m->text << "\"";
      break;
    }
    last = m->seq;
    ++taken;
  }
  producer.join();
  EXPECT_EQ(box.take(), nullptr);
  std::printf("%ld of %ld values taken while the producer ran\n", taken, kCount);
}

}  // namespace

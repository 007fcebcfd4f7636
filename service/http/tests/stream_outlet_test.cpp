// What one stream client is sent, over a loopback connection whose far end reads
// or does not: straight out while nothing waits, in order behind what
// waits, the strand asked once per full socket, a gone or stuck client
// given up once.
#include "service/http/stream_outlet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pondrix::serve {
namespace {

using Need = StreamOutlet::Need;

class StreamOutletTest : public ::testing::Test {
 protected:
  // TCP on loopback, as the service's clients are: a full socket takes
  // part of a text.
  void SetUp() override {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ends_[1] = socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    setsockopt(ends_[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_EQ(connect(ends_[1], reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ends_[0] = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(ends_[0], 0);
    setsockopt(ends_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    fcntl(ends_[0], F_SETFL, fcntl(ends_[0], F_GETFL) | O_NONBLOCK);
    fcntl(ends_[1], F_SETFL, fcntl(ends_[1], F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    for (const int end : ends_)
      if (end >= 0) close(end);
  }

  static StreamOutlet::Text text(const std::string& value) {
    return std::make_shared<const std::string>(value);
  }

  std::string received() {
    std::string all;
    char chunk[65536];
    for (;;) {
      const ssize_t got = read(ends_[1], chunk, sizeof chunk);
      if (got <= 0) return all;
      all.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Pushes numbered texts until the socket is full; what was pushed. Each
  // is larger than the socket's buffer (a resumed stream's head can be),
  // so the kernel takes part of one.
  std::string fill(StreamOutlet& outlet, Need& need) {
    std::string pushed;
    for (int n = 0; n < 100000; ++n) {
      const std::string one = "event " + std::to_string(n) + std::string(30000, '.') + "\n";
      pushed += one;
      need = outlet.push(text(one));
      if (need != Need::Nothing) return pushed;
    }
    return pushed;
  }

  int ends_[2] = {-1, -1};
};

TEST_F(StreamOutletTest, NothingWaitingGoesStraightOutHeadFirst) {
  StreamOutlet outlet(ends_[0], 16);
  EXPECT_EQ(outlet.push(text("early\n")), Need::Nothing);  // before the head: queued
  EXPECT_EQ(received(), "");
  EXPECT_EQ(outlet.open(text("head\n")), Need::Nothing);
  EXPECT_EQ(outlet.push(text("next\n")), Need::Nothing);
  EXPECT_EQ(received(), "head\nearly\nnext\n");
  EXPECT_FALSE(outlet.waiting());
  EXPECT_EQ(outlet.taken(), 16u);
}

TEST_F(StreamOutletTest, AFullSocketAsksOnceAndWhatQueuedFollowsInOrder) {
  StreamOutlet outlet(ends_[0], 100000);
  outlet.open(text(""));
  Need need = Need::Nothing;
  std::string pushed = fill(outlet, need);
  ASSERT_EQ(need, Need::Writable);
  ASSERT_TRUE(outlet.waiting());
  // While the strand waits, more only queues, and nothing asks again.
  for (int n = 0; n < 3; ++n) {
    const std::string one = "later " + std::to_string(n) + "\n";
    pushed += one;
    EXPECT_EQ(outlet.push(text(one)), Need::Nothing);
  }
  std::string got;
  for (int round = 0; round < 100000 && got.size() < pushed.size(); ++round) {
    got += received();
    need = outlet.flush();
    ASSERT_NE(need, Need::Close);
  }
  got += received();
  EXPECT_EQ(got, pushed);  // every byte once, in order, partial writes resumed
  EXPECT_FALSE(outlet.waiting());
  EXPECT_EQ(outlet.taken(), pushed.size());
}

TEST_F(StreamOutletTest, AClientBeyondTheBacklogIsGivenUpOnce) {
  StreamOutlet outlet(ends_[0], 4);
  outlet.open(text(""));
  Need need = Need::Nothing;
  fill(outlet, need);
  ASSERT_EQ(need, Need::Writable);
  std::vector<Need> needs;
  for (int n = 0; n < 8; ++n) needs.push_back(outlet.push(text("more\n")));
  EXPECT_EQ(std::count(needs.begin(), needs.end(), Need::Close), 1);
  EXPECT_EQ(needs[3], Need::Close);  // the fifth waiting text is one too many
  EXPECT_EQ(outlet.flush(), Need::Nothing);
}

TEST_F(StreamOutletTest, AClientThatLeftIsGivenUpOnce) {
  StreamOutlet outlet(ends_[0], 16);
  outlet.open(text("head\n"));
  close(ends_[1]);
  ends_[1] = -1;
  EXPECT_EQ(outlet.push(text("lost\n")), Need::Close);
  EXPECT_EQ(outlet.push(text("lost\n")), Need::Nothing);
}

}  // namespace
}  // namespace pondrix::serve

// detect naming each family from the bytes its scales send: a scale side
// that streams a family's recorded frames, or answers a family's requests
// with its recorded answers and keeps every byte it received, so the test
// sees exactly what detect wrote to a scale it did not know.
#include <gmock/gmock.h>

#include <atomic>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/wire/safe_probe.h"
#include "cli_run.h"
#include "support/scale_side.h"

namespace pondrix::cli::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::chrono::milliseconds kStreamEvery{100};
constexpr std::chrono::milliseconds kByteWait{20};
// Long enough for a loaded machine to answer a probe in: a third of it.
const std::string kFamilyListen = "0.9";

// A scale that sends when asked, or by itself every kStreamEvery.
class RecordedScale {
 public:
  // answers: each request (bytes as they end a run of received bytes) and
  // what the scale sends back.
  RecordedScale(std::map<std::string, std::string> answers, std::string stream)
      : line_(pondrix::test::openScaleSide()), answers_(std::move(answers)), stream_(std::move(stream)) {
    thread_ = std::thread([this] { run(); });
  }
  ~RecordedScale() {
    done_ = true;
    thread_.join();
  }
  RecordedScale(const RecordedScale&) = delete;
  RecordedScale& operator=(const RecordedScale&) = delete;

  std::string device() const { return line_->libraryDevice(); }
  std::string received() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  void run() {
    std::string pending;
    auto next = std::chrono::steady_clock::now();
    while (!done_) {
      const std::string got = line_->receive(1, kByteWait);
      if (!got.empty()) {
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          received_ += got;
        }
        pending += got;
        answer(pending);
      }
      if (!stream_.empty() && std::chrono::steady_clock::now() >= next) {
        line_->send(stream_);
        next += kStreamEvery;
      }
    }
  }

  void answer(std::string& pending) {
    for (const auto& [request, reply] : answers_) {
      if (pending.size() >= request.size() &&
          pending.compare(pending.size() - request.size(), request.size(), request) == 0) {
        line_->send(reply);
        pending.clear();
        return;
      }
    }
  }

  std::unique_ptr<pondrix::test::ScaleSide> line_;
  std::map<std::string, std::string> answers_;
  std::string stream_;
  mutable std::mutex mutex_;
  std::string received_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The continuous families, heard without a byte written.
TEST(CliDetectFamily, NamesEachContinuousFamilyByListeningAlone) {
  const struct {
    const char* family;
    std::string stream;
    const char* reading;
  } cases[] = {
      {"indicator", "ST,GS,+  4.876kg\r\n", "reading 4.876 kg, stable"},
      {"ad", "US,-00001.20 kg\r\n", "reading -1.20 kg, in motion"},
      {"sma", "\n 1G       5.025lb \r", "reading 5.025 lb, stable"},  // streaming after R
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    const RecordedScale scale({}, c.stream);
    const TempDir folder;
    const Outcome text = pondrix(folder, {"detect", "--listen", kFamilyListen, scale.device()});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_THAT(text.out, AllOf(HasSubstr(": a scale at 9600 baud, 8N1, "), HasSubstr(c.reading),
                                HasSubstr(std::string("protocol ") + c.family + " (")))
        << text.out;
    EXPECT_THAT(text.out, Not(HasSubstr("answering only when asked")));
    const Outcome json = pondrix(folder, {"detect", "--json", "--listen", kFamilyListen, scale.device()});
    const nlohmann::json found = nlohmann::json::parse(json.out);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["family"], c.family);
    EXPECT_EQ(found[0]["framing"], "8N1");
    EXPECT_EQ(found[0]["answers_only_when_asked"], false);
    EXPECT_EQ(scale.received(), "") << "detect wrote to a scale without --identify";
  }
}

const std::map<std::string, std::string> kMtSics = {{"I4\r\n", "I4 A \"0123456789\"\r\n"},
                                                    {"I1\r\n", "I1 A \"01\" \"2.00\"\r\n"}};
const std::map<std::string, std::string> kAd = {{"Q\r\n", "ST,+00123.45  g\r\n"}};
const std::map<std::string, std::string> kSma = {{"\nW\r", "\n 1G       5.025lb \r"}};
const std::map<std::string, std::string> kNci = {{"S\r", "\n00\r\x03"}};
const std::map<std::string, std::string> k8217 = {{"Eab12",
                                                   "\x02"
                                                   "E\rab12"},
                                                  {"F",
                                                   "\x02"
                                                   "F\r"}};

// A scale that answers only when asked: nothing without --identify, and
// with it only safe requests, up to the one that draws its answer.
TEST(CliDetectFamily, ProbesARequestResponseScaleOnlyWithIdentifyAndOnlyWithSafeBytes) {
  const struct {
    const char* family;
    const std::map<std::string, std::string>& answers;
    std::vector<std::string> said;
    std::string lastRequest;  // nothing is written after its answer
  } cases[] = {
      {"mt-sics", kMtSics, {"protocol mt-sics (", ", identification 0123456789"}, "I4\r\n"},
      {"ad", kAd, {"reading 123.45 g, stable", "protocol ad ("}, "Q\r\n"},
      {"sma", kSma, {"reading 5.025 lb, stable", "protocol sma ("}, "\nW\r"},
      {"nci", kNci, {"protocol nci ("}, "S\r"},
      {"8217", k8217, {"protocol 8217 ("}, "F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    const RecordedScale scale(c.answers, "");
    const TempDir folder;
    const Outcome quiet = pondrix(folder, {"detect", "--listen", kFamilyListen, scale.device()});
    EXPECT_EQ(quiet.exitCode, 1) << quiet.err;
    EXPECT_THAT(quiet.out, AllOf(HasSubstr("nothing arrived"), HasSubstr("answers only when asked"),
                                 HasSubstr("pondrix detect --identify " + scale.device())));
    EXPECT_EQ(scale.received(), "") << "detect wrote without --identify";

    const Outcome asked =
        pondrix(folder, {"detect", "--identify", "--listen", kFamilyListen, scale.device()});
    EXPECT_EQ(asked.exitCode, 0) << asked.err << asked.out;
    // A pseudo-terminal carries bytes at any rate: the slowest setting,
    // probed first, finds it.
    EXPECT_THAT(asked.out,
                AllOf(HasSubstr(": a scale at 1200 baud, 8N1"), HasSubstr("answering only when asked")));
    for (const std::string& part : c.said) EXPECT_THAT(asked.out, HasSubstr(part));
    const std::string received = scale.received();
    EXPECT_TRUE(probeIsSafe(received)) << received;
    EXPECT_THAT(received, Not(HasSubstr("CNT:")));
    ASSERT_GE(received.size(), c.lastRequest.size());
    EXPECT_EQ(received.substr(received.size() - c.lastRequest.size()), c.lastRequest) << received;
  }
}

}  // namespace
}  // namespace pondrix::cli::test

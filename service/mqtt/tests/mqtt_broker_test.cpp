// pondrix serve --mqtt against a real broker (mosquitto with a password
// file and an ACL) and pondrix-sim scales. Deadlines are generous; nothing
// here measures time.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "service/mqtt/tests/broker_fixture.h"
#include "sim/tests/sim_process.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace pondrix::mqtt::test {
namespace {

using namespace std::chrono_literals;
using sim::test::SimProcess;

// Must agree with the --site that startService passes and with the ACL that Broker writes, which
// lets the service publish under pondrix/gate-3/ and nowhere else.
constexpr const char* kPrefix = "pondrix/gate-3/";

// The matcher holds its own copy of the topic, so it can be kept longer than the string it was
// made from.
std::function<bool(const Received&)> topicIs(const std::string& topic) {
  return [topic](const Received& message) { return message.topic == topic; };
}

// A payload that is not a JSON object comes back from json() as an empty one, so its state reads
// as "" and does not match.
std::function<bool(const Received&)> stateIs(const std::string& scale, const std::string& state) {
  const std::string topic = kPrefix + scale + "/state";
  return [topic, state](const Received& message) {
    return message.topic == topic && message.json().value("state", "") == state;
  };
}

std::size_t acceptedCommands(const std::string& record, const std::string& command) {
  std::size_t count = 0;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) {
    // The sim may be writing while this reads: a half-written last line parses to a discarded
    // value, which is no object and is skipped. A record that does not exist yet counts as 0.
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_object() && event.value("command", "") == command && event.value("accepted", false)) ++count;
  }
  return count;
}

// Each test gets its own folder and broker. The usual order is sim, then service, then watcher;
// the sims, services and clients are locals of the test, so they end before the broker does.
class MqttServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { broker_.start(); }

  // A sim behind a fixed link, so that a new one can take the old one's place.
  // recorded: the sim's record is JSON and cannot hold a unit that is not UTF-8.
  std::unique_ptr<SimProcess> startSim(const std::string& scale, std::vector<std::string> extra = {},
                                       bool recorded = true) {
    std::vector<std::string> arguments{"--load", "walk:5:0.01", "--rate", "10", "--link", link(scale)};
    if (recorded) arguments.insert(arguments.end(), {"--record", record(scale)});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto sim = std::make_unique<SimProcess>(arguments);
    // Waits for the line that names the device, so the service is not started before the sim has
    // one. Silence for 20 seconds fails the test here and not later as a missing state.
    if (!sim->readLine(20s)) throw std::runtime_error("pondrix-sim named no device");
    return sim;
  }

  // The path depends on the scale's name alone: startService passes the same one, and a second sim
  // for that name takes it over.
  std::string link(const std::string& scale) const { return dir_.file("link-" + scale); }
  std::string record(const std::string& scale) const { return dir_.file("record-" + scale + ".jsonl"); }

  // Without a credentials path the service logs in with the right account; a test that wants a
  // failed login passes its own file. Port 0 lets the kernel choose the HTTP port, so no fixed
  // number can collide.
  std::unique_ptr<Child> startService(const std::vector<std::string>& scales, std::string credentials = "") {
    if (credentials.empty()) credentials = writeCredentials(dir_.path(), kServiceAccount);
    std::vector<std::string> arguments{"serve",
                                       "--listen",
                                       "127.0.0.1:0",
                                       "--mqtt",
                                       "mqtt://127.0.0.1:" + std::to_string(broker_.port()),
                                       "--site",
                                       "gate-3",
                                       "--mqtt-credentials",
                                       credentials};
    // For "deck" this gives --scale=deck= followed by the path of link-deck in the test's folder.
    for (const std::string& scale : scales) arguments.push_back("--scale=" + scale + "=" + link(scale));
    // The output goes to serve.out and serve.err, truncated at each start: a second service in one
    // test would wipe the log of the first.
    return std::make_unique<Child>(PONDRIX_CLI_PATH, arguments, dir_.file("serve"));
  }

  std::unique_ptr<Client> watcher(const std::string& filter = "pondrix/#", const Account& account = kViewer) {
    // The counter gives watcher-1, watcher-2 and so on. A broker drops an existing connection when
    // another client logs in under the same id, so two watchers must not share one.
    auto client = std::make_unique<Client>(broker_.port(), account, "watcher-" + std::to_string(++clients_));
    client->subscribe(filter);
    return client;
  }

  // Declared before broker_, because the broker's files are written into this folder as it is
  // constructed, and destroyed after it, so mosquitto has ended before the folder object goes.
  pondrix::test::TempDir dir_;
  Broker broker_{dir_.path()};
  int clients_ = 0;
};

TEST_F(MqttServiceTest, ANewSubscriberGetsTheRetainedStateAndReadingsComeInOrder) {
  const auto sim = startSim("deck");
  const auto service = startService({"deck"});
  // This watcher is a temporary and is gone after the statement. It only makes sure that a live
  // state has reached the broker before the late subscriber comes.
  ASSERT_TRUE(watcher()->waitFor(stateIs("deck", "live"))) << service->stderrText();

  // Subscribed only now: the retained messages arrive first.
  const auto late = watcher();
  const std::optional<Received> state = late->waitFor(topicIs(std::string(kPrefix) + "deck/state"));
  ASSERT_TRUE(state);
  // The broker sets the retain flag on what it sends because of a new subscription, so true shows
  // that the message came from its store and was not published just now.
  EXPECT_TRUE(state->retained);
  EXPECT_EQ(state->json()["state"], "live");
  EXPECT_EQ(state->json()["protocol"], "pondrix");
  for (const char* key : {"net", "tare", "unit", "decimals", "zero", "tared", "stable", "under_range",
                          "over_range", "sequence", "age_ms"}) {
    EXPECT_TRUE(state->json().contains(key)) << key;
  }
  const std::optional<Received> status = late->waitFor(topicIs(std::string(kPrefix) + "status"));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->retained);
  EXPECT_EQ(status->json()["status"], "online");

  // Counts from index 0 and returns at the twentieth reading, so the loop below has at least
  // twenty sequence numbers to compare.
  ASSERT_TRUE(late->waitFor(topicIs(std::string(kPrefix) + "deck/reading"), 30s, 0, 20));
  // Starting from 0 also requires the first sequence to be at least 1. Numbers must rise but may
  // have gaps, so a skipped reading passes while a repeated or reordered one fails.
  std::uint64_t last = 0;
  for (const Received& message : late->received()) {
    if (message.topic != std::string(kPrefix) + "deck/reading") continue;
    const std::uint64_t sequence = message.json()["sequence"];
    EXPECT_GT(sequence, last);
    last = sequence;
  }
}

TEST_F(MqttServiceTest, AUnitThatIsNotUtf8IsPublishedReplacedAndReadingsGoOn) {
  const auto sim = startSim("deck", {"--unit", "\xB9\xAB"}, false);
  const auto service = startService({"deck"});
  const auto client = watcher();
  const std::string reading = std::string(kPrefix) + "deck/reading";
  const std::optional<Received> first = client->waitFor(topicIs(reading));
  ASSERT_TRUE(first) << service->stderrText();
  // Two bad bytes go in and the same three-byte sequence comes out twice: one replacement for each
  // byte, not one for the whole unit.
  EXPECT_EQ(first->json()["unit"], "\xEF\xBF\xBD\xEF\xBF\xBD") << first->payload;
  // The number of messages so far is the index of the next one. Waiting from there needs a reading
  // newer than the first, which shows that publishing went on after the replacement.
  const std::size_t mark = client->received().size();
  ASSERT_TRUE(client->waitFor(topicIs(reading), 20s, mark)) << service->stderrText();
  EXPECT_TRUE(client->waitFor(stateIs("deck", "live")));
}

TEST_F(MqttServiceTest, StaleAndDisconnectedWhenTheSimGoesSilentOrAwayAndLiveAgainAfter) {
  auto sim = startSim("deck");
  const auto service = startService({"deck"});
  const auto client = watcher();
  ASSERT_TRUE(client->waitFor(stateIs("deck", "live"))) << service->stderrText();

  sim->signal(SIGSTOP);  // the device stays open, no more lines
  ASSERT_TRUE(client->waitFor(stateIs("deck", "stale")));
  // Taken before SIGCONT: from index 0 the wait would find the live state from the start of the
  // test, and from a mark taken later it could miss the new one.
  std::size_t mark = client->received().size();
  sim->signal(SIGCONT);
  ASSERT_TRUE(client->waitFor(stateIs("deck", "live"), 20s, mark));

  sim.reset();  // killed: the device goes
  ASSERT_TRUE(client->waitFor(stateIs("deck", "disconnected")));
  // Taken before the new sim starts, so what its arrival causes lies after the mark.
  mark = client->received().size();
  sim = startSim("deck");
  ASSERT_TRUE(client->waitFor(stateIs("deck", "live"), 30s, mark));
  // Searches from the same mark as the live state above, so it does not matter which of the two
  // messages came first. The first event after the mark must be the reconnect.
  const std::optional<Received> event =
      client->waitFor(topicIs(std::string(kPrefix) + "deck/event"), 20s, mark);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->json()["event"], "reconnect");
}

TEST_F(MqttServiceTest, OnlyAnAuthorisedCommandUnderThePrefixTaresTheScale) {
  const auto sim = startSim("deck");
  const auto replies = watcher();
  Client operatorClient(broker_.port(), kOperator, "operator");
  // Left retained before the service came: it would run at every reconnect.
  operatorClient.publish(std::string(kPrefix) + "deck/command/tare", "{}", true);
  // Started after the retained tare is stored, so the broker delivers that command as soon as the
  // service subscribes.
  const auto service = startService({"deck"});
  const std::optional<Received> retained =
      replies->waitFor(topicIs(std::string(kPrefix) + "deck/reply/tare"));
  ASSERT_TRUE(retained) << service->stderrText();
  EXPECT_EQ(retained->json()["error"], "retained_command");
  ASSERT_TRUE(replies->waitFor(stateIs("deck", "live"))) << service->stderrText();

  // None of these may reach the scale: the viewer may not publish commands
  // (the broker drops them), the others are outside the service's prefix,
  // retained, or not a command it takes.
  Client viewer(broker_.port(), kViewer, "viewer");
  viewer.publish(std::string(kPrefix) + "deck/command/tare", "");
  // Near misses of the prefix: gate-33 begins with the same text as gate-3 but is another topic
  // level, and tare/now has one level too many. The operator's ACL allows all four, so the
  // broker's permissions are not what stops them.
  for (const char* topic : {"pondrix/gate-4/deck/command/tare", "pondrix/gate-33/deck/command/tare",
                            "other/gate-3/deck/command/tare", "pondrix/gate-3/deck/command/tare/now"}) {
    operatorClient.publish(topic, "");
  }
  // The payload carries a value and a confirmation, yet the command is refused: startService
  // passes no option about calibration.
  operatorClient.publish(std::string(kPrefix) + "deck/command/calibrate", R"({"value": 5, "confirm": true})");
  const std::optional<Received> refused =
      replies->waitFor(topicIs(std::string(kPrefix) + "deck/reply/calibrate"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->json()["error"], "calibration_disabled");

  // The reply to the retained tare is on the same topic; the mark keeps it from being taken for
  // the answer to t-1.
  const std::size_t mark = replies->received().size();
  operatorClient.publish(std::string(kPrefix) + "deck/command/tare", R"({"id": "t-1"})");
  const std::optional<Received> reply =
      replies->waitFor(topicIs(std::string(kPrefix) + "deck/reply/tare"), 20s, mark);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->json()["ok"], true) << reply->payload;
  EXPECT_EQ(reply->json()["id"], "t-1");
  // Searched from the beginning, since the event may have arrived before the reply.
  const std::optional<Received> event = replies->waitFor([](const Received& message) {
    return message.topic == std::string(kPrefix) + "deck/event" &&
           message.json().value("event", "") == "tare";
  });
  ASSERT_TRUE(event);

  // The event says the command was sent; the sim records it once it has read it.
  EXPECT_TRUE(pondrix::test::eventually([&] { return acceptedCommands(record("deck"), "tare") > 0; }));
  // Exactly one, not at least one: had the retained tare or one of the stray ones reached the
  // scale as well, the count would be 2 or more.
  EXPECT_EQ(acceptedCommands(record("deck"), "tare"), 1u);
  EXPECT_EQ(acceptedCommands(record("deck"), "calibrate"), 0u);
}

TEST_F(MqttServiceTest, ClearTareClearsTheTareAndTheReplySaysItWasConfirmed) {
  // The sim begins with a tare set, so that clearing it is a change the reading can show.
  const auto sim = startSim("deck", {"--tare-start", "1"});
  const auto replies = watcher();
  const auto service = startService({"deck"});
  ASSERT_TRUE(replies->waitFor(stateIs("deck", "live"))) << service->stderrText();
  Client operatorClient(broker_.port(), kOperator, "operator");
  // The reply may take as long as the 5000 ms allowed for the confirmation, so the 20 seconds
  // waited for it below must stay the longer of the two.
  operatorClient.publish(std::string(kPrefix) + "deck/command/clear-tare",
                         R"({"id": "c-1", "confirm_within_ms": 5000})");
  const std::optional<Received> reply =
      replies->waitFor(topicIs(std::string(kPrefix) + "deck/reply/clear-tare"), 20s);
  ASSERT_TRUE(reply) << service->stderrText();
  EXPECT_EQ(reply->json()["ok"], true) << reply->payload;
  EXPECT_EQ(reply->json()["confirmed"], true) << reply->payload;
  EXPECT_EQ(reply->json()["reading"]["tared"], false) << reply->payload;
  // On the compatibility format it goes to the scale as a preset tare of 0.
  EXPECT_EQ(acceptedCommands(record("deck"), "pretare"), 1u);
}

// Uses the system clock, not the steady one, because time_ms is judged by another process and
// needs an epoch both share.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(MqttServiceTest, ARetainedOrOldCommandWhileConnectedIsRefusedWithItsIdAndNeverRuns) {
  const auto sim = startSim("deck");
  const auto service = startService({"deck"});
  const auto replies = watcher();
  ASSERT_TRUE(replies->waitFor(stateIs("deck", "live"))) << service->stderrText();
  Client operatorClient(broker_.port(), kOperator, "operator");
  const std::string topic = std::string(kPrefix) + "deck/command/tare";
  const std::string replyTopic = std::string(kPrefix) + "deck/reply/tare";
  // The times lie 60 seconds to either side of now and are fixed here, before the loop. If the
  // first two replies take 1 second together, the last command is 59 seconds ahead when it is
  // sent.
  const struct {
    std::string payload;
    bool retain;
    const char* error;
  } refused[] = {
      {R"({"id": "r-1"})", true, "retained_command"},
      {R"({"id": "old-1", "time_ms": )" + std::to_string(nowMs() - 60000) + "}", false, "stale_command"},
      {R"({"id": "ahead-1", "time_ms": )" + std::to_string(nowMs() + 60000) + "}", false, "clock_mismatch"},
  };
  for (const auto& entry : refused) {
    // All three replies come on one topic, so each round looks only at what arrives after its own
    // mark.
    const std::size_t mark = replies->received().size();
    // Here the service is already subscribed when the retained command is published, unlike the
    // test above, where the command waited on the broker.
    operatorClient.publish(topic, entry.payload, entry.retain);
    const std::optional<Received> reply = replies->waitFor(topicIs(replyTopic), 20s, mark);
    ASSERT_TRUE(reply) << entry.payload << service->stderrText();
    EXPECT_EQ(reply->json()["error"], entry.error) << reply->payload;
    EXPECT_EQ(reply->json()["id"], nlohmann::json::parse(entry.payload)["id"]) << reply->payload;
  }
  // A fresh one runs; had any above reached the scale, it would be recorded
  // before this one.
  const std::size_t mark = replies->received().size();
  // The time is taken at the moment of sending, so the waits in the loop above do not age this
  // command.
  operatorClient.publish(topic, R"({"id": "t-2", "time_ms": )" + std::to_string(nowMs()) + "}");
  const std::optional<Received> reply = replies->waitFor(topicIs(replyTopic), 20s, mark);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->json()["ok"], true) << reply->payload;
  EXPECT_EQ(reply->json()["id"], "t-2");
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (acceptedCommands(record("deck"), "tare") == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  // The three refused commands must have left no trace: 1 is the fresh tare alone.
  EXPECT_EQ(acceptedCommands(record("deck"), "tare"), 1u);
}

TEST_F(MqttServiceTest, AfterABrokerRestartTheServiceReconnectsAndRepublishes) {
  const auto sim = startSim("deck");
  const auto service = startService({"deck"});
  ASSERT_TRUE(watcher()->waitFor(stateIs("deck", "live"))) << service->stderrText();

  broker_.stop();  // without persistence: its retained messages are gone
  broker_.start();
  const auto client = watcher();
  // The broker forgot everything, so a live state can only be one published again. The 60 seconds
  // leave room for the publisher's back-off, whose longest pause is kLongestRetry, 30 seconds.
  const std::optional<Received> state = client->waitFor(stateIs("deck", "live"), 60s);
  ASSERT_TRUE(state) << service->stderrText();
  EXPECT_TRUE(client->waitFor([](const Received& m) {
    return m.topic == std::string(kPrefix) + "status" && m.json()["status"] == "online";
  }));
  EXPECT_TRUE(client->waitFor(topicIs(std::string(kPrefix) + "deck/reading")));
}

TEST_F(MqttServiceTest, TheLastWillMarksTheSiteOfflineWhenTheServiceIsKilled) {
  const auto sim = startSim("deck");
  auto service = startService({"deck"});
  const auto client = watcher();
  ASSERT_TRUE(client->waitFor(stateIs("deck", "live"))) << service->stderrText();
  // SIGKILL gives the service no chance to publish anything itself, so the offline status has to
  // come from the broker, which sends the last will when the connection breaks.
  service->kill();
  const std::optional<Received> offline = client->waitFor(
      [](const Received& m) {
        // Indexing the empty object that json() gives for other payloads yields null, so such a
        // message fails to match and does not throw inside waitFor.
        return m.topic == std::string(kPrefix) + "status" && m.json()["status"] == "offline";
      },
      60s);
  ASSERT_TRUE(offline);
}

TEST_F(MqttServiceTest, AStoppedServiceSaysItIsOfflineAndNeverLogsThePassword) {
  const auto sim = startSim("deck");
  auto service = startService({"deck"});
  const auto client = watcher();
  ASSERT_TRUE(client->waitFor(stateIs("deck", "live"))) << service->stderrText();
  // Unlike the kill in the test before, SIGTERM lets the service shut down in order, and stop is
  // true only for exit code 0. The process has also ended, so the logs read below are complete.
  EXPECT_TRUE(service->stop());
  EXPECT_TRUE(client->waitFor([](const Received& m) {
    return m.topic == std::string(kPrefix) + "status" && m.json()["status"] == "offline";
  }));
  EXPECT_EQ(service->stderrText().find(kServiceAccount.password), std::string::npos);
  EXPECT_EQ(service->stdoutText().find(kServiceAccount.password), std::string::npos);
}

TEST_F(MqttServiceTest, AWrongPasswordIsReportedWithoutShowingIt) {
  const auto sim = startSim("deck");
  const std::string wrong = dir_.file("wrong");
  // The user name is right and only the password is wrong, in the same two-line form that
  // writeCredentials uses.
  std::ofstream(wrong) << "pondrix\nnot-the-password\n";
  auto service = startService({"deck"}, wrong);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // The log is a file written by another process, so it is read again every 50 ms until the word
  // appears or 20 seconds pass; the expectation below then decides.
  while (service->stderrText().find("refused") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(service->stderrText().find("the broker refused the connection"), std::string::npos)
      << service->stderrText();
  EXPECT_EQ(service->stderrText().find("not-the-password"), std::string::npos);
  // A refused login must not end the service or hold up its stop: it is still running here and has
  // to exit with 0.
  EXPECT_TRUE(service->stop());
}

// The service's own log of state changes against what reached a subscriber.
std::map<std::string, std::vector<std::string>> loggedStates(const std::string& log) {
  std::map<std::string, std::vector<std::string>> states;
  // A log entry with scale 's5' is disconnected (was adds "disconnected" to the list of s5.
  // Matches come in log order, so each list is the scale's history.
  const std::regex line("scale '([^']+)' is ([a-z]+) \\(was");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
    states[(*it)[1]].push_back((*it)[2]);
  }
  return states;
}

TEST_F(MqttServiceTest, FiftyScalesPublishWithNoStateChangeLost) {
  constexpr int kScales = 50;
  std::vector<std::string> names;
  std::vector<std::unique_ptr<SimProcess>> sims;
  for (int i = 0; i < kScales; ++i) {
    names.push_back("s" + std::to_string(i));
    // Every fifth one hangs up part way, so that states change under load.
    std::vector<std::string> extra;
    // Ten scales, 0, 5 and so on to 45, with values from 10 to 12 so that they do not all go
    // together: 0 gets 10, 5 gets 12 and 10 gets 11.
    if (i % 5 == 0) extra = {"--hangup-after", std::to_string(10 + i % 3)};
    sims.push_back(startSim(names.back(), extra));
  }
  // The + stands for one topic level, so this takes the state of each scale but neither its
  // readings nor the site's status. Subscribed before the service starts, so that the first states
  // are seen too.
  const auto client = watcher("pondrix/gate-3/+/state");
  const auto service = startService(names);
  std::this_thread::sleep_for(8s);
  // A few more go away, their links first as a by-id link goes with its
  // adapter: a killed sim would leave a link to a pty number that another
  // test's new pty may take, and this scale would come back live.
  for (int i = 1; i < kScales; i += 10) {
    // Scales 1, 11, 21, 31 and 41, none of them a multiple of 5: with the ten that hang up, 15 of
    // the 50 go away and 35 stay live.
    SimProcess& sim = *sims[static_cast<std::size_t>(i)];
    sim.signal(SIGTERM);
    EXPECT_TRUE(sim.waitExit(20s).has_value()) << names[static_cast<std::size_t>(i)];
  }
  const auto disconnected = [&](const std::string& name) { return stateIs(name, "disconnected"); };
  for (int i = 0; i < kScales; ++i) {
    // The same two groups as above. Waiting for each one's disconnected state keeps the service
    // from being stopped before those changes are out.
    if (i % 5 == 0 || i % 10 == 1) {
      ASSERT_TRUE(client->waitFor(disconnected(names[static_cast<std::size_t>(i)])))
          << names[static_cast<std::size_t>(i)];
    }
  }
  // Leaves time for a late or surplus change to arrive, which the comparison would then show.
  std::this_thread::sleep_for(2s);
  // Must come before the log is read: only an ended service has written all of it.
  ASSERT_TRUE(service->stop());

  std::map<std::string, std::vector<std::string>> published;
  for (const Received& message : client->received()) {
    const nlohmann::json state = message.json();
    // Consecutive repeats collapse, so live, live, disconnected becomes live, disconnected, while
    // a return to an earlier state still counts.
    std::vector<std::string>& seen = published[state["scale"]];
    // The retained state is also refreshed with the latest reading: only changes count.
    if (seen.empty() || seen.back() != state["state"]) seen.push_back(state["state"]);
  }
  std::map<std::string, std::vector<std::string>> logged = loggedStates(service->stderrText());
  // Neither side can see a scale's first change if it came before it was
  // ready (the broker link, the log's subscription): compare what follows
  // the first "live"; closed, at the stop, is not published.
  const auto afterFirstLive = [](std::vector<std::string> states) {
    // For example connecting, live, disconnected, closed becomes just disconnected. Only the first
    // live is dropped; a later one is a change that both sides must show.
    states.erase(std::remove(states.begin(), states.end(), "closed"), states.end());
    while (!states.empty() && states.front() == "connecting") states.erase(states.begin());
    if (!states.empty() && states.front() == "live") states.erase(states.begin());
    return states;
  };
  for (int i = 0; i < kScales; ++i) {
    const std::string& name = names[static_cast<std::size_t>(i)];
    const std::vector<std::string>& seen = published[name];
    // Ends the test for a scale with no published live state. It also guards seen.back() below,
    // since published[name] creates an empty list for a name that was never seen.
    ASSERT_NE(std::find(seen.begin(), seen.end(), "live"), seen.end()) << name;
    // Compares whole histories in order, so a lost, doubled or swapped change fails even when the
    // final state is right.
    EXPECT_EQ(afterFirstLive(seen), afterFirstLive(logged[name])) << name;
    const bool wentAway = i % 5 == 0 || i % 10 == 1;
    EXPECT_EQ(seen.back(), wentAway ? "disconnected" : "live") << name;
  }
}

}  // namespace
}  // namespace pondrix::mqtt::test

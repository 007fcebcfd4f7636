// What the broker tests run: Debian's mosquitto on a loopback port with a
// password file and an ACL, pondrix serve as a child process, and MQTT
// clients that record what they receive. Every child is killed when its
// object goes, so a failing test leaves nothing running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace pondrix::mqtt::test {

// A program with its stdout and stderr in files.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& arguments, const std::string& logBase);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int number) const;
  // Ends it with SIGTERM (SIGKILL after the deadline); true when it exited 0.
  bool stop(std::chrono::seconds deadline = std::chrono::seconds(20));
  void kill();
  // Waits for it to end by itself: true when it exited 0 in time.
  bool finish(std::chrono::seconds deadline = std::chrono::seconds(20));
  std::string stdoutText() const;
  std::string stderrText() const;

 private:
  pid_t pid_ = -1;
  std::string outFile_;
  std::string errFile_;
};

struct Account {
  std::string user;
  std::string password;
};

// The service's, an operator's (may command) and a viewer's (may only read).
extern const Account kServiceAccount;
extern const Account kOperator;
extern const Account kViewer;

class Broker {
 public:
  // Picks a free port once; start and restart use it.
  explicit Broker(const std::string& folder);
  void start();
  void stop();
  int port() const { return port_; }

 private:
  std::string folder_;
  int port_ = 0;
  std::unique_ptr<Child> process_;
};

struct Received {
  std::string topic;
  std::string payload;
  bool retained = false;
  std::chrono::steady_clock::time_point at;  // when it arrived
  // The payload as JSON; an empty object when it is not.
  nlohmann::json json() const {
    nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
  }
};

// An MQTT client on its own network thread.
class Client {
 public:
  Client(int port, const Account& account, const std::string& id);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Subscribes and waits for the broker's acknowledgement.
  void subscribe(const std::string& filter, int qos = 1);
  // Publishes at QoS 1 and waits until it went out.
  void publish(const std::string& topic, const std::string& payload, bool retain = false);
  std::vector<Received> received() const;
  // The count-th message since index `from` that satisfies match, waiting
  // up to the deadline. match runs under the client's lock: it must not
  // call the client.
  std::optional<Received> waitFor(const std::function<bool(const Received&)>& match,
                                  std::chrono::seconds deadline = std::chrono::seconds(20),
                                  std::size_t from = 0, std::size_t count = 1);

 private:
  static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
  static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
  static void onPublish(mosquitto*, void* self, int mid);

  mosquitto* client_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> received_;
  std::vector<int> acknowledged_;
};

std::string writeCredentials(const std::string& folder, const Account& account);

}  // namespace pondrix::mqtt::test

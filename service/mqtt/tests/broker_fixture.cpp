/*
 * Runs real programs for the tests and observes them from outside. Child forks and execs a program
 * with its output in files; Broker writes a password file, an ACL and a configuration once, then
 * runs mosquitto on them through a Child at each start. A Client is shared by two threads:
 * libmosquitto's network thread appends messages and acknowledged ids under mutex_ and notifies
 * changed_, while the test thread waits on that condition. Broker::start must have returned before
 * a Client is made, because its constructor connects at once and throws on failure.
 */
#include "service/mqtt/tests/broker_fixture.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace pondrix::mqtt::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 from the zeroed struct, so bind lets the kernel pick a free one and
  // getsockname tells which. The socket is closed before returning so that mosquitto can bind the
  // same port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// A completed TCP handshake is the whole test: nothing is sent, so it shows that something
// listens, not that a login would work.
bool connectsTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Throws on a non-zero exit, a death by signal or a run longer than finish's default 20 seconds,
// so set-up stops at the step that failed.
void run(const std::vector<std::string>& command) {
  Child child(command.front(), {command.begin() + 1, command.end()}, "/dev/null");
  if (!child.finish()) throw std::runtime_error("failed: " + command.front());
}

}  // namespace

const Account kServiceAccount{"pondrix", "service-secret"};
const Account kOperator{"operator", "operator-secret"};
const Account kViewer{"viewer", "viewer-secret"};

// /dev/null is used as it stands, because adding .out or .err would name other files under /dev.
Child::Child(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& logBase)
    : outFile_(logBase == "/dev/null" ? logBase : logBase + ".out"),
      errFile_(logBase == "/dev/null" ? logBase : logBase + ".err") {
  // The argument array is built before the fork, so the child only opens files, redirects and
  // execs. The pointers lead into argv, which must not change once they are taken; execvp needs
  // the closing null.
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int out = open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execvp(pointers[0], pointers.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process, and 127 makes finish return false.
    _exit(127);
  }
}

Child::~Child() { kill(); }

void Child::signal(int number) const {
  // pid_ is -1 once the program has been reaped, and kill with -1 would signal every process this
  // user may signal.
  if (pid_ > 0) ::kill(pid_, number);
}

bool Child::stop(std::chrono::seconds deadline) {
  if (pid_ <= 0) return false;
  ::kill(pid_, SIGTERM);
  return finish(deadline);
}

bool Child::finish(std::chrono::seconds deadline) {
  if (pid_ <= 0) return false;
  const Clock::time_point end = Clock::now() + deadline;
  int status = 0;
  // WNOHANG returns 0 while the program still runs, so this polls every 10 ms and can give up at
  // the deadline, which a blocking waitpid could not.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      kill();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The process is reaped and its number may be used again: clearing pid_ keeps a later kill, or
  // the destructor, from hitting a stranger.
  pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Child::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // Waits without a deadline because SIGKILL cannot be caught or ignored; without the wait a
  // zombie would stay behind.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string Child::stdoutText() const { return readFile(outFile_); }
std::string Child::stderrText() const { return readFile(errFile_); }

Broker::Broker(const std::string& folder) : folder_(folder), port_(freeLoopbackPort()) {
  const std::string passwords = folder_ + "passwords";
  // mosquitto_passwd -b adds to a file that exists, so an empty one is made first.
  std::ofstream(passwords).close();
  for (const Account* account : {&kServiceAccount, &kOperator, &kViewer}) {
    run({"mosquitto_passwd", "-b", passwords, account->user, account->password});
  }
  // The service may write its own site; the operator may also command it;
  // the viewer may only read.
  std::ofstream(folder_ + "acl")
      << "user pondrix\ntopic readwrite pondrix/gate-3/#\n\n"
      << "user operator\ntopic read pondrix/#\ntopic write pondrix/#\ntopic write other/#\n\n"
      << "user viewer\ntopic read pondrix/#\n";
  std::ofstream(folder_ + "mosquitto.conf") << "listener " << port_ << " 127.0.0.1\n"
                                            << "allow_anonymous false\n"
                                            << "password_file " << passwords << "\n"
                                            << "acl_file " << folder_ << "acl\n"
                                            << "persistence false\n";
}

// Returns once the port accepts connections, so a client may connect right after. A restart
// empties broker.out and broker.err, since Child opens its files with O_TRUNC.
void Broker::start() {
  process_ = std::make_unique<Child>("mosquitto", std::vector<std::string>{"-c", folder_ + "mosquitto.conf"},
                                     folder_ + "broker");
  const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
  while (!connectsTo(port_)) {
    if (Clock::now() > end) throw std::runtime_error("mosquitto did not listen: " + process_->stderrText());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Broker::stop() {
  if (process_) process_->stop();
  process_.reset();
}

Client::Client(int port, const Account& account, const std::string& id) {
  mosquitto_lib_init();
  // true asks for a clean session, and this comes back as self in the callbacks. They are set
  // before the network thread starts, so it finds them in place.
  client_ = mosquitto_new(id.c_str(), true, this);
  mosquitto_username_pw_set(client_, account.user.c_str(), account.password.c_str());
  mosquitto_message_callback_set(client_, &Client::onMessage);
  mosquitto_subscribe_callback_set(client_, &Client::onSubscribe);
  mosquitto_publish_callback_set(client_, &Client::onPublish);
  if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
    mosquitto_destroy(client_);
    throw std::runtime_error("the test client could not connect");
  }
  mosquitto_loop_start(client_);
}

Client::~Client() {
  // The order matters: loop_stop without force joins the network thread, which ends after the
  // disconnect, and destroy must wait until no callback can run.
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, false);
  mosquitto_destroy(client_);
}

void Client::subscribe(const std::string& filter, int qos) {
  int mid = 0;
  mosquitto_subscribe(client_, &mid, filter.c_str(), qos);
  std::unique_lock<std::mutex> lock(mutex_);
  // The acknowledgement may come before this wait begins; acknowledged_ keeps the id, so the
  // predicate then holds at once.
  changed_.wait_for(lock, std::chrono::seconds(20), [&] {
    return std::find(acknowledged_.begin(), acknowledged_.end(), mid) != acknowledged_.end();
  });
}

void Client::publish(const std::string& topic, const std::string& payload, bool retain) {
  int mid = 0;
  mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                    retain);
  std::unique_lock<std::mutex> lock(mutex_);
  // At QoS 1 the publish callback runs on the broker's PUBACK, so finding the id means that the
  // broker has received the message.
  changed_.wait_for(lock, std::chrono::seconds(20), [&] {
    return std::find(acknowledged_.begin(), acknowledged_.end(), mid) != acknowledged_.end();
  });
}

std::vector<Received> Client::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::optional<Received> Client::waitFor(const std::function<bool(const Received&)>& match,
                                        std::chrono::seconds deadline, std::size_t from, std::size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::optional<Received> found;
  // Each wake-up counts afresh from index from, so messages recorded before the call count too.
  // With count 20, nineteen matches keep it waiting and the twentieth is copied out; at the
  // deadline the result stays empty.
  changed_.wait_for(lock, deadline, [&] {
    std::size_t matched = 0;
    for (std::size_t i = from; i < received_.size(); ++i) {
      if (match(received_[i]) && ++matched == count) {
        found = received_[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

void Client::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* client = static_cast<Client*>(self);
  // Copied here because libmosquitto frees the message once the callback returns.
  Received entry{
      message->topic,
      std::string(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen)),
      message->retain, Clock::now()};
  {
    std::lock_guard<std::mutex> lock(client->mutex_);
    client->received_.push_back(std::move(entry));
  }
  client->changed_.notify_all();
}

// Subscriptions and publications take their ids from one sequence per client, so a single list
// serves both.
void Client::onSubscribe(mosquitto*, void* self, int mid, int, const int*) {
  static_cast<Client*>(self)->onPublish(nullptr, self, mid);
}

void Client::onPublish(mosquitto*, void* self, int mid) {
  auto* client = static_cast<Client*>(self);
  {
    std::lock_guard<std::mutex> lock(client->mutex_);
    client->acknowledged_.push_back(mid);
  }
  client->changed_.notify_all();
}

std::string writeCredentials(const std::string& folder, const Account& account) {
  const std::string path = folder + "credentials-" + account.user;
  std::ofstream(path) << account.user << "\n" << account.password << "\n";
  return path;
}

}  // namespace pondrix::mqtt::test

// The config file, --scale, --listen and --allow-origin: what each takes
// and the sentence each mistake gets.
#include "service/config/serve_config.h"

#include <gtest/gtest.h>

#include <fstream>

#include "service/http/access_policy.h"
#include "support/temp_dir.h"

namespace pondrix::serve {
namespace {

// Covers the split at the first '=' and at commas. The tcp device shows that colons stay in the
// device, and the last case that a second '=' does too.
TEST(ScaleSpec, TakesNameDeviceAndBaud) {
  const struct {
    const char* text;
    const char* name;
    const char* device;
    int baud;
  } cases[] = {
      {"counter=/dev/ttyUSB0", "counter", "/dev/ttyUSB0", 9600},
      {"deck2=tcp://10.0.0.7:4001,baud=19200", "deck2", "tcp://10.0.0.7:4001", 19200},
      {"till_1=COM3", "till_1", "COM3", 9600},
      {"a=\\\\.\\COM12,baud=4800", "a", "\\\\.\\COM12", 4800},
      {"x=/dev/serial/by-id/usb-a=b", "x", "/dev/serial/by-id/usb-a=b", 9600},
  };
  // Each case checks all three results, so an option leaking into the device text would show up
  // next to the baud rate.
  for (const auto& entry : cases) {
    const ScaleConfig scale = parseScale(entry.text);
    EXPECT_EQ(scale.name, entry.name);
    EXPECT_EQ(scale.device, entry.device);
    EXPECT_EQ(scale.baud, entry.baud);
  }
}

// The plain scale pins the defaults that other code reads as "the protocol's own": an empty
// framing and a poll rate of 0.
TEST(ScaleSpec, TakesTheProtocolFramingAndPollRate) {
  const ScaleConfig plain = parseScale("counter=/dev/ttyUSB0");
  EXPECT_EQ(plain.protocol, "pondrix");
  EXPECT_EQ(plain.framing, "");
  EXPECT_EQ(plain.pollMs, 0);
  // The options come in a different order from the struct's fields, and the framing in lower case,
  // to show that order does not matter and that "7e1" is stored as "7E1".
  const ScaleConfig till = parseScale("till=COM3,protocol=8217,framing=7e1,poll_ms=300,baud=4800");
  EXPECT_EQ(till.device, "COM3");
  EXPECT_EQ(till.protocol, "8217");
  EXPECT_EQ(till.framing, "7E1");
  EXPECT_EQ(till.pollMs, 300);
  EXPECT_EQ(till.baud, 4800);
}

// Each mistake names the scale, the key and what is valid.
TEST(ScaleSpec, EachProtocolMistakeSaysWhatIsValid) {
  // "mentions" is a fragment of the expected sentence, not all of it. Some fragments come from the
  // client's protocol checks, so rewording a message there can fail this test.
  const struct {
    const char* text;
    const char* mentions;
  } cases[] = {
      {"a=/dev/x,protocol=dialog06",
       "'dialog06' is not a protocol Pondrix speaks; give pondrix, sma, nci, 8217, "
       "mt-sics, indicator or ad"},
      {"a=/dev/x,protocol=", "protocol '' is not a protocol"},
      {"a=/dev/x,protocol=SMA", "'SMA' is not a protocol"},
      {"a=/dev/x,framing=9N1", "framing '9N1' is not a framing; give data bits (7 or 8)"},
      {"a=/dev/x,framing=8X1", "such as 8N1, 7E1 or 7O1"},
      {"a=/dev/x,framing=8N", "'8N' is not a framing"},
      {"a=/dev/x,poll_ms=0", "poll_ms '0' must be a whole number of milliseconds from 1 to 999"},
      {"a=/dev/x,poll_ms=1000", "shorter than the 1 s stale limit"},
      {"a=/dev/x,poll_ms=fast", "poll_ms 'fast' must be"},
      {"a=/dev/x,parity=even", "give baud=N, protocol=NAME, framing=8N1 or poll_ms=N"},
      {"a=/dev/x,protocol", "Unknown scale option 'protocol'"},
  };
  for (const auto& entry : cases) {
    try {
      parseScale(entry.text);
      // Reached only when nothing was thrown. ADD_FAILURE records the failure and lets the loop go
      // on, so one run reports every wrongly accepted text.
      ADD_FAILURE() << "accepted: " << entry.text;
    } catch (const ConfigError& error) {
      EXPECT_NE(std::string(error.what()).find(entry.mentions), std::string::npos) << error.what();
      // The complete --scale text must appear too, so that a user who gave several scales can tell
      // which one is meant.
      EXPECT_NE(std::string(error.what()).find(entry.text), std::string::npos) << error.what();
    }
  }
}

// Needs only the refusal, whatever the sentence. The long baud value has more than nine digits and
// so must be stopped before the conversion to long, and the last name exceeds the limit of 32
// characters.
TEST(ScaleSpec, RefusesWhatCannotBeAScale) {
  for (const char* text : {"counter", "=/dev/ttyUSB0", "counter=", "a b=/dev/x", "a/b=/dev/x",
                           "a=/dev/x,baud=fast", "a=/dev/x,baud=0", "a=/dev/x,parity=even",
                           "a=/dev/x,baud=99999999999", "averyveryveryveryveryverylongname1=/dev/x"}) {
    EXPECT_THROW(parseScale(text), ConfigError) << text;
  }
}

TEST(Listen, TakesHostAndPort) {
  const struct {
    const char* text;
    const char* host;
    std::uint16_t port;
  } cases[] = {{"127.0.0.1:8470", "127.0.0.1", 8470},
               {"0.0.0.0:80", "0.0.0.0", 80},
               {"[::1]:9000", "::1", 9000},
               {"localhost:0", "127.0.0.1", 0},
               {"[::]:8470", "::", 8470}};
  for (const auto& entry : cases) {
    // A fresh config for each case keeps an earlier host or port from hiding a value that was not
    // written.
    ServeConfig config;
    parseListen(entry.text, config);
    EXPECT_EQ(config.host, entry.host);
    EXPECT_EQ(config.port, entry.port);
  }
  // Covers a missing host, a missing port, a port one above 65535, a port that is a word, and
  // brackets that are unclosed or empty.
  for (const char* text :
       {"8470", ":8470", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:http", "[::1:80", "[]:80"}) {
    ServeConfig config;
    EXPECT_THROW(parseListen(text, config), ConfigError) << text;
  }
}

// Host letters come back in lower case, which the later comparison with Origin headers relies on.
// "*" is refused for lack of "://", so there is no wildcard.
TEST(Origin, IsSchemeHostAndPortOnly) {
  EXPECT_EQ(parseOrigin("http://Till.Local:8080"), "http://till.local:8080");
  EXPECT_EQ(parseOrigin("https://pos.example"), "https://pos.example");
  for (const char* text : {"till.local", "http://", "http://till.local/", "http://till.local/pos", "ftp://x",
                           "*", "http://a b"}) {
    EXPECT_THROW(parseOrigin(text), ConfigError) << text;
  }
}

// Sets nearly every top-level key to something other than its default, so a key that was accepted
// but not stored would fail one of the comparisons. Only "mqtt" is left out.
TEST(ConfigText, ReadsEveryKey) {
  const ServeConfig config = parseConfigText(R"({
    "listen": "0.0.0.0:9000",
    "token_file": "/etc/pondrix/token",
    "allow_origins": ["http://till.local:8080"],
    "allow_hosts": ["till.local", "Scales-2"],
    "max_streams": 10,
    "request_timeout_s": 30,
    "scales": [{"name": "counter", "device": "/dev/ttyUSB0"},
               {"name": "deck", "device": "tcp://10.0.0.7:4001", "baud": 19200},
               {"name": "lab", "device": "/dev/ttyUSB1", "protocol": "mt-sics", "framing": "8n2", "poll_ms": 150}]
  })",
                                             "test");
  EXPECT_EQ(config.host, "0.0.0.0");
  EXPECT_EQ(config.port, 9000);
  // Comparing the optional directly also fails when it is empty, so no separate has_value check is
  // needed.
  EXPECT_EQ(config.tokenFile, "/etc/pondrix/token");
  EXPECT_EQ(config.allowOrigins, std::vector<std::string>{"http://till.local:8080"});
  // "Scales-2" keeps its capital here, because lowering host names is left to AccessPolicy.
  EXPECT_EQ(config.allowHosts, (std::vector<std::string>{"till.local", "Scales-2"}));
  EXPECT_EQ(config.maxStreams, 10u);
  EXPECT_EQ(config.requestTimeout, std::chrono::seconds(30));
  // ASSERT stops the test on a wrong count; the lines below index into the vector and would
  // otherwise read past its end.
  ASSERT_EQ(config.scales.size(), 3u);
  EXPECT_EQ(config.scales[1].device, "tcp://10.0.0.7:4001");
  EXPECT_EQ(config.scales[1].baud, 19200);
  // This entry gives a baud rate but no protocol, so the default must survive next to a key that
  // was set.
  EXPECT_EQ(config.scales[1].protocol, "pondrix");
  EXPECT_EQ(config.scales[2].protocol, "mt-sics");
  EXPECT_EQ(config.scales[2].framing, "8N2");
  EXPECT_EQ(config.scales[2].pollMs, 150);
}

// Runs from broken JSON through wrong shapes and unknown keys to values out of range. Where a key
// has both a type check and a range check, as "max_streams" does with -3 and 0, both sentences are
// tested.
TEST(ConfigText, EveryMistakeIsNamed) {
  const struct {
    const char* text;
    const char* mentions;
  } cases[] = {
      {"{", "not valid JSON"},
      {"[]", "one JSON object"},
      {R"({"listen": 8470})", "\"listen\" must be a string"},
      {R"({"scale": []})", "unknown key 'scale'"},
      {R"({"scales": {}})", "\"scales\" must be a list"},
      {R"({"scales": [{"name": "a"}]})", "\"name\" and \"device\""},
      {R"({"scales": [{"name": "a", "device": "/dev/x", "speed": 1}]})", "unknown key 'speed'"},
      {R"({"scales": [{"name": "a", "device": "/dev/x", "baud": "9600"}]})",
       "\"baud\" must be a whole number"},
      {R"({"scales": [{"name": "a", "device": "/dev/x"}, {"name": "a", "device": "/dev/y"}]})",
       "given twice"},
      {R"({"scales": [{"name": "a", "device": "/dev/x", "protocol": "toledo"}]})",
       "scale 'a': \"protocol\" 'toledo' is not a protocol Pondrix speaks; give pondrix, sma"},
      {R"({"scales": [{"name": "a", "device": "/dev/x", "protocol": 8217}]})",
       "scale 'a': \"protocol\" must be a string, such as \"8217\""},
      {R"({"scales": [{"name": "a", "device": "/dev/x", "framing": "7E"}]})",
       "scale 'a': \"framing\" '7E' is not a framing"},
      {R"({"scales": [{"name": "a", "device": "/dev/x", "framing": 7}]})", "\"framing\" must be a string"},
      {R"({"scales": [{"name": "a", "device": "/dev/x", "poll_ms": 1500}]})",
       "scale 'a': \"poll_ms\" must be a whole number of milliseconds from 1 to 999"},
      {R"({"scales": [{"name": "a", "device": "/dev/x", "poll_ms": "200"}]})", "\"poll_ms\" must be a whole"},
      {R"({"scales": [{"name": "a", "device": "/dev/x", "poll_ms": 0.5}]})", "\"poll_ms\" must be a whole"},
      {R"({"max_streams": 0})", "\"max_streams\" must be 1 to 10000"},
      {R"({"max_streams": -3})", "\"max_streams\" must be a whole number"},
      {R"({"request_timeout_s": 1.5})", "\"request_timeout_s\" must be a whole number"},
      {R"({"allow_origins": "http://a"})", "\"allow_origins\" must be a list"},
      {R"({"allow_hosts": "till.local"})", "\"allow_hosts\" must be a list of host names"},
      {R"({"allow_hosts": [7]})", "\"allow_hosts\" must be a list of host names"},
      {R"({"allow_hosts": ["till.local:8470"]})", "is not a host name"},
      {R"({"allow_hosts": ["http://till.local"]})", "is not a host name"},
      {R"({"allow_hosts": [""]})", "is not a host name"},
  };
  for (const auto& entry : cases) {
    try {
      // The second argument stands in the messages where loadConfig would put the file's path.
      parseConfigText(entry.text, "test");
      ADD_FAILURE() << "accepted: " << entry.text;
    } catch (const ConfigError& error) {
      EXPECT_NE(std::string(error.what()).find(entry.mentions), std::string::npos) << error.what();
    }
  }
}

// Checks the merge: scales add up with the file's first, while the listen address and the stream
// limit from the command line win.
TEST(LoadConfig, TheCommandLineAddsToTheFile) {
  ::pondrix::test::TempDir folder;
  const std::string path = folder.file("serve.json");
  // The unnamed stream is destroyed at the end of this statement, which closes and flushes the
  // file before loadConfig opens it.
  std::ofstream(path) << R"({"listen": "127.0.0.1:9001", "scales": [{"name": "a", "device": "/dev/a"}]})";
  ServeArguments arguments;
  arguments.configFile = path;
  arguments.scales = {"b=/dev/b"};
  arguments.listen = "127.0.0.1:9002";
  arguments.maxStreams = "5";
  const ServeConfig config = loadConfig(arguments);
  ASSERT_EQ(config.scales.size(), 2u);
  EXPECT_EQ(config.scales[0].name, "a");
  EXPECT_EQ(config.scales[1].name, "b");
  // The file said 9001, so 9002 shows that the arguments are applied last.
  EXPECT_EQ(config.port, 9002);
  EXPECT_EQ(config.maxStreams, 5u);

  EXPECT_THROW(loadConfig(ServeArguments{}), ConfigError);  // no scale at all
  // The arguments still name scale b, so this throw comes from the unreadable file and not from a
  // lack of scales.
  arguments.configFile = folder.file("missing.json");
  EXPECT_THROW(loadConfig(arguments), ConfigError);
  // Without a file, both scales named "a" come from the command line, which must refuse duplicates
  // as the file does.
  arguments.configFile.clear();
  arguments.scales = {"a=/dev/a", "a=/dev/b"};
  EXPECT_THROW(loadConfig(arguments), ConfigError);
}

TEST(TokenFile, TakesTheFirstLineOfSixteenCharactersOrMore) {
  ::pondrix::test::TempDir folder;
  const std::string path = folder.file("token");
  // The blanks around the token must be trimmed and the second line ignored.
  std::ofstream(path) << "  s3cret-token-of-24-chars \nsecond line\n";
  EXPECT_EQ(readTokenFile(path), "s3cret-token-of-24-chars");
  // Five characters are below the minimum of 16. Opening with trunc drops the earlier content, so
  // the valid token cannot linger.
  std::ofstream(path, std::ios::trunc) << "short\n";
  EXPECT_THROW(readTokenFile(path), ConfigError);
  // With nothing to read, the first line stays empty and fails the same length check.
  std::ofstream(path, std::ios::trunc) << "";
  EXPECT_THROW(readTokenFile(path), ConfigError);
  EXPECT_THROW(readTokenFile(folder.file("none")), ConfigError);
}

}  // namespace
}  // namespace pondrix::serve

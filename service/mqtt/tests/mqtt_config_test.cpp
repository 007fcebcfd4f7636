/*
 * Turns broker URLs, JSON sections and command-line arguments into an MqttConfig and checks both
 * the values that come out and the inputs that end in a ConfigError. parseBrokerUrl fills host,
 * port and tls in a config handed to it, while loadMqttConfig joins the JSON section with the
 * arguments and returns a complete config. parseCredentials is tried on plain text first and then
 * through loadMqttConfig with a real file. The tests share no state, and only the last one writes
 * to disk, in a temporary directory.
 */
#include "service/mqtt/mqtt_config.h"

#include <gtest/gtest.h>

#include "service/config/serve_config.h"
#include "support/temp_dir.h"

namespace pondrix::mqtt {
namespace {

using serve::ConfigError;

TEST(MqttConfigTest, BrokerUrls) {
  const struct {
    const char* url;
    const char* host;
    int port;
    bool tls;
  } cases[] = {
      {"mqtt://broker", "broker", 1883, false},  {"mqtt://broker.local:1884", "broker.local", 1884, false},
      {"mqtts://broker", "broker", 8883, true},  {"mqtts://10.0.0.2:9000/", "10.0.0.2", 9000, true},
      {"mqtt://[::1]:1883", "::1", 1883, false}, {"mqtt://[fe80::1]", "fe80::1", 1883, false},
  };
  for (const auto& c : cases) {
    MqttConfig config;
    parseBrokerUrl(c.url, config);
    EXPECT_EQ(config.host, c.host) << c.url;
    EXPECT_EQ(config.port, c.port) << c.url;
    EXPECT_EQ(config.tls, c.tls) << c.url;
  }
}

// A port must lie in 1 to 65535, so 0 and 65536 fail on either side. A colon with nothing after it
// is an error and does not fall back to the default port, and a path such as /b is refused
// although a lone slash is not.
TEST(MqttConfigTest, BadBrokerUrlsAreRefusedWithASentence) {
  for (const char* url :
       {"broker:1883", "http://broker", "mqtt://", "mqtt://broker:0", "mqtt://broker:65536",
        "mqtt://broker:x", "mqtt://bro ker", "mqtt://[::1", "mqtt://broker:", "mqtt://a/b"}) {
    MqttConfig config;
    EXPECT_THROW(parseBrokerUrl(url, config), ConfigError) << url;
  }
}

TEST(MqttConfigTest, DefaultsFollowTheSite) {
  MqttArguments arguments;
  arguments.url = "mqtt://broker";
  arguments.site = "gate-3";
  // A null section means that no file was given. The site alone yields both names: gate-3 becomes
  // the prefix pondrix/gate-3 and the client id pondrix-gate-3.
  const MqttConfig config = loadMqttConfig(nlohmann::json(), "", arguments);
  EXPECT_TRUE(config.enabled);
  EXPECT_EQ(config.prefix, "pondrix/gate-3");
  EXPECT_EQ(config.clientId, "pondrix-gate-3");
  EXPECT_EQ(config.readingRate, 0);
  EXPECT_FALSE(config.allowCalibration);
  EXPECT_FALSE(config.credentials);
}

// With nothing set, MQTT is simply off. A site without a URL asks for MQTT but cannot work, so it
// throws and is not quietly ignored.
TEST(MqttConfigTest, NoBrokerMeansNoMqtt) {
  EXPECT_FALSE(loadMqttConfig(nlohmann::json(), "", MqttArguments{}).enabled);
  MqttArguments siteOnly;
  siteOnly.site = "gate-3";
  EXPECT_THROW(loadMqttConfig(nlohmann::json(), "", siteOnly), ConfigError);
}

// A build without a broker client says so first, whatever else is missing.
TEST(MqttConfigTest, ABuildWithoutABrokerClientRefusesMqttFirst) {
  struct Case {
    const char* section;
    const char* url;
    const char* site;
  };
  // Most rows would also fail for another reason, such as a missing site or a bad URL. Comparing
  // the exact text shows that the check for the build comes before those.
  const Case cases[] = {
      {"", "mqtt://broker", ""}, {"", "mqtt://broker", "gate-3"},
      {"", "", "gate-3"},        {R"({"url": "mqtt://broker"})", "", ""},
      {"", "not a url", ""},
  };
  for (const Case& c : cases) {
    MqttArguments arguments;
    arguments.url = c.url;
    arguments.site = c.site;
    try {
      // Parsing an empty string would throw the JSON library's own error, so an empty section is
      // passed as null.
      const nlohmann::json section = *c.section ? nlohmann::json::parse(c.section) : nlohmann::json();
      loadMqttConfig(section, "f.json", arguments, false);
      ADD_FAILURE() << "accepted " << c.section << " " << c.url << " " << c.site;
    } catch (const ConfigError& error) {
      EXPECT_STREQ(error.what(), kNoMqttInThisBuild) << c.section << " " << c.url << " " << c.site;
    }
  }
  // Such a build still starts when nothing asks for MQTT.
  EXPECT_FALSE(loadMqttConfig(nlohmann::json(), "", MqttArguments{}, false).enabled);
}

TEST(MqttConfigTest, TheCommandLineWinsOverTheFile) {
  MqttArguments arguments;
  arguments.site = "gate-4";
  arguments.readingRate = "5";
  // The choice is made field by field: the empty URL argument leaves port 1999 from the file,
  // while site and rate come from the arguments. A prefix given in the file is kept as it is and
  // not rebuilt from the new site.
  const MqttConfig config = loadMqttConfig(
      nlohmann::json::parse(
          R"({"url": "mqtt://broker:1999", "site": "gate-3", "prefix": "plant/weighing", "reading_rate": 2,
          "allow_calibration": true})"),
      "f.json", arguments);
  EXPECT_EQ(config.port, 1999);
  EXPECT_EQ(config.site, "gate-4");
  EXPECT_EQ(config.prefix, "plant/weighing");
  EXPECT_EQ(config.readingRate, 5);
  EXPECT_TRUE(config.allowCalibration);
}

// Only the exception type is checked, so a row should hold a single mistake; a second one would
// hide a rule that had stopped working. A site is one topic level, hence no slash or wildcard,
// while a prefix may have several levels but no empty one.
TEST(MqttConfigTest, BadValuesAreRefused) {
  const struct {
    const char* section;
    const char* site;
    const char* rate;
  } cases[] = {
      {R"({"url": "mqtt://b", "colour": "red"})", "s", ""},
      {R"({"url": 7})", "s", ""},
      {R"([1])", "s", ""},
      {R"({"url": "mqtt://b", "allow_calibration": "yes"})", "s", ""},
      {R"({"url": "mqtt://b", "reading_rate": "fast"})", "s", ""},
      {R"({"url": "mqtt://b"})", "", ""},
      {R"({"url": "mqtt://b"})", "gate/3", ""},
      {R"({"url": "mqtt://b"})", "gate+", ""},
      {R"({"url": "mqtt://b", "prefix": "a/#"})", "s", ""},
      {R"({"url": "mqtt://b", "prefix": "a/+/b"})", "s", ""},
      {R"({"url": "mqtt://b", "prefix": "/a"})", "s", ""},
      {R"({"url": "mqtt://b", "prefix": "a//b"})", "s", ""},
      {R"({"url": "mqtt://b", "prefix": "$SYS/x"})", "s", ""},
      {R"({"url": "mqtt://b", "prefix": "a b"})", "s", ""},
      {R"({"url": "mqtt://b"})", "s", "-1"},
      {R"({"url": "mqtt://b"})", "s", "1001"},
      {R"({"url": "mqtt://b"})", "s", "1x"},
      {R"({"url": "mqtt://b", "ca_file": "/etc/hostname"})", "s", ""},
      {R"({"url": "mqtts://b", "cert_file": "/etc/hostname"})", "s", ""},
      {R"({"url": "mqtts://b", "ca_file": "/no/such/file"})", "s", ""},
      {R"({"url": "mqtt://b", "credentials_file": "/no/such/file"})", "s", ""},
      {R"({"url": "mqtt://b", "client_id": "a b"})", "s", ""},
  };
  for (const auto& c : cases) {
    MqttArguments arguments;
    arguments.site = c.site;
    arguments.readingRate = c.rate;
    EXPECT_THROW(loadMqttConfig(nlohmann::json::parse(c.section), "f.json", arguments), ConfigError)
        << c.section << " " << c.site;
  }
}

// Only line ends separate the two values, so colons stay in the password. Carriage returns and
// trailing blank lines are dropped, but an empty user or a third line with text is refused.
TEST(MqttConfigTest, CredentialsAreTwoLines) {
  const Credentials good = parseCredentials("scales\ns3cret:with:colons\n", "f");
  EXPECT_EQ(good.user, "scales");
  EXPECT_EQ(good.password, "s3cret:with:colons");
  EXPECT_EQ(parseCredentials("u\r\np\r\n\n", "f").password, "p");
  for (const char* bad : {"", "user\n", "\npassword\n", "user\npassword\nmore\n"}) {
    EXPECT_THROW(parseCredentials(bad, "f"), ConfigError) << bad;
  }
}

// The password never appears in a message about the file.
TEST(MqttConfigTest, CredentialErrorsDoNotShowThePassword) {
  test::TempDir dir;
  dir.write("credentials", "user\nhunter2\nextra\n");
  MqttArguments arguments;
  arguments.url = "mqtt://b";
  arguments.site = "s";
  arguments.credentialsFile = dir.file("credentials");
  // EXPECT_THROW would not give access to the message, which is what matters here.
  try {
    loadMqttConfig(nlohmann::json(), "", arguments);
    FAIL() << "a third line was taken";
  } catch (const ConfigError& error) {
    EXPECT_EQ(std::string(error.what()).find("hunter2"), std::string::npos) << error.what();
  }
  // The same path with the extra line gone now loads, which shows that this line caused the
  // refusal.
  dir.write("credentials", "user\nhunter2\n");
  EXPECT_EQ(loadMqttConfig(nlohmann::json(), "", arguments).credentials->password, "hunter2");
}

}  // namespace
}  // namespace pondrix::mqtt

// A Windows host that set a German CRT locale, as a host does when any of
// its modules calls setlocale: the weights it reads and the values it sends
// through Pondrix.dll must still be the scale's own, with '.' as the point.
//
// Why the DLL sees this host's locale at all: both are built by mingw-w64
// against msvcrt.dll, so they share one CRT and one locale, and setlocale
// here changes what printf and strtod do inside the DLL. A host built
// against another CRT (ucrt, an MSVC runtime) keeps its locale in that CRT;
// the DLL's msvcrt then changes only when some other msvcrt module of the
// process calls setlocale. The library formats and parses without any CRT
// locale, so it reads and writes the same in every one of these cases.
#include <clocale>
#include <cstdio>

#include "wine/host_fixture.h"

namespace pondrix::test {
namespace {

constexpr const char kGermanCrtLocale[] = "German_Germany.1252";
const std::string kValueCommands = "pTARE:1.500#\r\nKCAL:2.250#\r\n";

class GermanHostTest : public DllHostTest {
 protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_ALL, kGermanCrtLocale), nullptr) << kGermanCrtLocale;
    // The premise: this host's own printf now writes a comma.
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    ASSERT_STREQ(text, "1,5");
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    DllHostTest::TearDown();
  }

  const std::string line_ = weightLine("  1.250", "  12.345", "kg", "  N S");
};

TEST_F(GermanHostTest, CompatibilityFunctionsReadAndSendThePoint) {
  openLibraryPort(*scale_);
  sendWeight(*scale_, line_, "12.345");
  EXPECT_EQ(textOf(api().GetTareValue()), "1.250");
  EXPECT_EQ(api().GetPointNumer(), 3);
  EXPECT_EQ(api().SetPreTare(1.5), 1);
  EXPECT_EQ(api().SetCalibration(2.25), 1);
  expectAtScale(*scale_, kValueCommands);
  EXPECT_EQ(api().CloseScale(), 1);
}

TEST_F(GermanHostTest, SessionsReadAndSendThePoint) {
  const std::optional<SessionCalls> calls = sessionCallsOf(dll_.module());
  ASSERT_TRUE(calls.has_value()) << "Pondrix.dll lacks a session function";
  pondrix_options options;
  calls->optionsInit(&options);
  pondrix_scale* scale = nullptr;
  ASSERT_EQ(calls->open(scale_->libraryDevice().c_str(), &options, &scale, nullptr), PONDRIX_OK);
  scale_->send(line_);
  pondrix_reading reading;
  calls->readingInit(&reading);
  // Read until the line is in: a reader quicker than this thread would take
  // it before a wait for the next line began.
  EXPECT_TRUE(eventually([&] { return calls->read(scale, &reading) == PONDRIX_OK && reading.has_weight; }));
  EXPECT_DOUBLE_EQ(reading.net, 12.345);
  EXPECT_DOUBLE_EQ(reading.tare, 1.25);
  EXPECT_STREQ(reading.net_text, "12.345");
  EXPECT_STREQ(reading.tare_text, "1.250");
  EXPECT_EQ(calls->presetTare(scale, 1.5), PONDRIX_OK);
  EXPECT_EQ(calls->calibrate(scale, 2.25), PONDRIX_OK);
  expectAtScale(*scale_, kValueCommands);
  EXPECT_EQ(calls->close(scale), PONDRIX_OK);
}

}  // namespace
}  // namespace pondrix::test

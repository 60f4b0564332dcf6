// SPDX-License-Identifier: MIT
// The HTML report in a real browser: headless Chromium loads it offline, and the page it
// builds (its DOM) must hold every step's row and the three pictures, whatever bytes the
// printer sent. Also saves a screenshot of it. Skipped when Chromium is not installed.
// QUORVEL_REPORT_SCREENSHOTS=FOLDER keeps the pages and screenshots there, to look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/tempfolder.h"
#include "report/reports.h"
#include "report/runfixture.h"

namespace quorvel::report {
namespace {

namespace fs = std::filesystem;

std::string Browser() {
  for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (fs::exists(candidate)) return candidate;
  }
  return {};
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

class ReportInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_ = Browser();
    if (browser_.empty()) GTEST_SKIP() << "chromium is not installed";
    const char* keep = std::getenv("QUORVEL_REPORT_SCREENSHOTS");
    if (keep && *keep) {
      folder_ = keep;
      fs::create_directories(folder_);
    } else {
      folder_ = temp_.Path();
    }
  }

  // Loads the page with the network switched off; returns the DOM the browser built and
  // leaves a screenshot beside the page.
  std::string Load(const std::string& name, const plan::TRunResult& run) {
    const fs::path page = folder_ / (name + ".html");
    {
      std::ofstream out(page, std::ios::binary);
      WriteHtml(run, out);
    }
    const std::string common = "timeout 120 " + browser_ + (geteuid() == 0 ? " --no-sandbox" : "") +
                               " --headless --disable-gpu --no-first-run --hide-scrollbars"
                               " --proxy-server=127.0.0.1:9 --window-size=1280,2000 ";
    const fs::path dom = folder_ / (name + ".dom.html");
    const fs::path shot = folder_ / (name + ".png");
    EXPECT_EQ(std::system((common + "--dump-dom file://" + page.string() + " > " + dom.string() + " 2>/dev/null").c_str()), 0);
    EXPECT_EQ(std::system((common + "--screenshot=" + shot.string() + " file://" + page.string() + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_TRUE(fs::exists(shot) && fs::file_size(shot) > 10000) << "no screenshot";
    return ReadAll(dom);
  }

  std::string browser_;
  quorvel::testing::TTempFolder temp_{"quorvel-report-browser"};
  fs::path folder_;
};

TEST_F(ReportInBrowser, EveryStepAndThePicturesSurviveTheBrowsersParser) {
  const std::string dom = Load("short", reporttest::RunOf({reporttest::ShortSuite()}));
  EXPECT_EQ(Occurrences(dom, "<svg"), 3u);
  EXPECT_EQ(Occurrences(dom, "<tr><td class=\"num\">"), 7u);
  EXPECT_EQ(Occurrences(dom, "<tr class=\"failedrow\">"), 3u) << "two failures and a flaky step";
  EXPECT_NE(dom.find("Sell item [i=3] &lt;&amp;&gt; \"quoted\" # hash"), std::string::npos);
}

TEST_F(ReportInBrowser, LongRun) {
  const std::string dom = Load("long", reporttest::RunOf({reporttest::LongSuite(2000)}));
  EXPECT_EQ(Occurrences(dom, "<svg"), 3u);
  EXPECT_EQ(Occurrences(dom, "<tr><td class=\"num\">"), 2000u);
}

// Past kHtmlFullSteps steps the page summarises: its first and last steps, every failed
// step between them, a row per command and the answer-time pictures.
TEST_F(ReportInBrowser, ASummarisedLongRun) {
  const plan::TSuiteResult suite = reporttest::LongSuite(kHtmlFullSteps + 2000);
  std::size_t failedBetween = 0;
  for (std::size_t i = kHtmlEdgeSteps; i + kHtmlEdgeSteps < suite.steps.size(); ++i)
    failedBetween += suite.steps[i].outcome == plan::TStepOutcome::Failed ? 1 : 0;
  const std::string dom = Load("summarised", reporttest::RunOf({suite}));
  EXPECT_NE(dom.find("is summarised here"), std::string::npos);
  EXPECT_EQ(Occurrences(dom, "<svg"), 3u);
  EXPECT_EQ(Occurrences(dom, "<tr><td class=\"num\">"), 2 * kHtmlEdgeSteps + failedBetween);
  EXPECT_NE(dom.find("<tr><td>Sales/Sell item</td>"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::report

// SPDX-License-Identifier: MIT
// The pictures of a plan run: each is one SVG element a plain XML parser reads, drawn
// in detail for short runs and in columns for long ones, with the figures written out.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "report/pictures.h"
#include "report/reporttext.h"
#include "report/runfixture.h"

namespace quorvel::report {
namespace {

using reporttest::LongSuite;
using reporttest::ShortSuite;

// The search resumes one character past each match, so overlapping matches are counted too.
std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

struct TPictureCase {
  const char* name;
  // The draw function takes the suite, a size whose first member is the width, and the words to
  // use.
  std::string (*draw)(const plan::TSuiteResult&, TPictureSize, const TPictureWords&);
};

class EveryPicture : public ::testing::TestWithParam<TPictureCase> {};

// Each picture, for a short run, a 10000-step run and a run with no steps, must parse as one svg
// element of the given width with a viewBox of that width and its own height, with no script or
// class attribute, and must stay under 200 KiB.
TEST_P(EveryPicture, IsOneSvgElementOfTheGivenWidthForShortLongAndEmptyRuns) {
  plan::TSuiteResult empty = ShortSuite();
  empty.steps.clear();
  for (const plan::TSuiteResult& suite : {ShortSuite(), LongSuite(10000), empty}) {
    const std::string svg = GetParam().draw(suite, {800}, {});
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(svg.c_str())) << svg.substr(0, 400);
    const pugi::xml_node root = document.first_child();
    EXPECT_STREQ(root.name(), "svg");
    EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
    EXPECT_EQ(root.attribute("width").as_int(), 800);
    EXPECT_STREQ(root.attribute("viewBox").value(), ("0 0 800 " + std::string(root.attribute("height").value())).c_str());
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_EQ(svg.find("class="), std::string::npos);
    EXPECT_LT(svg.size(), 200u * 1024) << "bounded by the width, not by the number of steps";
  }
}

// The cast fixes which LatencyHistogramSvg is taken for the pointer, and the last lambda names
// each instance after its case.
INSTANTIATE_TEST_SUITE_P(Pictures, EveryPicture,
                         ::testing::Values(TPictureCase{"Timeline", TimelineSvg},
                                           TPictureCase{"LatencyHistogram",
                                                        static_cast<std::string (*)(const plan::TSuiteResult&, TPictureSize,
                                                                                    const TPictureWords&)>(
                                                            LatencyHistogramSvg)},
                                           TPictureCase{"StatusTimeline", StatusTimelineSvg}),
                         [](const ::testing::TestParamInfo<TPictureCase>& caseInfo) { return std::string(caseInfo.param.name); });

// Every text of a picture stays inside it and clear of the texts beside it, at the
// narrowest width as at a wide one,
// measured as the pictures measure text: an average character's width at their font
// size (11, or the text's own).
TEST_P(EveryPicture, KeepsEveryTextInsideAtEveryWidth) {
  // An average character is taken to be 6.5 px wide at font size 11, the pictures' default.
  constexpr double kCharacterWidth = 6.5;
  for (const int width : {320, 800}) {
    for (const plan::TSuiteResult& suite : {ShortSuite(), LongSuite(10000)}) {
      const std::string svg = GetParam().draw(suite, {width}, {});
      pugi::xml_document document;
      ASSERT_TRUE(document.load_string(svg.c_str()));
      std::map<double, std::vector<std::pair<double, double>>> spansOnLine;  // by baseline
      for (const pugi::xpath_node& found : document.select_nodes("//text")) {
        const pugi::xml_node text = found.node();
        std::string whole;
        // A text's whole content is its own character data plus the values of its child elements,
        // such as tspans.
        for (pugi::xml_node part = text.first_child(); part; part = part.next_sibling())
          whole += part.type() == pugi::node_pcdata ? part.value() : part.child_value();
        // Characters are counted as UTF-8 lead bytes, skipping bytes of the form 10xxxxxx, so a
        // two-byte character counts once.
        const auto characters = std::count_if(whole.begin(), whole.end(), [](char c) {
          return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        });
        // A font-size attribute scales the width relative to 11, so font-size 22 doubles it.
        const double scale = text.attribute("font-size") ? text.attribute("font-size").as_double() / 11 : 1.0;
        const double textWidth = kCharacterWidth * static_cast<double>(characters) * scale;
        const double x = text.attribute("x").as_double();
        const std::string anchor = text.attribute("text-anchor").value();
        // An end-anchored text ends at x, a middle one is centred on it, and any other starts at
        // it. Three characters anchored end at x = 100 span 80.5 to 100.
        const double from = anchor == "end" ? x - textWidth : anchor == "middle" ? x - textWidth / 2 : x;
        EXPECT_GE(from, 0) << width << " px: \"" << whole << "\" starts left of the picture";
        EXPECT_LE(from + textWidth, width + 0.5) << width << " px: \"" << whole << "\" ends right of the picture";
        // Spans are grouped by their baseline y, so only texts on the same line are checked for
        // overlap.
        spansOnLine[text.attribute("y").as_double()].emplace_back(from, from + textWidth);
      }
      for (auto& [baseline, spans] : spansOnLine) {
        std::sort(spans.begin(), spans.end());
        for (std::size_t i = 1; i < spans.size(); ++i)
          EXPECT_LE(spans[i - 1].second, spans[i].first + 0.5) << width << " px: two texts overlap at y " << baseline;
      }
    }
  }
}

TEST(Pictures, ShortTimelineHasARowPerExchangeWithItsMarks) {
  const std::string svg = TimelineSvg(ShortSuite(), {});
  // Seven steps, one skipped, one tried twice: seven exchanges, each with a tooltip.
  EXPECT_EQ(Occurrences(svg, "<title>"), 7u);
  EXPECT_NE(svg.find("Sell item [i=2] #2"), std::string::npos);
  EXPECT_NE(svg.find("<title>Close receipt: no answer</title>"), std::string::npos);
  // ShortSuite's two busy reports each draw one circle, and the legend draws one more.
  EXPECT_EQ(Occurrences(svg, "<circle"), 2u + 1u) << "two busy reports and the legend";
  // The step name's <, &, > and quotes must come out as XML entities.
  EXPECT_NE(svg.find("Sell item [i=3] &lt;&amp;&gt; &quot;quoted&quot;"), std::string::npos);
  EXPECT_NE(svg.find(OutcomeColor(plan::TStepOutcome::Failed)), std::string::npos);
}

TEST(Pictures, LongTimelineIsDrawnInColumns) {
  const std::string svg = TimelineSvg(LongSuite(10000), {});
  // A long run is drawn in columns without per-exchange tooltips, but its caption still gives the
  // number of exchanges.
  EXPECT_EQ(svg.find("<title>"), std::string::npos);
  EXPECT_NE(svg.find("10000 exchanges"), std::string::npos);
  EXPECT_NE(svg.find(OutcomeColor(plan::TStepOutcome::Failed)), std::string::npos) << "failures stay visible";
}

TEST(Pictures, HistogramWritesOutPercentilesPerCommand) {
  // Step i is sent at 100i ms and written 1 ms later, and its answer comes i ms after the write,
  // so its answer time is exactly i ms.
  plan::TSuiteResult suite;
  suite.durationMs = 20000;
  for (int i = 1; i <= 100; ++i) {
    plan::TStepResult step;
    step.command = i % 2 ? "Sales/Sell item" : "Information/Printer status";
    plan::TExchangeTiming exchange;
    exchange.sentMs = i * 100.0;
    exchange.writtenMs = exchange.sentMs + 1;
    exchange.answerMs = exchange.writtenMs + i;
    exchange.endMs = *exchange.answerMs;
    step.exchanges.push_back(exchange);
    suite.steps.push_back(step);
  }
  const std::string svg = LatencyHistogramSvg(suite, {});
  // Odd times 1..99 for one command, even 2..100 for the other (nearest rank).
  EXPECT_NE(svg.find(">Sales/Sell item</tspan>   n=50   <tspan fill=\"#1B5E20\">p50 49 ms</tspan>   <tspan fill=\"#E65100\">p95 95 ms</tspan>   <tspan fill=\"#B71C1C\">max 99 ms</tspan>"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">Information/Printer status</tspan>   n=50   <tspan fill=\"#1B5E20\">p50 50 ms</tspan>   <tspan fill=\"#E65100\">p95 96 ms</tspan>   <tspan fill=\"#B71C1C\">max 100 ms</tspan>"), std::string::npos);
  EXPECT_LT(svg.find("Sales/Sell item"), svg.find("Information/Printer status")) << "in the order they first ran";
}

TEST(Pictures, StatusLanesInTheirColours) {
  const std::string svg = StatusTimelineSvg(ShortSuite(), {});
  for (const char* lane : {">printer: Paper ok<", ">fiscal: Fiscal memory ok<", ">fiscal: Receipt open<",
                           ">fiscal: No receipt open<"}) {
    EXPECT_NE(svg.find(lane), std::string::npos) << lane;
  }
  EXPECT_LT(svg.find("printer: Paper ok"), svg.find("fiscal: Fiscal memory ok")) << "printer word first";
  EXPECT_NE(svg.find("fill=\"#000080\""), std::string::npos) << "clNavy as #000080";
}

TEST(Pictures, StatusTextsThatComeAndGoWithinAColumnAreDrawnFaint) {
  // A receipt is open for four answers out of five, closed for one: in a long run every
  // column holds both, so neither lane is drawn as if always shown.
  const std::string svg = StatusTimelineSvg(LongSuite(10000), {});
  // Both texts come and go within each column, so they are drawn with partial opacity, each at its
  // own level.
  EXPECT_NE(svg.find("fill=\"#808080\" fill-opacity=\"0.25\""), std::string::npos) << "No receipt open";
  EXPECT_NE(svg.find("fill=\"#000080\" fill-opacity=\"0.75\""), std::string::npos) << "Receipt open";
}

// A window in another language draws the same pictures with its own words: every
// word of the pictures comes from the words given, the times with their decimal point.
TEST(Pictures, EveryWordComesFromTheWordsGiven) {
  TPictureWords words;
  // Every word is wrapped in marker bytes and each template is replaced, so any English still left
  // in the output shows up in the checks below.
  for (std::string* word : {&words.passed, &words.failed, &words.flaky, &words.written, &words.ack, &words.busy,
                            &words.answer, &words.result, &words.answerTimeAxis, &words.noAnswer, &words.noExchanges,
                            &words.noAnswers, &words.noStatusTexts})
    *word = "\xC2\xAB" + *word + "\xC2\xBB";  // «word»
  words.answerAfter = "tras %1";
  words.columns = "%1 intercambios, %2 por columna";
  words.sideWithoutAnswers = "%1 vac\xC3\xADo";
  words.decimalPoint = ',';
  plan::TSuiteResult empty = ShortSuite();
  empty.steps.clear();
  const std::string pictures[] = {TimelineSvg(ShortSuite(), {}, words), TimelineSvg(LongSuite(10000), {}, words),
                                  LatencyHistogramSvg(ShortSuite(), {}, words), TimelineSvg(empty, {}, words),
                                  LatencyHistogramSvg(empty, {}, words), StatusTimelineSvg(empty, {}, words),
                                  CompareHistogramSvg("t", {}, {1.5, 2.5}, {}, words)};
  std::string all;
  for (const std::string& svg : pictures) all += svg;
  for (const char* shown : {">\xC2\xABpassed\xC2\xBB<", ">\xC2\xABwritten\xC2\xBB<",
                                   ">\xC2\xAB" "ACK\xC2\xBB<", ">\xC2\xAB" "answer\xC2\xBB<", ">\xC2\xABresult\xC2\xBB<",
                                   ">\xC2\xAB" "busy\xC2\xBB<", "10000 intercambios, ", ": tras ",
                                   ">\xC2\xABNo exchanges.\xC2\xBB<", ">\xC2\xABNo answers.\xC2\xBB<",
                                   ">\xC2\xABNo status texts.\xC2\xBB<", ">A vac\xC3\xADo<",
                                   "\xC2\xAB" "answer time (last byte written to final answer)\xC2\xBB"}) {
    EXPECT_NE(all.find(shown), std::string::npos) << shown;
  }
  // None of the English default words or fragments may remain anywhere in the pictures.
  for (const char* english : {">passed<", ">written<", ">result<", " exchanges, ", "answer after", ">No answers.<",
                                     ": no answers<"})
    EXPECT_EQ(all.find(english), std::string::npos) << english;
  EXPECT_NE(all.find(">2,5 ms<"), std::string::npos) << "the axis's times with the decimal point given";
  // Default-constructed words must draw exactly what the call without words draws.
  EXPECT_EQ(TimelineSvg(ShortSuite(), {}, TPictureWords{}), TimelineSvg(ShortSuite())) << "English by default";
}

TEST(Pictures, FilledPutsEachValueInItsPlaceOnce) {
  // Each %n takes the nth value, and the values are not searched again, so a value holding "%2"
  // stays as it is.
  EXPECT_EQ(Filled("%2 of %1", {"a", "b"}), "b of a");
  EXPECT_EQ(Filled("%1 and %2", {"%2", "x"}), "%2 and x") << "a value is not filled again";
  EXPECT_EQ(Filled("%1 %3 100%", {"a"}), "a %3 100%") << "a placeholder without its value stays";
}

TEST(Pictures, PercentileIsTheNearestRank) {
  const std::vector<double> times{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The rank is ceil(q*n), at least 1: 0.5 of 10 gives the 5th value and 0.95 of 10 gives rank 10.
  // q = 0 still takes the first value, and an empty list gives 0.
  EXPECT_EQ(Percentile(times, 0.5), 5);
  EXPECT_EQ(Percentile(times, 0.95), 10);
  EXPECT_EQ(Percentile(times, 0.0), 1);
  EXPECT_EQ(Percentile(times, 1.0), 10);
  EXPECT_EQ(Percentile({}, 0.5), 0);
}

}  // namespace
}  // namespace quorvel::report

// SPDX-License-Identifier: MIT
#include "report/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "report/reporttext.h"

namespace quorvel::report {
namespace {

using plan::TStepOutcome;

// Every picture is at least this wide, whatever size is requested. The column timelines depend on
// that to have at least one column.
constexpr int kMinWidth = 320;
// These mark colours are shared between the legend and the timelines, so each legend swatch
// matches what it names.
constexpr const char* kAckColor = "#1565C0";
constexpr const char* kBusyColor = "#F9A825";
constexpr const char* kWriteColor = "#212121";
constexpr const char* kAxisColor = "#757575";
constexpr const char* kGridColor = "#E0E0E0";
constexpr const char* kLaneColor = "#F3F3F3";
// The percentile colours are used both for the figures in a histogram's heading and for its dashed
// marks, so each figure can be matched to its line.
constexpr const char* kP50Color = "#1B5E20";
constexpr const char* kP95Color = "#E65100";
constexpr const char* kMaxColor = "#B71C1C";

// Formats with one decimal and drops a trailing ".0": 5.0 gives "5" and 3.14 gives "3.1". The size
// check leaves a bare one-character text as it is.
std::string Number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  std::string text = buffer;
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text;
}

// Text for an SVG (XML) text node or attribute.
std::string Escaped(const std::string& bytes) { return MarkupText(bytes); }

// At most `length` characters (UTF-8 aware), with an ellipsis when cut.
std::string Shortened(const std::string& text, std::size_t length) {
  // Characters are counted as bytes that are not UTF-8 continuation bytes (10xxxxxx). The cut
  // happens when the character after the limit begins. With length 3, "abcdef" gives "abc"
  // followed by U+2026.
  const std::string readable = ReadableText(text);
  std::size_t characters = 0;
  for (std::size_t i = 0; i < readable.size(); ++i) {
    if ((static_cast<unsigned char>(readable[i]) & 0xC0) != 0x80 && ++characters > length)
      return readable.substr(0, i) + "\xE2\x80\xA6";
  }
  return readable;
}

// Builds an SVG document as text. Its width, height and viewBox are equal, so one user unit is one
// pixel. Finish returns the text with the closing tag added.
class TSvg {
 public:
  TSvg(int width, int height) : width_(width) {
    text_ = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
            std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
            "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  }
  int Width() const { return width_; }

  void Rect(double x, double y, double w, double h, const std::string& fill, const std::string& extra = {}) {
    // The width is raised to at least 0.5, so a span of zero length, such as an exchange whose
    // sent and end times are equal, still shows as a sliver. The height is not clamped.
    text_ += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(std::max(w, 0.5)) +
             "\" height=\"" + Number(h) + "\" fill=\"" + fill + "\"" + extra + "/>\n";
  }
  void Line(double x1, double y1, double x2, double y2, const std::string& stroke, const std::string& extra = {}) {
    text_ += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" +
             Number(y2) + "\" stroke=\"" + stroke + "\"" + extra + "/>\n";
  }
  void Circle(double x, double y, double r, const std::string& fill) {
    text_ += "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y) + "\" r=\"" + Number(r) + "\" fill=\"" + fill +
             "\"/>\n";
  }
  // `text` is raw bytes; it is made readable and escaped here.
  void Text(double x, double y, const std::string& text, const std::string& extra = {}) {
    // The extra attributes are inserted unescaped; only the node text goes through Escaped.
    text_ += "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\"" + extra + ">" + Escaped(text) + "</text>\n";
  }
  // Raw text is appended as given, so callers must escape any bytes they include themselves.
  void Raw(const std::string& text) { text_ += text; }
  std::string Finish() { return text_ + "</svg>\n"; }

 private:
  int width_;
  std::string text_;
};

// A horizontal time axis from 0 to `spanMs` between x0 and x1, drawn at y with round ticks.
struct TTimeAxis {
  // X clamps to the axis ends, so a time after spanMs is drawn at x1. With x0 = 100, x1 = 500 and
  // spanMs = 2000, 500 ms lands at x = 200. spanMs must not be 0.
  double x0 = 0;
  double x1 = 0;
  double spanMs = 1;
  double X(double ms) const { return x0 + (x1 - x0) * std::clamp(ms / spanMs, 0.0, 1.0); }
};

std::string TimeLabel(double ms, char decimalPoint) {
  // From 600000 ms on, times are shown in minutes; from 1000 ms on, in seconds. 1500 gives "1.5 s"
  // and 90000 gives "90 s". The decimal point is then replaced, so ',' gives "1,5 s".
  std::string text = ms >= 600000 ? Number(ms / 60000) + " min" : ms >= 1000 ? Number(ms / 1000) + " s" : Number(ms) + " ms";
  std::replace(text.begin(), text.end(), '.', decimalPoint);
  return text;
}

// About how wide a text of the pictures' font is drawn, for what follows it.
constexpr double kCharacterWidth = 6.5;  // of an average character at the pictures' font size

double TextWidth(const std::string& text) {
  const auto characters = std::count_if(text.begin(), text.end(),
                                        [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  return kCharacterWidth * static_cast<double>(characters);
}

// `text` whole when it takes at most `room` pixels, else cut with an ellipsis to fit
// (one character and the ellipsis at the least): a label never runs out of its column.
std::string Fitted(const std::string& text, double room) {
  const std::string readable = ReadableText(text);
  if (TextWidth(readable) <= room) return readable;
  // One character's room is kept for the ellipsis. With room 65, floor(10) - 1 = 9 characters plus
  // the ellipsis make 10, which is 65 px.
  const double characters = std::floor(room / kCharacterWidth) - 1;
  return Shortened(readable, static_cast<std::size_t>(std::max(1.0, characters)));
}

// A round step (1, 2 or 5 times a power of ten) that cuts `span` into at most `most` parts.
double RoundStep(double span, int most) {
  // With span 7300 and most 8, rough is 912.5 and power is 100. The factors 1, 2 and 5 all fall
  // short, so 10 × 100 = 1000 is the step.
  const double rough = span / most;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (factor * power >= rough) return factor * power;
  }
  return 10 * power;
}

void DrawAxis(TSvg& svg, const TTimeAxis& axis, double top, double bottom, char decimalPoint) {
  svg.Line(axis.x0, bottom, axis.x1, bottom, kAxisColor);
  // As many ticks as their figures have room for side by side, eight at the most.
  const double figureRoom = TextWidth(TimeLabel(axis.spanMs, decimalPoint)) + 10;
  const int ticks = std::clamp(static_cast<int>((axis.x1 - axis.x0) / figureRoom), 1, 8);
  const double step = RoundStep(axis.spanMs, ticks);
  // The 1.0001 factor keeps a tick that falls exactly on spanMs despite rounding in the summed
  // steps. A span that is not a multiple of the step gets no tick of its own.
  for (double ms = 0; ms <= axis.spanMs * 1.0001; ms += step) {
    const double x = axis.X(ms);
    svg.Line(x, top, x, bottom, kGridColor);
    svg.Line(x, bottom, x, bottom + 4, kAxisColor);
    svg.Text(x, bottom + 15, TimeLabel(ms, decimalPoint), " text-anchor=\"middle\" fill=\"#555\"");
  }
}

double SuiteSpanMs(const plan::TSuiteResult& suite) {
  // The span covers the suite's duration, each step's end and each exchange's end, so nothing
  // falls off the right. A span of 0 becomes 1 so that the axis never divides by zero.
  double span = suite.durationMs;
  for (const plan::TStepResult& step : suite.steps) {
    span = std::max(span, step.startMs + step.durationMs);
    for (const plan::TExchangeTiming& exchange : step.exchanges) span = std::max(span, exchange.endMs);
  }
  return span > 0 ? span : 1;
}

// Failed (and interrupted, which did not pass either) is the worst result, then flaky,
// then passed.
int Severity(TStepOutcome outcome) {
  // These ranks are also indices into byRank in ColumnTimeline: 0 Skipped, 1 Passed, 2 Flaky, 3
  // Failed. There an interrupted step is therefore drawn in the failed colour.
  switch (outcome) {
    case TStepOutcome::Failed:
    case TStepOutcome::Interrupted: return 3;
    case TStepOutcome::Flaky: return 2;
    case TStepOutcome::Passed: return 1;
    case TStepOutcome::Skipped: return 0;
  }
  return 0;
}

// Holds pointers into suite.steps, so the suite must outlive the refs and stay unchanged while
// they are in use.
struct TExchangeRef {
  const plan::TStepResult* step;
  const plan::TExchangeTiming* exchange;
  std::size_t attempt;  // from 1
  TStepOutcome outcome;  // earlier attempts of a retried step did not hold
};

std::vector<TExchangeRef> Exchanges(const plan::TSuiteResult& suite) {
  std::vector<TExchangeRef> refs;
  for (const plan::TStepResult& step : suite.steps) {
    for (std::size_t i = 0; i < step.exchanges.size(); ++i) {
      const bool last = i + 1 == step.exchanges.size();
      // A flaky step with three exchanges gives #1 Failed, #2 Failed and #3 Flaky.
      refs.push_back({&step, &step.exchanges[i], i + 1, last ? step.outcome : TStepOutcome::Failed});
    }
  }
  return refs;
}

// Where a legend ended: after its last item, on the baseline of its last row.
struct TLegendEnd {
  double x;
  double y;
};

// The legend from (x, y), a row 14 px lower wherever an item would pass `right`. With
// `svg` null it is only measured, so that a picture's height can allow for its rows.
TLegendEnd Legend(TSvg* svg, double x, double y, double right, bool withMarks, const TPictureWords& words) {
  // extent is the width the item draws and is used for wrapping; advance is at least a fixed
  // minimum, so short items line up in columns.
  struct TItem {
    double extent;   // what it draws
    double advance;  // where the next item starts
    std::function<void(TSvg&, double, double)> draw;
  };
  std::vector<TItem> items;
  const std::pair<const std::string*, TStepOutcome> outcomes[] = {
      {&words.passed, TStepOutcome::Passed}, {&words.failed, TStepOutcome::Failed}, {&words.flaky, TStepOutcome::Flaky}};
  for (const auto& [name, outcome] : outcomes) {
    items.push_back({14 + TextWidth(*name), std::max(70.0, 14 + TextWidth(*name) + 12),
                     [name, outcome](TSvg& into, double at, double baseline) {
                       into.Rect(at, baseline - 9, 10, 10, OutcomeColor(outcome));
                       into.Text(at + 14, baseline, *name);
                     }});
  }
  if (withMarks) {
    items.push_back({5 + TextWidth(words.written), std::max(62.0, 5 + TextWidth(words.written) + 12),
                     [&words](TSvg& into, double at, double baseline) {
                       into.Line(at, baseline - 10, at, baseline + 1, kWriteColor, " stroke-width=\"2\"");
                       into.Text(at + 5, baseline, words.written);
                     }});
    items.push_back({5 + TextWidth(words.ack), std::max(45.0, 5 + TextWidth(words.ack) + 12),
                     [&words](TSvg& into, double at, double baseline) {
                       into.Line(at, baseline - 10, at, baseline + 1, kAckColor, " stroke-width=\"2\"");
                       into.Text(at + 5, baseline, words.ack);
                     }});
    items.push_back({10 + TextWidth(words.busy), std::max(50.0, 10 + TextWidth(words.busy) + 12),
                     [&words](TSvg& into, double at, double baseline) {
                       into.Circle(at + 3, baseline - 4, 3, kBusyColor);
                       into.Text(at + 10, baseline, words.busy);
                     }});
    // The last item has no trailing gap, so its advance equals its extent.
    items.push_back({8 + TextWidth(words.answer), 8 + TextWidth(words.answer),
                     [&words](TSvg& into, double at, double baseline) {
                       into.Rect(at, baseline - 8, 4, 9, "#000000");
                       into.Text(at + 8, baseline, words.answer);
                     }});
  }
  const double left = x;
  for (const TItem& item : items) {
    // An item wraps only when it is not first on its row, so an item wider than the row is drawn
    // where it stands instead of wrapping again.
    if (x > left && x + item.extent > right) {
      x = left;
      y += 14;
    }
    if (svg) item.draw(*svg, x, y);
    x += item.advance;
  }
  // x lies after the last item's advance and y is its row's baseline; ColumnTimeline places its
  // caption from them.
  return {x, y};
}

std::string DetailedTimeline(const plan::TSuiteResult& suite, const std::vector<TExchangeRef>& refs, int width,
                             const TPictureWords& words) {
  constexpr double kRow = 20;
  // The legend is measured first, with no SVG, so the rows can start 16 px below its last baseline
  // before the picture's height is known.
  const double kTop = Legend(nullptr, 10, 14, width - 10.0, true, words).y + 16;
  // The label column takes 30% of the width, and never more than 220 px.
  const double labelWidth = std::min(220.0, width * 0.3);
  // One 20 px row per exchange, plus 30 px below the rows for the axis figures.
  const double height = kTop + kRow * static_cast<double>(refs.size()) + 30;
  TSvg svg(width, static_cast<int>(height));
  Legend(&svg, 10, 14, width - 10.0, true, words);
  const TTimeAxis axis{labelWidth, width - 20.0, SuiteSpanMs(suite)};
  const double bottom = kTop + kRow * static_cast<double>(refs.size());
  DrawAxis(svg, axis, kTop, bottom, words.decimalPoint);
  double y = kTop;
  for (const TExchangeRef& ref : refs) {
    const plan::TExchangeTiming& exchange = *ref.exchange;
    const std::string color = OutcomeColor(ref.outcome);
    // "#n" is appended only for steps with more than one exchange.
    const std::string attempt = ref.step->exchanges.size() > 1 ? " #" + std::to_string(ref.attempt) : std::string{};
    // The name is cut to 34 characters and then fitted into the column less the suffix's width, so
    // the attempt number itself is never cut.
    const std::string label = Fitted(Shortened(ref.step->name, 34), labelWidth - 10 - TextWidth(attempt)) + attempt;
    svg.Text(labelWidth - 6, y + 14, label, " text-anchor=\"end\"");
    const std::optional<double> answerTime = AnswerTimeMs(exchange);
    // The title inside the group becomes the hover text for all of the row's shapes.
    std::string title = "<title>" + Escaped(ref.step->name) + ": " +
                        Escaped(answerTime ? Filled(words.answerAfter, {TimeLabel(*answerTime, words.decimalPoint)})
                                           : words.noAnswer) +
                        "</title>";
    svg.Raw("<g>" + title + "\n");
    // A faint band runs from sent to end; on it lie a 4 px bar from write to answer (or to end),
    // the write and ACK lines, busy dots and a mark at the answer.
    svg.Rect(axis.X(exchange.sentMs), y + 3, axis.X(exchange.endMs) - axis.X(exchange.sentMs), kRow - 6, color,
             " fill-opacity=\"0.25\"");
    const double answerEnd = exchange.answerMs ? *exchange.answerMs : exchange.endMs;
    svg.Rect(axis.X(exchange.writtenMs), y + 8, axis.X(answerEnd) - axis.X(exchange.writtenMs), 4, color);
    svg.Line(axis.X(exchange.writtenMs), y + 3, axis.X(exchange.writtenMs), y + kRow - 3, kWriteColor,
             " stroke-width=\"2\"");
    if (exchange.ackMs) {
      svg.Line(axis.X(*exchange.ackMs), y + 3, axis.X(*exchange.ackMs), y + kRow - 3, kAckColor,
               " stroke-width=\"2\"");
    }
    for (const double busy : exchange.busyMs) svg.Circle(axis.X(busy), y + 10, 3, kBusyColor);
    if (exchange.answerMs) svg.Rect(axis.X(*exchange.answerMs) - 2, y + 3, 4, kRow - 6, color);
    svg.Raw("</g>\n");
    y += kRow;
  }
  return svg.Finish();
}

// Runs of equal values in a row of columns, drawn as one rectangle each.
template <typename Value, typename Draw>
void DrawRuns(const std::vector<Value>& columns, Draw draw) {
  // A run ends where a value differs from the run's first value, and i == size flushes the last
  // run. [0,0,3,3,3,1] draws (0,2,0), (2,5,3) and (5,6,1). An empty vector draws nothing.
  std::size_t start = 0;
  for (std::size_t i = 1; i <= columns.size(); ++i) {
    if (i == columns.size() || columns[i] != columns[start]) {
      draw(start, i, columns[start]);
      start = i;
    }
  }
}

// Used when exchanges are too many for a row each. Time is split into 2 px columns, and each
// column keeps the worst outcome overlapping it, the longest answer time landing in it, and
// whether a busy report began there.
std::string ColumnTimeline(const plan::TSuiteResult& suite, const std::vector<TExchangeRef>& refs, int width,
                           const TPictureWords& words) {
  constexpr double kResultBand = 14;
  constexpr double kBusyBand = 8;
  constexpr double kBarsHeight = 90;
  constexpr double kColumnWidth = 2;
  const TTimeAxis axis{60, width - 20.0, SuiteSpanMs(suite)};
  // At width 640 there are (620 - 60) / 2 = 280 columns. With a width of at least 320 there are at
  // least 120, so columnCount - 1 cannot wrap around.
  const auto columnCount = static_cast<std::size_t>((axis.x1 - axis.x0) / kColumnWidth);
  std::vector<int> worst(columnCount, 0);
  // -1 means the column received no answer, since 0 ms is a valid answer time.
  std::vector<double> longest(columnCount, -1);
  std::vector<int> busy(columnCount, 0);
  double maxAnswer = 0;
  const auto column = [&](double ms) {
    // A time equal to the span would give index columnCount, so the index is capped at the last
    // column.
    const auto index = static_cast<std::size_t>(std::clamp(ms / axis.spanMs, 0.0, 1.0) * static_cast<double>(columnCount));
    return std::min(index, columnCount - 1);
  };
  for (const TExchangeRef& ref : refs) {
    const std::size_t first = column(ref.exchange->sentMs);
    const std::size_t last = column(ref.exchange->endMs);
    // Every column from sent to end is raised to at least this exchange's severity.
    for (std::size_t c = first; c <= last; ++c) worst[c] = std::max(worst[c], Severity(ref.outcome));
    const std::size_t at = column(ref.exchange->answerMs ? *ref.exchange->answerMs : ref.exchange->endMs);
    if (const std::optional<double> answer = AnswerTimeMs(*ref.exchange)) {
      longest[at] = std::max(longest[at], *answer);
      maxAnswer = std::max(maxAnswer, *answer);
    }
    // Only an exchange's first busy report marks a column.
    if (!ref.exchange->busyMs.empty()) busy[column(ref.exchange->busyMs.front())] = 1;
  }

  // The caption follows the legend on its row where it fits, else on a row of its own,
  // cut to the picture's width.
  const double right = width - 10.0;
  const TLegendEnd legendEnd = Legend(nullptr, 10, 14, right, false, words);
  // The caption gets the exchange count and the time per column: 56000 ms over 280 columns gives
  // "200 ms".
  const std::string caption =
      Filled(words.columns, {std::to_string(refs.size()),
                             TimeLabel(axis.spanMs / static_cast<double>(columnCount), words.decimalPoint)});
  // The caption is placed beside the legend at 220 px or 10 px after the legend's end, whichever
  // is further right, when it fits before the right margin.
  const bool captionBeside = std::max(220.0, legendEnd.x + 10) + TextWidth(caption) <= right;
  const double captionX = captionBeside ? std::max(220.0, legendEnd.x + 10) : 10;
  const double captionY = captionBeside ? legendEnd.y : legendEnd.y + 14;
  const double kTop = captionY + 34;
  const double barsBottom = kTop + kResultBand + 6 + kBusyBand + 6 + kBarsHeight;
  TSvg svg(width, static_cast<int>(barsBottom + 30));
  Legend(&svg, 10, 14, right, false, words);
  svg.Text(captionX, captionY, Fitted(caption, right - captionX), " fill=\"#555\"");
  const TStepOutcome byRank[] = {TStepOutcome::Skipped, TStepOutcome::Passed, TStepOutcome::Flaky,
                                 TStepOutcome::Failed};
  const auto columnX = [&](std::size_t c) { return axis.x0 + kColumnWidth * static_cast<double>(c); };
  svg.Text(axis.x0 - 6, kTop + 11, words.result, " text-anchor=\"end\"");
  svg.Rect(axis.x0, kTop, axis.x1 - axis.x0, kResultBand, kLaneColor);
  DrawRuns(worst, [&](std::size_t from, std::size_t to, int rank) {
    // Rank 0 (no exchange, or only skipped ones) leaves the lane bare.
    if (rank > 0)
      svg.Rect(columnX(from), kTop, kColumnWidth * static_cast<double>(to - from), kResultBand, OutcomeColor(byRank[rank]));
  });
  const double busyTop = kTop + kResultBand + 6;
  svg.Text(axis.x0 - 6, busyTop + 8, words.busy, " text-anchor=\"end\"");
  svg.Rect(axis.x0, busyTop, axis.x1 - axis.x0, kBusyBand, kLaneColor);
  DrawRuns(busy, [&](std::size_t from, std::size_t to, int on) {
    if (on) svg.Rect(columnX(from), busyTop, kColumnWidth * static_cast<double>(to - from), kBusyBand, kBusyColor);
  });
  const double barsTop = barsBottom - kBarsHeight;
  svg.Text(axis.x0 - 6, barsTop + 9, TimeLabel(maxAnswer, words.decimalPoint), " text-anchor=\"end\" fill=\"#555\"");
  svg.Text(axis.x0 - 6, barsBottom, "0", " text-anchor=\"end\" fill=\"#555\"");
  DrawAxis(svg, axis, barsTop, barsBottom, words.decimalPoint);
  for (std::size_t c = 0; c < columnCount; ++c) {
    if (longest[c] < 0) continue;
    // Bars are scaled to the longest answer and are at least 1 px tall; when every answer took 0
    // ms, all bars are 1 px.
    const double h = maxAnswer > 0 ? std::max(1.0, kBarsHeight * longest[c] / maxAnswer) : 1.0;
    // Ranks below 1 are raised to 1, so a bar is drawn at least in the passed colour.
    svg.Rect(columnX(c), barsBottom - h, kColumnWidth, h, OutcomeColor(byRank[std::max(worst[c], 1)]));
  }
  return svg.Finish();
}

std::string EmptyPicture(int width, const std::string& message) {
  TSvg svg(width, 30);
  svg.Text(10, 19, message, " fill=\"#555\"");
  return svg.Finish();
}

using TCommandTimes = TCommandAnswerTimes;

// Groups the answer times by command text in the order commands first appear. The map serves only
// as an index into the vector. Exchanges without an answer time are skipped, and each list is
// sorted for Percentile.
std::vector<TCommandTimes> TimesByCommand(const plan::TSuiteResult& suite) {
  std::vector<TCommandTimes> commands;
  std::map<std::string, std::size_t> index;
  for (const plan::TStepResult& step : suite.steps) {
    for (const plan::TExchangeTiming& exchange : step.exchanges) {
      const std::optional<double> ms = AnswerTimeMs(exchange);
      if (!ms) continue;
      const auto [found, added] = index.emplace(step.command, commands.size());
      if (added) commands.push_back({step.command, {}, 0, 0});
      commands[found->second].ms.push_back(*ms);
    }
  }
  for (TCommandTimes& command : commands) std::sort(command.ms.begin(), command.ms.end());
  return commands;
}

// `times.ms` sorted and not empty. The axis runs from 0 to `span` (0: the largest time),
// so that two histograms side by side can share it.
void DrawHistogram(TSvg& svg, const TCommandTimes& times, double top, double left, double right,
                   const TPictureWords& words, double span = 0) {
  constexpr int kBins = 40;
  constexpr double kBarsHeight = 56;
  const double p50 = Percentile(times.ms, 0.50);
  const double p95 = Percentile(times.ms, 0.95);
  // maxMs can exceed the largest drawn time when only some of the times are drawn, and the larger
  // of the two wins.
  const double max = std::max(times.ms.back(), times.maxMs);
  // A shared span is only widened here and never narrowed, so two histograms that are passed the
  // same span keep a common axis.
  if (span < max) span = max;
  const double axisEndMs = span;
  // When more times were counted than drawn, n shows both counts through words.drawn.
  const std::string n = times.count > times.ms.size()
                            ? Filled(words.drawn, {std::to_string(times.count), std::to_string(times.ms.size())})
                            : std::to_string(times.ms.size());
  const auto label = [&words](double ms) { return TimeLabel(ms, words.decimalPoint); };
  // The figures in the colours of their marks below, after as much of the command's
  // name as leaves them room; where even they do not fit, the line is set smaller.
  const std::string figures =
      "   n=" + n + "   p50 " + label(p50) + "   p95 " + label(p95) + "   max " + label(max);
  // The name gets whatever room the figures leave, and never less than six characters' width.
  const std::string command = Fitted(times.command, std::max(right - left - TextWidth(figures), 6 * kCharacterWidth));
  const double headingWidth = TextWidth(command + figures);
  // The font shrinks in proportion to the overflow, to no less than 7: with 300 px of room and a
  // 400 px heading, floor(8.25) gives 8.
  const std::string fontSize =
      headingWidth <= right - left
          ? std::string{}
          : " font-size=\"" + Number(std::max(7.0, std::floor(11 * (right - left) / headingWidth))) + "\"";
  svg.Raw("<text x=\"" + Number(left) + "\" y=\"" + Number(top + 11) + "\"" + fontSize + "><tspan font-weight=\"bold\">" +
          Escaped(command) + "</tspan>   n=" + Escaped(n) + "   <tspan fill=\"" +
          kP50Color + "\">p50 " + label(p50) + "</tspan>   <tspan fill=\"" + kP95Color + "\">p95 " +
          label(p95) + "</tspan>   <tspan fill=\"" + kMaxColor + "\">max " + label(max) + "</tspan></text>\n");
  // Only when every time is 0 can span still be 0. It becomes 1 so that the bins below do not
  // divide by zero, and all times fall into bin 0.
  if (span <= 0) span = 1;
  std::vector<std::size_t> bins(kBins, 0);
  for (const double ms : times.ms) {
    // With span 200, 55 ms goes to bin floor(11) = 11. Times equal to the span are capped into bin
    // 39.
    const auto bin = static_cast<std::size_t>(std::min(kBins - 1.0, std::floor(ms / span * kBins)));
    ++bins[bin];
  }
  // The fullest bin is drawn at full height and the others in proportion.
  const double most = static_cast<double>(*std::max_element(bins.begin(), bins.end()));
  const double barsTop = top + 18;
  const double bottom = barsTop + kBarsHeight;
  const double binWidth = (right - left) / kBins;
  svg.Rect(left, barsTop, right - left, kBarsHeight, kLaneColor);
  for (std::size_t b = 0; b < bins.size(); ++b) {
    if (bins[b] == 0) continue;
    const double h = std::max(1.0, kBarsHeight * static_cast<double>(bins[b]) / most);
    svg.Rect(left + binWidth * static_cast<double>(b) + 0.5, bottom - h, binWidth - 1, h, "#5C6BC0");
  }
  const TTimeAxis axis{left, right, span};
  const std::pair<double, const char*> marks[] = {{p50, kP50Color}, {p95, kP95Color}, {max, kMaxColor}};
  for (const auto& [ms, color] : marks) svg.Line(axis.X(ms), barsTop - 2, axis.X(ms), bottom, color, " stroke-width=\"1.5\" stroke-dasharray=\"3,2\"");
  svg.Line(left, bottom, right, bottom, kAxisColor);
  svg.Text(left, bottom + 13, "0", " fill=\"#555\"");
  svg.Text(right, bottom + 13, label(axisEndMs), " text-anchor=\"end\" fill=\"#555\"");
  // The axis' title between its two ends' figures: set smaller where it is too long
  // for them, and cut only where even that is not enough.
  const double titleRoom = right - left - 2 * (TextWidth(label(axisEndMs)) + 8);
  if (titleRoom >= 4 * kCharacterWidth) {
    // TextWidth assumes size 11, so the room passed to Fitted is scaled by 11 / size for the
    // chosen font of 8 to 11.
    const double titleFontSize = std::clamp(std::floor(11 * titleRoom / TextWidth(words.answerTimeAxis)), 8.0, 11.0);
    svg.Text(left + (right - left) / 2, bottom + 13, Fitted(words.answerTimeAxis, titleRoom * 11 / titleFontSize),
             " text-anchor=\"middle\" fill=\"#555\"" +
                 (titleFontSize < 11 ? " font-size=\"" + Number(titleFontSize) + "\"" : std::string{}));
  }
}

struct TLane {
  std::string word;
  std::string text;
  std::uint32_t color;
  int number;
};

}  // namespace

// Interrupted has its own colour here, although ColumnTimeline draws it with Failed's.
const char* OutcomeColor(TStepOutcome outcome) {
  switch (outcome) {
    case TStepOutcome::Passed: return "#2E7D32";
    case TStepOutcome::Failed: return "#C62828";
    case TStepOutcome::Flaky: return "#EF6C00";
    case TStepOutcome::Skipped: return "#9E9E9E";
    case TStepOutcome::Interrupted: return "#6A1B9A";
  }
  return "#9E9E9E";
}

// Nearest rank: index ceil(f × n) - 1, so 0.5 of 7 values gives index 3. A fraction of 0 gives the
// smallest value, and an empty list gives 0.
double Percentile(const std::vector<double>& sortedMs, double fraction) {
  if (sortedMs.empty()) return 0;
  const double rank = std::ceil(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(sortedMs.size()));
  const auto index = static_cast<std::size_t>(std::max(rank, 1.0)) - 1;
  return sortedMs[std::min(index, sortedMs.size() - 1)];
}

std::string TimelineSvg(const plan::TSuiteResult& suite, TPictureSize size, const TPictureWords& words) {
  const int width = std::max(size.width, kMinWidth);
  const std::vector<TExchangeRef> refs = Exchanges(suite);
  if (refs.empty()) return EmptyPicture(width, words.noExchanges);
  // Up to kDetailedExchanges exchanges each get a row; beyond that, the column view is used.
  return refs.size() <= kDetailedExchanges ? DetailedTimeline(suite, refs, width, words)
                                           : ColumnTimeline(suite, refs, width, words);
}

std::string LatencyHistogramSvg(const plan::TSuiteResult& suite, TPictureSize size, const TPictureWords& words) {
  return LatencyHistogramSvg(TimesByCommand(suite), size, words);
}

std::string LatencyHistogramSvg(const std::vector<TCommandAnswerTimes>& commands, TPictureSize size,
                                const TPictureWords& words) {
  const int width = std::max(size.width, kMinWidth);
  if (commands.empty()) return EmptyPicture(width, words.noAnswers);
  constexpr double kPanel = 100;
  // Commands are drawn in the order given, each in a 100 px panel. Only the first
  // kHistogramCommands are shown, and a note line counts the rest.
  const std::size_t shown = std::min(commands.size(), kHistogramCommands);
  const bool note = commands.size() > shown;
  TSvg svg(width, static_cast<int>(kPanel * static_cast<double>(shown) + (note ? 24 : 4)));
  for (std::size_t i = 0; i < shown; ++i)
    DrawHistogram(svg, commands[i], kPanel * static_cast<double>(i) + 4, 10, width - 10.0, words);
  if (note) {
    svg.Text(10, kPanel * static_cast<double>(shown) + 16,
             Filled(words.moreCommands, {std::to_string(commands.size() - shown)}),
             " fill=\"#555\"");
  }
  return svg.Finish();
}

std::string CompareHistogramSvg(const std::string& title, const std::vector<double>& sortedA,
                                const std::vector<double>& sortedB, TPictureSize size, const TPictureWords& words) {
  const int width = std::max(size.width, kMinWidth);
  constexpr double kHead = 20;
  TSvg svg(width, static_cast<int>(kHead + 100));
  svg.Text(10, 14, title, " font-weight=\"bold\"");
  // Both halves share the larger of the two maxima, so their bars and marks use the same scale.
  // Both inputs must be sorted, since back() and Percentile rely on it.
  const double span = std::max(sortedA.empty() ? 0.0 : sortedA.back(), sortedB.empty() ? 0.0 : sortedB.back());
  const double half = width / 2.0;
  const std::pair<const char*, const std::vector<double>*> sides[] = {{"A", &sortedA}, {"B", &sortedB}};
  for (std::size_t i = 0; i < 2; ++i) {
    const double left = 10 + half * static_cast<double>(i);
    const double right = half * static_cast<double>(i + 1) - 10;
    if (sides[i].second->empty()) {
      svg.Text(left, kHead + 30, Filled(words.sideWithoutAnswers, {sides[i].first}), " fill=\"#555\"");
      continue;
    }
    // The side is drawn as a command named "A" or "B" with count and maxMs set to 0, so n is
    // simply the number of times.
    DrawHistogram(svg, {sides[i].first, *sides[i].second, 0, 0}, kHead + 4, left, right, words, span);
  }
  return svg.Finish();
}

std::string StatusTimelineSvg(const plan::TSuiteResult& suite, TPictureSize size, const TPictureWords& words) {
  const int width = std::max(size.width, kMinWidth);
  // Lanes in the order: printer word, fiscal word, then panel number and text.
  std::map<std::tuple<int, int, std::string>, std::size_t> laneIndex;
  std::vector<TLane> lanes;
  struct TEvent {
    double ms;
    std::vector<std::size_t> shown;
  };
  std::vector<TEvent> events;
  for (const plan::TStepResult& step : suite.steps) {
    // One event for each answered step that has panels, at its last exchange's answer time or else
    // at the step's end.
    if (!step.answer.answered || step.answer.panels.empty()) continue;
    const plan::TExchangeTiming* last = step.exchanges.empty() ? nullptr : &step.exchanges.back();
    TEvent event{last && last->answerMs ? *last->answerMs : step.startMs + step.durationMs, {}};
    for (const plan::TPanelRecord& panel : step.answer.panels) {
      // "printer" sorts before any other word. Two other words with the same number and text share
      // one lane, which is labelled with the word that was seen first.
      const auto key = std::make_tuple(panel.word == "printer" ? 0 : 1, panel.number, panel.text);
      const auto [found, added] = laneIndex.emplace(key, lanes.size());
      if (added) lanes.push_back({panel.word, panel.text, panel.color, panel.number});
      event.shown.push_back(found->second);
    }
    events.push_back(std::move(event));
  }
  if (lanes.empty()) return EmptyPicture(width, words.noStatusTexts);
  // A stable sort keeps the steps' order for events with equal times.
  std::stable_sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) { return a.ms < b.ms; });

  // Draw order follows the sorted keys, not first appearance.
  std::vector<std::size_t> order;
  for (const auto& entry : laneIndex) order.push_back(entry.second);

  constexpr double kTop = 10;
  constexpr double kLane = 18;
  const double labelWidth = std::min(220.0, width * 0.3);
  const TTimeAxis axis{labelWidth, width - 20.0, SuiteSpanMs(suite)};
  // Columns here are 1 px wide, one for each pixel of the axis.
  const auto columnCount = static_cast<std::size_t>(axis.x1 - axis.x0);
  const auto column = [&](double ms) {
    const auto index = static_cast<std::size_t>(std::clamp(ms / axis.spanMs, 0.0, 1.0) * static_cast<double>(columnCount));
    return std::min(index, columnCount - 1);
  };
  // How much of each column's time each text was shown, in quarters: a text that
  // comes and goes faster than a column is drawn faint, not as if always shown.
  const double columnMs = axis.spanMs / static_cast<double>(columnCount);
  std::vector<std::vector<double>> shownMs(lanes.size(), std::vector<double>(columnCount, 0));
  for (std::size_t e = 0; e < events.size(); ++e) {
    const double from = events[e].ms;
    // Each event's panels count as shown until the next event or the end of the span.
    const double to = std::max(from, e + 1 < events.size() ? events[e + 1].ms : axis.spanMs);
    for (const std::size_t lane : events[e].shown) {
      for (std::size_t c = column(from); c <= column(to); ++c) {
        const double start = std::max(from, columnMs * static_cast<double>(c));
        const double end = std::min(to, columnMs * static_cast<double>(c + 1));
        shownMs[lane][c] += std::max(end - start, 0.0);
      }
      // An event at the span's end covers no time, so it is given a quarter column and still
      // shows.
      if (to <= from) shownMs[lane][column(from)] += columnMs / 4;  // the last answer, at the very end
    }
  }
  std::vector<std::vector<int>> quarters(lanes.size(), std::vector<int>(columnCount, 0));
  for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
    for (std::size_t c = 0; c < columnCount; ++c) {
      const double share = std::min(shownMs[lane][c] / columnMs, 1.0);
      // A share is rounded to quarters, and any time shown counts as at least one: 0.1 gives 1
      // (opacity 0.25) and 0.6 gives lround(2.4) = 2 (opacity 0.5).
      quarters[lane][c] = share <= 0 ? 0 : std::max(1, static_cast<int>(std::lround(share * 4)));
    }
  }

  const double bottom = kTop + kLane * static_cast<double>(lanes.size());
  TSvg svg(width, static_cast<int>(bottom + 24));
  DrawAxis(svg, axis, kTop, bottom, words.decimalPoint);
  double y = kTop;
  for (const std::size_t lane : order) {
    const std::string color = CssColor(lanes[lane].color);
    const std::string word = lanes[lane].word + ": ";
    svg.Text(labelWidth - 6, y + 13, word + Fitted(Shortened(lanes[lane].text, 30), labelWidth - 10 - TextWidth(word)),
             " text-anchor=\"end\" fill=\"" + color + "\"");
    svg.Rect(axis.x0, y + 2, axis.x1 - axis.x0, kLane - 4, kLaneColor);
    DrawRuns(quarters[lane], [&](std::size_t from, std::size_t to, int level) {
      if (level == 0) return;
      // Level 4 adds no opacity attribute and is drawn fully opaque; level 0 returns before this
      // point.
      static const char* const kOpacity[] = {"", " fill-opacity=\"0.25\"", " fill-opacity=\"0.5\"",
                                             " fill-opacity=\"0.75\"", ""};
      const std::string opacity = kOpacity[level];
      // Because each column is one pixel, a run's column indices serve directly as pixel offsets
      // from x0.
      svg.Rect(axis.x0 + static_cast<double>(from), y + 2, static_cast<double>(to - from), kLane - 4, color, opacity);
    });
    y += kLane;
  }
  return svg.Finish();
}

}  // namespace quorvel::report

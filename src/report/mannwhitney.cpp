// SPDX-License-Identifier: MIT
#include "report/mannwhitney.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace quorvel::report {
namespace {

struct TRanks {
  double rankSumA = 0;
  double tieTerm = 0;  // the sum of t^3 - t over groups of t equal values
};

TRanks Ranks(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<std::pair<double, bool>> all;  // value, from a
  all.reserve(a.size() + b.size());
  for (const double value : a) all.emplace_back(value, true);
  for (const double value : b) all.emplace_back(value, false);
  std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  TRanks ranks;
  for (std::size_t first = 0; first < all.size();) {
    std::size_t end = first + 1;
    while (end < all.size() && all[end].first == all[first].first) ++end;
    const double t = static_cast<double>(end - first);
    const double midRank = (static_cast<double>(first + 1) + static_cast<double>(end)) / 2;
    for (std::size_t i = first; i < end; ++i)
      if (all[i].second) ranks.rankSumA += midRank;
    ranks.tieTerm += t * t * t - t;
    first = end;
  }
  return ranks;
}

// P(U >= u) for samples of m and n values without ties, from the counts of the
// arrangements by U: with the largest value from the first sample, it beats all n of the
// second: N(m, n, u) = N(m-1, n, u-n) + N(m, n-1, u). Only additions, so the counts keep
// their relative precision (a running difference would cancel in the tails).
double ExactUpperTail(std::size_t m, std::size_t n, double u) {
  // counts[j][k]: the arrangements of i values of the first sample and j of the second with U = k.
  std::vector<std::vector<double>> counts(n + 1, std::vector<double>(1, 1.0));  // i = 0
  for (std::size_t i = 1; i <= m; ++i) {
    std::vector<std::vector<double>> next(n + 1);
    next[0] = {1.0};
    for (std::size_t j = 1; j <= n; ++j) {
      std::vector<double>& row = next[j];
      row.assign(i * j + 1, 0.0);
      for (std::size_t k = 0; k < next[j - 1].size(); ++k) row[k] += next[j - 1][k];
      for (std::size_t k = 0; k < counts[j].size(); ++k) row[k + j] += counts[j][k];
    }
    counts = std::move(next);
  }
  const std::vector<double>& all = counts[n];
  const double total = std::accumulate(all.begin(), all.end(), 0.0);
  double tail = 0;
  for (std::size_t k = all.size(); k-- > 0 && static_cast<double>(k) >= u - 1e-9;) tail += all[k];
  return tail / total;
}

}  // namespace

const char* UTestMethodName(TUTestMethod method) { return method == TUTestMethod::Exact ? "exact" : "normal"; }

std::optional<TUTest> MannWhitneyU(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.empty() || b.empty()) return std::nullopt;
  const auto isNan = [](double value) { return std::isnan(value); };
  if (std::any_of(a.begin(), a.end(), isNan) || std::any_of(b.begin(), b.end(), isNan)) return std::nullopt;
  const double m = static_cast<double>(a.size());
  const double n = static_cast<double>(b.size());
  const TRanks ranks = Ranks(a, b);
  TUTest test;
  test.u = ranks.rankSumA - m * (m + 1) / 2;
  const double larger = std::max(test.u, m * n - test.u);
  const bool exact = ranks.tieTerm == 0 && a.size() <= kExactUTestMostValues && b.size() <= kExactUTestMostValues;
  if (exact) {
    test.method = TUTestMethod::Exact;
    test.p = std::min(1.0, 2 * ExactUpperTail(a.size(), b.size(), larger));
    return test;
  }
  test.method = TUTestMethod::Normal;
  const double total = m + n;
  const double variance = m * n / 12 * ((total + 1) - ranks.tieTerm / (total * (total - 1)));
  if (variance <= 0) {
    test.p = 1;  // every value equal
    return test;
  }
  const double z = (larger - m * n / 2 - 0.5) / std::sqrt(variance);
  test.p = std::clamp(std::erfc(z / std::sqrt(2.0)), 0.0, 1.0);  // 2 * P(Z > z)
  return test;
}

}  // namespace quorvel::report

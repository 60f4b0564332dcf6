// SPDX-License-Identifier: MIT
#pragma once
// The two-sided Mann-Whitney U test: do two samples come from the same distribution,
// or does one tend to be larger? Qt-free, no state.
#include <optional>
#include <vector>

namespace quorvel::report {

enum class TUTestMethod {
  Exact,   // the exact distribution of U: no ties and both samples small enough
  Normal,  // the normal approximation with tie and continuity correction
};
// "exact", "normal".
const char* UTestMethodName(TUTestMethod method);

struct TUTest {
  double u = 0;       // U of the first sample: pairs (a, b) with a > b, ties counted half
  double p = 1;       // two-sided p-value, 0 ... 1
  TUTestMethod method = TUTestMethod::Exact;
};

// The exact distribution is used while there are no ties and each sample has at most
// this many values; beyond, the normal approximation is close and much cheaper.
inline constexpr std::size_t kExactUTestMostValues = 50;

// The test of a against b. Values need not be sorted. An empty sample gives nullopt.
// Every value equal (nothing to rank) gives p = 1. NaN values are refused (nullopt).
std::optional<TUTest> MannWhitneyU(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace quorvel::report

#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Writes utest_pvalues.json: samples and the p-values of scipy's two-sided Mann-Whitney U
# test (Debian's python3-scipy), which test_compare checks our test against. "exact" rows
# have no ties and at most 50 values a side; "normal" rows use the normal approximation
# with tie and continuity correction. Run: /usr/bin/python3 make_utest_pvalues.py
import json
import random

import scipy
from scipy.stats import mannwhitneyu

rng = random.Random(31)


def sample(count, centre, spread, decimals=3):
    return [round(rng.gauss(centre, spread), decimals) for _ in range(count)]


def unique(values):
    seen = set()
    result = []
    for value in values:
        while value in seen:
            value = round(value + 0.001, 3)
        seen.add(value)
        result.append(value)
    return result


cases = [
    ("nine a side, no overlap", [1, 2, 3, 4, 5, 6, 7, 8, 9], [10, 11, 12, 13, 14, 15, 16, 17, 18], "exact"),
    ("nine a side, interleaved", [1, 3, 5, 7, 9, 11, 13, 15, 17], [2, 4, 6, 8, 10, 12, 14, 16, 18], "exact"),
    ("ten and twelve, shifted", unique(sample(10, 10, 1)), unique(sample(12, 11, 1)), "exact"),
    ("fifty a side, same", unique(sample(50, 20, 2)), unique(sample(50, 20, 2)), "exact"),
    ("twenty and thirty, 20 ms slower", unique(sample(20, 12, 1.5)), unique(sample(30, 32, 1.5)), "exact"),
    ("ties, nine a side", sample(9, 10, 1, 0), sample(9, 10.5, 1, 0), "normal"),
    ("ties, forty and sixty", sample(40, 10, 2, 0), sample(60, 11, 2, 0), "normal"),
    ("two hundred a side, same", sample(200, 50, 5), sample(200, 50, 5), "normal"),
    ("sixty a side, small shift", sample(60, 50, 5), sample(60, 52, 5), "normal"),
    ("every value equal", [5.0] * 12, [5.0] * 10, "normal"),
]

rows = []
for name, a, b, method in cases:
    result = mannwhitneyu(a, b, alternative="two-sided", method="exact" if method == "exact" else "asymptotic")
    p = float(result.pvalue)
    rows.append({"name": name, "a": a, "b": b, "u": float(result.statistic), "p": 1.0 if p != p else p, "method": method})

with open("utest_pvalues.json", "w") as out:
    json.dump({"scipy": scipy.__version__, "cases": rows}, out, indent=1)
    out.write("\n")

// SPDX-License-Identifier: MIT
#pragma once
// The reports of a plan run, each written whole to a stream: JUnit XML (one
// testsuite per plan and port, one testcase per executed step), TAP 14, JSON with
// every step's timings and frames, and one self-contained HTML page with inline SVG
// pictures. Qt-free. Every writer is well-formed whatever bytes the printer sent.

#include <ostream>

#include "plan/planresult.h"

namespace quorvel::report {

void WriteJUnit(const plan::TRunResult& run, std::ostream& out);
void WriteTap(const plan::TRunResult& run, std::ostream& out);
void WriteJson(const plan::TRunResult& run, std::ostream& out);
void WriteHtml(const plan::TRunResult& run, std::ostream& out);

}  // namespace quorvel::report

// SPDX-License-Identifier: MIT
#include "report/reports.h"

namespace quorvel::report {

// Placeholders until the writers land.
void WriteJUnit(const plan::TRunResult&, std::ostream& out) { out << "<?xml version=\"1.0\"?>\n<testsuites/>\n"; }
void WriteTap(const plan::TRunResult&, std::ostream& out) { out << "TAP version 14\n1..0\n"; }
void WriteJson(const plan::TRunResult&, std::ostream& out) { out << "{}\n"; }
void WriteHtml(const plan::TRunResult&, std::ostream& out) { out << "<!DOCTYPE html>\n<html></html>\n"; }

}  // namespace quorvel::report

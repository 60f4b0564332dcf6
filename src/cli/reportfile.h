// SPDX-License-Identifier: MIT
#pragma once
// Report files of the sub-commands (run's JUnit, TAP, JSON and HTML, compare's JSON and
// HTML): checked before any work is done, and written whole or not at all.
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace quorvel::cli {

// Why the report (`kind` names it in the message: "JSON") cannot go to `path`: a folder,
// not a regular file, a file marked read-only, or a folder that does not exist; "-"
// (standard output) always can. nullopt when it can.
std::optional<std::string> ReportTargetProblem(const std::string& kind, const std::string& path);

// Writes what `write` produces: for "-" to standard output; otherwise to a temporary file
// next to `path`, renamed over it, so a reader never sees half a report. False, with the
// reason on standard error, when it fails; no temporary file is left behind.
bool WriteReportFile(const std::string& kind, const std::string& path,
                     const std::function<void(std::ostream&)>& write);

}  // namespace quorvel::cli

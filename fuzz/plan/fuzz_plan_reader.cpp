// SPDX-License-Identifier: MIT
// Regression plans as any bytes: the reader gives a plan or problems (each with a
// place inside the text), never throws, crashes or hangs, and the checks against a
// terminal file take whatever plan it gave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "model/extinifile.h"
#include "model/inimemory.h"
#include "plan/planlint.h"
#include "plan/planreader.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// A small terminal file with a host and a DGI command, lists and status records.
const char kTerminal[] =
    "[General]\r\nProtocol=1\r\n[Return codes]\r\nRC1=Not now\r\n"
    "[FiscalAnswer]\r\nRecord1=1,1,1000,1000,\"Receipt open\",clNavy\r\n"
    "[PrinterAnswer]\r\nRecord1=1,1,0004,0004,\"Paper out\",clRed\r\n"
    "[Groups]\r\nSales=\r\nFiscal=\r\n[Sales]\r\nSell item=\r\n[Fiscal]\r\nStatus=\r\n"
    "[SalesSell item]\r\nCommands=0,\"&Command\",\"\",5,\"42\",0,2,1,1,0,0,0,0,\"&Price\",\"\",2,\"1.00\",0,12,1,0,10,"
    "2,0,0,\"Ta&x rate\",\"\",3,\"\",2,2,1,0,0,0,0,0,\"&Day\",\"\",8,\"\",3,0,1,0,0,0,0\r\n"
    "Answers=\"Item total\",2,2,\"Count\",3,0\r\nCL3=\"0,10,21\"\r\n"
    "[FiscalStatus]\r\nCommands=1,\"&Command\",\"\",0,\"S\",0,1,1,1,0,0,0\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const quorvel::model::TIniMemory terminal(
      std::make_shared<quorvel::model::TMemoryDevice>(std::string(kTerminal), "fuzz.qvl"));
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A folder that does not exist: includes and CSV files are not found, never read.
  const auto read = quorvel::plan::ReadPlanText(text, "/nonexistent-quorvel-fuzz/p.yaml", {{"v", "1"}});
  for (const auto& problem : read.problems) {
    Require(problem.mark.file != nullptr);
    Require(!problem.message.empty());
    Require(problem.mark.line >= 1 && problem.mark.column >= 1);
    Require(!quorvel::plan::ProblemLine(problem).empty());
  }
  for (const auto& problem : quorvel::plan::LintPlan(read.plan, terminal)) Require(!problem.message.empty());
  return 0;
}

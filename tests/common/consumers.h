// SPDX-License-Identifier: MIT
#pragma once
// The programs that read our reports in a user's CI job, run for real on a report
// file: xmllint against the JUnit schema CI readers check, Debian's python3-jsonschema
// against our published JSON schemas. Each check says why it could not run, so that a
// test can skip with that reason instead of passing silently.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/tempfolder.h"

extern char** environ;

namespace quorvel::testing {

struct TProgramRun {
  int status = -1;     // exit status; -1 when it did not start or did not exit
  std::string output;  // standard output and standard error together
};

// Runs argv[0] (looked up in PATH) with its standard input from `input` (a file;
// empty: /dev/null), collecting what it prints in a file of `folder`.
inline TProgramRun RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                              const std::string& input = {}) {
  const std::string outPath = (folder / "program.out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  TProgramRun run;
  const int spawned = ::posix_spawnp(&pid, pointers.front(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = ReadBytes(outPath);
  return run;
}

inline bool HasProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Why the JUnit schema check cannot run here, or nullopt.
inline std::optional<std::string> JUnitSchemaMissing(const std::string& schema) {
  if (!HasProgram("/usr/bin/xmllint")) return "xmllint is not installed (Debian: libxml2-utils)";
  if (!std::filesystem::exists(schema)) return "no JUnit schema at " + schema;
  return std::nullopt;
}

// xmllint --schema on the file: status 0 when the document is valid.
inline TProgramRun CheckJUnitSchema(const std::string& schema, const std::string& file,
                                    const std::filesystem::path& folder) {
  return RunProgram({"/usr/bin/xmllint", "--noout", "--schema", schema, file}, folder);
}

// Why the JSON schema check cannot run here, or nullopt.
inline std::optional<std::string> JsonSchemaCheckMissing(const std::filesystem::path& folder) {
  const TProgramRun probe = RunProgram({"/usr/bin/python3", "-c", "import jsonschema"}, folder);
  if (probe.status != 0) return "Debian's python3-jsonschema is not installed";
  return std::nullopt;
}

// tests/common/validate_json.py: status 0 when the file (JSON Lines with `lines`) is valid.
inline TProgramRun CheckJsonSchema(const std::string& validator, const std::string& schema, const std::string& file,
                                   const std::filesystem::path& folder, bool lines = false) {
  std::vector<std::string> argv = {"/usr/bin/python3", validator, schema, file};
  if (lines) argv.push_back("--lines");
  return RunProgram(argv, folder);
}

}  // namespace quorvel::testing

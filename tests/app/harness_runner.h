#pragma once
// Runs the command harness with flags and request lines and collects its
// exit code, output lines (parsed as JSON) and standard error.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/json.h"

extern char** environ;

namespace kestova::testing {

struct HarnessRun {
  int exit_code = -1;
  std::vector<Json> lines;  // standard output, one object a line
  std::string err;          // standard error
  std::string out;          // standard output as text
};

inline std::string temp_path(const char* what) {
  return ::testing::TempDir() + "harness-" + std::to_string(getpid()) + "-" + what;
}

inline HarnessRun run_harness(const std::vector<std::string>& flags, const std::vector<std::string>& input,
                       bool json_output = true) {
  const std::string in = temp_path("in"), out = temp_path("out"), err = temp_path("err");
  {
    std::ofstream f(in);
    for (const auto& line : input) f << line << "\n";
  }
  std::vector<std::string> argv_s = {KESTOVA_HARNESS};
  argv_s.insert(argv_s.end(), flags.begin(), flags.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  HarnessRun run;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0) << "cannot start " << argv[0];
  if (rc != 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  std::ifstream o(out);
  std::string line;
  while (std::getline(o, line)) {
    run.out += line + "\n";
    if (!json_output) continue;
    run.lines.push_back(Json::parse(line, nullptr, false));
    EXPECT_FALSE(run.lines.back().is_discarded()) << "not JSON: " << line;
  }
  std::stringstream e;
  e << std::ifstream(err).rdbuf();
  run.err = e.str();
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(err.c_str());
  return run;
}

// The answer line of request `id`.
inline Json answer(const HarnessRun& run, int id) {
  for (const auto& l : run.lines) {
    if (l.contains("id") && l["id"] == id) return l;
  }
  return nullptr;
}

inline std::vector<Json> lines_with(const HarnessRun& run, const char* key) {
  std::vector<Json> out;
  for (const auto& l : run.lines) {
    if (l.contains(key)) out.push_back(l);
  }
  return out;
}

}  // namespace kestova::testing

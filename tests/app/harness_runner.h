#pragma once
// Runs the command harness with flags and request lines and collects its
// exit code, output lines (parsed as JSON) and standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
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

// The harness these tests drive: KESTOVA_HARNESS in the environment, a
// command as words separated by spaces (so a loader and a program, such as
// "scripts/with-wine --attached kestova-harness.exe" for the Windows
// harness), or else the harness built with the tests.
inline std::vector<std::string> harness_command() {
  std::vector<std::string> words;
  if (const char* chosen = std::getenv("KESTOVA_HARNESS"); chosen != nullptr) {
    std::istringstream in(chosen);
    for (std::string word; in >> word;) words.push_back(word);
  }
#ifdef KESTOVA_HARNESS
  if (words.empty()) words.push_back(KESTOVA_HARNESS);
#endif
  if (words.empty()) ADD_FAILURE() << "KESTOVA_HARNESS names no harness";
  return words;
}

// The harness's command line: the harness command, then the flags;
// `storage` keeps the strings that the returned pointers point into.
inline std::vector<char*> harness_argv(const std::vector<std::string>& flags, std::vector<std::string>& storage) {
  storage = harness_command();
  storage.insert(storage.end(), flags.begin(), flags.end());
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

inline HarnessRun run_harness(const std::vector<std::string>& flags, const std::vector<std::string>& input,
                              bool json_output = true) {
  const std::string in = temp_path("in"), out = temp_path("out"), err = temp_path("err");
  {
    std::ofstream f(in);
    for (const auto& line : input) f << line << "\n";
  }
  std::vector<std::string> argv_s;
  std::vector<char*> argv = harness_argv(flags, argv_s);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  HarnessRun run;
  if (argv.front() == nullptr) return run;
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
    // Lines end in "\n" alone on every system (Windows text mode writes
    // "\r\n").
    EXPECT_FALSE(line.ends_with('\r')) << "line ends in CR LF: " << line;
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

// A harness kept running: requests are written one by one and output lines
// are read as they come, so output of the stream thread can be awaited.
class HarnessSession {
 public:
  explicit HarnessSession(const std::vector<std::string>& flags) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    std::vector<std::string> argv_s;
    std::vector<char*> argv = harness_argv(flags, argv_s);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (argv.front() == nullptr || posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
  }
  ~HarnessSession() { finish(); }

  bool started() const { return pid_ > 0; }

  void send(const std::string& line) {
    const std::string data = line + "\n";
    if (write(to_child_, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
      ADD_FAILURE() << "cannot write to the harness";
    }
  }

  // The first output line (read from now on) that satisfies `match`; null
  // when the harness ends or nothing matches within `limit`.
  Json wait_for(const std::function<bool(const Json&)>& match,
                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      while (true) {
        const auto nl = buffer_.find('\n');
        if (nl == std::string::npos) break;
        const std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        EXPECT_FALSE(line.ends_with('\r')) << "line ends in CR LF: " << line;
        Json value = Json::parse(line, nullptr, false);
        EXPECT_FALSE(value.is_discarded()) << "not one JSON object: " << line;
        seen.push_back(value);
        if (match(value)) return value;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return nullptr;
      pollfd p{from_child_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return nullptr;
      char chunk[65536];
      const ssize_t n = read(from_child_, chunk, sizeof chunk);
      if (n <= 0) return nullptr;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Closes the input and answers the exit code.
  int finish() {
    if (pid_ <= 0) return -1;
    close(to_child_);
    char chunk[65536];
    while (read(from_child_, chunk, sizeof chunk) > 0) {
    }
    close(from_child_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

  std::vector<Json> seen;  // every line read so far

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
};

}  // namespace kestova::testing

// kestova-harness: runs the agent's real run() on the in-memory host and
// speaks JSON lines, so the command layer can be tested from outside.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "app/run.h"
#include "harness_platform.h"
#include "host/channel_reference.h"
#include "host/memory/memory_runtime.h"
#include "platform/platform.h"
#include "util/json.h"

namespace {

using kestova::Json;
namespace memory = kestova::host::memory;

// Two placeholders are filled in by help_text. %PLATFORMS% sits at the start of a line, so the
// generated platform lines, each ending in a newline, come before the --fail-context line.
// %MAX_CHANNELS% becomes the host's per-page channel limit.
constexpr const char* kUsage = R"(usage: kestova-harness [--platform NAME] [--fail-context]
                       [--another-instance] [-- AGENT-ARGS...]

Runs the agent's start-up and command layer on an in-memory desktop host.
The windows of the built-in configuration are created, the setup hook runs,
then requests are read from standard input, one JSON object a line, until
end of input (the application then exits with code 0).

Options
  --platform NAME      the system services, one of (the first is the default)
%PLATFORMS%  --fail-context       building the application context fails (exit code 101)
  --another-instance   another instance is running: the arguments are handed
                       over ({"forwarded":{"args":[...],"cwd":DIR}}) and the
                       process exits with code 0 before any window exists
  -- AGENT-ARGS        the agent's own command line; the links of the kestova
                       scheme among them are the deep-link start links

Requests (standard input)
  {"id":N,"call":NAME,"args":{...},"from":LABEL}
      a page's command call from window LABEL (default "main"); "args"
      defaults to {}; "bytes":true instead sends a raw-bytes payload. A
      channel reference is written as the page writes it,
      {"__kestovaChannel":ID}, and names a channel the calling page made:
  {"id":N,"channel_created":ID,"from":LABEL}
      the page in window LABEL (default "main") made channel ID, from 1 to
      4294967295 (the real page tells its host so before passing it); a page
      holds at most %MAX_CHANNELS% channels open at once
  {"id":N,"channel_closed":ID,"from":LABEL}
      the page in window LABEL closed channel ID: it is forgotten, and what
      is sent on it from then on is not delivered
  {"id":N,"second_start":[ARGS...],"cwd":DIR}   a second start of the agent
  {"id":N,"deep_link":[URLS...]}                links opened while running
  {"id":N,"fail":{"window":LABEL,"op":OP,"error":TEXT}}
      makes that operation fail with TEXT from then on. OP is a window
      operation (set_ignore_cursor_events, set_position, set_size,
      set_always_on_top, show, hide, set_focus, unminimize, set_title,
      request_user_attention, is_focused, is_minimized); "emit" with window
      "*" fails events to every page, with a label events to that window;
      "open_with_system" with window "*" fails the opener.
  {"id":N,"fail_channel":ID,"error":TEXT}       sends on channel ID fail

Output (standard output), one JSON object a line
  {"id":N,"ok":VALUE} or {"id":N,"err":TEXT}       the answer to every request
  {"event":NAME,"payload":VALUE,"to":LABEL|"*"}    every event
  {"window":LABEL,"op":OP,"args":[...]}            every window operation
      ("create" with [url,title,visible] when a window is created;
      "*"/"open_with_system" with [path] for the opener)
  {"channel":ID,"message":BASE64}                  every channel message
  {"input":{"type":"mouse","dx":..,"dy":..,"mouseData":..,"dwFlags":..}}
  {"input":{"type":"keyboard","wVk":..,"wScan":..,"dwFlags":..}}
      every input record sent (the fake platform)
  {"restart":[ARGS...]}                            restart_app (then exit 0)
  A failed event, operation or send carries "error":TEXT as well.
)";

// The usage text with this build's platforms, one line each.
std::string help_text() {
  // Builds one line per platform: 25 spaces of indent, then the name padded to at least 8
  // characters and always followed by at least one space, then its help text.
  std::string platforms;
  for (const auto& p : kestova::harness::harness_platforms()) {
    std::string name = p.name;
    // For example "fake" (4 characters) gets 4 trailing spaces, while "win32-scripted" (14) gets
    // just one, so short names line up their help text.
    name.resize(std::max<std::size_t>(name.size() + 1, 8), ' ');
    platforms += "                         " + name + p.help + "\n";
  }
  std::string text = kUsage;
  // 11 and 14 are the lengths of "%PLATFORMS%" and "%MAX_CHANNELS%". Each appears once in kUsage,
  // so find locates both.
  text.replace(text.find("%PLATFORMS%"), 11, platforms);
  text.replace(text.find("%MAX_CHANNELS%"), 14, std::to_string(kestova::host::kMaxPageChannels));
  return text;
}

// Shared by every print call and held only while a finished line is written and flushed.
std::mutex out_mutex;

// One object a line, whole, whichever thread writes it.
void print(const Json& value) {
  // The compact dump (indent -1) keeps each object on one line. The replace handler turns invalid
  // UTF-8 into replacement characters instead of throwing, so a bad payload still yields a line.
  const std::string line = value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  std::lock_guard<std::mutex> lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Flushed per line so a reader sees each answer or event as soon as it is written, not when the
  // buffer fills.
  std::fflush(stdout);
}

// Standard base64 with '=' padding, used for the bytes of channel messages.
std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Whole groups of three bytes become four characters. The loop stops with zero, one or two bytes
  // left over.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // For the tail, two bytes give three characters and one '=', and one byte gives two characters
  // and "==". For example {0x4D, 0x61} makes v = 0x4D6100, which encodes as "TWE=".
  if (i < bytes.size()) {
    std::uint32_t v = bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

void print_operation(const memory::Operation& op) {
  Json line;
  // An emit is printed as an event line. Its first argument is the event name, its second the
  // payload, and its window the target label or "*". at() throws if either argument is absent.
  if (op.op == "emit") {
    line = Json{{"event", op.args.at(0)}, {"payload", op.args.at(1)}, {"to", op.window}};
  } else {
    // Every other operation keeps its window, name and argument list as given, e.g. a created
    // window with [url,title,visible].
    line = Json{{"window", op.window}, {"op", op.op}, {"args", op.args}};
  }
  // The error key is present only when op.error holds a text, as after a fail request for that
  // operation.
  if (op.error) line["error"] = *op.error;
  print(line);
}

void print_channel_message(const memory::ChannelMessage& m) {
  // Channel payloads are raw bytes, so they go out as base64 text inside the JSON line.
  Json line{{"channel", m.channel}, {"message", base64(m.bytes)}};
  if (m.error) line["error"] = *m.error;
  print(line);
}

void print_input(const kestova::platform::InputRecord& record) {
  using kestova::platform::KeyboardRecord;
  using kestova::platform::MouseRecord;
  // This is the observer handed to the platform factory. A record that is neither a mouse nor a
  // keyboard record prints nothing.
  if (const auto* m = std::get_if<MouseRecord>(&record)) {
    print(Json{
        {"input",
         {{"type", "mouse"}, {"dx", m->dx}, {"dy", m->dy}, {"mouseData", m->mouseData}, {"dwFlags", m->dwFlags}}}});
  } else if (const auto* k = std::get_if<KeyboardRecord>(&record)) {
    print(Json{{"input", {{"type", "keyboard"}, {"wVk", k->wVk}, {"wScan", k->wScan}, {"dwFlags", k->dwFlags}}}});
  }
}

// Keeps only the string elements of an array, in order; a non-array gives an empty list. For
// example ["a",1,"b"] gives {"a","b"}.
std::vector<std::string> strings_of(const Json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& v : value) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

// Handles one request line and answers it.
void handle(memory::MemoryApp& app, const std::string& line) {
  // Parsing without exceptions yields a discarded value on bad JSON. A malformed line therefore
  // gets an error answer with a null id instead of ending the loop.
  Json request = Json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) {
    print(Json{{"id", nullptr}, {"err", "invalid request: not a JSON object"}});
    return;
  }
  // The id is echoed back as given, of any JSON type, or as null when absent, so answers can be
  // matched to requests.
  const Json id = request.value("id", Json());
  // Both helpers return void, which lets each branch end with return ok(...) or return err(...).
  auto ok = [&](const Json& value) { print(Json{{"id", id}, {"ok", value}}); };
  auto err = [&](const Json& value) { print(Json{{"id", id}, {"err", value}}); };

  // Request kinds are tried in this order and the first key present decides, so a line carrying
  // both call and deep_link is handled as a call.
  if (request.contains("call")) {
    if (!request["call"].is_string()) return err("invalid request: call must be a string");
    const std::string name = request["call"].get<std::string>();
    const std::string from = request.value("from", std::string("main"));
    const Json args = request.value("args", Json::object());
    // With bytes true, a null pointer is passed instead of the argument object, which asks
    // app.call for a raw-bytes payload.
    const bool bytes = request.value("bytes", false);
    const memory::CallResult result = app.call(name, bytes ? nullptr : &args, from);
    // A call the command layer never answered is reported as "no answer" rather than as ok with
    // some value.
    if (!result.answered) return err("no answer");
    // result.value is either the answer or the error, and either one may be any JSON, not only
    // text.
    return result.ok ? ok(result.value) : err(result.value);
  }
  if (request.contains("channel_created")) {
    const Json& channel = request["channel_created"];
    // IDs must be unsigned JSON integers from 1 to 0xFFFFFFFF so they fit the uint32_t the app
    // takes. For example 0, -1, 1.5 and 4294967296 are all refused.
    if (!channel.is_number_unsigned() || channel.get<std::uint64_t>() == 0 ||
        channel.get<std::uint64_t>() > 0xFFFFFFFFu) {
      return err("invalid request: channel_created needs an ID from 1 to 4294967295");
    }
    const kestova::Status made = app.channel_created(request.value("from", std::string("main")),
                                                     static_cast<std::uint32_t>(channel.get<std::uint64_t>()));
    // A refusal from app.channel_created becomes the error answer, carrying its reason.
    return made ? ok(nullptr) : err(made.error());
  }
  if (request.contains("channel_closed")) {
    const Json& channel = request["channel_closed"];
    if (!channel.is_number_unsigned() || channel.get<std::uint64_t>() == 0 ||
        channel.get<std::uint64_t>() > 0xFFFFFFFFu) {
      return err("invalid request: channel_closed needs an ID from 1 to 4294967295");
    }
    app.channel_closed(request.value("from", std::string("main")),
                       static_cast<std::uint32_t>(channel.get<std::uint64_t>()));
    // Once the ID passes the range check, closing is answered ok whatever the app does with it.
    return ok(nullptr);
  }
  if (request.contains("second_start")) {
    // A missing cwd is passed as an empty string, and a missing or non-array second_start gives an
    // empty argument list.
    app.second_start(strings_of(request["second_start"]), request.value("cwd", std::string()));
    return ok(nullptr);
  }
  if (request.contains("deep_link")) {
    app.open_urls(strings_of(request["deep_link"]));
    return ok(nullptr);
  }
  if (request.contains("fail")) {
    const Json& f = request["fail"];
    // value() with a Json() default lets a missing field fail the is_string test rather than
    // throw.
    if (!f.is_object() || !f.value("window", Json()).is_string() || !f.value("op", Json()).is_string() ||
        !f.value("error", Json()).is_string()) {
      return err("invalid request: fail needs window, op and error texts");
    }
    app.fail(f["window"].get<std::string>(), f["op"].get<std::string>(), f["error"].get<std::string>());
    return ok(nullptr);
  }
  if (request.contains("fail_channel")) {
    // Needs an unsigned integer ID in fail_channel and an error string at the top level of the
    // request, beside it.
    if (!request["fail_channel"].is_number_unsigned() || !request.value("error", Json()).is_string()) {
      return err("invalid request: fail_channel needs an ID and an error text");
    }
    app.fail_channel(request["fail_channel"].get<std::uint64_t>(), request["error"].get<std::string>());
    return ok(nullptr);
  }
  // Reached by objects with none of the known keys, e.g. {"id":1}.
  err("invalid request: unknown kind");
}

int usage_error(const std::string& message) {
  // Writes to standard error, so standard output carries only JSON lines. 2 is the exit code for a
  // bad command line.
  std::fprintf(stderr, "kestova-harness: %s\n%s", message.c_str(), help_text().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Switched before anything is read or written, so no line passes through text-mode translation.
  kestova::harness::use_binary_standard_streams();
  const auto platforms = kestova::harness::harness_platforms();
  // The first listed platform is the default when --platform is not given.
  std::string platform = platforms.front().name;
  bool fail_context = false;
  memory::RuntimeOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(help_text().c_str(), stdout);
      return 0;
    } else if (arg == "--platform" && i + 1 < argc) {
      platform = argv[++i];
    } else if (arg == "--fail-context") {
      fail_context = true;
    } else if (arg == "--another-instance") {
      options.another_instance_running = true;
    } else if (arg == "--") {
      // Everything after -- goes to the agent unread, even words that look like harness options.
      options.args.assign(argv + i + 1, argv + argc);
      break;
    } else {
      return usage_error("unknown option " + arg);
    }
  }

  // Names must match exactly, case included.
  const auto chosen =
      std::find_if(platforms.begin(), platforms.end(), [&](const auto& p) { return platform == p.name; });
  if (chosen == platforms.end()) return usage_error("unknown platform " + platform);
  // print_input is passed to every factory, but only the fake platform reports input records to
  // it.
  auto services = chosen->make(print_input);
  if (!services) {
    std::fprintf(stderr, "%s\n", services.error().c_str());
    // A platform that cannot start exits with 101, the same code the usage gives for a failed
    // context.
    return 101;
  }
  // The input and capture code still read the installed services.
  kestova::platform::install(services.value());

  // Replacing the asset source with one that always errors is what makes building the application
  // context fail.
  if (fail_context) {
    kestova::set_asset_source(
        []() -> kestova::Result<kestova::AssetMap> { return kestova::error("the embedded assets could not be read"); });
  }

  // Used with --another-instance: the arguments that would be handed over are printed as a
  // forwarded line.
  options.forward = [](const std::vector<std::string>& args, const std::string& cwd) {
    print(Json{{"forwarded", {{"args", args}, {"cwd", cwd}}}});
  };
  // The observers are attached here, on the MemoryApp passed in. From then on every window
  // operation and channel message becomes an output line.
  options.on_created = [](memory::MemoryApp& app) {
    app.set_observer(print_operation);
    app.set_channel_observer(print_channel_message);
  };
  // The restart is only printed, and run is left to end the process.
  options.on_restart = [](const std::vector<std::string>& args) { print(Json{{"restart", args}}); };
  options.event_loop = [](memory::MemoryApp& app) {
    std::string line;
    // Blocks until end of input. When this loop returns, the application exits (code 0 per the
    // usage).
    while (std::getline(std::cin, line)) {
      // Blank lines are skipped without an answer, including a lone carriage return left by CRLF
      // input once the streams are binary.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      handle(app, line);
    }
  };
  // The options, hooks included, are handed to the memory host before run starts.
  memory::set_runtime_options(std::move(options));
  // Falling off the end of main returns 0 once run returns.
  kestova::run(services.value());
}

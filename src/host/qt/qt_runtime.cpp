// The Qt WebEngine runtime: browser arguments and the own scheme before the
// application object exists, the plugins in their order (the single-instance
// check first, before any window), then the windows of the configuration,
// the setup hook and the event loop.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <unistd.h>

#include "config/icon_art.h"
#include "host/builder.h"
#include "host/command_line.h"
#include "host/qt/asset_scheme.h"
#include "host/qt/qt_app.h"
#include "host/qt/single_instance.h"
#include "util/error_line.h"
#include "util/utf8.h"

namespace kestova::host {
namespace qt {
namespace {

// The command line as the system passed it, raw bytes read before Qt sees
// it (Qt takes its own options out of argv).
std::vector<std::string> process_arguments() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

// The running executable's path as the system gives it: bytes, like the
// arguments.
std::string executable_path() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

// Starts the executable again with the very bytes of `args` (argv[0]
// included) in this working directory and environment, in a session of its
// own with default signal handling, as a detached process does. Text
// conversions on the way would change arguments that are not UTF-8.
void start_again(const std::vector<std::string>& args) {
  const std::string path = executable_path();
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(path.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) write_error_line("restart: cannot start " + path + ": " + std::strerror(rc));
}

std::string working_directory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

void inject_bridge_script(QWebEngineProfile* profile) {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return;
  QWebEngineScript script;
  script.setName(QStringLiteral("qwebchannel"));
  script.setSourceCode(QString::fromUtf8(file.readAll()));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  profile->scripts()->insert(script);
}

QIcon window_icon() {
  QIcon icon;
  for (int size : {16, 32, 128, 256}) {
    const auto rgba = config::icon_rgba(size);
    icon.addPixmap(QPixmap::fromImage(QImage(rgba.data(), size, size, size * 4, QImage::Format_RGBA8888).copy()));
  }
  return icon;
}

// At most two renderer processes for the three pages (they are of one
// site, so the engine may put two in one process): the main page and the
// overlay, which draws while the main page relays frames, keep one each,
// and the toast shares one of theirs instead of a process of its own (about
// 80 MB of RSS).
constexpr const char* kRendererSharing = " --renderer-process-limit=2";

class QtRuntime final : public Runtime {
 public:
  Status run(AppSpec spec, Context context) override;
};

Status QtRuntime::run(AppSpec spec, Context context) {
  if (!spec.state_errors.empty()) return error(spec.state_errors.front());
  const Config& config = context.config;
  const std::vector<std::string> raw_args = process_arguments();

  // The one browser-argument text; Chromium refuses to run as root with its
  // sandbox, so only then is it switched off.
  std::string flags = config.browser_arguments;
  if (geteuid() == 0) flags += " --no-sandbox";
  flags += kRendererSharing;
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray::fromStdString(flags));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");

  register_asset_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // QApplication takes argc by reference and edits argv in place (it takes
  // out the options it understands), and Qt requires both to stay valid for
  // the application object's whole life. So they are a copy of raw_args,
  // which stays whole for the plugins, kept in static storage that is
  // filled anew on each run.
  static std::vector<std::string> argv_storage;
  static std::vector<char*> argv;
  argv_storage.clear();
  argv_storage = raw_args;
  if (argv_storage.empty()) argv_storage.push_back("kestova-agent");
  argv.clear();
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  static int argc;
  argc = static_cast<int>(argv_storage.size());
  QApplication application(argc, argv.data());
  QApplication::setApplicationName(QString::fromStdString(config.identity.product_name));
  QApplication::setApplicationVersion(QString::fromStdString(config.identity.version));
  QApplication::setWindowIcon(window_icon());

  QtApp app(spec, config, raw_args);
  std::unique_ptr<SingleInstance> single;
  bool opener_links = false;
  for (const Plugin& plugin : spec.plugins) {
    if (const auto* p = std::get_if<SingleInstancePlugin>(&plugin)) {
      auto callback = p->on_second_instance;
      single = std::make_unique<SingleInstance>(
          QString::fromStdString(config.identity.identifier),
          [&app, callback](const std::vector<std::string>& second_args, const std::string& cwd) {
            guarded("second instance", [&] {
              if (callback) callback(app, decode_arguments(second_args), utf8_lossy(cwd));
            });
          });
      auto outcome = single->start(raw_args, working_directory());
      if (!outcome) return error("the single-instance plugin failed: " + outcome.error());
      if (*outcome == SingleInstance::Outcome::HandedOver) std::exit(0);
    } else if (const auto* o = std::get_if<OpenerPlugin>(&plugin)) {
      opener_links = o->open_js_links_on_click;
    }
    // The deep-link plugin needs no set-up here: start links come from the
    // command line, later ones arrive as second starts.
  }

  app.set_restart([&single, &raw_args] {
    // Same arguments; the lock and the socket are given up first so that the
    // new process becomes the running instance.
    if (single) single->release();
    start_again(raw_args);
  });

  QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
  AssetScheme scheme(
      context.assets, config.content_security_policy,
      [&app](const std::string& token, bool wait, QWebEngineUrlRequestJob* job) { return app.pull(token, wait, job); });
  profile->installUrlSchemeHandler(kScheme, &scheme);
  inject_bridge_script(profile);

  QTimer::singleShot(0, &application, [&] {
    // Runs inside Qt's event dispatch: a failure, also a thrown one, ends
    // start-up with its one line.
    Status s;
    try {
      app.create_windows(profile, QUrl(QStringLiteral("agent://localhost/")), opener_links);
      if (spec.setup) s = spec.setup(app);
    } catch (...) {
      s = error(describe_exception(std::current_exception()));
    }
    if (!s) {
      write_error_line("setting up the application failed: " + s.error());
      std::_Exit(101);
    }
  });
  const int rc = application.exec();
  app.destroy_windows();
  profile->removeUrlSchemeHandler(&scheme);
  if (rc != 0) return error("the event loop ended with code " + std::to_string(rc));
  return {};
}

}  // namespace
}  // namespace qt

std::unique_ptr<Runtime> make_runtime() { return std::make_unique<qt::QtRuntime>(); }

}  // namespace kestova::host

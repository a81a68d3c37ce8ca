// The baseline of the start-up and memory benchmark: the least a Qt
// WebEngine program can be. One window of the agent's main-window size
// showing one empty page, on the engine's default settings; nothing else.
#include <unistd.h>

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char** argv) {
  // Chromium refuses to run as root with its sandbox (the agent does the same).
  if (geteuid() == 0) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QWebEngineView view;
  view.setWindowTitle(QStringLiteral("bare webengine"));
  view.resize(420, 640);
  // A navigation of its own (setHtml would show as about:blank, like the
  // view's initial document).
  view.load(QUrl(QStringLiteral("data:text/html,<!doctype html><title>empty</title>")));
  view.show();
  return application.exec();
}

#pragma once
// What becomes of a new browsing context that a page asks for (a link with
// target "_blank", a click with Ctrl, Shift or the middle button, a call of
// window.open): no page is ever created for it. The opener receives its URL
// only when the user activated a link with the primary button (or Enter)
// without Meta or Alt, and the URL's scheme is http, https, mailto or tel.
//
// The engine reports neither the button nor the modifiers with the request,
// so the policy watches the input that reaches the window's web view.
#include <QElapsedTimer>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

class QWebEnginePage;
class QWebEngineNewWindowRequest;
class QWidget;

namespace kestova::host::qt {

class NewWindowPolicy : public QObject {
 public:
  using Opener = std::function<void(const QUrl&)>;
  // Watches `view`'s input and `page`'s requests; `opener` may be empty (in-page
  // link handling off: nothing is handed over).
  NewWindowPolicy(QWebEnginePage* page, QWidget* view, Opener opener);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void requested(QWebEngineNewWindowRequest& request);

  struct Activation {
    bool primary = false;  // primary button or Enter, without Meta or Alt
    QElapsedTimer since;
  };
  QWidget* view_;
  Opener opener_;
  std::optional<Activation> last_;
};

}  // namespace kestova::host::qt

#pragma once
// What becomes of a new browsing context that a page asks for (a link with
// target "_blank", a click with Ctrl, Shift or the middle button, a call of
// window.open): no page is ever created for it. The opener receives its URL
// only when the user's own click activated a link to that URL that opens in
// a new context (its target, or Ctrl or Shift held), with the primary button
// (or Enter on the focused link) without Meta or Alt, the page did not handle
// the click, and the URL's scheme is http, https, mailto or tel. Whatever a
// script does after or inside a click (window.open, a.click(), a dispatched
// click) is handed nothing.
//
// The engine reports neither the click nor the link with the request, so a
// script in a world of its own, which the page's scripts cannot reach, keeps
// the last click that came from the user (the engine marks those trusted),
// and the policy asks it whether the requested URL is that click's link.
#include <QObject>
#include <QUrl>
#include <functional>

class QWebEnginePage;
class QWebEngineNewWindowRequest;

namespace kestova::host::qt {

class NewWindowPolicy : public QObject {
 public:
  using Opener = std::function<void(const QUrl&)>;
  // Decides `page`'s requests; `opener` may be empty (in-page link handling
  // off: nothing is handed over).
  NewWindowPolicy(QWebEnginePage* page, Opener opener);

 private:
  void requested(QWebEngineNewWindowRequest& request);

  QWebEnginePage* page_;
  Opener opener_;
};

}  // namespace kestova::host::qt

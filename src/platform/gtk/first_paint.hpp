#pragma once
// Tells when a web view's page has painted for the first time, as the page's
// own paint timing reports it. Used to hold back work that would compete with
// that first paint, and by the desktop benchmark to time start-up.
#include <functional>
#include <optional>

typedef struct _GCancellable GCancellable;
typedef struct _WebKitWebView WebKitWebView;

namespace velmarind {

class FirstPaintWatch {
 public:
  // Calls `painted` once, on the main loop, with the first contentful paint of
  // the next page the view commits (epoch milliseconds), or with nothing when
  // the page could not tell. Destroying the watch first cancels the call.
  FirstPaintWatch(WebKitWebView* view, std::function<void(std::optional<double>)> painted);
  ~FirstPaintWatch();
  FirstPaintWatch(const FirstPaintWatch&) = delete;
  FirstPaintWatch& operator=(const FirstPaintWatch&) = delete;

 private:
  static void on_load_changed(WebKitWebView* view, int event, FirstPaintWatch* self);
  static void on_result(void* view, void* result, void* self);

  WebKitWebView* view_;
  GCancellable* cancellable_;
  std::function<void(std::optional<double>)> painted_;
};

}  // namespace velmarind

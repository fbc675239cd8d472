#pragma once
// The two frameless windows, each with its web view, as a WindowHost.
#include <map>
#include <memory>
#include <string>

#include "platform/gtk/bridge.hpp"
#include "platform/gtk/first_paint.hpp"
#include "platform/gtk/packaged_context.hpp"
#include "shell/launcher.hpp"
#include "shell/window_host.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace velmarind {

struct GtkWindowParts;

class GtkWindowHost final : public WindowHost {
 public:
  struct Options {
    GtkApplication* application;
    const PackagedContext* packaged;
    std::string data_directory;  // empty: nothing kept between runs
    Launcher* launcher;          // web and mail links the user follows
    BridgeMessageHandler* bridge_handler;
    // A system close of "coach" hides it and tells the main page.
    std::function<void()> coach_closed;
    // The window manager maximized or restored a window.
    std::function<void(WindowLabel, bool maximized)> maximized_changed;
  };

  // Creates "main" then "coach" (as related view) and starts loading main.
  // Windows hidden at start load their page once main has painted (they share
  // its web process, so loading them sooner delays that first paint), when
  // first shown, or after two seconds, whichever comes first.
  explicit GtkWindowHost(Options options);
  ~GtkWindowHost() override;
  GtkWindowHost(const GtkWindowHost&) = delete;
  GtkWindowHost& operator=(const GtkWindowHost&) = delete;

  bool has_window(WindowLabel label) const override;
  WebKitWebView* web_view(WindowLabel label) const;
  Status show(WindowLabel label) override;
  Status hide(WindowLabel label) override;
  Status set_focus(WindowLabel label) override;
  Status minimize(WindowLabel label) override;
  Status unminimize(WindowLabel label) override;
  Status maximize(WindowLabel label) override;
  Status unmaximize(WindowLabel label) override;
  Result<bool> is_maximized(WindowLabel label) override;
  Result<bool> is_minimized(WindowLabel label) override;
  Result<bool> set_always_on_top(WindowLabel label, bool enabled) override;
  Status set_content_protection(WindowLabel label, bool enabled) override;
  bool content_protected(WindowLabel label) const override;

  // Moves the window from the page's current mouse press.
  void begin_move_drag(WindowLabel label);
  // Hands an event to the pages of the target windows.
  // Each window gets the events addressed to it, in order, in one call.
  void deliver(const std::vector<NativeEvent>& events);
  // Destroys the windows and their views.
  void destroy_all();

 private:
  Result<GtkWindowParts*> find(WindowLabel label) const;
  void create_window(const WindowDefinition& definition, WindowLabel label, WebKitWebContext* context,
                     GtkWindowParts* related);
  void load_hidden_pages();

  Options options_;
  std::string bridge_token_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<WindowLabel, std::unique_ptr<GtkWindowParts>> windows_;
  std::unique_ptr<FirstPaintWatch> main_painted_;
  unsigned hidden_pages_timer_ = 0;
};

}  // namespace velmarind

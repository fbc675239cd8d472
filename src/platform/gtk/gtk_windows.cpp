/*
 * Builds the main and coach windows around WebKit views and translates between GTK signals and the
 * host's window operations. Each window has one heap-held record that the signal handlers update
 * and the host's methods read, reached through find(). The main view is created first because the
 * coach view is built as related to it. A window hidden at start keeps its address in its record
 * until load_hidden_pages() runs. Teardown disconnects the handlers before the records are freed,
 * since the handlers hold raw pointers to them.
 */
#include "platform/gtk/gtk_windows.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include "platform/external_link.hpp"
#include "platform/gtk/asset_scheme.hpp"
#include "platform/gtk/display_backend.hpp"
#include "platform/gtk/webview_memory.hpp"

namespace velmarind {

// Frameless windows get no resize edges from the window manager; the outer
// band of the view starts a resize instead.
constexpr int kResizeBorder = 6;

// The details GTK needs to start a move drag later, after the press event itself is gone. The
// coordinates are relative to the screen root, not to the view.
struct PressInfo {
  guint button = 0;
  gint x_root = 0, y_root = 0;
  guint32 time = 0;
};

// State of one window. The signal handlers receive its raw address, so it must stay at that
// address until destroy_all() has disconnected them.
struct GtkWindowParts {
  GtkWindowHost* host = nullptr;
  WindowLabel label = WindowLabel::kMain;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool minimized = false;
  bool maximized = false;
  bool on_top = false;
  std::optional<PressInfo> last_press;
  std::function<void()> on_close;  // a system close request
  std::function<void(bool)> on_maximized;
  std::string pending_address;     // the page not loaded yet (a window hidden at start)
};

namespace {

// A maximized window has no edges to drag, so its border band behaves like the rest of the page.
bool resizable_now(GtkWindowParts* parts) {
  return gtk_window_get_resizable(parts->window) && !parts->maximized;
}

// The edge under (x, y) of the view, if any.
std::optional<GdkWindowEdge> edge_at(GtkWidget* view, double x, double y) {
  // Corners are tested before sides, because a corner point satisfies both. In an 800 by 600 view,
  // (3, 3) is north-west, (3, 300) is west, and x = 794 is the first column of the east band,
  // since 800 - 6 = 794.
  int width = gtk_widget_get_allocated_width(view), height = gtk_widget_get_allocated_height(view);
  bool left = x < kResizeBorder, right = x >= width - kResizeBorder;
  bool top = y < kResizeBorder, bottom = y >= height - kResizeBorder;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

// The names are CSS cursor names. East is the one edge without its own case, so it takes the
// default.
const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    default: return "e-resize";
  }
}

// Decides whether a primary press starts a resize or belongs to the page. Double and triple clicks
// arrive as other event types and are left to the view.
gboolean on_button_press(GtkWidget* view, GdkEventButton* event, gpointer data) {
  auto* parts = static_cast<GtkWindowParts*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (resizable_now(parts)) {
    if (auto edge = edge_at(view, event->x, event->y)) {
      gtk_window_begin_resize_drag(parts->window, *edge, static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
      // TRUE stops the event here, so the page does not see a press that has become a resize.
      return TRUE;
    }
  }
  // The page still gets this press and may answer it by asking for a window move. That request
  // arrives later, without the event, so begin_move_drag() takes the button, position and time
  // from here.
  parts->last_press = PressInfo{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                event->time};
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  // Once a button is up there is no press to drag from, so a late move request finds nothing and
  // does nothing.
  static_cast<GtkWindowParts*>(data)->last_press.reset();
  return FALSE;
}

// Shows the resize cursor over the same band that on_button_press() uses, so pointer and behaviour
// agree. FALSE lets the view handle the motion too.
gboolean on_motion(GtkWidget* view, GdkEventMotion* event, gpointer data) {
  auto* parts = static_cast<GtkWindowParts*>(data);
  auto edge = resizable_now(parts) ? edge_at(view, event->x, event->y) : std::nullopt;
  if (edge) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(view), cursor_name(*edge));
    gdk_window_set_cursor(gtk_widget_get_window(view), cursor);
    // The GDK window holds its own reference, so ours is dropped at once. The lookup gives null
    // when the cursor theme lacks the name.
    if (cursor) g_object_unref(cursor);
  }
  return FALSE;
}

// Hides the window before reporting the close. Only coach is given an on_close callback, so
// closing main just hides it.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* parts = static_cast<GtkWindowParts*>(data);
  gtk_widget_hide(GTK_WIDGET(parts->window));
  if (parts->on_close) parts->on_close();
  return TRUE;  // never destroyed while the program runs
}

// Records the state the window manager reports. Each flag is read only when changed_mask names it,
// so an unrelated change, such as focus, does not trigger on_maximized.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* parts = static_cast<GtkWindowParts*>(data);
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    parts->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  }
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
    parts->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    // The field is already updated here, so a callback that asks is_maximized() gets the new
    // value.
    if (parts->on_maximized) parts->on_maximized(parts->maximized);
  }
  return FALSE;
}

// WebKit aligns a hidden page's repeating and chained timers to whole seconds
// (from ~5 s after hiding). The main page's timers (live waits, keep-alives,
// reconnection waits) keep their pace while the main window is in the tray.
void keep_timers_while_hidden(WebKitSettings* settings) {
  // The feature is found by its identifier at run time. If the WebKit in use does not list it, the
  // loop changes nothing.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::strcmp(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Response decisions are of another class than the navigation decision cast below, so they leave
  // first. FALSE hands them to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* launcher = static_cast<Launcher*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The two about: addresses are those of empty and inline (srcdoc) frames, which have no origin
  // address of their own to compare.
  bool same_document = uri && (is_app_origin_uri(uri) || std::strcmp(uri, "about:blank") == 0 ||
                               std::strcmp(uri, "about:srcdoc") == 0);
  // The type is checked as well, so an app address asked for in a new window is not accepted here
  // and ends in the refusal below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && same_document) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Every new window and every other origin is refused; a link the user
  // followed to the web or to mail goes to the system's handler.
  if (uri && is_external_link(uri) && webkit_navigation_action_is_user_gesture(action) && launcher) {
    (void)launcher->open_uri(uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Denies by default. Only a view showing the app's own origin can get a permission, and then only
// for the microphone or for listing devices.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  bool allow = false;
  if (shows_app_origin(view)) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      // One request may cover several kinds of device. Microphone alone passes; microphone with
      // camera, or any screen capture, is denied as a whole.
      allow = webkit_user_media_permission_is_for_audio_device(media) &&
              !webkit_user_media_permission_is_for_video_device(media) &&
              !webkit_user_media_permission_is_for_display_device(media);
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
      allow = true;
    }
  }
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  // TRUE marks the request as handled, so WebKit's default handler does not answer it again.
  return TRUE;
}

}  // namespace

// Order matters: the context and its asset scheme must exist before a view loads an app address,
// and main must exist before coach can be related to it. The packaged configuration must define
// both "main" and "coach", since the lookups are dereferenced unchecked.
GtkWindowHost::GtkWindowHost(Options options) : options_(std::move(options)), bridge_token_(make_bridge_token()) {
  WebKitWebsiteDataManager* data_manager =
      options_.data_directory.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", (options_.data_directory + "/webview").c_str(),
                                            "base-cache-directory",
                                            (options_.data_directory + "/webview-cache").c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  // The context keeps its own reference to the data manager.
  g_object_unref(data_manager);
  apply_lean_web_context(web_context_);
  register_asset_scheme(web_context_, *options_.packaged);

  create_window(*options_.packaged->window("main"), WindowLabel::kMain, web_context_, nullptr);
  // No context is passed, because a related view takes it from the view it is related to.
  create_window(*options_.packaged->window("coach"), WindowLabel::kCoach, nullptr, windows_[WindowLabel::kMain].get());
  main_painted_ = std::make_unique<FirstPaintWatch>(windows_[WindowLabel::kMain]->view,
                                                    [this](std::optional<double>) { load_hidden_pages(); });
  // Fallback for when the first paint is not reported within two seconds. The id is cleared before
  // loading so that load_hidden_pages() does not remove the source that is running;
  // G_SOURCE_REMOVE ends it.
  hidden_pages_timer_ = g_timeout_add_seconds(2, [](gpointer data) -> gboolean {
    auto* self = static_cast<GtkWindowHost*>(data);
    self->hidden_pages_timer_ = 0;
    self->load_hidden_pages();
    return G_SOURCE_REMOVE;
  }, this);
}

GtkWindowHost::~GtkWindowHost() { destroy_all(); }

// Builds the window, then the view, then the signal connections, and loads last, so that the
// bridge and the policy handlers are in place before the page starts. A non-null related decides
// how the view is made, and context is then ignored.
void GtkWindowHost::create_window(const WindowDefinition& definition, WindowLabel label, WebKitWebContext* context,
                                  GtkWindowParts* related) {
  auto parts = std::make_unique<GtkWindowParts>();
  parts->host = this;
  parts->label = label;
  if (label == WindowLabel::kCoach) parts->on_close = options_.coach_closed;
  if (options_.maximized_changed) {
    // The label is captured by value, so one host-wide callback can tell which window changed.
    parts->on_maximized = [notify = options_.maximized_changed, label](bool maximized) { notify(label, maximized); };
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  parts->window = GTK_WINDOW(window);
  gtk_application_add_window(options_.application, parts->window);
  gtk_window_set_title(parts->window, definition.title.c_str());
  gtk_window_set_default_size(parts->window, definition.width, definition.height);
  GdkGeometry geometry{};
  geometry.min_width = definition.min_width;
  geometry.min_height = definition.min_height;
  gtk_window_set_geometry_hints(parts->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (definition.center) gtk_window_set_position(parts->window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(parts->window, definition.decorations);
  gtk_window_set_resizable(parts->window, definition.resizable);
  gtk_window_set_skip_taskbar_hint(parts->window, definition.skip_taskbar);
  // Kept in the record as well as sent to GTK, because show() has to apply it again.
  parts->on_top = definition.always_on_top;
  gtk_window_set_keep_above(parts->window, definition.always_on_top);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  apply_lean_web_settings(settings);
  if (label == WindowLabel::kMain) keep_timers_while_hidden(settings);
  // These properties can be given only at construction, hence g_object_new() with either
  // "related-view" or "web-context".
  GtkWidget* view = related
      ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->view, "user-content-manager", content,
                                "settings", settings, nullptr))
      : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                "settings", settings, nullptr));
  g_object_unref(settings);
  parts->view = WEBKIT_WEB_VIEW(view);
  // Both views get the same token, while the label tells the bridge which window a message came
  // from.
  attach_bridge(content, parts->view, label, bridge_token_, options_.bridge_handler);
  g_object_unref(content);

  // Transparency needs three things: a visual with an alpha channel, a window that GTK does not
  // paint a background on, and a clear view background. The visual must be set before the window
  // is realized. Without such a visual, the window keeps its default one.
  if (definition.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(parts->view, &clear);
  }

  // Stays valid after parts is moved into the map below, since moving a unique_ptr leaves the
  // object where it is.
  GtkWindowParts* raw = parts.get();
  gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), raw);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), raw);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), raw);
  // This handler's data is the launcher itself, not the record, so the launcher must live as long
  // as the view.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), options_.launcher);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), raw);
  gtk_container_add(GTK_CONTAINER(window), view);
  // Showing the child does not show the window; a window hidden at start stays hidden until
  // show().
  gtk_widget_show(view);

  std::string address = std::string(kAppOrigin) + "/" + definition.url;
  if (definition.visible) {
    webkit_web_view_load_uri(parts->view, address.c_str());
    gtk_widget_show(window);
  } else {
    // A non-empty pending address is the mark that this page has not been loaded.
    parts->pending_address = std::move(address);
  }
  windows_[label] = std::move(parts);
}

// Reached from the first paint, the timer or show(), whichever is first. It cancels the other
// triggers and clears each address it loads, so a later call finds nothing left to do and no page
// is loaded twice.
void GtkWindowHost::load_hidden_pages() {
  main_painted_.reset();
  if (hidden_pages_timer_) g_source_remove(hidden_pages_timer_);
  hidden_pages_timer_ = 0;
  for (auto& [label, parts] : windows_) {
    if (parts->pending_address.empty()) continue;
    webkit_web_view_load_uri(parts->view, parts->pending_address.c_str());
    parts->pending_address.clear();
  }
}

// May be called more than once: a second call finds no timer, no windows and a null context. The
// destructor relies on this after an explicit call.
void GtkWindowHost::destroy_all() {
  main_painted_.reset();
  if (hidden_pages_timer_) g_source_remove(hidden_pages_timer_);
  hidden_pages_timer_ = 0;
  for (auto& [label, parts] : windows_) {
    // Disconnected first, because destroying a widget can still emit signals, and the records are
    // freed right after the loop.
    g_signal_handlers_disconnect_by_data(parts->window, parts.get());
    g_signal_handlers_disconnect_by_data(parts->view, parts.get());
    gtk_widget_destroy(GTK_WIDGET(parts->window));
  }
  windows_.clear();
  // Released after the views that use it are destroyed.
  if (web_context_) {
    g_object_unref(web_context_);
    web_context_ = nullptr;
  }
}

// The pointer is borrowed from the map and is valid until destroy_all().
Result<GtkWindowParts*> GtkWindowHost::find(WindowLabel label) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return Error{std::string("window ") + window_label_name(label) + " not found"};
  return it->second.get();
}

bool GtkWindowHost::has_window(WindowLabel label) const { return windows_.count(label) != 0; }

WebKitWebView* GtkWindowHost::web_view(WindowLabel label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second->view;
}

// Runs op on the window, or passes on find()'s error without calling it. Success means only that
// the request was made, not that the window manager obeyed.
template <class Op>
static Status with_window(Result<GtkWindowParts*> parts, Op op) {
  if (!parts) return std::move(parts).take_error();
  op(**parts);
  return {};
}

Status GtkWindowHost::show(WindowLabel label) {
  // Loads every pending page, not just this window's, before the window appears. An unknown label
  // is skipped here and reported by the second find().
  if (auto parts = find(label); parts && !(*parts)->pending_address.empty()) load_hidden_pages();
  return with_window(find(label), [](GtkWindowParts& p) {
    gtk_widget_show(GTK_WIDGET(p.window));
    // Window managers drop keep-above on unmap; set it again once shown.
    gtk_window_set_keep_above(p.window, p.on_top);
  });
}

Status GtkWindowHost::hide(WindowLabel label) {
  return with_window(find(label), [](GtkWindowParts& p) { gtk_widget_hide(GTK_WIDGET(p.window)); });
}

Status GtkWindowHost::set_focus(WindowLabel label) {
  return with_window(find(label), [](GtkWindowParts& p) { gtk_window_present(p.window); });
}

// Minimized and maximized are what the window manager last reported
// (window-state events), never what was asked for: a window manager may
// refuse or delay a request, and the next toggle must see the real state.
Status GtkWindowHost::minimize(WindowLabel label) {
  return with_window(find(label), [](GtkWindowParts& p) { gtk_window_iconify(p.window); });
}

Status GtkWindowHost::unminimize(WindowLabel label) {
  return with_window(find(label), [](GtkWindowParts& p) { gtk_window_deiconify(p.window); });
}

Status GtkWindowHost::maximize(WindowLabel label) {
  return with_window(find(label), [](GtkWindowParts& p) { gtk_window_maximize(p.window); });
}

Status GtkWindowHost::unmaximize(WindowLabel label) {
  return with_window(find(label), [](GtkWindowParts& p) { gtk_window_unmaximize(p.window); });
}

Result<bool> GtkWindowHost::is_maximized(WindowLabel label) {
  auto parts = find(label);
  if (!parts) return std::move(parts).take_error();
  // The last reported state, so it can still be the old value right after maximize().
  return (*parts)->maximized;
}

Result<bool> GtkWindowHost::is_minimized(WindowLabel label) {
  auto parts = find(label);
  if (!parts) return std::move(parts).take_error();
  return (*parts)->minimized;
}

Result<bool> GtkWindowHost::set_always_on_top(WindowLabel label, bool enabled) {
  auto parts = find(label);
  if (!parts) return std::move(parts).take_error();
  (*parts)->on_top = enabled;
  gtk_window_set_keep_above((*parts)->window, enabled);
  // Tells whether the window is really kept on top. Turning it off gives false, and so does
  // turning it on where keep-above is not honoured; on_top still remembers the wish.
  return enabled && keep_above_honoured((*parts)->window);
}

Status GtkWindowHost::set_content_protection(WindowLabel label, bool enabled) {
  auto parts = find(label);
  if (!parts) return std::move(parts).take_error();
  // Only switching it on is an error. Switching it off succeeds, because it is never on, which is
  // also why content_protected() gives a constant.
  if (enabled) return Error{kCaptureHidingUnavailableText};
  return {};
}

bool GtkWindowHost::content_protected(WindowLabel) const { return false; }

// Does nothing without a recorded press, as GTK needs a real button and timestamp to start the
// drag. The press is cleared afterwards because the window manager takes over the pointer and the
// release may not reach the view.
void GtkWindowHost::begin_move_drag(WindowLabel label) {
  auto parts = find(label);
  if (!parts || !(*parts)->last_press) return;
  const PressInfo& press = *(*parts)->last_press;
  gtk_window_begin_move_drag((*parts)->window, static_cast<gint>(press.button), press.x_root, press.y_root,
                             press.time);
  (*parts)->last_press.reset();
}

void GtkWindowHost::deliver(const std::vector<NativeEvent>& events) {
  for (auto& [label, parts] : windows_) {
    // Filtering by exclusion lets an event for neither window in particular reach both. Given
    // events for main, coach and both, main gets the first and third, coach the second and third.
    const EventTarget excluded = label == WindowLabel::kMain ? EventTarget::kCoach : EventTarget::kMain;
    std::vector<const NativeEvent*> mine;
    for (const NativeEvent& event : events) {
      if (event.target != excluded) mine.push_back(&event);
    }
    // A window without events is skipped, so its page is not woken. The pointers refer into events
    // and are good only during this call.
    if (!mine.empty()) deliver_events(parts->view, mine);
  }
}

}  // namespace velmarind

/*
 * Runs the desktop program from GTK start to orderly exit. run_desktop prepares the packaged
 * context and GTK, then DesktopApp::run enters the main loop, where the first activation creates
 * the windows and then starts the core, dispatcher and tray. Page messages enter through
 * on_bridge_message, and both events and replies leave through the queue events_, which hands
 * events to the windows. A stop signal, the tray's exit item or a failed start-up quits the loop,
 * after which shut_down takes things apart in a fixed order.
 */
#include "platform/gtk/desktop_app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <csignal>
#include <memory>

#include "common/clock.hpp"
#include "platform/data_folder.hpp"
#include "platform/gtk/bench_probe.hpp"
#include "platform/gtk/display_backend.hpp"
#include "platform/gtk/gio_launcher.hpp"
#include "platform/gtk/gtk_windows.hpp"
#include "platform/gtk/main_loop_queue.hpp"
#include "platform/gtk/packaged_context.hpp"
#include "platform/gtk/tray.hpp"
#include "platform/linux_platform.hpp"
#include "shell/bridge_message.hpp"
#include "shell/command_bindings.hpp"
#include "shell/dispatcher.hpp"
#include "shell/startup.hpp"

namespace velmarind {
namespace {

// Owns the parts of the running program and ties their lifetimes together. The windows, probe,
// state, dispatcher and tray are empty until the first activation, so callbacks that can run
// earlier or during the stop check for null.
class DesktopApp {
 public:
  explicit DesktopApp(const PackagedContext& packaged)
      : packaged_(packaged),
        events_([this](const std::vector<NativeEvent>& events) {
          // Null before create_windows and again after shut_down; a batch that arrives then is
          // dropped.
          if (windows_) windows_->deliver(events);
        }),
        handle_(AppConfig{}, events_, clock_) {
    platform_.install(handle_);
    handle_.launcher = &launcher_;
    bridge_handler_ = [this](WindowLabel sender, const Json& message, std::function<void(Reply)> respond) {
      on_bridge_message(sender, message, std::move(respond));
    };
  }

  int run() {
    GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
    // Without a session bus there is no single instance to hand a second launch to.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      // The connection was fetched only to learn whether a bus exists.
      g_object_unref(bus);
    } else {
      flags = G_APPLICATION_NON_UNIQUE;
    }
    application_ = gtk_application_new(packaged_.config.identifier.c_str(), flags);
    g_signal_connect(application_, "activate", G_CALLBACK(&DesktopApp::on_activate), this);
    // GLib runs these callbacks from the main loop, not inside the signal handler, so they may
    // call GApplication functions.
    guint term = g_unix_signal_add(SIGTERM, &DesktopApp::on_stop_signal, this);
    guint interrupt = g_unix_signal_add(SIGINT, &DesktopApp::on_stop_signal, this);

    // The program reads no command-line options.
    char* argv[] = {g_get_prgname() ? const_cast<char*>(g_get_prgname()) : const_cast<char*>("velmarind"), nullptr};
    int status = g_application_run(G_APPLICATION(application_), 1, argv);

    // The callbacks return G_SOURCE_CONTINUE, so both sources still exist here and their ids are
    // valid to remove.
    g_source_remove(term);
    g_source_remove(interrupt);
    // The windows belong to the application, so they are destroyed here before its reference is
    // dropped below.
    const bool captures_ended = shut_down();
    g_object_unref(application_);
    if (!setup_error_.empty()) {
      std::fprintf(stderr, "error while running %s: %s\n", packaged_.config.product_name.c_str(), setup_error_.c_str());
      status = 101;
    }
    // Comes after the error report, so a failed start-up still ends with 101 on this path.
    if (!captures_ended) end_process_leaving_captures(status);
    return status;
  }

 private:
  static void on_activate(GtkApplication*, gpointer data) {
    auto* self = static_cast<DesktopApp*>(data);
    if (self->started_) {
      // A second launch of the program brings the main window back: the way
      // back for desktops without a tray.
      if (self->windows_) (void)restore_main_window(*self->windows_);
      return;
    }
    // Set before the work begins, so a further activation takes the restore path above and never
    // builds a second set of windows.
    self->started_ = true;
    self->create_windows();
    // The error is only kept here; run() prints it once the loop has ended and everything is shut
    // down.
    if (auto done = self->setup_app(); !done) {
      self->setup_error_ = done.error();
      g_application_quit(G_APPLICATION(self->application_));
    }
  }

  static gboolean on_stop_signal(gpointer data) {
    static_cast<DesktopApp*>(data)->request_exit();
    return G_SOURCE_CONTINUE;
  }

  void request_exit() { g_application_quit(G_APPLICATION(application_)); }

  void create_windows() {
    if (!packaged_.icon_png.empty()) set_default_icon();
    // The views keep their storage inside the data folder; create it 0700
    // before WebKit does (it would make it world-readable). On failure the
    // views get no storage and setup_app reports the error.
    std::string data_directory;
    if (auto folder = handle_.data_folder(); folder && create_private_folder(*folder)) {
      data_directory = folder->string();
    }
    // The options carry pointers to members and callbacks that use `this`, so the window host must
    // go before this object does. The callbacks emit into the queue, and a maximized change is
    // addressed to the window it happened in.
    GtkWindowHost::Options options{
        application_, &packaged_, data_directory, &launcher_, &bridge_handler_,
        [this] { events_.emit("coach-panel-closed", Json::object(), EventTarget::kMain); },
        [this](WindowLabel label, bool maximized) {
          events_.emit("window-maximized", Json{{"maximized", maximized}},
                       label == WindowLabel::kMain ? EventTarget::kMain : EventTarget::kCoach);
        }};
    windows_ = std::make_unique<GtkWindowHost>(std::move(options));
    handle_.windows = windows_.get();
    // Needs the main window's view, so it follows the windows. It stays null unless the benchmark
    // asked for it.
    probe_ = BenchProbe::create_if_asked(windows_->web_view(WindowLabel::kMain), events_);
  }

  void set_default_icon() {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // Closing the loader finishes the decoding, so the image is used only when both write and
    // close succeed. The pixbuf belongs to the loader; GTK takes its own reference before the
    // loader is released.
    bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(packaged_.icon_png.data()),
                                          packaged_.icon_png.size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
    if (loaded) {
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
    }
    g_object_unref(loader);
  }

  // Data folder, database and state (start_core), capture hiding, tray.
  Status setup_app() {
    // Each failing step returns its error at once and leaves the later members null, which
    // shut_down allows for.
    auto started = start_core(handle_);
    if (!started) return std::move(started).take_error();
    state_ = std::move(started->state);
    reapply_capture_hiding(*windows_, started->hide_from_capture);

    table_ = std::make_unique<CommandTable>(CommandTable::with_all_commands());
    bind_all_commands(*table_);
    // Until this is set, page commands are answered that the program is still starting, since the
    // windows exist before the core does.
    dispatcher_ = std::make_unique<Dispatcher>(*table_, handle_, *state_);

    auto folder = handle_.data_folder();
    if (!folder) return std::move(folder).take_error();
    auto tray = Tray::create(packaged_.config.identifier, packaged_.config.product_name, packaged_.icon_png,
                             *folder / "icons", [this](const std::string& id) { on_tray_item(id); });
    if (!tray) return std::move(tray).take_error();
    tray_ = std::move(tray).value();
    return {};
  }

  void on_tray_item(const std::string& id) {
    if (id == "show") {
      (void)restore_main_window(*windows_);
    } else if (id == "hide") {
      // Hiding is skipped when the main window no longer exists. Ids other than these three are
      // ignored.
      if (windows_->has_window(WindowLabel::kMain)) (void)windows_->hide(WindowLabel::kMain);
    } else if (id == "exit") {
      request_exit();
    }
  }

  void on_bridge_message(WindowLabel sender, const Json& message, std::function<void(Reply)> respond) {
    // Replies go through the queue behind the events produced before them.
    auto reply_later = [this, respond](Reply reply) {
      // An event emitted while handling a request is queued ahead of its reply, so the page's
      // listeners hear it before the promise resolves.
      events_.post([respond, reply = std::move(reply)] { respond(reply); });
    };
    // Every reply to the window keeps its place behind the window's earlier ones.
    auto reply_in_order = [this, sender, &reply_later](Reply reply) {
      // Without a dispatcher no order is kept per window, so the reply goes straight to the queue.
      if (!dispatcher_) return reply_later(std::move(reply));
      dispatcher_->reply_in_order(sender, std::move(reply), reply_later);
    };
    auto request = read_bridge_request(message, sender);
    if (!request) return reply_in_order(std::move(request).take_error());
    if (auto* invoke = std::get_if<BridgeInvoke>(&*request)) {
      if (!dispatcher_) return reply_later(Error{"The program is still starting."});
      dispatcher_->dispatch_or_refuse(std::move(invoke->invocation), reply_later);
    } else if (auto* emit = std::get_if<BridgeEmit>(&*request)) {
      // Emit and drag requests carry no result; null is sent so that the page's promise resolves.
      events_.emit(emit->event, std::move(emit->payload), emit->target);
      reply_in_order(Json(nullptr));
    } else {
      windows_->begin_move_drag(sender);
      reply_in_order(Json(nullptr));
    }
  }

  // The orderly stop: keyring calls, transfers and hashing in flight are
  // cancelled, queued commands are answered that the program is closing, the
  // recognizer is joined and captures get a bounded wait. Nothing here waits for
  // a remote server; false when a capture stuck in the sound server was left running.
  bool shut_down() {
    // First, because its destructor joins the thread that emits into events_, and its script calls
    // use the main view.
    probe_.reset();
    if (dispatcher_) dispatcher_->shutdown([this] { platform_.cancel_all(); });
    platform_.cancel_all();  // the model download's transfer too
    events_.close();
    // With no state, start-up never got as far as captures, so there is nothing to wait for.
    const bool captures_ended = !state_ || stop_core(*state_);
    tray_.reset();
    // Cleared first so the handle does not keep a pointer to windows being destroyed.
    handle_.windows = nullptr;
    if (windows_) windows_->destroy_all();
    windows_.reset();
    // The dispatcher was built on the state, so it goes before it.
    dispatcher_.reset();
    state_.reset();
    return captures_ended;
  }

  const PackagedContext& packaged_;
  SystemClock clock_;
  // Declared ahead of handle_, whose constructor takes both the clock and this queue; members are
  // built in this order.
  MainLoopQueue events_;
  AppHandle handle_;
  LinuxPlatform platform_;
  GioLauncher launcher_;
  BridgeMessageHandler bridge_handler_;
  GtkApplication* application_ = nullptr;
  bool started_ = false;
  std::string setup_error_;
  std::unique_ptr<GtkWindowHost> windows_;
  std::unique_ptr<BenchProbe> probe_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<CommandTable> table_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<Tray> tray_;
};

}  // namespace

int run_desktop() {
  PackagedContext packaged = build_packaged_context_on_large_stack(embedded_context());
  // The names and the back end choice must be set before GTK is initialised below.
  g_set_prgname(packaged.config.identifier.c_str());
  g_set_application_name(packaged.config.product_name.c_str());
  prefer_x11_backend();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running %s: cannot open display\n", packaged.config.product_name.c_str());
    return 101;
  }
  // Holds a reference to `packaged`, which is declared earlier and so outlives it.
  DesktopApp app(packaged);
  return app.run();
}

}  // namespace velmarind

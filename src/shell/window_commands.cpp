/*
 * Binds the commands that show, hide and arrange windows, hide their contents from screen capture
 * and open web pages in the user's browser. Commands for the sending window share
 * calling_window_command, which finds the host and converts the outcome; those for a fixed window
 * go through labelled_window. The first step that fails ends the command with its error, and an
 * operation without a value answers JSON null. Capture hiding involves both the windows and a
 * stored flag, so its commands consult the two together.
 */
#include <string_view>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "shell/app_handle.hpp"
#include "shell/command_bindings.hpp"
#include "shell/launcher.hpp"
#include "shell/window_host.hpp"
#include "storage/db_command.hpp"
#include "storage/settings_rows.hpp"

namespace velmarind {
namespace {

constexpr std::string_view kHttpsPrefix = "https://";

// Refuses the control ranges 0x00 to 0x1F and 0x7F to 0x9F and a few punctuation marks. The
// ampersand is among them, so a query such as a=1&b=2 is refused; a space inside the address is
// not in the set.
bool is_unsafe_url_character(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case U'"': case U'&': case U';': case U'<': case U'>': case U'^': case U'|':
      return true;
    default:
      return false;
  }
}

// The host pointer is null in a program without windows. The caller supplies the error text, so
// each command keeps its own wording.
Result<WindowHost*> window_host(const CallContext& call, const char* missing_text) {
  if (!call.app.windows) return Error{missing_text};
  return call.app.windows;
}

Reply null_or_error(const Status& status) {
  if (!status) return Error{status.error()};
  return Json(nullptr);
}

Reply value_or_error(Result<bool> value) {
  if (!value) return std::move(value).take_error();
  return Json(*value);
}

// Looks the window up by label; absent: the command's own "not found" text.
Result<WindowHost*> labelled_window(const CallContext& call, WindowLabel label) {
  // One text serves both a missing host and a missing window, so the page gets the same answer in
  // either case.
  const char* missing = label == WindowLabel::kMain ? "Main window not found" : "Coach window not found";
  auto host = window_host(call, missing);
  if (!host) return host;
  if (!(*host)->has_window(label)) return Error{missing};
  return host;
}

// The commands that act on the window whose page sent them; `to_reply` turns
// the operation's outcome into the command's reply.
template <class Op, class ToReply>
CommandBody calling_window_command(Op op, ToReply to_reply) {
  // The operation and the converter are captured by copy because the body outlives the bind call.
  // The command's table row needs a kCallingWindow argument: that is what makes the dispatcher
  // refuse a call without a caller before calling_window is used here.
  return [op, to_reply](const Args& args, CallContext& call) -> Reply {
    auto host = window_host(call, "Window not found");
    if (!host) return std::move(host).take_error();
    return to_reply(op(**host, call.calling_window(), args));
  };
}

template <class Op>
CommandBody calling_window_command(Op op) {
  return calling_window_command(op, null_or_error);
}

// The prefix goes before either failure, so it must end with its own separator, as in "Could not
// open browser: no launcher in this program".
Reply open_with_launcher(const CallContext& call, const std::string& uri, const std::string& failure_prefix) {
  if (!call.app.launcher) return Error{failure_prefix + "no launcher in this program"};
  if (auto opened = call.app.launcher->open_uri(uri); !opened) return Error{failure_prefix + opened.error()};
  return Json(nullptr);
}

}  // namespace

Result<std::string> check_external_url(const std::string& url) {
  std::string trimmed = trim_white_space(url);
  // The comparison is case-sensitive, so an upper-case scheme is refused, as is text shorter than
  // the prefix.
  if (trimmed.size() < kHttpsPrefix.size() || std::string_view(trimmed).substr(0, kHttpsPrefix.size()) != kHttpsPrefix) {
    return Error{"Only https:// links can be opened."};
  }
  // Checked by code point, not by byte: É is stored as the bytes C3 89, and 89 alone would look
  // like a control character.
  for (char32_t c : decode_code_points(trimmed)) {
    if (is_unsafe_url_character(c)) return Error{"URL contains unsupported characters."};
  }
  // The trimmed text is what was checked, so callers must open this value and not their own input.
  return trimmed;
}

Status restore_main_window(WindowHost& windows) {
  // Repeated here although the command has already looked the window up, because this function can
  // also be called without going through it.
  if (!windows.has_window(WindowLabel::kMain)) return Error{"Main window not found"};
  auto minimized = windows.is_minimized(WindowLabel::kMain);
  if (!minimized) return std::move(minimized).take_error();
  // Minimized and hidden are handled as separate states: the window is unminimized only when
  // needed, then shown in either case, and takes the focus last, once it is visible.
  if (*minimized) {
    if (auto done = windows.unminimize(WindowLabel::kMain); !done) return done;
  }
  if (auto done = windows.show(WindowLabel::kMain); !done) return done;
  return windows.set_focus(WindowLabel::kMain);
}

Status apply_capture_hiding(WindowHost& windows, bool hidden) {
  for (WindowLabel label : {WindowLabel::kMain, WindowLabel::kCoach}) {
    // A window that does not exist is skipped and is no failure, so with neither present the
    // result is success.
    if (!windows.has_window(label)) continue;
    if (auto done = windows.set_content_protection(label, hidden); !done) return done;
  }
  return {};
}

void reapply_capture_hiding(WindowHost& windows, bool stored_flag) {
  // A stored false changes nothing. A failure is dropped here, but get_capture_hidden asks the
  // windows themselves and so still reports what is in effect.
  if (stored_flag) (void)apply_capture_hiding(windows, true);
}

void bind_window_commands(CommandTable& table) {
  // The window is hidden and not destroyed, so the show and restore commands can bring it back.
  table.bind("close_window", calling_window_command([](WindowHost& w, WindowLabel label, const Args&) {
               return w.hide(label);
             }));
  table.bind("minimize_window", calling_window_command([](WindowHost& w, WindowLabel label, const Args&) {
               return w.minimize(label);
             }));
  table.bind("toggle_maximize", calling_window_command([](WindowHost& w, WindowLabel label, const Args&) -> Status {
               auto maximized = w.is_maximized(label);
               if (!maximized) return std::move(maximized).take_error();
               // The direction comes from the window's present state, not from the page: a
               // maximized window is restored, any other is maximized.
               return *maximized ? w.unmaximize(label) : w.maximize(label);
             }));
  // The reply is the state in effect, which the window system may not grant.
  table.bind("set_always_on_top", calling_window_command(
                                      [](WindowHost& w, WindowLabel label, const Args& args) {
                                        return w.set_always_on_top(label, args.boolean("enabled"));
                                      },
                                      value_or_error));

  table.bind("show_coach_window", [](const Args&, CallContext& call) -> Reply {
    auto host = labelled_window(call, WindowLabel::kCoach);
    if (!host) return std::move(host).take_error();
    if (auto shown = (*host)->show(WindowLabel::kCoach); !shown) return std::move(shown).take_error();
    // Focus is requested after showing. If it fails, the command reports the error although the
    // window is already visible.
    return null_or_error((*host)->set_focus(WindowLabel::kCoach));
  });
  table.bind("hide_coach_window", [](const Args&, CallContext& call) -> Reply {
    auto host = labelled_window(call, WindowLabel::kCoach);
    if (!host) return std::move(host).take_error();
    return null_or_error((*host)->hide(WindowLabel::kCoach));
  });
  table.bind("restore_main_window", [](const Args&, CallContext& call) -> Reply {
    auto host = labelled_window(call, WindowLabel::kMain);
    if (!host) return std::move(host).take_error();
    return null_or_error(restore_main_window(**host));
  });

  // The reply is the state in effect: a stored "true" the windows could not
  // apply (no window system here can) reads as false.
  table.bind("get_capture_hidden", [](const Args&, CallContext& call) -> Reply {
    auto stored = with_database(call.state, [](Database& db) -> Reply {
      return Json(read_flag_setting(db, kHideFromCaptureKey));
    });
    // Must come before the read below, as only a successful reply holds the boolean.
    if (!stored) return stored;
    // One protected window is enough. Without a window host this is false, whatever is stored.
    bool in_effect = call.app.windows && (call.app.windows->content_protected(WindowLabel::kMain) ||
                                          call.app.windows->content_protected(WindowLabel::kCoach));
    return Json(stored->get<bool>() && in_effect);
  });
  // Windows first, the stored flag second: a refusal stores nothing.
  table.bind("set_capture_hidden", [](const Args& args, CallContext& call) -> Reply {
    bool hidden = args.boolean("hidden");
    // Without windows, turning hiding on is refused, but turning it off goes through to the
    // database, so a stored true can still be cleared.
    if (call.app.windows) {
      if (auto applied = apply_capture_hiding(*call.app.windows, hidden); !applied) return std::move(applied).take_error();
    } else if (hidden) {
      return Error{kCaptureHidingUnavailableText};
    }
    return with_database(call.state, [hidden](Database& db) {
      return reply_from(write_flag_setting(db, kHideFromCaptureKey, hidden));
    });
  });

  table.bind("open_external_url", [](const Args& args, CallContext& call) -> Reply {
    auto url = check_external_url(args.text("url"));
    if (!url) return std::move(url).take_error();
    return open_with_launcher(call, *url, "Could not open browser: ");
  });
  // The address comes from the program's configuration and not from the page, so it does not pass
  // through check_external_url.
  table.bind("open_portfolio_website", [](const Args&, CallContext& call) -> Reply {
    return open_with_launcher(call, call.app.config().portfolio_page_url,
                              "Could not open the portfolio in your browser: ");
  });
}

}  // namespace velmarind

#pragma once
// Helpers for command bodies that run statements under AppState's db lock.
#include <memory>
#include <utility>

#include "shell/app_state.hpp"
#include "shell/command.hpp"
#include "storage/database.hpp"

namespace velmarind {

// Runs body(Database&) -> Reply under the db lock; a poisoned lock replies its text.
template <class Fn>
Reply with_database(AppState& state, Fn&& body) {
  return state.db.with([&](std::unique_ptr<Database>& db) -> Reply { return std::forward<Fn>(body)(*db); });
}

// A storage result as a command reply: the value converted, null for Status.
template <class T, class Convert>
Reply reply_from(Result<T> result, Convert convert) {
  if (!result) return std::move(result).take_error();
  return Json(convert(std::move(result).value()));
}

inline Reply reply_from(Status status) {
  if (!status) return std::move(status).take_error();
  return Json(nullptr);
}

}  // namespace velmarind

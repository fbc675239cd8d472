/*
 * Connects the front end's storage commands to the functions that run the SQL. A handler takes its
 * arguments by name, borrows the database through with_database, calls one storage function and
 * turns the result into a Reply. Two commands can refuse before they reach the database: an update
 * with an empty company name, and clearing the history during a capture session.
 */
#include "common/text.hpp"
#include "shell/app_handle.hpp"
#include "shell/command_bindings.hpp"
#include "storage/calls.hpp"
#include "storage/companies.hpp"
#include "storage/db_command.hpp"

namespace velmarind {
namespace {

// Records and lists of records go out through their to_json.
template <class T>
Reply record_reply(Result<T> result) {
  // Overload resolution picks to_json for one record or for a vector of them, so list and single
  // commands share this path. The value is moved on because to_json takes it by value.
  return reply_from(std::move(result), [](T value) { return to_json(std::move(value)); });
}

void bind_company_commands(CommandTable& table) {
  table.bind("list_companies", [](const Args&, CallContext& c) -> Reply {
    // The inner lambda captures by reference, which holds because its reply is returned from this
    // same call while the arguments and context are still alive.
    return with_database(c.state, [&](Database& db) { return record_reply(select_companies(db)); });
  });
  table.bind("create_company", [](const Args& a, CallContext& c) -> Reply {
    return with_database(c.state, [&](Database& db) {
      return record_reply(insert_company(db, c.app.clock(), a.text("name"), a.text("description")));
    });
  });
  table.bind("update_company", [](const Args& a, CallContext& c) -> Reply {
    // Refused before the lock is taken, so even a poisoned lock gives this text.
    std::string name = trim_white_space(a.text("name"));
    // The trimmed name is also the one stored: " Acme " is saved as "Acme", while a name of spaces
    // alone becomes empty and is refused. The description is passed on as given.
    if (name.empty()) return Error{kEmptyCompanyNameText};
    return with_database(c.state, [&](Database& db) {
      return reply_from(update_company(db, a.integer("id"), name, a.text("description")));
    });
  });
  table.bind("delete_company", [](const Args& a, CallContext& c) -> Reply {
    return with_database(c.state, [&](Database& db) { return reply_from(delete_company(db, a.integer("id"))); });
  });
}

void bind_call_commands(CommandTable& table) {
  table.bind("list_calls", [](const Args& a, CallContext& c) -> Reply {
    return with_database(c.state,
                         [&](Database& db) { return record_reply(select_company_calls(db, a.integer("companyId"))); });
  });
  table.bind("list_all_calls", [](const Args&, CallContext& c) -> Reply {
    return with_database(c.state, [&](Database& db) { return record_reply(select_all_calls(db)); });
  });
  table.bind("create_call", [](const Args& a, CallContext& c) -> Reply {
    return with_database(c.state, [&](Database& db) {
      return record_reply(insert_call(db, c.app.clock(), a.integer("companyId"), a.text("mode")));
    });
  });
  table.bind("create_random_call", [](const Args& a, CallContext& c) -> Reply {
    // The page names no company here, and calls.company_id is NOT NULL, so insert_random_call has
    // to supply one itself.
    return with_database(c.state,
                         [&](Database& db) { return record_reply(insert_random_call(db, c.app.clock(), a.text("mode"))); });
  });
  table.bind("finish_call", [](const Args& a, CallContext& c) -> Reply {
    return with_database(c.state, [&](Database& db) {
      return reply_from(finish_call_record(db, c.app.clock(), a.integer("callId"), a.text("outcome")));
    });
  });
  table.bind("update_call_details", [](const Args& a, CallContext& c) -> Reply {
    // Filled by position with five texts, so two swapped entries would still compile and store
    // values under the wrong fields. Keep the order of CallDetails.
    CallDetails details{a.text("subject"), a.text("contactName"), a.text("phoneNumber"), a.text("location"),
                        a.text("sourceApp")};
    return with_database(c.state,
                         [&](Database& db) { return reply_from(update_call_details(db, a.integer("callId"), details)); });
  });
  table.bind("delete_completed_call", [](const Args& a, CallContext& c) -> Reply {
    return with_database(c.state,
                         [&](Database& db) { return reply_from(delete_completed_call(db, a.integer("callId"))); });
  });
  table.bind("clear_call_history", [](const Args&, CallContext& c) -> Reply {
    // The capture lock first, then the db lock; released in reverse order.
    return c.state.capture.with([&](auto& capture) -> Reply {
      // The capture lock stays held while the rows are deleted, so the state checked here cannot
      // change between the test and the deletion.
      if (capture) return Error{kStopSessionBeforeClearingText};
      return with_database(c.state, [&](Database& db) {
        // The reply is the bare count of deleted calls, so three deleted calls answer 3.
        return reply_from(clear_call_history(db), [](std::int64_t deleted) { return deleted; });
      });
    });
  });
}

void bind_segment_commands(CommandTable& table) {
  table.bind("save_transcript_segment", [](const Args& a, CallContext& c) -> Reply {
    // Also filled by position. The two latencies are optional, in line with the nullable columns
    // that the migrations add to transcript_segments.
    NewSegment segment{a.integer("callId"),
                       a.text("speaker"),
                       a.integer("timestampMs"),
                       a.text("text"),
                       a.optional_integer("captureLatencyMs"),
                       a.optional_integer("processingLatencyMs")};
    return with_database(c.state, [&](Database& db) { return record_reply(insert_transcript_segment(db, segment)); });
  });
  table.bind("list_transcript_segments", [](const Args& a, CallContext& c) -> Reply {
    return with_database(c.state,
                         [&](Database& db) { return record_reply(select_call_segments(db, a.integer("callId"))); });
  });
}

}  // namespace

// The groups bind distinct names and do not depend on each other, so their order is free. The
// command names and argument keys such as "companyId" are the contract with the page: a change
// here needs the same change there.
void bind_storage_commands(CommandTable& table) {
  bind_company_commands(table);
  bind_call_commands(table);
  bind_segment_commands(table);
}

}  // namespace velmarind

#pragma once
#include <gtest/gtest.h>

#include "support/core_fixture.hpp"

namespace velmarind::testing {

// An in-process core with shorthands for replies expected to succeed or fail.
class StoreCommandTest : public ::testing::Test {
 protected:
  Json ok(const std::string& command, const Json& args = Json::object()) {
    Reply reply = core.invoke(command, args);
    EXPECT_TRUE(reply.ok()) << command << " " << args.dump() << ": " << reply.error();
    return reply.ok() ? reply.value() : Json("<failed>");
  }
  std::string err(const std::string& command, const Json& args = Json::object()) {
    Reply reply = core.invoke(command, args);
    EXPECT_FALSE(reply.ok()) << command << " " << args.dump() << " replied " << (reply.ok() ? reply->dump() : "");
    return reply.ok() ? "<succeeded>" : reply.error();
  }
  // Leaves the db lock poisoned, as a body that failed while holding it would.
  void poison_db() {
    try {
      (void)core.state->db.with([](auto&) -> Status { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
    }
  }

  CoreFixture core;
};

}  // namespace velmarind::testing

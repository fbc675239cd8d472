#pragma once
// Replies the decoded payload arguments, so decoding is seen without real bodies.
// Reading an argument as another kind than its row declares throws.
#include "shell/command.hpp"

namespace velmarind::testing {

inline Json echo_args(const CommandSpec& spec, const Args& args) {
  Json out = Json::object();
  for (const ArgSpec& arg : spec.args) {
    switch (arg.kind) {
      case ArgKind::kInteger: out[arg.key] = args.integer(arg.key); break;
      case ArgKind::kU32: out[arg.key] = args.u32(arg.key); break;
      case ArgKind::kText: out[arg.key] = args.text(arg.key); break;
      case ArgKind::kBoolean: out[arg.key] = args.boolean(arg.key); break;
      case ArgKind::kOptionalInteger: {
        auto v = args.optional_integer(arg.key);
        out[arg.key] = v ? Json(*v) : Json(nullptr);
        break;
      }
      case ArgKind::kSettings: out[arg.key] = app_settings_to_json(args.settings(arg.key)); break;
      default: break;
    }
  }
  return out;
}

}  // namespace velmarind::testing

/*
 * Holds the one list of bad command calls and the exact reply each must give, which the in-process
 * test and the host test both walk through. Sharing it keeps the two ways into the program from
 * drifting apart in wording. The cases cover unknown names, missing keys, wrong types, numbers out
 * of range and badly shaped settings. As the replies are compared as whole strings, a change to
 * any error text has to be made here too.
 */
#pragma once
// Argument refusals every command surface must give, in-process and through the host.
#include <string>
#include <vector>

namespace velmarind::testing {

// Where a call has several faults, the expected text shows which one is reported. Arguments are
// checked one after another, so `subject` is named although `contactName` is wrong too. In a
// settings object a wrong type beats a missing field: with speech_provider 1 and no ai_provider,
// the type is reported. Fields are visited in key order, so processing_mode 2 is named before
// speech_provider 1. If fields are only missing, the first in declared order is named, which for
// {} is ai_provider.
struct RefusalCase {
  // Matched exactly: a capital letter or a trailing space makes the name unknown, and the reply
  // repeats it as sent, space included.
  const char* command;
  // Both users parse this text, so it must be valid JSON even where the arguments are wrong. It
  // need not be an object: null and [7] count as having no keys, so the first required key is
  // reported missing.
  const char* args;   // JSON text of the argument object
  // Shows the offending value as it was decoded, not as it was written, so 0.000001 appears as
  // 1e-6. Control characters in strings come back escaped, while é stays as it is. Optional
  // arguments name their plain type: captureLatencyMs given "5" expects i64.
  const char* error;  // the exact reply text
};

// The list is built on the first call and lives until the program ends, so callers may keep
// references into it. A case added here runs in both tests and must hold for both.
inline const std::vector<RefusalCase>& refusal_cases() {
  // Whether a number is an "invalid value" or an "invalid type" depends on how the JSON parser
  // stores it. 9223372036854775808 is one too large for i64 but fits an unsigned 64-bit integer,
  // so it is an integer with a bad value. 18446744073709552000 fits neither, becomes a double and
  // is shown as the nearest one, 18446744073709551616.0, with a bad type. Below zero there is no
  // unsigned range to fall back on, so -9223372036854776000 becomes a double at once. 7.0 is a
  // floating point number although it is whole. For u32, 4294967296 is the first value refused.
  static const std::vector<RefusalCase> cases = {
      {"nosuch", "{}", "Command nosuch not found"},
      {"List_companies", "{}", "Command List_companies not found"},
      {"list_companies ", "{}", "Command list_companies  not found"},
      {"set_always_on_top", "{}",
       "invalid args `enabled` for command `set_always_on_top`: command set_always_on_top missing required key enabled"},
      {"set_always_on_top", R"({"enabled":"yes"})",
       "invalid args `enabled` for command `set_always_on_top`: invalid type: string \"yes\", expected a boolean"},
      {"delete_company", R"({"id":true})",
       "invalid args `id` for command `delete_company`: invalid type: boolean `true`, expected i64"},
      {"delete_company", R"({"id":7.0})",
       "invalid args `id` for command `delete_company`: invalid type: floating point `7.0`, expected i64"},
      {"delete_company", R"({"id":"7"})",
       "invalid args `id` for command `delete_company`: invalid type: string \"7\", expected i64"},
      {"delete_company", R"({"id":null})", "invalid args `id` for command `delete_company`: invalid type: null, expected i64"},
      {"delete_company", R"({"id":[7]})", "invalid args `id` for command `delete_company`: invalid type: sequence, expected i64"},
      {"delete_company", R"({"id":{}})", "invalid args `id` for command `delete_company`: invalid type: map, expected i64"},
      {"delete_company", R"({"id":1e20})",
       "invalid args `id` for command `delete_company`: invalid type: floating point `1e20`, expected i64"},
      {"delete_company", R"({"id":9223372036854775808})",
       "invalid args `id` for command `delete_company`: invalid value: integer `9223372036854775808`, expected i64"},
      // Numbers and strings as a page's JSON.stringify writes them.
      {"delete_company", R"({"id":100000000000000000000})",
       "invalid args `id` for command `delete_company`: invalid type: floating point `1e20`, expected i64"},
      {"delete_company", R"({"id":18446744073709552000})",
       "invalid args `id` for command `delete_company`: invalid type: floating point `18446744073709551616.0`, expected i64"},
      {"delete_company", R"({"id":1e+21})",
       "invalid args `id` for command `delete_company`: invalid type: floating point `1e21`, expected i64"},
      {"delete_company", R"({"id":1e-7})",
       "invalid args `id` for command `delete_company`: invalid type: floating point `1e-7`, expected i64"},
      {"delete_company", R"({"id":0.000001})",
       "invalid args `id` for command `delete_company`: invalid type: floating point `1e-6`, expected i64"},
      {"delete_company", R"({"id":-123456.75})",
       "invalid args `id` for command `delete_company`: invalid type: floating point `-123456.75`, expected i64"},
      {"delete_company", R"({"id":9223372036854778000})",
       "invalid args `id` for command `delete_company`: invalid value: integer `9223372036854778000`, expected i64"},
      {"delete_company", R"({"id":-9223372036854776000})",
       "invalid args `id` for command `delete_company`: invalid type: floating point `-9223372036854775808.0`, expected i64"},
      {"delete_company", R"({"id":18446744073709551615})",
       "invalid args `id` for command `delete_company`: invalid value: integer `18446744073709551615`, expected i64"},
      {"delete_company", R"({"id":"a\"b\\c\n\t\r\u0000\u0001\u007f\u009f é"})",
       "invalid args `id` for command `delete_company`: invalid type: string \"a\\\"b\\\\c\\n\\t\\r\\0\\u{1}\\u{7f}\\u{9f} é\", expected i64"},
      {"delete_company", "null", "invalid args `id` for command `delete_company`: command delete_company missing required key id"},
      {"delete_company", "[7]", "invalid args `id` for command `delete_company`: command delete_company missing required key id"},
      {"start_system_audio_capture", R"({"chunkSeconds":-1})",
       "invalid args `chunkSeconds` for command `start_system_audio_capture`: invalid value: integer `-1`, expected u32"},
      {"start_system_audio_capture", R"({"chunkSeconds":4294967296})",
       "invalid args `chunkSeconds` for command `start_system_audio_capture`: invalid value: integer `4294967296`, expected u32"},
      {"start_system_audio_capture", R"({"chunkSeconds":2.5})",
       "invalid args `chunkSeconds` for command `start_system_audio_capture`: invalid type: floating point `2.5`, expected u32"},
      {"save_transcript_segment", R"({"callId":1,"speaker":"Agent","timestampMs":0,"text":"hi","captureLatencyMs":"5"})",
       "invalid args `captureLatencyMs` for command `save_transcript_segment`: invalid type: string \"5\", expected i64"},
      {"update_call_details", "{}",
       "invalid args `callId` for command `update_call_details`: command update_call_details missing required key callId"},
      {"update_call_details", R"({"callId":1,"subject":2,"contactName":3})",
       "invalid args `subject` for command `update_call_details`: invalid type: integer `2`, expected a string"},
      {"create_company", R"({"name":5})",
       "invalid args `name` for command `create_company`: invalid type: integer `5`, expected a string"},
      {"save_settings", "{}",
       "invalid args `settings` for command `save_settings`: command save_settings missing required key settings"},
      {"save_settings", R"({"settings":5})",
       "invalid args `settings` for command `save_settings`: invalid type: integer `5`, expected struct AppSettings"},
      {"save_settings", R"({"settings":"flexible"})",
       "invalid args `settings` for command `save_settings`: invalid type: string \"flexible\", expected struct AppSettings"},
      {"save_settings", R"({"settings":["a","b"]})",
       "invalid args `settings` for command `save_settings`: invalid length 2, expected struct AppSettings with 3 elements"},
      {"save_settings", R"({"settings":["a","b","c","d"]})",
       "invalid args `settings` for command `save_settings`: invalid length 4, expected fewer elements in array"},
      {"save_settings", R"({"settings":["a",2,"c"]})",
       "invalid args `settings` for command `save_settings`: invalid type: integer `2`, expected a string"},
      {"save_settings", R"({"settings":{"ai_provider":"a","speech_provider":"b"}})",
       "invalid args `settings` for command `save_settings`: missing field `processing_mode`"},
      {"save_settings", R"({"settings":{}})", "invalid args `settings` for command `save_settings`: missing field `ai_provider`"},
      {"save_settings", R"({"settings":{"ai_provider":"a","speech_provider":1,"processing_mode":2}})",
       "invalid args `settings` for command `save_settings`: invalid type: integer `2`, expected a string"},
      {"save_settings", R"({"settings":{"speech_provider":1,"processing_mode":"c"}})",
       "invalid args `settings` for command `save_settings`: invalid type: integer `1`, expected a string"},
      {"feed_local_audio", R"({"audioBase64":""})",
       "invalid args `speaker` for command `feed_local_audio`: command feed_local_audio missing required key speaker"},
      {"fetch_website", R"({"url":null})", "invalid args `url` for command `fetch_website`: invalid type: null, expected a string"},
      {"diagnose_deepgram", "{}",
       "invalid args `query` for command `diagnose_deepgram`: command diagnose_deepgram missing required key query"},
  };
  return cases;
}

}  // namespace velmarind::testing

// diagnose_deepgram and fetch_website. The dispatcher runs both bodies on the
// worker pool, so they block on the network here.
#include "common/charset.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "platform/http_client.hpp"
#include "platform/keyring.hpp"
#include "shell/app_handle.hpp"
#include "shell/command_bindings.hpp"

namespace velmarind {
namespace {

constexpr std::chrono::seconds kRequestTimeout{20};
constexpr std::size_t kSilenceBytes = 32000;  // one second of 16 kHz mono 16-bit PCM
constexpr std::size_t kErrorBodyLimit = 10485760;
constexpr std::size_t kDetailChars = 200;
constexpr std::size_t kPageLimit = 3000000;
constexpr int kPageRedirects = 10;
constexpr const char* kKnowledgeImportUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) ParlivoAI-KnowledgeImport";

Error no_http_client() { return Error{"No HTTP client is available."}; }

// The service's own explanation in an error reply, else the start of the body.
std::string error_detail(const std::string& body) {
  Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) {
    auto candidate = parsed.find("err_msg");
    if (candidate == parsed.end()) candidate = parsed.find("message");
    if (candidate != parsed.end() && candidate->is_string()) return candidate->get<std::string>();
  }
  return utf8_first_chars(body, kDetailChars);
}

Reply probe_deepgram_key(const AppHandle& app, const std::string& query) {
  auto stored = read_credential(app.keyring, kDeepgramKeyTarget);
  if (!stored) return std::move(stored).take_error();
  std::string key = *stored ? trim_white_space(**stored) : std::string();
  if (key.empty()) return Error{"No Deepgram key is saved."};
  if (!app.http) return no_http_client();

  HttpRequest request;
  request.method = "POST";
  // The query is the caller's, unchanged. No redirect is followed: the key stays on the service's host.
  request.url = app.config().speech_api_base + "/v1/listen?" + query;
  request.headers = {{"Authorization", "Token " + key}, {"Content-Type", "audio/l16;rate=16000;channels=1"}};
  request.body.assign(kSilenceBytes, '\0');
  request.timeout = kRequestTimeout;
  request.max_redirects = 0;

  HttpReply reply = read_reply(*app.http, request, kErrorBodyLimit, [](long status) { return status >= 400; });
  if (reply.status == 0) return Json("Network error: " + reply.error);
  if (reply.status < 400) return Json("OK");
  std::string body = (reply.cut || !reply.error.empty()) ? std::string() : decode_utf8_lossy(reply.body);
  return Json("HTTP " + std::to_string(reply.status) + ": " + error_detail(body));
}

// The charset parameter in lower-case text such as a Content-Type value or a
// <meta> tag, quotes removed; empty when there is none.
std::string charset_parameter(std::string_view lower) {
  for (std::size_t at = lower.find("charset"); at != std::string_view::npos; at = lower.find("charset", at + 1)) {
    std::size_t i = at + 7;
    while (i < lower.size() && lower[i] == ' ') ++i;
    if (i >= lower.size() || lower[i] != '=') continue;
    ++i;
    while (i < lower.size() && lower[i] == ' ') ++i;
    if (i < lower.size() && (lower[i] == '"' || lower[i] == '\'')) ++i;
    std::size_t end = lower.find_first_of("\"'; >\t\r\n", i);
    std::string_view label = lower.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (!label.empty()) return std::string(label);
  }
  return {};
}

// The charset a <meta> tag in the page's first 1024 bytes declares. ASCII
// bytes cannot be UTF-16, so a meta naming it means UTF-8, as browsers read it.
std::string meta_charset(std::string_view page) {
  std::string head = lower_ascii(page.substr(0, 1024));
  for (std::size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
    std::size_t end = head.find('>', at);
    std::string label = charset_parameter(std::string_view(head).substr(at, end == std::string::npos ? end : end - at));
    if (label.starts_with("utf-16")) return "utf-8";
    if (!label.empty()) return label;
  }
  return {};
}

// The page's character set: a byte-order mark, else the Content-Type header,
// else a <meta> tag; UTF-8 when none is declared. `skip` is the mark's length.
std::string page_charset(const HttpReply& reply, std::size_t& skip) {
  skip = 0;
  const std::string& body = reply.body;
  if (body.starts_with("\xEF\xBB\xBF")) return "utf-8";
  if (body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF")) {
    skip = 2;
    return body[0] == '\xFF' ? "utf-16le" : "utf-16be";
  }
  for (auto header = reply.headers.rbegin(); header != reply.headers.rend(); ++header) {
    if (lower_ascii(header->name) != "content-type") continue;
    std::string label = charset_parameter(lower_ascii(header->value));
    if (!label.empty()) return label;
    break;
  }
  std::string label = meta_charset(body);
  return label.empty() ? "utf-8" : label;
}

// The page as UTF-8 text, converted from the character set it declares.
Reply page_text(HttpReply reply) {
  std::size_t skip = 0;
  std::string label = page_charset(reply, skip);
  std::string charset = iconv_charset_for_label(label);
  if (lower_ascii(charset) == "utf-8") {
    // A longer page is cut without a sign; the cut falls on a character boundary.
    if (reply.cut) reply.body.resize(utf8_complete_length(reply.body));
    if (!is_valid_utf8(reply.body)) return Error{"Could not read the page: stream did not contain valid UTF-8"};
    return Json(std::move(reply.body));
  }
  CharsetConversion converted = convert_to_utf8(std::string_view(reply.body).substr(skip), charset, reply.cut);
  switch (converted.outcome) {
    case CharsetConversion::Outcome::kConverted:
      return Json(std::move(converted.text));
    case CharsetConversion::Outcome::kUnsupported:
      return Error{"Could not read the page: it declares the character set \"" + label + "\", which cannot be decoded"};
    case CharsetConversion::Outcome::kInvalid:
      break;
  }
  return Error{"Could not read the page: the bytes are not valid " + label + " text"};
}

Reply download_web_page(const AppHandle& app, const std::string& url) {
  if (!app.http) return no_http_client();
  HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.headers = {{"User-Agent", kKnowledgeImportUserAgent}, {"Accept", "text/html,application/xhtml+xml"}};
  request.timeout = kRequestTimeout;
  request.max_redirects = kPageRedirects;

  HttpReply reply = read_reply(*app.http, request, kPageLimit, [](long status) { return status < 400; });
  if (reply.status == 0) return Error{"Could not reach the website: " + reply.error};
  if (reply.status >= 400) return Error{"The website returned HTTP " + std::to_string(reply.status) + "."};
  if (!reply.error.empty()) return Error{"Could not read the page: " + reply.error};
  return page_text(std::move(reply));
}

bool has_web_scheme(const std::string& url) { return url.starts_with("https://") || url.starts_with("http://"); }

}  // namespace

void bind_network_commands(CommandTable& table) {
  table.bind("diagnose_deepgram",
             [](const Args& args, CallContext& call) -> Reply { return probe_deepgram_key(call.app, args.text("query")); });
  table.bind("fetch_website", [](const Args& args, CallContext& call) -> Reply {
    const std::string& url = args.text("url");
    if (!has_web_scheme(url)) return Error{"Website address must start with https://"};
    return download_web_page(call.app, url);
  });
}

}  // namespace velmarind

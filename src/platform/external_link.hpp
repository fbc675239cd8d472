#pragma once
// Which addresses a link the user follows in our pages may hand to the
// system's handler (the browser or the mail program).
#include <string_view>

namespace velmarind {

// True for web addresses (https and http: knowledge sources may be either)
// and mail addresses; the scheme is compared as the page wrote it.
bool is_external_link(std::string_view uri);

}  // namespace velmarind

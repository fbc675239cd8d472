#pragma once
// For the start-up benchmark only: with VELMARIND_MARKS_FILE set, the time of
// the page's first contentful paint (milliseconds since the epoch, as the page
// reports it) is written there as {"first_paint_epoch_ms": ...}. Without the
// variable nothing is connected.
typedef struct _WebKitWebView WebKitWebView;

namespace velmarind {

void report_first_paint_if_asked(WebKitWebView* view);

}  // namespace velmarind

#pragma once
// How far the page's JavaScript heap grows between full collections.
//
// A session allocates steadily (transcript updates, audio events, renders);
// a few MB of short-lived objects outlive each young-generation collection and
// wait in the old generation for the next full one. With JavaScriptCore's
// defaults on a machine of 16 GB or more, the full collection comes when the
// heap has grown to about four times what survived the last one, and no less
// than 32 MB: the page's heap swung between ~11 and ~80 MB, which read as
// ~8 MB a minute of growth. Twice, and no less than 16 MB, holds it under
// ~30 MB at a few milliseconds of concurrent collection each minute.
//
// JavaScriptCore reads these options from JSC_* variables in every process
// WebKit starts. A value the user set is kept. It sets environment
// variables, so it runs first in main, while the process has one thread.

namespace velmarind {

void choose_page_heap_growth();

}  // namespace velmarind

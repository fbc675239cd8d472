#pragma once
// WebKit settings that keep the program light beside a call: no GPU
// compositing (under software GL it costs a rendering process of its own and
// ~90 MB), frames handed over as shared-memory bitmaps, and the smallest cache
// model (the pages are our own packaged files).
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitWebContext WebKitWebContext;

namespace velmarind {

// Without GPU compositing the DMA-BUF renderer buys nothing and holds ~4 MB
// more at rest than shared-memory bitmaps. A value the user set for
// WEBKIT_DISABLE_DMABUF_RENDERER is kept. It sets an environment variable, so
// it runs first in main, while the process has one thread.
void choose_lean_renderer();

// How far the page's JavaScript heap grows between full collections.
// A session allocates steadily (transcript updates, audio events, renders); a
// few MB of short-lived objects outlive each young-generation collection and
// wait in the old generation for the next full one. With JavaScriptCore's
// defaults on a machine of 16 GB or more, the full collection comes when the
// heap has grown to about four times what survived the last one, and no less
// than 32 MB: the page's heap swung between ~11 and ~80 MB, which read as
// ~8 MB a minute of growth. Twice, and no less than 16 MB, holds it under
// ~30 MB at a few milliseconds of concurrent collection each minute.
// JavaScriptCore reads these options from JSC_* variables in every process
// WebKit starts; values the user set are kept. Like the renderer choice, it
// runs first in main.
void choose_page_heap_growth();
void apply_lean_web_context(WebKitWebContext* context);
void apply_lean_web_settings(WebKitSettings* settings);

}  // namespace velmarind

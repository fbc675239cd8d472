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
void apply_lean_web_context(WebKitWebContext* context);
void apply_lean_web_settings(WebKitSettings* settings);

}  // namespace velmarind

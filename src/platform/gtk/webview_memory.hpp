#pragma once
// WebKit settings that keep the program light beside a call: no GPU
// compositing (under software GL it costs a rendering process of its own and
// ~90 MB) and the smallest cache model (the pages are our own packaged files).
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitWebContext WebKitWebContext;

namespace velmarind {

void apply_lean_web_context(WebKitWebContext* context);
void apply_lean_web_settings(WebKitSettings* settings);

}  // namespace velmarind

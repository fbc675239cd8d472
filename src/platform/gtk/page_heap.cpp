/*
 * Sets two JavaScriptCore heap options as environment variables, leaving existing values alone.
 */
#include "platform/gtk/page_heap.hpp"

#include <glib.h>

namespace velmarind {

void choose_page_heap_growth() {
  g_setenv("JSC_heapGrowthMaxIncrease", "1", FALSE);
  g_setenv("JSC_largeHeapSize", "16777216", FALSE);
}

}  // namespace velmarind

#pragma once
#include <string>

namespace velmarind {

// "<strerror text> (os error <n>)".
std::string os_error_text(int error_number);

// Processors this process may run on (its affinity mask), 0 when unknown.
unsigned available_processor_count();

// Names the calling thread; the kernel keeps at most 15 bytes, so longer names are cut.
void set_current_thread_name(const std::string& name);

}  // namespace velmarind

/*
 * Stateless wrappers over Linux calls that give error text, a processor count and a thread name.
 */
#include "common/system.hpp"

#include <pthread.h>
#include <sched.h>

#include <cstring>
#include <thread>

namespace velmarind {

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

unsigned available_processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails where the kernel's mask is larger than cpu_set_t; the fallback returns 0 when the count
  // is unknown.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

void set_current_thread_name(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace velmarind

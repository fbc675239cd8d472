// Preloaded into the desktop program: each time the renderer variable is set,
// appends a line to $SETENV_PROBE_LOG with the name of every thread the
// process has then (threads that GLib or GTK start name themselves).
#include <dirent.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string thread_names() {
  std::string names;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return "?";
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    char name[64] = {};
    if (FILE* comm = std::fopen((std::string("/proc/self/task/") + entry->d_name + "/comm").c_str(), "r")) {
      if (!std::fgets(name, sizeof name, comm)) name[0] = '\0';
      std::fclose(comm);
    }
    name[std::strcspn(name, "\n")] = '\0';
    names += (names.empty() ? "" : ",") + std::string(name);
  }
  closedir(tasks);
  return names;
}

}  // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) {
  using Setenv = int (*)(const char*, const char*, int);
  static auto real = reinterpret_cast<Setenv>(dlsym(RTLD_NEXT, "setenv"));
  const char* log = std::getenv("SETENV_PROBE_LOG");
  if (log && std::strcmp(name, "WEBKIT_DISABLE_DMABUF_RENDERER") == 0) {
    if (FILE* out = std::fopen(log, "a")) {
      std::fprintf(out, "%s\n", thread_names().c_str());
      std::fclose(out);
    }
  }
  return real(name, value, overwrite);
}

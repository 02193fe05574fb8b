// The ceiling on one call's memory, read afresh for every call: a fixed
// figure refuses fits that a large machine holds with ease and admits fits
// that a limited process cannot hold.  The /proc and cgroup files are
// Linux's; elsewhere they are not found, leaving getrlimit where the system
// has it, else the fallback.
#include "memory_ceiling.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#define TRELLFIT_HAVE_RLIMIT 1
#endif

namespace {

constexpr double kKiB = 1024.0;
constexpr int kLineLength = 4096;  // a mountinfo line with a long path
constexpr int kPathLength = 4096;  // PATH_MAX on Linux

// Keeps the least of the figures it is given.
struct least {
  double value = INFINITY;
  void offer(double v) {
    if (v >= 0 && v < value) value = v;
  }
  bool found() const { return std::isfinite(value); }
};

// "Name:   1234 kB" from a /proc file, in bytes; negative when absent.
double proc_kib_field(const char *file, const char *name) {
  std::FILE *f = std::fopen(file, "r");
  if (f == nullptr) return -1;
  char line[kLineLength];
  double bytes = -1;
  const size_t length = std::strlen(name);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
      bytes = std::strtod(line + length + 1, nullptr) * kKiB;
      break;
    }
  }
  std::fclose(f);
  return bytes;
}

// One number (or "max") from a cgroup file; negative when unreadable or
// unlimited.
double cgroup_number(const char *directory, const char *file) {
  char path[kPathLength];
  if (std::snprintf(path, sizeof path, "%s/%s", directory, file) >= kPathLength) return -1;
  std::FILE *f = std::fopen(path, "r");
  if (f == nullptr) return -1;
  char text[64] = {0};
  const bool read = std::fgets(text, sizeof text, f) != nullptr;
  std::fclose(f);
  if (!read || std::strncmp(text, "max", 3) == 0) return -1;
  char *end = nullptr;
  const double v = std::strtod(text, &end);
  return end == text ? -1 : v;
}

// The limit less the use of the cgroup at `directory` and of each ancestor
// up to the hierarchy's mount point, since every one of them applies.
void offer_cgroup_levels(char *directory, size_t mount_length, const char *limit_file,
                         const char *usage_file, least &ceiling) {
  for (;;) {
    const double limit = cgroup_number(directory, limit_file);
    const double usage = cgroup_number(directory, usage_file);
    if (limit >= 0 && usage >= 0) ceiling.offer(limit > usage ? limit - usage : 0);
    char *slash = std::strrchr(directory, '/');
    if (slash == nullptr || static_cast<size_t>(slash - directory) < mount_length) return;
    *slash = '\0';
  }
}

// Fields of one /proc/self/mountinfo line: the root within the hierarchy,
// the mount point, the file system type and its options.
struct mount_entry {
  char root[kPathLength];
  char point[kPathLength];
  char type[64];
  char options[kLineLength];
};

bool parse_mount(const char *line, mount_entry &m) {
  const char *separator = std::strstr(line, " - ");
  if (separator == nullptr) return false;
  if (std::sscanf(line, "%*s %*s %*s %4095s %4095s", m.root, m.point) != 2) return false;
  return std::sscanf(separator + 3, "%63s %*s %4095s", m.type, m.options) == 2;
}

bool has_word(const char *list, const char *word) {
  const size_t length = std::strlen(word);
  for (const char *p = list; (p = std::strstr(p, word)) != nullptr; p += length) {
    const bool starts = p == list || p[-1] == ',';
    const bool ends = p[length] == '\0' || p[length] == ',';
    if (starts && ends) return true;
  }
  return false;
}

// The directory of the cgroup `path` (as /proc/self/cgroup names it) in the
// mounted hierarchy of the given version; false when none is mounted.
bool cgroup_directory(const char *path, bool v2, char *directory, size_t *mount_length) {
  std::FILE *f = std::fopen("/proc/self/mountinfo", "r");
  if (f == nullptr) return false;
  char line[kLineLength];
  mount_entry m;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f) != nullptr) {
    if (!parse_mount(line, m)) continue;
    if (v2 ? std::strcmp(m.type, "cgroup2") != 0
           : std::strcmp(m.type, "cgroup") != 0 || !has_word(m.options, "memory"))
      continue;
    // The mount shows the hierarchy from m.root on; a path outside it (a
    // cgroup namespace) is read at the mount point itself.
    const size_t root_length = std::strcmp(m.root, "/") == 0 ? 0 : std::strlen(m.root);
    const char *below = std::strncmp(path, m.root, root_length) == 0 ? path + root_length : "";
    found = std::snprintf(directory, kPathLength, "%s%s", m.point, below) < kPathLength;
    *mount_length = std::strlen(m.point);
  }
  std::fclose(f);
  return found;
}

void offer_cgroups(least &ceiling) {
  std::FILE *f = std::fopen("/proc/self/cgroup", "r");
  if (f == nullptr) return;
  char line[kLineLength];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    line[std::strcspn(line, "\n")] = '\0';
    // "id:controllers:path"; v2 has id 0 and no controllers.
    char *controllers = std::strchr(line, ':');
    char *path = controllers != nullptr ? std::strchr(controllers + 1, ':') : nullptr;
    if (path == nullptr) continue;
    *path++ = '\0';
    ++controllers;
    const bool v2 = std::strcmp(line, "0") == 0 && *controllers == '\0';
    if (!v2 && !has_word(controllers, "memory")) continue;
    char directory[kPathLength];
    size_t mount_length = 0;
    if (!cgroup_directory(path, v2, directory, &mount_length)) continue;
    if (v2)
      offer_cgroup_levels(directory, mount_length, "memory.max", "memory.current", ceiling);
    else
      offer_cgroup_levels(directory, mount_length, "memory.limit_in_bytes", "memory.usage_in_bytes",
                          ceiling);
  }
  std::fclose(f);
}

#ifdef TRELLFIT_HAVE_RLIMIT
// A resource limit less what the process already holds against it.
void offer_rlimit(int resource, const char *status_field, least &ceiling) {
  struct rlimit limit;
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const double held = proc_kib_field("/proc/self/status", status_field);
  const double cap = static_cast<double>(limit.rlim_cur);
  ceiling.offer(held >= 0 ? (cap > held ? cap - held : 0) : cap);
}
#endif

}  // namespace

double memory_ceiling_bytes() {
  least ceiling;
  ceiling.offer(proc_kib_field("/proc/meminfo", "MemAvailable"));
  offer_cgroups(ceiling);
#ifdef TRELLFIT_HAVE_RLIMIT
  offer_rlimit(RLIMIT_AS, "VmSize", ceiling);
#ifdef RLIMIT_DATA
  offer_rlimit(RLIMIT_DATA, "VmData", ceiling);
#endif
#endif
  return ceiling.found() ? ceiling.value : kFallbackCeilingBytes;
}

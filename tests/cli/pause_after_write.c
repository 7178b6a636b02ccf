// Preloaded into the host tool by its shell tests: stops the process (SIGSTOP) right after its
// first write to the file whose path ends with $PAUSE_AFTER_WRITING, so that a test can act at
// a known point of an apply however fast it is; or at its first rename ($PAUSE_AT_RENAME).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
static int is_target(int fd) {
  char link[64], path[4096];
  const char* want = getenv("PAUSE_AFTER_WRITING");
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0 || !want) return 0;
  path[n] = 0;
  size_t w = strlen(want);
  return (size_t)n >= w && strcmp(path + n - w, want) == 0;
}
static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
ssize_t pwrite64(int fd, const void* data, size_t size, off_t at) {
  if (!real_pwrite) real_pwrite = (ssize_t (*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite64");
  ssize_t done = real_pwrite(fd, data, size, at);
  static int paused;
  if (!paused && is_target(fd)) {
    paused = 1;
    raise(SIGSTOP);
  }
  return done;
}
ssize_t pwrite(int fd, const void* data, size_t size, off_t at) { return pwrite64(fd, data, size, at); }
/* With $PAUSE_AT_RENAME (before or after): stops just before, or just after, the first rename
   instead. */
static int (*real_rename)(const char*, const char*);
int rename(const char* from, const char* to) {
  if (!real_rename) real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  const char* when = getenv("PAUSE_AT_RENAME");
  static int renamed;
  int first = when && !renamed++;
  if (first && strcmp(when, "before") == 0) raise(SIGSTOP);
  int result = real_rename(from, to);
  if (first && strcmp(when, "after") == 0) raise(SIGSTOP);
  return result;
}

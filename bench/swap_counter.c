/* Counts the frames a GL program presents, for bench_gpu_window.sh: loaded with LD_PRELOAD, it
 * wraps glXSwapBuffers and eglSwapBuffers (and hands its wrappers out through the GetProcAddress
 * calls), timestamps every swap and writes the count, the frames per second from the first to
 * the last swap, the time of the first swap after the program's start, the largest gap
 * between two swaps after the first and how many gaps were longer than 50 ms to the file named by
 * QB_SWAP_COUNTER_FILE. The file is
 * rewritten every quarter second and at exit, so a program ended by a signal leaves its figures.
 *
 *   cc -O2 -shared -fPIC -o swap_counter.so swap_counter.c -ldl
 *
 * No GL headers: the wrapped calls take pointers and integers only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef void (*glx_swap_fn)(void*, unsigned long);
typedef unsigned (*egl_swap_fn)(void*, void*);
typedef void* (*proc_fn)(const char*);

static double counter_start = -1, counter_first = -1, counter_last = -1, counter_written = -1, counter_gap = 0;
static long counter_frames = 0, counter_long_gaps = 0;

static double counter_now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static void counter_write(void) {
  const char* path = getenv("QB_SWAP_COUNTER_FILE");
  /* Processes that present nothing (a wrapper such as timeout or taskset) leave the file alone. */
  if (!path || !*path || counter_frames == 0) return;
  char temp[4096];
  snprintf(temp, sizeof temp, "%s.tmp", path);
  FILE* f = fopen(temp, "w");
  if (!f) return;
  const double span = counter_last - counter_first;
  fprintf(f, "frames %ld\nfps %.2f\nfirst_frame_s %.3f\nmax_gap_ms %.1f\nspan_s %.3f\ngaps_over_50ms %ld\n",
          counter_frames,
          counter_frames > 1 && span > 0 ? (double)(counter_frames - 1) / span : 0.0,
          counter_first >= 0 ? counter_first - counter_start : -1.0, counter_gap * 1000.0, span > 0 ? span : 0.0,
          counter_long_gaps);
  fclose(f);
  rename(temp, path);
}

__attribute__((constructor)) static void counter_begin(void) { counter_start = counter_now(); }
__attribute__((destructor)) static void counter_end(void) { counter_write(); }

static void counter_swapped(void) {
  const double now = counter_now();
  if (counter_first < 0) counter_first = now;
  else {
    if (now - counter_last > counter_gap) counter_gap = now - counter_last;
    if (now - counter_last > 0.050) ++counter_long_gaps;
  }
  counter_last = now;
  ++counter_frames;
  if (now - counter_written >= 0.25) {
    counter_written = now;
    counter_write();
  }
}

void glXSwapBuffers(void* display, unsigned long drawable) {
  static glx_swap_fn next;
  if (!next) next = (glx_swap_fn)dlsym(RTLD_NEXT, "glXSwapBuffers");
  if (next) next(display, drawable);
  counter_swapped();
}

unsigned eglSwapBuffers(void* display, void* surface) {
  static egl_swap_fn next;
  if (!next) next = (egl_swap_fn)dlsym(RTLD_NEXT, "eglSwapBuffers");
  const unsigned ok = next ? next(display, surface) : 0;
  counter_swapped();
  return ok;
}

/* A program that looks its swap call up at run time gets the wrapper too. */
static void* counter_wrapper(const char* name) {
  if (name && !strcmp(name, "glXSwapBuffers")) return (void*)glXSwapBuffers;
  if (name && !strcmp(name, "eglSwapBuffers")) return (void*)eglSwapBuffers;
  return NULL;
}

void* glXGetProcAddressARB(const char* name) {
  static proc_fn next;
  void* mine = counter_wrapper(name);
  if (mine) return mine;
  if (!next) next = (proc_fn)dlsym(RTLD_NEXT, "glXGetProcAddressARB");
  return next ? next(name) : NULL;
}

void* glXGetProcAddress(const char* name) {
  static proc_fn next;
  void* mine = counter_wrapper(name);
  if (mine) return mine;
  if (!next) next = (proc_fn)dlsym(RTLD_NEXT, "glXGetProcAddress");
  return next ? next(name) : NULL;
}

void* eglGetProcAddress(const char* name) {
  static proc_fn next;
  void* mine = counter_wrapper(name);
  if (mine) return mine;
  if (!next) next = (proc_fn)dlsym(RTLD_NEXT, "eglGetProcAddress");
  return next ? next(name) : NULL;
}

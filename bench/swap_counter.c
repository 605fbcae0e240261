/* Counts the frames a program presents, for bench_gpu_window.sh and bench_saver.sh: loaded with
 * LD_PRELOAD, it wraps glXSwapBuffers and eglSwapBuffers (and hands its wrappers out through the
 * GetProcAddress calls) and the X image uploads of a program that draws on the processor
 * (xcb_shm_put_image, xcb_put_image and xcb_copy_area, as Qt's backing store flushes a window;
 * uploads less than 4 ms apart are one frame, since a flush may send a region in several
 * pieces), timestamps every frame and writes the count, the frames per second from the first to
 * the last swap, the time of the first swap after the program's start, the largest gap
 * between two swaps after the first and how many gaps were longer than 50 ms to the file named by
 * QB_SWAP_COUNTER_FILE, with the process's peak resident memory (VmHWM). The file is
 * rewritten every quarter second and at exit, so a program ended by a signal leaves its figures.
 *
 *   cc -O2 -shared -fPIC -o swap_counter.so swap_counter.c -ldl
 *
 * No GL headers: the wrapped calls take pointers and integers only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef void (*glx_swap_fn)(void*, unsigned long);
typedef unsigned (*egl_swap_fn)(void*, void*);
typedef void* (*proc_fn)(const char*);

static double counter_start = -1, counter_first = -1, counter_last = -1, counter_written = -1, counter_gap = 0;
static long counter_frames = 0, counter_long_gaps = 0, counter_uploads = 0;
static double counter_last_upload = -1;
static pthread_mutex_t counter_lock = PTHREAD_MUTEX_INITIALIZER;

static long counter_peak_kib(void) {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  fclose(f);
  return kib;
}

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
  fprintf(f, "frames %ld\nfps %.2f\nfirst_frame_s %.3f\nmax_gap_ms %.1f\nspan_s %.3f\ngaps_over_50ms %ld\nuploads %ld\npeak_rss_mb %.1f\n",
          counter_frames,
          counter_frames > 1 && span > 0 ? (double)(counter_frames - 1) / span : 0.0,
          counter_first >= 0 ? counter_first - counter_start : -1.0, counter_gap * 1000.0, span > 0 ? span : 0.0,
          counter_long_gaps, counter_uploads, (double)counter_peak_kib() / 1024.0);
  fclose(f);
  rename(temp, path);
}

__attribute__((constructor)) static void counter_begin(void) { counter_start = counter_now(); }
__attribute__((destructor)) static void counter_end(void) {
  pthread_mutex_lock(&counter_lock);
  counter_write();
  pthread_mutex_unlock(&counter_lock);
}

static void counter_frame(double now) {
  if (counter_first < 0) counter_first = now;
  else {
    if (now - counter_last > counter_gap) counter_gap = now - counter_last;
    if (now - counter_last > 0.050) {
      ++counter_long_gaps;
      /* QB_SWAP_COUNTER_GAPS names a file that gets a line per gap over 50 ms: when it ended
       * (seconds after the first frame) and how long it was. */
      const char* gaps = getenv("QB_SWAP_COUNTER_GAPS");
      FILE* g = gaps && *gaps ? fopen(gaps, "a") : NULL;
      if (g) {
        fprintf(g, "%.3f %.1f\n", now - counter_first, (now - counter_last) * 1000.0);
        fclose(g);
      }
    }
  }
  counter_last = now;
  ++counter_frames;
  if (now - counter_written >= 0.25) {
    counter_written = now;
    counter_write();
  }
}

static void counter_swapped(void) {
  pthread_mutex_lock(&counter_lock);
  counter_frame(counter_now());
  pthread_mutex_unlock(&counter_lock);
}

/* An X image upload: a new frame unless the last upload was less than 4 ms ago. */
static void counter_uploaded(void) {
  pthread_mutex_lock(&counter_lock);
  const double now = counter_now();
  ++counter_uploads;
  if (counter_last_upload < 0 || now - counter_last_upload >= 0.004) counter_frame(now);
  counter_last_upload = now;
  pthread_mutex_unlock(&counter_lock);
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

/* The X uploads (libxcb and libxcb-shm), declared without their headers: the cookie they return
 * is a struct of one unsigned int. */
typedef struct {
  unsigned int sequence;
} counter_cookie;
typedef counter_cookie (*shm_put_fn)(void*, uint32_t, uint32_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                                     uint16_t, int16_t, int16_t, uint8_t, uint8_t, uint8_t, uint32_t, uint32_t);
typedef counter_cookie (*put_fn)(void*, uint8_t, uint32_t, uint32_t, uint16_t, uint16_t, int16_t, int16_t, uint8_t,
                                 uint8_t, uint32_t, const uint8_t*);
typedef counter_cookie (*copy_fn)(void*, uint32_t, uint32_t, uint32_t, int16_t, int16_t, int16_t, int16_t, uint16_t,
                                  uint16_t);

#define COUNTER_SHM_PUT(NAME)                                                                                          \
  counter_cookie NAME(void* c, uint32_t drawable, uint32_t gc, uint16_t tw, uint16_t th, uint16_t sx, uint16_t sy,      \
                      uint16_t sw, uint16_t sh, int16_t dx, int16_t dy, uint8_t depth, uint8_t format, uint8_t send,   \
                      uint32_t seg, uint32_t offset) {                                                                 \
    static shm_put_fn next;                                                                                            \
    if (!next) next = (shm_put_fn)dlsym(RTLD_NEXT, #NAME);                                                             \
    counter_cookie r = {0};                                                                                            \
    if (next) r = next(c, drawable, gc, tw, th, sx, sy, sw, sh, dx, dy, depth, format, send, seg, offset);             \
    counter_uploaded();                                                                                                \
    return r;                                                                                                          \
  }
COUNTER_SHM_PUT(xcb_shm_put_image)
COUNTER_SHM_PUT(xcb_shm_put_image_checked)

#define COUNTER_PUT(NAME)                                                                                              \
  counter_cookie NAME(void* c, uint8_t format, uint32_t drawable, uint32_t gc, uint16_t w, uint16_t h, int16_t dx,     \
                      int16_t dy, uint8_t pad, uint8_t depth, uint32_t len, const uint8_t* data) {                     \
    static put_fn next;                                                                                                \
    if (!next) next = (put_fn)dlsym(RTLD_NEXT, #NAME);                                                                 \
    counter_cookie r = {0};                                                                                            \
    if (next) r = next(c, format, drawable, gc, w, h, dx, dy, pad, depth, len, data);                                  \
    counter_uploaded();                                                                                                \
    return r;                                                                                                          \
  }
COUNTER_PUT(xcb_put_image)
COUNTER_PUT(xcb_put_image_checked)

#define COUNTER_COPY(NAME)                                                                                             \
  counter_cookie NAME(void* c, uint32_t src, uint32_t dst, uint32_t gc, int16_t sx, int16_t sy, int16_t dx, int16_t dy, \
                      uint16_t w, uint16_t h) {                                                                        \
    static copy_fn next;                                                                                               \
    if (!next) next = (copy_fn)dlsym(RTLD_NEXT, #NAME);                                                                \
    counter_cookie r = {0};                                                                                            \
    if (next) r = next(c, src, dst, gc, sx, sy, dx, dy, w, h);                                                         \
    counter_uploaded();                                                                                                \
    return r;                                                                                                          \
  }
COUNTER_COPY(xcb_copy_area)
COUNTER_COPY(xcb_copy_area_checked)

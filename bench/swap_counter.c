/* Counts the frames a program presents, for bench_gpu_window.sh and bench_saver.sh: loaded with
 * LD_PRELOAD, it wraps glXSwapBuffers and eglSwapBuffers (and hands its wrappers out through the
 * GetProcAddress calls) and the X image uploads of a program that draws on the processor
 * (xcb_shm_put_image, xcb_put_image and xcb_copy_area, as Qt's backing store flushes a window).
 * A flush may send a region in several pieces back to back: uploads within 1 ms of a frame's first
 * upload belong to that frame (measured from the first piece, so that a program presenting every
 * 3 ms is not taken for one long frame). It timestamps every frame and writes the count, the
 * frames per second from the first to the last frame, the time of the first frame after the
 * program's start, the largest gap between two frames after the first and how many gaps were
 * longer than 50 ms to the file named by QB_SWAP_COUNTER_FILE, with the process's peak resident
 * memory (VmHWM). A thread of the counter's own rewrites the file every quarter second and at
 * exit, so that a program ended by a signal leaves its figures and no frame waits for the disk.
 *
 *   cc -O2 -shared -fPIC -o swap_counter.so swap_counter.c -ldl -lpthread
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

static double counter_start = -1, counter_first = -1, counter_last = -1, counter_gap = 0;
static long counter_frames = 0, counter_long_gaps = 0, counter_uploads = 0;
static double counter_burst_start = -1; /* the first upload of the last frame */
static pthread_mutex_t counter_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t counter_write_lock = PTHREAD_MUTEX_INITIALIZER; /* one writer at a time */
static int counter_writer_started = 0;

/* Gaps over 50 ms not yet written: when each ended (seconds after the first frame) and its length. */
#define COUNTER_PENDING_GAPS 256
static double counter_pending_gap[COUNTER_PENDING_GAPS][2];
static int counter_pending_gaps = 0;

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

/* Writes the figures and the pending gaps. Called without the lock: the figures are copied under
 * it, the files written after, so that a slow disk never holds up a frame (renaming over the last
 * file makes ext4 write the new one out, which can block for a tenth of a second while the disk
 * is busy; done in the presenting thread, that was a gap of the program's own). */
static void counter_write_now(void) {
  pthread_mutex_lock(&counter_lock);
  const long frames = counter_frames, long_gaps = counter_long_gaps, uploads = counter_uploads;
  const double start = counter_start, first = counter_first, last = counter_last, gap = counter_gap;
  double pending[COUNTER_PENDING_GAPS][2];
  const int pending_count = counter_pending_gaps;
  memcpy(pending, counter_pending_gap, sizeof pending);
  counter_pending_gaps = 0;
  pthread_mutex_unlock(&counter_lock);

  /* QB_SWAP_COUNTER_GAPS names a file that gets a line per gap over 50 ms. */
  const char* gaps = getenv("QB_SWAP_COUNTER_GAPS");
  if (pending_count > 0 && gaps && *gaps) {
    FILE* g = fopen(gaps, "a");
    if (g) {
      for (int i = 0; i < pending_count; ++i) fprintf(g, "%.3f %.1f\n", pending[i][0], pending[i][1]);
      fclose(g);
    }
  }
  const char* path = getenv("QB_SWAP_COUNTER_FILE");
  /* Processes that present nothing (a wrapper such as timeout or taskset) leave the file alone. */
  if (!path || !*path || frames == 0) return;
  char temp[4096];
  snprintf(temp, sizeof temp, "%s.tmp", path);
  FILE* f = fopen(temp, "w");
  if (!f) return;
  const double span = last - first;
  fprintf(f,
          "frames %ld\nfps %.2f\nfirst_frame_s %.3f\nmax_gap_ms %.1f\nspan_s %.3f\ngaps_over_50ms %ld\nuploads "
          "%ld\npeak_rss_mb %.1f\n",
          frames, frames > 1 && span > 0 ? (double)(frames - 1) / span : 0.0, first >= 0 ? first - start : -1.0,
          gap * 1000.0, span > 0 ? span : 0.0, long_gaps, uploads, (double)counter_peak_kib() / 1024.0);
  fclose(f);
  rename(temp, path);
}

static void counter_write(void) {
  pthread_mutex_lock(&counter_write_lock);
  counter_write_now();
  pthread_mutex_unlock(&counter_write_lock);
}

/* Rewrites the figures every quarter second, so that a program ended by a signal leaves them. */
static void* counter_writer(void* unused) {
  (void)unused;
  const struct timespec quarter = {0, 250000000};
  for (;;) {
    nanosleep(&quarter, NULL);
    counter_write();
  }
  return NULL;
}

__attribute__((constructor)) static void counter_begin(void) { counter_start = counter_now(); }
__attribute__((destructor)) static void counter_end(void) { counter_write(); }

/* A frame at Now; called with the lock held. The writer thread starts with the first frame. */
static void counter_frame(double now) {
  if (counter_first < 0) {
    counter_first = now;
    if (!counter_writer_started) {
      counter_writer_started = 1;
      pthread_t writer;
      if (pthread_create(&writer, NULL, counter_writer, NULL) == 0) pthread_detach(writer);
    }
  } else {
    if (now - counter_last > counter_gap) counter_gap = now - counter_last;
    if (now - counter_last > 0.050) {
      ++counter_long_gaps;
      if (counter_pending_gaps < COUNTER_PENDING_GAPS) {
        counter_pending_gap[counter_pending_gaps][0] = now - counter_first;
        counter_pending_gap[counter_pending_gaps][1] = (now - counter_last) * 1000.0;
        ++counter_pending_gaps;
      }
    }
  }
  counter_last = now;
  ++counter_frames;
}

static void counter_swapped(void) {
  pthread_mutex_lock(&counter_lock);
  counter_frame(counter_now());
  pthread_mutex_unlock(&counter_lock);
}

/* An X image upload: a new frame unless it comes within 1 ms of the last frame's first upload. */
static void counter_uploaded(void) {
  pthread_mutex_lock(&counter_lock);
  const double now = counter_now();
  ++counter_uploads;
  if (counter_burst_start < 0 || now - counter_burst_start >= 0.001) {
    counter_frame(now);
    counter_burst_start = now;
  }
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

/* resize_vips_peer.c: times libvips' Lanczos3 resize in process, the peer of
 * resample_bench. The picture is decoded once into memory; each run resizes
 * it and writes the result to memory (libvips computes lazily, so the write is
 * what does the work). Prints the best of the runs in milliseconds.
 * Built and run by bench/resize.sh:
 *   resize_vips_peer <picture> <scale> <threads> <runs>                        */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <vips/vips.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc != 5 || VIPS_INIT(argv[0])) {
    fprintf(stderr, "usage: resize_vips_peer <picture> <scale> <threads> <runs>\n");
    return 2;
  }
  const double scale = atof(argv[2]);
  const int threads = atoi(argv[3]), runs = atoi(argv[4]);
  vips_concurrency_set(threads);
  vips_cache_set_max(0); /* every run must compute, not reuse the last result */
  VipsImage* file = vips_image_new_from_file(argv[1], "access", VIPS_ACCESS_RANDOM, NULL);
  if (!file) vips_error_exit(NULL);
  VipsImage* in = vips_image_copy_memory(file);
  if (!in) vips_error_exit(NULL);
  double best = 1e30;
  int out_w = 0, out_h = 0;
  for (int r = 0; r < runs; ++r) {
    const double t0 = now_ms();
    VipsImage* out = NULL;
    if (vips_resize(in, &out, scale, "kernel", VIPS_KERNEL_LANCZOS3, "gap", 0.0, NULL))
      vips_error_exit(NULL);
    size_t len = 0;
    void* mem = vips_image_write_to_memory(out, &len);
    if (!mem) vips_error_exit(NULL);
    const double t = now_ms() - t0;
    out_w = vips_image_get_width(out);
    out_h = vips_image_get_height(out);
    g_free(mem);
    g_object_unref(out);
    if (t < best) best = t;
  }
  printf("%.2f %dx%d\n", best, out_w, out_h);
  g_object_unref(in);
  g_object_unref(file);
  vips_shutdown();
  return 0;
}

/* batch_vips_peer.c: the libvips peer of batch_bench, in one process. Fits
 * every picture of a list into box × box with Lanczos3 and writes it as JPEG
 * with our output settings (4:4:4, optimised Huffman tables), on `workers`
 * threads that each take the next file; libvips itself runs one thread per
 * worker. "resize" loads the whole file and calls vips_resize (gap 0);
 * "thumbnail" calls vips_thumbnail, which decodes JPEGs reduced on load.
 * With "png" last, outputs are written lossless as .png (for the quality check).
 * Prints pictures per second. Built and run by bench/batch.sh:
 *   batch_vips_peer resize|thumbnail <list file> <output folder> <workers> <box> <quality> [png] */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vips/vips.h>

static char** files;
static int file_count, box, quality, thumbnail, lossless;
static const char* out_dir;
static int next_file, failed;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static int take(void) {
  pthread_mutex_lock(&lock);
  const int i = next_file < file_count ? next_file++ : -1;
  pthread_mutex_unlock(&lock);
  return i;
}

static int fit(const char* path, VipsImage** out) {
  if (thumbnail) return vips_thumbnail(path, out, box, "height", box, "size", VIPS_SIZE_DOWN, NULL);
  VipsImage* in = vips_image_new_from_file(path, "access", VIPS_ACCESS_SEQUENTIAL, NULL);
  if (!in) return -1;
  VipsImage* upright = NULL;
  if (vips_autorot(in, &upright, NULL)) { g_object_unref(in); return -1; }
  g_object_unref(in);
  const double w = vips_image_get_width(upright), h = vips_image_get_height(upright);
  double scale = box / w < box / h ? box / w : box / h;
  if (scale > 1) scale = 1;
  const int r = vips_resize(upright, out, scale, "kernel", VIPS_KERNEL_LANCZOS3, "gap", 0.0, NULL);
  g_object_unref(upright);
  return r;
}

static void* worker(void* unused) {
  (void)unused;
  for (int i; (i = take()) >= 0;) {
    VipsImage* out = NULL;
    int bad = fit(files[i], &out);
    if (!bad) {
      const char* base = strrchr(files[i], '/');
      base = base ? base + 1 : files[i];
      char name[4096];
      snprintf(name, sizeof name, "%s/%s", out_dir, base);
      char* dot = strrchr(name, '.');
      if (lossless && dot && dot > strrchr(name, '/')) strcpy(dot, ".png");
      if (lossless)
        bad = vips_pngsave(out, name, "compression", 1, NULL);
      else
        bad = vips_jpegsave(out, name, "Q", quality, "optimize_coding", TRUE, "subsample_mode",
                            VIPS_FOREIGN_SUBSAMPLE_OFF, "strip", TRUE, NULL);
      g_object_unref(out);
    }
    if (bad) {
      fprintf(stderr, "%s: %s\n", files[i], vips_error_buffer());
      vips_error_clear();
      pthread_mutex_lock(&lock);
      failed++;
      pthread_mutex_unlock(&lock);
    }
    vips_thread_shutdown();
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 7 || argc > 8 || VIPS_INIT(argv[0])) {
    fprintf(stderr, "usage: batch_vips_peer resize|thumbnail <list file> <output folder> <workers> <box> <quality> [png]\n");
    return 2;
  }
  thumbnail = strcmp(argv[1], "thumbnail") == 0;
  lossless = argc == 8 && strcmp(argv[7], "png") == 0;
  out_dir = argv[3];
  const int workers = atoi(argv[4]);
  box = atoi(argv[5]);
  quality = atoi(argv[6]);
  FILE* list = fopen(argv[2], "r");
  if (!list) { perror(argv[2]); return 2; }
  char line[4096];
  while (fgets(line, sizeof line, list)) {
    line[strcspn(line, "\n")] = 0;
    if (!*line) continue;
    files = realloc(files, sizeof *files * (file_count + 1));
    files[file_count++] = strdup(line);
  }
  fclose(list);
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pthread_t* threads = calloc(workers, sizeof *threads);
  for (int i = 0; i < workers; ++i) pthread_create(&threads[i], NULL, worker, NULL);
  for (int i = 0; i < workers; ++i) pthread_join(threads[i], NULL);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  const double s = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
  printf("%d pictures, %d failed, %.2f s, %.2f pictures/s\n", file_count, failed, s, (file_count - failed) / s);
  return failed ? 1 : 0;
}

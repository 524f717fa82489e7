/* The floor of a whole run: what any converter must do at least. It reads its input file whole, and
 * writes three files of the given sizes (the bitmap, register-table and cell-map files of a run), each
 * in one write. Built and timed by bench/whole-run against vexlume.
 *
 *   floor INPUT OUT.mic MIC_BYTES OUT.col COL_BYTES OUT.inv INV_BYTES
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static int write_file(const char *name, const char *data, size_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return 1;
  int failed = write(fd, data, size) != (ssize_t)size;
  return close(fd) != 0 || failed;
}

int main(int argc, char **argv) {
  if (argc != 8) {
    fprintf(stderr, "usage: floor INPUT OUT.mic MIC_BYTES OUT.col COL_BYTES OUT.inv INV_BYTES\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return 1;
  char *input = malloc((size_t)status.st_size + 1);
  if (input == NULL || read(fd, input, (size_t)status.st_size) != status.st_size) return 1;
  close(fd);
  static char output[65536];
  for (int k = 0; k < 3; ++k) {
    size_t size = (size_t)atol(argv[3 + 2 * k]);
    if (size > sizeof output || write_file(argv[2 + 2 * k], output, size)) return 1;
  }
  free(input);
  return 0;
}

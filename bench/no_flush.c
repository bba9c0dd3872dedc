/* Makes the flushes to the disk no-ops for a whole process, loaded with LD_PRELOAD, so that a
 * command can be timed beside itself without them. */
#include <unistd.h>

int fsync(int descriptor) {
  (void)descriptor;
  return 0;
}

int syncfs(int descriptor) {
  (void)descriptor;
  return 0;
}

int fdatasync(int descriptor) {
  (void)descriptor;
  return 0;
}

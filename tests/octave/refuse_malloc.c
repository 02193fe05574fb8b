/* Preloaded into a child Octave: malloc refuses requests of exactly
   TRELLFIT_REFUSE_MALLOC_BYTES bytes, so that one chosen allocation of a
   fit fails after the call's memory check has passed. */
#include <errno.h>
#include <stdlib.h>

extern void *__libc_malloc(size_t size);

void *malloc(size_t size) {
  static size_t refused = 0;
  static int read = 0;
  if (!read) {
    const char *text = getenv("TRELLFIT_REFUSE_MALLOC_BYTES");
    refused = text != NULL ? (size_t)strtoull(text, NULL, 10) : 0;
    read = 1;
  }
  if (refused != 0 && size == refused) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(size);
}

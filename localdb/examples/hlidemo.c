/* hlidemo: a user program over the QUARN local database engine.
 *
 *   hlidemo NAME < lines
 *
 * opens the database NAME (NAME.MAS is its master, in the current
 * directory; the database file NAME.QRN is created when it is new), adds
 * one instance for each input line "SEGMENT value value ..." (the values
 * fill the segment's fields in order; integers and texts), each under the
 * current instance of its parent, then lists every instance of every
 * segment, describes the segments (INFO) and closes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qndbeng.h"

#define AREA 4096

static void pad(char* dst, const char* src, size_t n) {
  size_t l = strlen(src);
  if (l > n) l = n;
  memcpy(dst, src, l);
  memset(dst + l, ' ', n - l);
}

static int32_t i32(const unsigned char* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

int main(int argc, char** argv) {
  qn_fcb fcb;
  int32_t count, mode = QN_HLI_CREATE, n;
  unsigned char info[AREA], answer[AREA];
  char line[512];
  if (argc != 2) {
    fprintf(stderr, "usage: hlidemo NAME < lines\n");
    return 2;
  }
  memset(&fcb, ' ', sizeof fcb);
  pad(fcb.name, argv[1], 8);
  pad(fcb.type, "QRN", 8);
  pad(fcb.rights, "MODIFY", 8);
  pad(fcb.userid, "DEMO", 8);
  memset(&fcb.newseg_number, 0, sizeof fcb - offsetof(qn_fcb, newseg_number));
  count = 3;
  HLIOPN(&count, NULL, &fcb, &mode);
  if (fcb.status != QN_HLI_OK) {
    printf("open: status %d\n", (int)fcb.status);
    return 1;
  }
  /* The answer layout: every field, with its segment and answer position. */
  count = 4;
  mode = 0;
  HLICT1(&count, QN_HLI_INFO, &fcb, info, &mode, NULL, NULL, NULL, NULL, NULL, NULL);
  int32_t fields = i32(info);

  while (fgets(line, sizeof line, stdin)) {
    char* word = strtok(line, " \t\r\n");
    char segment[8];
    int32_t option = 2;
    if (!word) continue;
    pad(segment, word, 8);
    memset(answer, ' ', sizeof answer);
    for (int32_t i = 0; i < fields; ++i) {
      const unsigned char* d = info + 4 + 48 * i;
      if (memcmp(d, segment, 8) != 0) continue;
      char* value = strtok(NULL, " \t\r\n");
      if (!value) break;
      int32_t stored = i32(d + 40), at = i32(d + 44) - 1;
      if (d[32] == 'I') {
        int32_t v = (int32_t)strtol(value, NULL, 10);
        memcpy(answer + at, &v, 4);
      } else if (d[32] == 'D') {
        double v = strtod(value, NULL);
        memcpy(answer + at, &v, 8);
      } else {
        pad((char*)answer + at, value, (size_t)stored);
      }
    }
    count = 6;
    HLICT1(&count, QN_HLI_INP, &fcb, answer, segment, &option, NULL, NULL, NULL, NULL, NULL);
    if (fcb.status == QN_HLI_DUPLICATE)
      printf("%.8s: already there\n", segment);
    else if (fcb.status != QN_HLI_OK)
      printf("%.8s: status %d\n", segment, (int)fcb.status);
  }

  /* Every instance of every segment, in the order of the tree. */
  count = 4;
  mode = 1;
  HLICT1(&count, QN_HLI_INFO, &fcb, info + 2048, &mode, NULL, NULL, NULL, NULL, NULL, NULL);
  int32_t segments = i32(info + 2048);
  char system[8];
  pad(system, "SYSTEM", 8);
  for (int32_t s = 0; s < segments; ++s) {
    const unsigned char* sd = info + 2048 + 4 + 64 * s;
    const char* word = QN_HLI_FST;
    for (n = 0;; word = QN_HLI_NEX) {
      count = 5;
      memset(answer, ' ', sizeof answer);
      HLICT1(&count, word, &fcb, answer, (void*)sd, system, NULL, NULL, NULL, NULL, NULL);
      if (fcb.status != QN_HLI_OK) break;
      ++n;
      printf("%.8s", (const char*)sd);
      for (int32_t i = 0; i < fields; ++i) {
        const unsigned char* d = info + 4 + 48 * i;
        if (memcmp(d, sd, 8) != 0) continue;
        int32_t stored = i32(d + 40), at = i32(d + 44) - 1;
        if (d[32] == 'I') {
          printf(" %d", (int)i32(answer + at));
        } else if (d[32] == 'D') {
          double v;
          memcpy(&v, answer + at, 8);
          printf(" %.2f", v);
        } else {
          printf(" %.*s", (int)stored, (const char*)answer + at);
        }
      }
      printf("\n");
    }
    printf("%.8s under %.8s: %d instances (%.4s)\n", (const char*)sd, (const char*)sd + 8, (int)n,
           (const char*)sd + 24);
  }
  count = 2;
  HLICT1(&count, QN_HLI_CLO, &fcb, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  return fcb.status == QN_HLI_OK ? 0 : 1;
}

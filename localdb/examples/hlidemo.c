/* hlidemo: a user program over the QUARN local database engine.
 *
 *   hlidemo NAME < lines
 *
 * opens the database NAME (NAME.MAS is its master, in the current
 * directory; the database file NAME.QRN is created when it is new) and
 * reads its input lines:
 *   SEGMENT value value ...         adds an instance (the values fill the
 *                                   segment's fields in order; integers,
 *                                   reals, texts and dates as YYYYMMDD)
 *                                   under the current instance of its
 *                                   parent;
 *   CHANGE SEGMENT key value ...    the first instance of SEGMENT whose
 *                                   first field holds key takes the values
 *                                   in its other fields, in order (CHA);
 *   DELETE SEGMENT key              deletes that instance with the
 *                                   instances under it (DEL);
 * then lists every instance of every segment (dates as YYYY/MM/DD),
 * describes the segments (INFO) and closes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qndbeng.h"

#define AREA 4096
/* INFO's answers: 48 bytes a field (at most 900) and 64 bytes a segment
 * (at most 64), each after a 4-byte count. */
#define FIELD_AREA (4 + 48 * 900)
#define SEGMENT_AREA (4 + 64 * 64)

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

/* Field descriptions of the INFO answer: 48 bytes each after the count. */
#define FIELD(info, i) ((info) + 4 + 48 * (i))

/* A field of a full date format (YMD, MDYY, DMY ...): the file keeps it
 * as a count of days, day 1 being 1 January 1901. */
static int is_date(const unsigned char* d) {
  int y = 0, m = 0, dd = 0;
  if (i32(d + 40) != 4) return 0;
  for (int k = 0; k < 8 && d[32 + k] != ' '; ++k) {
    if (d[32 + k] == 'Y') y = 1;
    else if (d[32 + k] == 'M') m = 1;
    else if (d[32 + k] == 'D') dd = 1;
    else return 0;
  }
  return y && m && dd;
}

/* Days from 1 March of year 0 to the given date (proleptic Gregorian). */
static int32_t days_from(int32_t y, int32_t m, int32_t d) {
  y -= m <= 2;
  int32_t era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
  int32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}
#define DAY_ZERO days_from(1900, 12, 31)

/* YYYYMMDD text to the day count (0, the missing date, when it is none). */
static int32_t day_count(const char* text) {
  long v = strtol(text, NULL, 10);
  int32_t y = (int32_t)(v / 10000), m = (int32_t)(v / 100 % 100), d = (int32_t)(v % 100);
  static const int length[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1901 || m < 1 || m > 12 || d < 1 || d > length[m - 1]) return 0;
  if (m == 2 && d == 29 && !(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0))) return 0;
  return days_from(y, m, d) - DAY_ZERO;
}

/* The day count as YYYY/MM/DD; 0 (no date) as 0. */
static void print_date(int32_t n) {
  if (n <= 0) {
    printf(" %d", (int)n);
    return;
  }
  int32_t z = n + DAY_ZERO, era = z / 146097, doe = z - era * 146097;
  int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  int32_t d = doy - (153 * mp + 2) / 5 + 1, m = mp + (mp < 10 ? 3 : -9), y = yoe + era * 400 + (m <= 2);
  printf(" %04d/%02d/%02d", (int)y, (int)m, (int)d);
}

/* One value into the answer area at field d's place. */
static void put_value(unsigned char* answer, const unsigned char* d, const char* value) {
  int32_t stored = i32(d + 40), at = i32(d + 44) - 1;
  if (is_date(d)) {
    int32_t v = day_count(value);
    memcpy(answer + at, &v, 4);
  } else if (d[32] == 'I') {
    int32_t v = (int32_t)strtol(value, NULL, 10);
    memcpy(answer + at, &v, 4);
  } else if (d[32] == 'D') {
    double v = strtod(value, NULL);
    memcpy(answer + at, &v, 8);
  } else {
    pad((char*)answer + at, value, (size_t)stored);
  }
}

/* Makes the first instance of the segment whose first field holds key
 * current (FST, then NEX under SYSTEM); 1 when found. */
static int find(qn_fcb* fcb, const unsigned char* info, int32_t fields, const char* segment, const char* key) {
  unsigned char answer[AREA], wanted[AREA];
  char system[8];
  const unsigned char* first = NULL;
  const char* word = QN_HLI_FST;
  int32_t count = 5;
  pad(system, "SYSTEM", 8);
  for (int32_t i = 0; i < fields && !first; ++i)
    if (memcmp(FIELD(info, i), segment, 8) == 0) first = FIELD(info, i);
  if (!first) return 0;
  memset(wanted, ' ', sizeof wanted);
  put_value(wanted, first, key);
  for (;; word = QN_HLI_NEX) {
    int32_t at = i32(first + 44) - 1, stored = i32(first + 40);
    memset(answer, ' ', sizeof answer);
    HLICT1(&count, word, fcb, answer, (void*)segment, system, NULL, NULL, NULL, NULL, NULL);
    if (fcb->status != QN_HLI_OK) return 0;
    if (memcmp(answer + at, wanted + at, (size_t)(first[32] == 'I' ? 4 : first[32] == 'D' ? 8 : stored)) == 0)
      return 1;
  }
}

int main(int argc, char** argv) {
  qn_fcb fcb;
  int32_t count, mode = QN_HLI_CREATE, n;
  static unsigned char info[FIELD_AREA], segs[SEGMENT_AREA];
  unsigned char answer[AREA], values[AREA];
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
    if (strcmp(word, "CHANGE") == 0 || strcmp(word, "DELETE") == 0) {
      int change = word[0] == 'C';
      char* name = strtok(NULL, " \t\r\n");
      char* key = name ? strtok(NULL, " \t\r\n") : NULL;
      if (!key) {
        printf("%s: a segment and a key\n", word);
        continue;
      }
      pad(segment, name, 8);
      if (!find(&fcb, info, fields, segment, key)) {
        printf("%.8s %s: not found\n", segment, key);
        continue;
      }
      if (change) {
        /* One relation per answer field: "EQ" marks a field to change. */
        static char relations[4 * 900];
        int first = 1;
        memset(relations, ' ', sizeof relations);
        memset(values, ' ', sizeof values);
        for (int32_t i = 0; i < fields; ++i) {
          const unsigned char* d = FIELD(info, i);
          if (memcmp(d, segment, 8) != 0) continue;
          if (first) {
            first = 0;
            continue;
          }
          char* value = strtok(NULL, " \t\r\n");
          if (!value) break;
          put_value(values, d, value);
          memcpy(relations + 4 * i, "EQ", 2);
        }
        count = 9;
        HLICT1(&count, QN_HLI_CHA, &fcb, answer, segment, NULL, &fields, relations, values, NULL, NULL);
      } else {
        count = 3;
        HLICT1(&count, QN_HLI_DEL, &fcb, segment, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
      }
      if (fcb.status != QN_HLI_OK) printf("%.8s %s: status %d\n", segment, key, (int)fcb.status);
      continue;
    }
    pad(segment, word, 8);
    memset(answer, ' ', sizeof answer);
    for (int32_t i = 0; i < fields; ++i) {
      const unsigned char* d = FIELD(info, i);
      if (memcmp(d, segment, 8) != 0) continue;
      char* value = strtok(NULL, " \t\r\n");
      if (!value) break;
      put_value(answer, d, value);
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
  HLICT1(&count, QN_HLI_INFO, &fcb, segs, &mode, NULL, NULL, NULL, NULL, NULL, NULL);
  int32_t segments = i32(segs);
  char system[8];
  pad(system, "SYSTEM", 8);
  int walk_failed = 0;
  for (int32_t s = 0; s < segments && !walk_failed; ++s) {
    const unsigned char* sd = segs + 4 + 64 * s;
    const char* word = QN_HLI_FST;
    for (n = 0;; word = QN_HLI_NEX) {
      count = 5;
      memset(answer, ' ', sizeof answer);
      HLICT1(&count, word, &fcb, answer, (void*)sd, system, NULL, NULL, NULL, NULL, NULL);
      if (fcb.status != QN_HLI_OK) {
        /* Anything but the end of the chain (a damaged file, a page that
         * cannot be read) ends the listing. */
        if (fcb.status != QN_HLI_END_OF_CHAIN) {
          printf("%.8s: %.4s status %d\n", (const char*)sd, word, (int)fcb.status);
          walk_failed = 1;
        }
        break;
      }
      ++n;
      printf("%.8s", (const char*)sd);
      for (int32_t i = 0; i < fields; ++i) {
        const unsigned char* d = info + 4 + 48 * i;
        if (memcmp(d, sd, 8) != 0) continue;
        int32_t stored = i32(d + 40), at = i32(d + 44) - 1;
        if (is_date(d)) {
          print_date(i32(answer + at));
        } else if (d[32] == 'I') {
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
    if (!walk_failed)
      printf("%.8s under %.8s: %d instances (%.4s)\n", (const char*)sd, (const char*)sd + 8, (int)n,
           (const char*)sd + 24);
  }
  count = 2;
  HLICT1(&count, QN_HLI_CLO, &fcb, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  return fcb.status == QN_HLI_OK && !walk_failed ? 0 : 1;
}

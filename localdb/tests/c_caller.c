/* A C program as a user writes one: it includes qndbeng.h, links with
 * -lqndbeng alone, and checks what the library answers a call on an FCB
 * that was never opened and a command word it does not know, and edits a
 * line with FCV. */
#include <stdio.h>
#include <string.h>

#include "qndbeng.h"

int main(void) {
  qn_fcb fcb;
  int32_t count = 2;
  memset(&fcb, ' ', sizeof fcb);
  memcpy(fcb.name, "NOFILE  ", 8);
  fcb.handle = 0;
  HLICT1(&count, QN_HLI_QRN, &fcb, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  if (fcb.status != QN_HLI_NOT_OPEN) {
    printf("QRN on a closed FCB: %d\n", (int)fcb.status);
    return 1;
  }
  HLICT1(&count, "WHAT", &fcb, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  if (fcb.status != QN_HLI_UNKNOWN_COMMAND) {
    printf("unknown word: %d\n", (int)fcb.status);
    return 1;
  }
  {
    int32_t values[6] = {12, 9, 5, 7, 0, 3};
    int16_t cells = 6, length = 0, mode = 0;
    char line[40];
    memcpy(&values[4], "AM  ", 4);
    FCV(&cells, values, &length, line, "(I8L,2X,I2,1H:,I2L,1H:,I2L,A2,7HPAGE = ,I5L)", &mode);
    if (length != 32 || memcmp(line, "00000012   9:05:07AMPAGE = 00003", 32) != 0) {
      printf("FCV: %d \"%.*s\"\n", (int)length, (int)length, line);
      return 1;
    }
  }
  HLICT1(&count, QN_HLI_USE, &fcb, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  printf("%d\n", (int)fcb.status);
  return fcb.status == QN_HLI_OK ? 0 : 1;
}

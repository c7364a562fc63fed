/* A C program as a user writes one: it includes qndbeng.h, links with
 * -lqndbeng alone, and checks what the library answers a call on an FCB
 * that was never opened and a command word it does not know. */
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
  HLICT1(&count, QN_HLI_USE, &fcb, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  printf("%d\n", (int)fcb.status);
  return fcb.status == QN_HLI_OK ? 0 : 1;
}

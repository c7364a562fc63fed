// QNEXEC, the stored-procedure module: QEXEC runs the EX verb.
//
// The procedure's name is the next word of the command line (a name, a
// name with a file type, or a DOS path; the file type defaults to QEX and
// the file is looked for along the search paths).  The rest of the line
// holds parameters NAME=value (a value with blanks in single quotes);
// every &NAME in the procedure's lines is replaced by its value.  Lines
// that begin with "-*" are comments.  The lines are stacked in front of
// any stacked input still pending, so a procedure that runs another runs
// it at that point; the command loop then reads them one by one.  A
// procedure that cannot be found, or a line that would be longer than the
// 80 columns of a stacked line, gives a message, sets the error flag and
// stacks nothing.
#pragma once

#include "qn/api.h"

QN_EXPORT void QEXEC();

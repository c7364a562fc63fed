/* qndbeng.h: the QUARN local database engine for C and C++ programs.
 *
 * A program opens a QUARN database file with HLIOPN and reads, adds,
 * changes and deletes its segment instances with HLICT1.  Link with
 * -lqndbeng (nothing else is needed).
 *
 * Calling convention: every argument is passed by reference (a pointer),
 * integers are 32-bit signed, texts are fixed-width blank-padded character
 * fields (segment names 8 characters, field names 12).  HLICT1 always
 * takes eleven pointers; its first argument is the count of meaningful
 * arguments that follow it (arguments 2 to count + 1); pass NULL, or any
 * pointer, for the rest.
 *
 * One FCB per open file view.  The caller fills the file name, the rights
 * word, the password, the user id and the trace switch before HLIOPN and
 * never touches the library's fields afterwards; every call leaves its
 * status in fcb.status (QN_HLI_OK, QN_HLI_END_OF_CHAIN or an error code
 * below).  The library serves one call at a time: do not call it from two
 * threads at once.
 */
#ifndef QNDBENG_H
#define QNDBENG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The file communication block: 152 bytes, little-endian integers. */
typedef struct qn_fcb {
  char name[8];          /*   0 database (and master) name, blank-padded          */
  char type[8];          /*   8 file type: only the first 3 characters count       */
  char drive;            /*  16 drive letter; blank: the current drive             */
  char mode2;            /*  17 second mode character                              */
  char unused18[22];     /*  18                                                    */
  char userid[8];        /*  40 user id, shown in the trace                        */
  char unused48[12];     /*  48                                                    */
  char rights[8];        /*  60 at HLIOPN: "MODIFY  " asks for update rights;
                          *     afterwards the position token of the current
                          *     instance of the target segment                    */
  char echo[4];          /*  68 "ECHO" traces every call to the ddname HLIPRINT    */
  char password[8];      /*  72 password for the access check at HLIOPN            */
  char newseg[8];        /*  80 highest segment that reached a new instance        */
  int32_t newseg_number; /*  88 its segment number (0 with a blank newseg)         */
  int32_t status;        /*  92 status of the last call                            */
  int32_t delivered;     /*  96 instances delivered by the last retrieval (also
                          *     before an end of chain)                            */
  int32_t unused100;     /* 100                                                    */
  int32_t file_number;   /* 104 the file entry of the open file                    */
  uint32_t save_area;    /* 108 the library's handle of the FCB's save area        */
  int32_t recdes_bytes;  /* 112 size of the field descriptions of the file         */
  int32_t levcm_bytes;   /* 116 size of the segment table of the file              */
  int32_t record_bytes;  /* 120 size of the record image                           */
  int32_t layout_bytes;  /* 124 size of the answer layout                          */
  int32_t answer_length; /* 128 bytes one instance occupies in the answer area     */
  int32_t answer_used;   /* 132 bytes written to the answer area by the last call;
                          *     one more when a NEX or FST with a reference
                          *     number ends the chain after delivering             */
  int32_t unused136;     /* 136                                                    */
  int32_t fixed_bytes;   /* 140 3520: fixed part of the save area                  */
  int32_t handle;        /* 144 HLI handle; 0 before the first HLIOPN              */
  int32_t save_bytes;    /* 148 total size of the save area                        */
} qn_fcb;

#ifdef __cplusplus
static_assert(sizeof(qn_fcb) == 152, "the FCB is 152 bytes");
static_assert(offsetof(qn_fcb, status) == 92, "FCB status at byte 92");
static_assert(offsetof(qn_fcb, handle) == 144, "FCB handle at byte 144");
#else
_Static_assert(sizeof(qn_fcb) == 152, "the FCB is 152 bytes");
_Static_assert(__builtin_offsetof(qn_fcb, status) == 92, "FCB status at byte 92");
_Static_assert(__builtin_offsetof(qn_fcb, handle) == 144, "FCB handle at byte 144");
#endif

/* HLICT1 command words (4 characters, blank-padded; pass a pointer to the
 * 4 characters). */
#define QN_HLI_NEX "NEX " /* next instance of the target under the anchor        */
#define QN_HLI_OPN "OPN " /* no action                                           */
#define QN_HLI_CLO "CLO " /* closes the FCB                                      */
#define QN_HLI_SHO "SHO " /* sets the answer layout                              */
#define QN_HLI_FST "FST " /* first instance of the target under the anchor       */
#define QN_HLI_CHA "CHA " /* changes fields of the current instance              */
#define QN_HLI_DEL "DEL " /* deletes the current instance                        */
#define QN_HLI_INP "INP " /* adds an instance                                    */
#define QN_HLI_NXP "NXP " /* next instance of a segment in stored order          */
#define QN_HLI_FSP "FSP " /* first instance of a segment in stored order         */
#define QN_HLI_NXD "NXD " /* next instance through a field index                 */
#define QN_HLI_INFO "INFO" /* describes answer fields and segments               */
#define QN_HLI_SAV "SAV " /* writes changed pages, closes the units              */
#define QN_HLI_NXK "NXK " /* back to a remembered instance                       */
#define QN_HLI_RD "RD  "  /* reads one raw page                                  */
#define QN_HLI_QRN "QRN " /* no action on an open FCB                            */
#define QN_HLI_USE "USE " /* no action                                           */

/* HLIOPN modes for a database that does not exist yet. */
#define QN_HLI_CREATE 1
#define QN_HLI_CREATE_LOAD 2

/* Statuses (fcb.status).  HLIOPN also passes on the status of the master
 * reader and of the open set-up, and any call the page and unit codes. */
enum {
  QN_HLI_OK = 0,
  QN_HLI_END_OF_CHAIN = 1,       /* no further instance; position unchanged            */
  QN_HLI_READ_ERROR = 220,       /* a page cannot be read from the file                 */
  QN_HLI_PAGE_DAMAGED = 221,     /* the file is damaged: a page not whole, not where it */
                                 /* belongs, of another segment, or a chain that loops  */
  QN_HLI_FILE_IN_USE = 243,      /* another process holds the file for change (an open  */
                                 /* with update rights is refused; nothing changed)     */
  QN_HLI_UNKNOWN_COMMAND = 760,  /* command word not in the table                       */
  QN_HLI_BAD_COUNT = 761,        /* argument count too small for the command            */
  QN_HLI_NOT_OPEN = 762,         /* the FCB's handle is not an open file                */
  QN_HLI_NO_MEMORY = 763,        /* no memory for the save area or file image           */
  QN_HLI_NO_FIELDS = 765,        /* the master yields no fields                         */
  QN_HLI_NEW_NEEDS_MODE = 766,   /* new database without mode 1 or 2; RD: no such file  */
  QN_HLI_CREATE_FAILED = 767,    /* creation or set-up from page 1 failed               */
  QN_HLI_BAD_PAGE = 768,         /* RD: page number not positive; CHA: no field marked  */
  QN_HLI_BAD_FIELD = 769,        /* SHO/NXD: a name the file does not have              */
  QN_HLI_NO_ROOT_FILE = 770,     /* CLO: the root segment has no file                   */
  QN_HLI_BAD_SEGMENT = 771,      /* segment unknown; DEL: no current instance           */
  QN_HLI_NO_CURRENT = 773,       /* no current instance; NXK: token names none          */
  QN_HLI_BAD_RELATION = 774,     /* relation word outside the table, or no test found   */
  QN_HLI_XREF_SEGMENT = 775,     /* segment of a cross-reference type                   */
  QN_HLI_NOT_STORED = 776,       /* INP: the instance was not stored                    */
  QN_HLI_BAD_ITEM = 777,         /* INFO: item outside the fields and segments          */
  QN_HLI_NOT_ON_PATH = 778,      /* target and anchor not on one path                   */
  QN_HLI_NOT_INDEXED = 779,      /* NXD: field not indexed in the segment               */
  QN_HLI_NO_TEST_ON_SEG = 780,   /* NXD: no screening test on the segment               */
  QN_HLI_NO_HOST = 781,          /* cross-referenced target whose host has no instance  */
  QN_HLI_REFUSED = 782,          /* the access check refused the open                   */
  QN_HLI_NO_RIGHTS = 783,        /* the access level refuses the change                 */
  QN_HLI_DUPLICATE = 784,        /* INP option 2: same key exists                       */
  QN_HLI_DEL_STORED_ORDER = 785, /* DEL after NXP, FSP or NXD                           */
  QN_HLI_UPDATE_FAILED = 786,    /* an update step failed                               */
  QN_HLI_ALREADY_OPEN = 787,     /* HLIOPN: the FCB's handle is already open            */
  QN_HLI_TABLE_FULL = 788,       /* 256 FCBs or 50 files open                           */
  QN_HLI_TOO_MANY_FIELDS = 790,  /* more than 900 fields                                */
  QN_HLI_ABSENT = 806,           /* a facility this library does not contain            */
  QN_HLI_SHO_COUNT = 900,        /* SHO: number of entries not positive                 */
  QN_HLI_SHO_ROOM = 901,         /* SHO: the save area cannot be enlarged               */
  QN_HLI_REF_NEGATIVE = 902,     /* reference number negative                           */
  QN_HLI_REF_TOO_BIG = 903,      /* reference number above 256                          */
  QN_HLI_CHA_COUNT = 904,        /* CHA: number of fields not positive                  */
  QN_HLI_CHA_TOO_MANY = 905,     /* CHA: more fields than the file has                  */
  QN_HLI_NXD_NO_TEST = 906       /* NXD: no screening test given                        */
};

/* Opens the file named in the FCB.  count: at least 2 (3 with a mode). */
void HLIOPN(const int32_t* count, const void* unused, qn_fcb* fcb, const int32_t* mode);

/* One HLI command: count, command word, FCB, arguments 4 to 11. */
void HLICT1(const int32_t* count, const char* command, qn_fcb* fcb, void* a4, void* a5, void* a6, void* a7,
            void* a8, void* a9, void* a10, void* a11);

/* Closes the unit of an 18-character file name, or with a text beginning
 * "*" the line-access units ("*" and "*" in the third character: all). */
void FINIS(const char* name18);

/* Line `line` (from 1) of the text file named by an 18-character name
 * (name 8, type 8, drive 1, mode 1) into buffer (at least 160 bytes,
 * blank-padded to 80); *length 0 at the end of the file. */
void ERRGET(const int32_t* line, const char* name18, char* buffer, int32_t* length);

/* A date value to the integer form of its date code: length (of a text
 * value), value, date code, storage type (1 integer, 2 single, 3 double,
 * 6 text), result, error flag (1: not a date). */
void DATINT(const int16_t* length, const void* value, const int16_t* code, const int16_t* storage,
            int32_t* result, int32_t* error);

/* A field format (8 characters, blank-padded, as in a master's FORMAT) to
 * its type code (1 integer, 2 single, 3 double, 5 zoned, 6 alphanumeric,
 * 7 hexadecimal), stored length, display length and format length; the
 * decimals in and out (-1 in asks for a date format's code).  A format
 * that is not valid gives 0 in all five outputs. */
void FSIZE(const char* format, int16_t* type, int16_t* stored, int16_t* display, int16_t* length,
           int16_t* decimals);

/* Numeric text to a number: length, text, result, kind (1 32-bit integer,
 * 2 single, 3 double, 4 packed: 8 bytes of 15 digits and a sign nibble),
 * return code (0 done, 1 not a valid number: the result is not written),
 * a word not read, and the decimals of a packed result.  Leading blanks,
 * a sign, one decimal point, and after it an exponent "D" with two digits
 * ("D+02" multiplies, "D02" or "D-02" divides) are taken; blank text is
 * 0. */
void CHARCV(const int16_t* length, const char* text, void* value, const int16_t* kind, int16_t* return_code,
            const int32_t* unused, const int16_t* decimals);

/* Values edited into text under a FORMAT text such as
 * "(I8L,2X,I2,1H:,I2L,1H:,I2L,A2,7HPAGE = ,I5L)".
 *
 * count: bits 0-14 the number of 4-byte value cells, bit 15 set for
 * indirect cells (each an integer address of the value, whose fourth byte
 * carries the flags 0x20 passed over, 0x80 no value, 0x40 missing value).
 * Direct cells hold the values in turn: I a 32-bit integer, F a 4-byte
 * real, D and P an 8-byte real (two cells), A, Z and U w bytes of text
 * (whole cells), a date item a day number.
 * out_length receives the number of characters written to output, which
 * must hold them all.  The FORMAT text ends at its closing parenthesis (or
 * at a NUL character).
 * mode: 0 or 3 only the S and L edit flags and no dates in digit groups;
 * any other value all flags (C, B, R, M, N, dates); a missing value shows
 * the missing-value text in every mode but 0; N takes effect in mode 2
 * alone; a mode of 2 is 1 on return. */
void FCV(const int16_t* count, const void* values, int16_t* out_length, char* output, const char* format,
         int16_t* mode);

#ifdef __cplusplus
}
#endif

#endif /* QNDBENG_H */

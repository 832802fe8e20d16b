/* The parameter server's register database as the libraries loaded into
 * ParamServer see it: the functions and data the program exports, the error
 * codes it leaves in errno, and the six entry points every register class
 * library exports.
 *
 * ParamServer is linked with exported symbols: a library that uses these
 * functions or data does not link them in; the dynamic loader binds them to
 * the running program when the library is loaded into it. */
#ifndef TORVA_ERS_H
#define TORVA_ERS_H

#include "torva/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* Error codes: (module 0x0100 << 16) | n, left in errno by a failing  */
/* operation; RPC replies carry the low 16 bits.                       */

#define ERS_E_MODULE 0x0100
#define ERS_E_RESOURCE 0x1000001   /* a request names another resource than this server's */
#define ERS_E_NOREGISTER 0x1000004 /* no register of that name / no further match / bad index */
#define ERS_E_DUPLICATE 0x1000006  /* the name is already defined, or duplicates were removed */
#define ERS_E_CLASS 0x1000007      /* the register class cannot be bound, or the class table is full */
#define ERS_E_INDEX 0x1000009      /* a start index outside 0 .. live count - 1 */
#define ERS_E_CLASSCALL 0x100000a  /* a class entry point reported failure */
#define ERS_E_NAME 0x100000b       /* a register name holds a byte outside 0x21..0x7E */
#define ERS_E_NOMEM 0x100000c      /* out of memory, or the database is full */
#define ERS_E_CONFIGFILE 0x100000f /* the configuration class could not open its file */

/* ------------------------------------------------------------------ */
/* Limits                                                              */

#define ERS_MAX_REGISTERS 50000 /* registers in the live or the next database */
#define ERS_MAX_CLASSES 200     /* rows of the class table */
#define ERS_MAX_TEXT 1024       /* longest name, pattern, value or attribute text on the wire */
#define ERS_VALUE_BUFFER 1500   /* room in the buffer handed to a class's Read or RdAttr */

/* ------------------------------------------------------------------ */
/* Register classes                                                    */

/* A register's private record. Its layout is the class's own: ParamServer
 * allocates AttrSize bytes zero-filled when the register is created, passes
 * the block to every entry point, and frees only the block when the
 * register goes (anything the class hangs off it is the class's to free or
 * to move into the new record in Init). A class views it as its own struct:
 *     auto* r = static_cast<MyRecord*>(rec);
 * For a register of class "alias" the block is the target's name. */
typedef void AttrRecord;

/* The six entry points of class X are the exports XAttrSize, XWtAttr,
 * XRdAttr, XInit, XRead and XWrite of the library libX.so. Texts given to a
 * class are len bytes, not NUL-terminated; a class writes at most
 * ERS_VALUE_BUFFER bytes into buf (no NUL needed) and returns the length, of
 * which at most ERS_MAX_TEXT bytes can be sent to a client. */
typedef int (*ersAttrSizeEntry)(void);                                   /* record size; mandatory */
typedef int (*ersWtAttrEntry)(AttrRecord* rec, const char* text, int len); /* 0 ok, else failure */
typedef int (*ersRdAttrEntry)(AttrRecord* rec, char* buf);               /* length, < 0 failure */
/* prev: the record of the same-named register of the database being
 * replaced, when that register had the same class; else null. Valid during
 * the call only: take over what should survive by moving it into rec. */
typedef int (*ersInitEntry)(AttrRecord* rec, AttrRecord* prev);          /* 0 ok, else failure */
typedef int (*ersReadEntry)(AttrRecord* rec, char* buf);                 /* length, < 0 failure */
typedef int (*ersWriteEntry)(AttrRecord* rec, const char* text, int len); /* 0 ok, else failure */

/* Declares the six entry points of class cls with the right signatures and
 * exported C linkage; a class library writes ERS_DECLARE_CLASS(kLimit) once
 * before defining kLimitAttrSize ... kLimitWrite. */
#define ERS_DECLARE_CLASS(cls)                                              \
  TORVA_API int cls##AttrSize(void);                                     \
  TORVA_API int cls##WtAttr(AttrRecord* rec, const char* text, int len); \
  TORVA_API int cls##RdAttr(AttrRecord* rec, char* buf);                 \
  TORVA_API int cls##Init(AttrRecord* rec, AttrRecord* prev);            \
  TORVA_API int cls##Read(AttrRecord* rec, char* buf);                   \
  TORVA_API int cls##Write(AttrRecord* rec, const char* text, int len)

/* ------------------------------------------------------------------ */
/* Exports of ParamServer                                              */

/* The configuration file name (third command-line argument), or null. */
TORVA_EXPORT extern const char* ersConfig;
/* The hardware resource name (fifth command-line argument), or null. */
TORVA_EXPORT extern const char* HdwreResource;

/* A classSpec is a class name, or "alias:" followed by the target
 * register's name. The text is not modified. */

/* Appends a register to the next database (no duplicate check, no WtAttr,
 * no Init). Returns its index in the next database, or -1 with errno set. */
TORVA_EXPORT int ersNbAdd(const char* name, const char* classSpec);
/* Calls the class's WtAttr of the next database's register index with len
 * bytes of text. 0, or -1 with ERS_E_NOREGISTER / ERS_E_CLASSCALL. */
TORVA_EXPORT int ersRegNewAttr(int index, const char* text, int len);
/* Initialises every register of the next database (each given the record
 * of the old live register of the same name and class), frees the old live
 * database and makes the next one live, unsorted. Returns the live count.
 * Call ersDbSort at once afterwards. */
TORVA_EXPORT int ersDbUpdate(void);
/* Sorts the live database by name and removes duplicate names. 0, or -1
 * with ERS_E_DUPLICATE when duplicates were removed. */
TORVA_EXPORT int ersDbSort(void);
/* Defines one register straight into the sorted live database, with a
 * zero-filled record (no WtAttr, no Init). 0, or -1 with errno set
 * (ERS_E_DUPLICATE when the name is taken). */
TORVA_EXPORT int ersDbDefine(const char* name, const char* classSpec);

#ifdef __cplusplus
}
#endif

#endif /* TORVA_ERS_H */

/* What kTableLoad offers the libraries that link against it, beside its six
 * class entry points: the configuration class calls supTableInit when it
 * adds a module that uses the computed suppression tables. The tables live
 * in libkTableLoad.so, so the configuration class and the registers of class
 * kTableLoad that ParamServer loads by name share one set. */
#ifndef TORVA_KTABLELOAD_H
#define TORVA_KTABLELOAD_H

#include "torva/export.h"

/* Computes the tables "Simple", "Exactly-One-Ge" and "Ignore-Opposite-Corner"
 * the first time it runs; later calls change nothing. Always nonzero. */
TORVA_API int supTableInit(void);

#endif /* TORVA_KTABLELOAD_H */

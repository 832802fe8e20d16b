// Marks a function or datum that other modules or plug-ins bind by name.
// Everything else is built hidden, so two libraries' copies of a helper never
// interpose on each other.
#pragma once

#define TORVA_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define TORVA_EXTERN_C extern "C"
#else
#define TORVA_EXTERN_C
#endif

#define TORVA_API TORVA_EXTERN_C TORVA_EXPORT

/* Exported data: a declaration in both C and C++. */
#ifdef __cplusplus
#define TORVA_API_DATA extern "C" TORVA_EXPORT
#else
#define TORVA_API_DATA extern TORVA_EXPORT
#endif

/* The M62 DSP board library: what a readout program calls to open a board,
 * load and start its DSP program, talk to it through mailbox 0, and take the
 * host interrupt the board raises for every packet buffer it fills in the
 * busmaster area. Behind these calls stands a simulated board (see
 * torva/m62_simulator.h); the program file it loads is a packet script. */
#pragma once

#include <stdint.h>

#include "torva/export.h"

typedef struct M62CardInfo {
  uint32_t sharedMemoryAddress; /* the DSP's shared memory, as the bus sees it */
  uint32_t sharedMemorySize;    /* bytes */
  uint32_t busmasterAddress;    /* the busmaster area, as the DSP sees it */
  uint32_t busmasterSize;       /* bytes */
  void* busmasterHost;          /* where the host sees the busmaster area */
} M62CardInfo;

/* Called on the board library's interrupt thread, once per filled packet
 * buffer, with the argument given at installation. */
typedef void (*M62HostCallback)(int argument);

/* Nonzero when the board is open. */
TORVA_API int M62_open(int board);
/* Null while the board is not open. */
TORVA_API const M62CardInfo* M62_cardinfo(int board);

/* 0, or -1 when the board is not open. Reset halts the DSP program. */
TORVA_API int M62_reset(int board);
TORVA_API int M62_clear_mailboxes(int board);
/* Starts the boot monitor that answers the talker and loads programs. */
TORVA_API int M62_run(int board);
/* Nonzero when the boot monitor answers. */
TORVA_API int M62_start_talker(int board);
/* Loads a program file; nonzero on failure. options: 0. */
TORVA_API int M62_iicoffld(const char* file, int board, int options);
TORVA_API int M62_start_app(int board);

/* Takes the next word the DSP posted to the host in the mailbox without
 * waiting: nonzero when a word was there. options: 0. */
TORVA_API int M62_read_mb_terminate(int board, int mailbox, uint32_t* word, int options);
TORVA_API int M62_write_mailbox(int board, int mailbox, uint32_t word);
/* Raises a command interrupt on the DSP. */
TORVA_API int M62_mailbox_interrupt(int board, int code);
/* Acknowledges a host interrupt: the index of the packet buffer just filled. */
TORVA_API int M62_mailbox_interrupt_ack(int board);

TORVA_API int M62_host_interrupt_install(int board, M62HostCallback callback, int argument);
TORVA_API int M62_host_interrupt_enable(int board);
/* Stops host interrupts; returns once no callback runs any more (at once
 * when called from inside the callback). */
TORVA_API int M62_host_interrupt_disable(int board);

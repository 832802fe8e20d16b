// What tests see of the simulated M62 board behind the board library: a
// synchronous step mode, fault injection and a fresh start.
//
// The program file the board loads is a packet script, one statement a line,
// '#' starting a comment:
//   packet-size <words>     words of 32 bits per packet, 1-8192 (first)
//   interval <ms>           pause between packets while running free (default 1)
//   repeat <count>          plays of the packet list per go; 0 = until stop (default 1)
//   packet adc=<0-15> seq=<0-15> [signature=b0|b1|none] [a=<v>,...] [b=<v>,...]
//   raw <word> ...          a packet's words exactly as given
// A packet word holds sample A in its low and sample B in its high 16 bits.
// "packet" puts the signature 0x5FF0 + seq and the ADC number in word 0 (b0,
// the default) or word 1 (b1), or neither (none); a= and b= give the samples
// of words 2 on, the rest are 0.
#pragma once

#include "torva/export.h"

namespace torva::m62 {

enum class Fault {
  openFails,       // M62_open gives 0
  noTalker,        // the boot monitor never answers
  noSync,          // the started program posts nothing
  wrongSync,       // it posts 0x5A5A where 0xA5A5 belongs
  silentMailbox,   // it posts the sync word, then never another word
  badBufferIndex,  // acknowledgements name a buffer past the busmaster area
};

TORVA_EXPORT void injectFault(Fault fault);
TORVA_EXPORT void clearFaults();

// In step mode packets are delivered only by step(), on the caller's thread.
TORVA_EXPORT void setStepMode(bool on);
// Delivers the next packet of the script and runs the host callback; false
// when the board has none to deliver (not going, interrupts off, script done).
TORVA_EXPORT bool step();

// Closes the board and forgets its program, faults and step mode.
TORVA_EXPORT void restart();

}  // namespace torva::m62

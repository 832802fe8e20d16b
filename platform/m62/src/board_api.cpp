// The board library's entry points and the simulator's controls. The
// simulation has one board, number 0.
#include "simulated_board.h"

namespace torva::m62 {

namespace {

// Built on first use and shared by the C entry points and the test controls, so a fault injected
// through the controls acts on the same board a program opens.
SimulatedBoard& theBoard() {
  static SimulatedBoard board;
  return board;
}

// Gives null for every number but 0. Each entry point checks for that and answers with its own
// failure value: 0 from open, talker and mailbox read, null for the card info, 1 from loading, -1
// from the rest.
SimulatedBoard* board(int number) { return number == 0 ? &theBoard() : nullptr; }

}  // namespace

void injectFault(Fault fault) { theBoard().inject(fault); }
void clearFaults() { theBoard().clearFaults(); }
void setStepMode(bool on) { theBoard().setStepMode(on); }
bool step() { return theBoard().step(); }
void restart() { theBoard().restart(); }

}  // namespace torva::m62

using torva::m62::board;

int M62_open(int number) {
  auto* b = board(number);
  return b && b->open() ? 1 : 0;
}

const M62CardInfo* M62_cardinfo(int number) {
  auto* b = board(number);
  return b ? b->cardInfo() : nullptr;
}

int M62_reset(int number) {
  auto* b = board(number);
  return b ? b->reset() : -1;
}

int M62_clear_mailboxes(int number) {
  auto* b = board(number);
  return b ? b->clearMailboxes() : -1;
}

int M62_run(int number) {
  auto* b = board(number);
  return b ? b->run() : -1;
}

int M62_start_talker(int number) {
  auto* b = board(number);
  return b && b->talkerAnswers() ? 1 : 0;
}

int M62_iicoffld(const char* file, int number, int) {
  auto* b = board(number);
  return b && b->load(file) ? 0 : 1;
}

int M62_start_app(int number) {
  auto* b = board(number);
  return b ? b->startApp() : -1;
}

// The tests run left to right with takeWord last, so a wrong mailbox or a null word pointer gives
// 0 before the board is asked for a word.
int M62_read_mb_terminate(int number, int mailbox, uint32_t* word, int) {
  auto* b = board(number);
  return b && mailbox == 0 && word && b->takeWord(*word) ? 1 : 0;
}

int M62_write_mailbox(int number, int mailbox, uint32_t word) {
  auto* b = board(number);
  return b && mailbox == 0 ? b->postWord(word) : -1;
}

int M62_mailbox_interrupt(int number, int code) {
  auto* b = board(number);
  return b ? b->command(code) : -1;
}

// The result serves as a buffer index, so a caller must rule out -1, the answer for an unknown
// board, before indexing with it.
int M62_mailbox_interrupt_ack(int number) {
  auto* b = board(number);
  return b ? b->acknowledge() : -1;
}

int M62_host_interrupt_install(int number, M62HostCallback callback, int argument) {
  auto* b = board(number);
  return b ? b->install(callback, argument) : -1;
}

int M62_host_interrupt_enable(int number) {
  auto* b = board(number);
  return b ? b->enableInterrupts(true) : -1;
}

int M62_host_interrupt_disable(int number) {
  auto* b = board(number);
  return b ? b->enableInterrupts(false) : -1;
}

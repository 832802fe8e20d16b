/*
 * Brings the board from reset to running in one fixed handshake over mailbox 0, then passes its
 * host interrupts to the packet processor. The DSP first posts a sync word and its packet size;
 * the host answers with two area addresses and a start mark. The interrupt callback gets only a
 * board number, so it finds the processor through a file-wide atomic pointer, which opening sets
 * and destruction clears.
 */
#include "board_control.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "shmlib.h"
#include "torva/m62.h"

namespace torva::dsp {

namespace {

constexpr std::uint32_t kSyncWord = 0xA5A5, kStartMark = 0xABC;

// The processor the host interrupt feeds; the board library's callback
// carries only the board number.
std::atomic<PacketProcessor*> interruptTarget{nullptr};

void onHostInterrupt(int board) {
  const M62CardInfo* info = M62_cardinfo(board);
  // Acknowledged before the processor is tested, so an interrupt that finds none is still
  // answered.
  int index = M62_mailbox_interrupt_ack(board);
  PacketProcessor* processor = interruptTarget.load(std::memory_order_acquire);
  if (info && processor) processor->onInterrupt(info->busmasterHost, info->busmasterSize, index);
}

}  // namespace

// Always returns false, so a caller can report and give up in one statement. Text past 255
// characters is cut.
bool BoardControl::fail(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The NetVar keeps what fits its slot.
  std::size_t kept = std::min(std::strlen(text), std::size_t{NETVAR_TEXT_SLOT_SIZE - 1});
  std::memcpy(vars_.errMsg, text, kept);
  vars_.errMsg[kept] = '\0';
  std::printf("%s\n", text);
  return false;
}

bool BoardControl::open(const std::string& programFile) {
  // Stays false until the last step, so a failed reopening also makes the go action refuse.
  opened_ = false;
  const M62CardInfo* info = M62_open(kBoard) ? M62_cardinfo(kBoard) : nullptr;
  if (!info) return fail("Unable to open Device Driver for target %d.", kBoard);
  std::printf("Access setup to Device Driver for target %d.\n", kBoard);

  M62_reset(kBoard);
  M62_clear_mailboxes(kBoard);
  M62_run(kBoard);
  if (!M62_start_talker(kBoard)) return fail("Target %d not responding", kBoard);
  if (M62_iicoffld(programFile.c_str(), kBoard, 0))
    return fail("COFF load failed for target %d using %s.", kBoard, programFile.c_str());
  M62_start_app(kBoard);
  std::printf("Downloaded DSP program file from %s.\n", programFile.c_str());

  std::uint32_t word = 0;
  if (!readWord(word) || word != kSyncWord)
    return fail("Timeout waiting for Initial Sync signal for target %d.", kBoard);
  std::printf("Target now running\n");
  // readWord has already reported the timeout; the sync check above replaces that message with its
  // own.
  if (!readWord(word)) return false;
  // The processor's sample arrays hold kMaxPacketWords entries, and its copy loop relies on this
  // bound.
  if (word < kMinPacketWords || word > kMaxPacketWords)
    return fail("Target %d packet size %u words is outside %d-%d.", kBoard, word, kMinPacketWords,
                kMaxPacketWords);
  std::printf("Target is using transfer packet size of %u words.\n", word);
  processor_.setPacketSize(static_cast<int>(word));

  // Set before the handler is installed, or the first packets would find no processor and be lost.
  interruptTarget.store(&processor_, std::memory_order_release);
  M62_host_interrupt_install(kBoard, onHostInterrupt, kBoard);
  M62_host_interrupt_enable(kBoard);
  std::printf("Interrupts enabled\n");

  M62_write_mailbox(kBoard, 0, info->busmasterAddress);
  std::printf("Busmaster area:  address 0x%x  size  %d bytes\n", info->busmasterAddress,
              static_cast<int>(info->busmasterSize));
  M62_write_mailbox(kBoard, 0, info->sharedMemoryAddress);
  std::printf("Shared memory area:  address 0x%x  size  %d bytes\n", info->sharedMemoryAddress,
              static_cast<int>(info->sharedMemorySize));
  M62_write_mailbox(kBoard, 0, kStartMark);
  std::printf("Target now ready\n");
  opened_ = true;
  return true;
}

void BoardControl::command(int code) { M62_mailbox_interrupt(kBoard, code); }

bool BoardControl::readWord(std::uint32_t& word) {
  for (int attempt = 1; attempt <= wait_.tries; ++attempt) {
    if (M62_read_mb_terminate(kBoard, 0, &word, 0)) return true;
    // No pause follows the last try: 50 tries at 100 ms wait about 4.9 seconds.
    if (attempt < wait_.tries) std::this_thread::sleep_for(wait_.pause);
  }
  return fail("Timeout in cond_read_mailbox waiting for target %d.", kBoard);
}

void BoardControl::writeWord(std::uint32_t word) { M62_write_mailbox(kBoard, 0, word); }

void BoardControl::stopInterrupts() { M62_host_interrupt_disable(kBoard); }

BoardControl::~BoardControl() {
  stopInterrupts();
  PacketProcessor* ours = &processor_;
  // Clears the pointer only if it still names this object's processor, so one stored by another
  // BoardControl stays.
  interruptTarget.compare_exchange_strong(ours, nullptr, std::memory_order_acq_rel);
}

}  // namespace torva::dsp

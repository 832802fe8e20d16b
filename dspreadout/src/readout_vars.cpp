/*
 * Ties the NetVar names to the fields of ReadoutVars and maps them in one pass, texts before
 * integers. The tables hold addresses of the fields, so the loops fill the caller's structure
 * directly.
 */
#include "readout_vars.h"

#include <utility>
#include <vector>

#include "shmlib.h"

namespace torva::dsp {

bool mapReadoutVars(ReadoutVars& v, std::string& failedName) {
  const std::pair<const char*, char**> texts[] = {
      {"CM62_ID", &v.id},
      {"CM62_ErrMsg", &v.errMsg},
      {"CM62_DSPProgramFile", &v.programFile},
      {"TS_Server", &v.tsServer},
  };
  std::vector<std::pair<const char*, std::int32_t**>> ints = {
      {"CM62_Action", &v.action},
      {"CM62_Trace", &v.trace},
      {"CM62_State", &v.state},
      {"CM62_DSPInterrupts", &v.dspInterrupts},
      {"CM62_InputBufferOverRun", &v.overRun},
      {"CM62_Histenable", &v.histEnable},
      {"CM62_Histmode", &v.histMode},
      {"CM62_Txenable", &v.txEnable},
      {"CM62_nbuffers", &v.nbuffers},
      {"CM62_err1", &v.err[0]},
      {"CM62_err2", &v.err[1]},
      {"CM62_err3", &v.err[2]},
      {"CM62_err4", &v.err[3]},
      {"CM62_err5", &v.err[4]},
      {"CM62_Events", &v.events},
      {"CM62_Tx_nbuffers", &v.txBuffers},
      {"CM62_Tx_totalcount", &v.txTotal},
  };
  // Names and slots are paired by index, so the order of the name array decides which slot
  // receives which mailbox word.
  for (std::size_t k = 0; k < kParameterNames.size(); ++k) ints.emplace_back(kParameterNames[k], &v.parameters[k]);
  for (std::size_t k = 0; k < kStateNames.size(); ++k) ints.emplace_back(kStateNames[k], &v.stateWords[k]);
  ints.emplace_back("CM62_Swop", &v.swop);

  // The first failure ends the mapping: earlier fields stay set and later ones keep their old
  // value, so the structure is complete only on true.
  for (auto [name, slot] : texts) {
    if (!(*slot = getNetStringMem(name))) {
      failedName = name;
      return false;
    }
  }
  for (auto [name, slot] : ints) {
    if (!(*slot = getNetIntMem(name))) {
      failedName = name;
      return false;
    }
  }
  return true;
}

// Leaves txTotal running on across runs; overRun is not cleared here either, startRun does that
// itself.
void clearPacketCounters(const ReadoutVars& v) {
  for (std::int32_t* counter : {v.nbuffers, v.events, v.txBuffers}) store(counter, 0);
  for (std::int32_t* counter : v.err) store(counter, 0);
}

}  // namespace torva::dsp

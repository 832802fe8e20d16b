/*
 * Constant tables and the linear searches over them, turning the words of an attribute or a
 * selection into numbers and back. A module output's name gives a row, the row gives a kind, and
 * detector type, kind and channel together pick one list. Within that list a name is exchanged for
 * an entry number, which the list's layout later turns into register bits. The tables never
 * change, so the pointers, references and spans handed out stay valid while the library is loaded.
 */
#include "selections.h"

#include <array>

namespace torva::classes {
namespace {

// A row's number is its position here. The null name must stay last, at kNoModuleRow: it stops the
// name search, and its kind 4 selects no list.
constexpr ModuleRow kModuleRows[kModuleRowCount] = {
    {"a1", 0}, {"a2", 0}, {"d1", 1}, {"d2", 1}, {"d3", 1},
    {"d4", 1}, {"p1", 3}, {"p2", 3}, {"v", 2},  {nullptr, kNoListKind},
};

// Germanium: analog, digital and monitor outputs.
constexpr Selection kL1[] = {{"PoleZero", 0}, {"UP4", 1},       {"UP20", 2},     {"TAC", 3},
                             {"BDC", 4},      {"TFAOutput", 5}, {"TFAInput", 6}, {"PDS", 7}};
// Entries below 16 carry the channel's code, those from 16 on the fixed code 7. FTSample (4) on
// channel 2 is 0x22, while FTPulse (16) is 0x07 on any channel.
constexpr Selection kL2[] = {
    {"CFDDelay", 0},      {"Pileup", 1},   {"PDSGate", 2},   {"CFDDirect", 3},
    {"FTSample", 4},      {"ValSample", 5}, {"TrigReset", 6}, {"EncodeCommand", 7},
    {"FTPulse", 16},      {"ValPulse", 17}, {"EOC", 18},      {"ROAck", 19},
    {"ROReady", 20},      {"ADCClock", 21}, {"LastPass", 22}, {"ORTM", 23}};
// The high part of an entry is a marker, the low part goes into the bits above the group code.
// TestGen (0x108) becomes 0x42, that is 8 over code 2; V+24 (0x20F) becomes 0x7B, 15 over code 3.
constexpr Selection kL3[] = {
    {"CFD.Thresh", 0},   {"CFD.Delay", 1},  {"PoleZero", 2},   {"PDSGate", 3},
    {"TestGen", 0x108},  {"CFD.Width", 0x109}, {"FTSample", 0x10A}, {"ValSample", 0x10B},
    {"Watchdog", 0x10C}, {"Vref", 0x200},   {"V-24", 0x201},   {"V-18", 0x202},
    {"V-12", 0x203},     {"V-6", 0x204},    {"V-5.2", 0x205},  {"V-2", 0x206},
    {"V0", 0x208},       {"V+5VA", 0x209},  {"V+5", 0x20A},    {"V+6", 0x20B},
    {"V+12", 0x20C},     {"V+18", 0x20D},   {"V+20", 0x20E},   {"V+24", 0x20F}};

// BGO.
constexpr Selection kL4[] = {
    {"a.LineRec", 0}, {"b.LineRec", 1}, {"c.LineRec", 2}, {"d.LineRec", 3},
    {"e.LineRec", 4}, {"f.LineRec", 5}, {"g.LineRec", 6}, {"h.LineRec", 7},
    {"i.LineRec", 8}, {"j.LineRec", 9}, {"TAC", 10},      {"ShFilter", 11},
    {"PeakDet", 12},  {"TestGen", 13},  {"j.Input", 14},  {"i.Input", 15},
    {"h.Input", 16},  {"g.Input", 17},  {"f.Input", 18},  {"e.Input", 19},
    {"d.Input", 20},  {"c.Input", 21},  {"b.Input", 22},  {"a.Input", 23}};
// Entry 11 is left out on purpose of coding: that value marks the 0x100 entries, whose low part
// takes the place of the channel code. RenOut (0x102) is 0x5A, 11 over 2.
constexpr Selection kL5[] = {
    {"a.Disc", 0},      {"b.Disc", 1},      {"c.Disc", 2},   {"d.Disc", 3},
    {"e.Disc", 4},      {"f.Disc", 5},      {"g.Disc", 6},   {"h.Disc", 7},
    {"i.Disc", 8},      {"j.Disc", 9},      {"TACStart", 10}, {"PDSGate", 12},
    {"FTSample", 13},   {"ValSample", 14},  {"LT3", 15},     {"DTDisc", 16},
    {"ORDisc", 17},     {"DiscVeto", 18},   {"ValAck", 19},  {"EncCom", 20},
    {"Veto", 21},       {"Inhibit", 22},    {"LTReset", 23}, {"RenIn", 0x101},
    {"RenOut", 0x102},  {"FT", 0x103},      {"Val2", 0x104}, {"DataAck", 0x105},
    {"SumIMult", 0x106}};
// Here 0x100 marks the entries that do depend on the channel, the reverse of L3. TestGen (0x10A)
// on channel 3 is 0x53, 10 over 3, whereas V-24 (18) is 0x92, 18 over group 2, on any channel.
constexpr Selection kL6[] = {
    {"FTSample", 0},   {"SumWidth", 1},      {"DTWidth", 2},  {"VetoWidth", 3},
    {"TestGen", 0x10A}, {"DiscThresh", 0x111}, {"V-24", 18},   {"V-12", 19},
    {"V-6", 20},       {"V-5.2", 21},        {"V-2", 22},     {"V+3", 23},
    {"V+5DAC", 24},    {"V+5", 25},          {"V+6", 26},     {"V+12", 27},
    {"V+24", 28},      {"PDSGate", 29},      {"Watchdog", 30}, {"ValSample", 31}};

// Clover: the germanium crystals (channels other than 6) and channel 6.
constexpr Selection kL7[] = {{"Pole-Zero", 0},     {"4MeV-Unipolar", 1}, {"20MeV-Unipolar", 2},
                             {"FT-TAC-Output", 3}, {"4MeV-Bipolar", 4},  {"TFA-Output", 5},
                             {"TFA-Input", 6},     {"4MeV-PDS", 7}};
constexpr Selection kL8[] = {
    {"CFD-Delay", 0},  {"Pileup", 1},      {"PDS-Gate", 2},     {"CFD-Direct", 3},
    {"FT-Sample", 4},  {"Val-Sample", 5},  {"LT-Reset", 6},     {"Encode-Command", 7},
    {"FT-Pulse", 16},  {"Val-Pulse", 17},  {"EOC", 18},         {"RO-Ack", 19},
    {"OR-RO-Ready", 20}, {"ADC-Clock", 21}, {"Last-Pass", 22}, {"OR-Deadtime", 23}};
// PDS-Gate (3) is 0x1A on channel 5 but 0x79 on channel 4, because channel 4 still belongs to the
// first group.
constexpr Selection kL9[] = {
    {"CFD-Thresh", 0},        {"CFD-Delay", 1},        {"Pole-Zero", 2},
    {"PDS-Gate", 3},          {"Test-Gen", 0x104},     {"CFD-Width", 0x105},
    {"FT-Sample", 0x106},     {"Val-Sample", 0x107},   {"LT-Timeout", 0x108},
    {"DAC-Reference", 0x200}, {"Vee-24", 0x201},       {"Vee-18", 0x202},
    {"Vee-12", 0x203},        {"Vee-6", 0x204},        {"Vee-5.2", 0x205},
    {"Vee-2", 0x206},         {"Ground", 0x208},       {"Vcc+5-Analogue", 0x209},
    {"Vcc+5-Digital", 0x20A}, {"Vcc+6", 0x20B},        {"Vcc+12", 0x20C},
    {"Vcc+18", 0x20D},        {"Vcc+20", 0x20E},       {"Vcc+24", 0x20F}};
// Input-a to Input-h stand twice, at 8-15 and 24-31. Writing the name uses the lower entry, since
// the search takes the first match, but either entry reads back as the name.
constexpr Selection kL10[] = {
    {"TAC-Output", 0},         {"Shaping-Amp-Output", 1}, {"PDS-Output", 2},
    {"Test-Gen-Output", 3},    {"Ren-In", 4},             {"Ren-Out", 5},
    {"FIFO-dtack", 6},         {"Lecture", 7},            {"Input-a", 8},
    {"Input-b", 9},            {"Input-c", 10},           {"Input-d", 11},
    {"Input-e", 12},           {"Input-f", 13},           {"Input-g", 14},
    {"Input-h", 15},           {"Line-Rec-Output-h", 16}, {"Line-Rec-Output-g", 17},
    {"Line-Rec-Output-f", 18}, {"Line-Rec-Output-e", 19}, {"Line-Rec-Output-d", 20},
    {"Line-Rec-Output-c", 21}, {"Line-Rec-Output-b", 22}, {"Line-Rec-Output-a", 23},
    {"Input-a", 24},           {"Input-b", 25},           {"Input-c", 26},
    {"Input-d", 27},           {"Input-e", 28},           {"Input-f", 29},
    {"Input-g", 30},           {"Input-h", 31}};
// Entries 6 and 7 have no name. TAC-Start (8) with code 6 gives 0x46.
constexpr Selection kL11[] = {
    {"Disable", 0},    {"Val-Ack", 1},    {"Encode", 2},        {"Val-Pulse", 3},
    {"Inhibit", 4},    {"LT-Reset", 5},   {"TAC-Start", 8},     {"FT-Pulse", 9},
    {"PDS-Gate", 10},  {"FT-Sample", 11}, {"Val-Sample", 12},   {"LT-RO-Gate", 13},
    {"Disc-Deadtime", 14}, {"LT-Start", 15}, {"Disc-a", 16},    {"Disc-b", 17},
    {"Disc-c", 18},    {"Disc-d", 19},    {"Disc-e", 20},       {"Disc-f", 21},
    {"Disc-g", 22},    {"Disc-h", 23}};
// These numbers already contain the group code in their low three bits: Ground, 67, is 8 over 3,
// the same field as L9's 0x208. DAC-Reference stands twice, so a write takes 90 while 59 is still
// recognised on reading.
constexpr Selection kL12[] = {
    {"Disc-Thresh", 74},   {"Test-Gen", 82},       {"DAC-Reference", 90},
    {"FT-Sample", 98},     {"Val-Sample", 106},    {"Watchdog", 114},
    {"PDS-Gate", 122},     {"Vee-24", 11},         {"Vee-18", 19},
    {"Vee-12", 27},        {"Vee-6", 35},          {"Vee-5.2", 43},
    {"Vee-2", 51},         {"DAC-Reference", 59},  {"Ground", 67},
    {"Vcc+5-Analogue", 75}, {"Vcc+5-Digital", 83}, {"Vcc+6", 91},
    {"Vcc+12", 99},        {"Vcc+18", 107},        {"Vcc+20", 115},
    {"Vcc+24", 123}};

// Trigger.
constexpr Selection kL13[] = {{"RwGeSumbus", 0}, {"ClGeSumbus", 1},  {"BGOSumbus", 2},
                              {"UserSumbus", 3}, {"LogicThresh", 4}, {"TACout", 5}};
// Bit 6 is added to the entry, so RwGe1.Thresh (8) becomes 0x48. A field of 0x42 would mean entry
// 2, which has no name here.
constexpr Selection kL14[] = {
    {"RwGe1.Thresh", 8},     {"ClGe1.Thresh", 9},     {"BGO1.Thresh", 10},
    {"User1.Thresh", 11},    {"RwGe1.Thresh+GD", 12}, {"ClGe1.Thresh+GD", 13},
    {"BGO1.Thresh+GD", 14},  {"User1.Thresh+GD", 15}, {"FT", 16},
    {"FT+GD", 17},           {"Val", 18},             {"Val+GD", 19},
    {"Inhibit", 20},         {"StartVal", 21},        {"FPStop", 22},
    {"StartConv", 23},       {"FRAM*", 32},           {"AdrStrobe*", 33},
    {"Readout*", 34},        {"NoneLeft", 35},        {"MaxClock", 36},
    {"Pass*", 37},           {"WrFIFO*", 38},         {"TrigReadout", 39}};

// selectionList picks from this table by position, so list Ln must stay at index n - 1.
constexpr SelectionList kLists[] = {
    {"L1", Layout::halfRegister, kL1},          {"L2", Layout::digital, kL2},
    {"L3", Layout::geMonitor, kL3},         {"L4", Layout::bgoAnalog, kL4},
    {"L5", Layout::bgoDigital, kL5},        {"L6", Layout::bgoMonitor, kL6},
    {"L7", Layout::halfRegister, kL7},      {"L8", Layout::digital, kL8},
    {"L9", Layout::cloverMonitor, kL9},     {"L10", Layout::halfRegisterSix, kL10},
    {"L11", Layout::cloverDigitalSix, kL11}, {"L12", Layout::cloverMonitorSix, kL12},
    {"L13", Layout::trigAnalog, kL13},      {"L14", Layout::trigDigital, kL14},
};

// Indexed by detector type, so the order must agree with the constants in the header, such as 13
// for ADC6414V. A missing name would still compile and leave a null pointer at the end.
constexpr const char* kDetectorNames[kUnknownDetector + 1] = {
    "Ge",       "BGO",      "Clover",   "Cluster",  "Saphir",   "CsI",    "HRGe8x", "ECC",
    "ESS",      "GOCCE",    "TGIR",     "QDC6414V", "QDC6412V", "ADC6414V", "QDC3214V",
    "ADC3214V", "TDC3214V", "TDR32V",   "FVI",      "Trig",     "TriggerMK2", "ICARE",
    "Centrum",  "?"};

}  // namespace

const char* detectorName(int type) {
  return type >= 0 && type < kUnknownDetector ? kDetectorNames[type] : "?";
}

const ModuleRow& moduleRow(int row) {
  // Negative and too large rows end on the closing row, so the reference is always to a real
  // element.
  return kModuleRows[row >= 0 && row < kModuleRowCount ? row : kNoModuleRow];
}

int moduleRowNamed(std::string_view text) {
  // Only the beginning has to match, with case respected: "v" accepts "vx", but "A1" finds
  // nothing. No name begins another, so the order of the rows cannot change the result.
  for (int row = 0; kModuleRows[row].name; ++row)
    if (text.starts_with(kModuleRows[row].name)) return row;
  return kNoModuleRow;
}

const SelectionList* selectionList(int detector, int kind, unsigned channel) {
  // Lists by row kind 0, 1, 2; Clover's channel 6 has lists of its own.
  static constexpr std::array<int, 3> kGe = {0, 1, 2}, kBgoLists = {3, 4, 5},
                                      kCloverLists = {6, 7, 8}, kCloverSix = {9, 10, 11};
  // Kinds 3 and 4 stop here, before they could index past the three-element arrays.
  if (kind < 0 || kind > 2) return nullptr;
  switch (detector) {
    case kGermanium: return &kLists[kGe[kind]];
    case kBgo: return &kLists[kBgoLists[kind]];
    // Channel 6 with kind 1 gives index 10, which is L11; any other channel gives index 7, L8.
    case kClover: return &kLists[(channel == 6 ? kCloverSix : kCloverLists)[kind]];
    // The trigger has no monitor list, so kind 2 gives null rather than running past L14.
    case kTrigger: return kind < 2 ? &kLists[12 + kind] : nullptr;
    default: return nullptr;
  }
}

std::span<const SelectionList> selectionLists() { return kLists; }

std::optional<int> entryNamed(const SelectionList& list, std::string_view name) {
  // The comparison is exact, so L2's "FTPulse" is not found in L8, which spells it "FT-Pulse".
  for (const Selection& s : list.entries)
    if (name == s.name) return s.entry;
  return std::nullopt;
}

const char* entryName(const SelectionList& list, int entry) {
  for (const Selection& s : list.entries)
    if (s.entry == entry) return s.name;
  // Gaps in the numbering end here, for example 11 in L5 or 6 in L11, so callers must check for
  // null before using the text.
  return nullptr;
}

}  // namespace torva::classes

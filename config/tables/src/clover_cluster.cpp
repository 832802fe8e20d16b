// The Clover module with its parts, and the crystal tables of the Cluster
// modules.
#include "torva/register_tables.h"

namespace torva::tables {

// Describes the Clover and Cluster registers as rows of suffix, command kind and option template,
// and wraps each row array in a RegisterTable. Where numbered registers follow a pattern, a
// FamilyRule holds the first template and the steps to the next ones, and firstOf and givenMember
// tie rows to it. A reader calls rows() on a table, which on first use completes any row that
// lacks a template. The number of %d fields left open in the templates differs between tables, so
// check them before moving a row.
constexpr FamilyRule kCloverModuleRdOutROCREvFault{"-s%d  -o0x48 -w32 -prw -fx -b8 -l1    ", {{{'b', 1}}}};
// The first template is member 0, and memberTemplate adds the step once per later member:
// FIFO2empty, member 1, gets -b11 and FIFO3empty, member 2, gets -b12. Trailing blanks are copied
// through, so the computed text equals the written one.
constexpr FamilyRule kCloverModuleRdOutROCRFIFOempty{"-s%d  -o0x48 -w32 -prw -fx -b10 -l1   ", {{{'b', 1}}}};
// Continues where the empty flags end, with members 0 to 2 on bits 13 to 15. The empty family
// therefore has no room to grow: its member 3 would be -b13, which is FIFO1full.
constexpr FamilyRule kCloverModuleRdOutROCRFIFOfull{"-s%d  -o0x48 -w32 -prw -fx -b13 -l1   ", {{{'b', 1}}}};

// The -b and -l options divide a word: at offset 0, bits 0 to 11, 12 to 13 and 14 to 15 fill all
// 16. Many rows share a register, so check the neighbours before changing an offset or bit.
// FIFO.Flush repeats two other rows: its -o0x3c is the port of FIFO.Test, and its -e0x38 with -b15
// is the bit of FIFO.NotEmpty. RdOut.ROCR, RdOut.Control and RdOut.Status all name the word at
// 0x48.
constexpr RegisterRow kCloverModuleRows[] = {
    {"VXI.ManID", "kWord16", "-s%d -o0  -pro -w16 -fx -b0  -l12"},
    {"VXI.AddrSpace", "kWord16", "-s%d -o0  -pro -w16 -fd -b12 -l2"},
    {"VXI.DevClass", "kWord16", "-s%d -o0  -pro -w16 -fd -b14 -l2"},
    {"VXI.ModelCode", "kWord16", "-s%d -o2  -pro -w16 -fx -b0  -l12"},
    {"VXI.ReqMem", "kWord16", "-s%d -o2  -pro -w16 -fd -b12 -l4"},
    {"VXI.Reset", "kWord16", "-s%d -o4  -prw -w16 -fd -b0  -l1"},
    {"VXI.Passed", "kWord16", "-s%d -o4  -pro -w16 -fd -b2  -l1"},
    {"VXI.Ready", "kWord16", "-s%d -o4  -pro -w16 -fd -b3  -l1"},
    {"VXI.ModID", "kWord16", "-s%d -o4  -pro -w16 -fd -b14 -l1"},
    {"VXI.A24A32", "kWord16", "-s%d -o4  -pro -w16 -fd -b15 -l1"},
    {"VXI.Offset", "kWord16", "-s%d -o6  -pro -w16 -fx"},
    {"VXI.SerialNum", "kWord16", "-s%d -o8  -pro -w16 -fx"},
    {"VXI.ModLevel", "kWord16", "-s%d -o10 -pro -w16 -fx"},
    {"LastCard", "kBitField", "-s%d -c0 -o0x38 -w16 -prw -fd -b0  -l1 -i0"},
    {"PileupReject", "kBitField", "-s%d -c0 -o0x38 -w16 -prw -fd -b1  -l1 -i1"},
    {"FIFO.Reset", "kBitField", "-s%d -c0 -o0x38 -w16 -prw -fd -b3  -l1 -i0"},
    {"ConFenetres", "kBitField", "-s%d -c0 -o0x38 -w16 -prw -fd -b6  -l1 -i0"},
    {"TestGen.Attn", "kBitField", "-s%d -c0 -o0x38 -w16 -prw -fd -b7  -l1 -i0"},
    {"FIFO.NotEmpty", "kBitField", "-s%d -c0 -o0x38 -w16 -pro -fd -b15 -l1"},
    {"FIFO.Test", "kQueuePort", "-s%d -c0 -o0x3c -w32 -prw -fx"},
    {"FIFO.Flush", "kDrain", "-s%d -o0x3c -e0x38 -b15"},
    {"RdOut.EvNum.Count", "kBitField", "-s%d  -c0 -o0x40 -w32 -prw -fx -b0 -l0 -i0"},
    {"RdOut.EvNum.Addr", "kSpecSlot", "-s%d  -c0 -o0x44 -w32 -b0 -l0"},
    {"RdOut.ROCR", "kBitField", "-s%d  -c0 -o0x48 -w32 -prw -fx -b0 -l0 -i0"},
    {"RdOut.Control", "kBitField", "-s%d  -c0 -o0x48 -w32 -prw -fx -b0 -l0"},
    {"RdOut.Status", "kBitField", "-s%d  -c0 -o0x48 -w32 -prw -fx -b0 -l0"},
    {"RdOut.EventFIFO", "kBitField", "-s%d  -o0x4c -w32 -prw -fx -b0 -l0    "},
    {"RdOut.Inspection", "kBitField", "-s%d  -o0x60 -w32 -prw -fx -b0 -l0    "},
    {"RdOut.FIFOTest", "kBitField", "-s%d  -o0x7c -w32 -prw -fx -b0 -l0    "},
    {"RdOut.ROCR.ReadOutMode", "kBitField", "-s%d  -o0x48 -w32 -prw -fx -b0 -l1 -i0"},
    {"RdOut.ROCR.EvNumQbits.Enable", "kBitField", "-s%d  -o0x48 -w32 -prw -fx -b1 -l1 -i1"},
    {"RdOut.ROCR.PipeLine.Enable", "kBitField", "-s%d  -o0x48 -w32 -prw -fx -b2 -l1    "},
    {"RdOut.ROCR.EvNumData.Enable", "kBitField", "-s%d  -o0x48 -w32 -prw -fx -b3 -l1    "},
    firstOf("RdOut.ROCR.EvFault1", "kBitField", kCloverModuleRdOutROCREvFault),
    givenMember("RdOut.ROCR.EvFault2", "kBitField",
                "-s%d  -o0x48 -w32 -prw -fx -b9 -l1    ", kCloverModuleRdOutROCREvFault, 1),
    firstOf("RdOut.ROCR.FIFO1empty", "kBitField", kCloverModuleRdOutROCRFIFOempty),
    givenMember("RdOut.ROCR.FIFO2empty", "kBitField",
                "-s%d  -o0x48 -w32 -prw -fx -b11 -l1   ", kCloverModuleRdOutROCRFIFOempty, 1),
    givenMember("RdOut.ROCR.FIFO3empty", "kBitField",
                "-s%d  -o0x48 -w32 -prw -fx -b12 -l1   ", kCloverModuleRdOutROCRFIFOempty, 2),
    firstOf("RdOut.ROCR.FIFO1full", "kBitField", kCloverModuleRdOutROCRFIFOfull),
    givenMember("RdOut.ROCR.FIFO2full", "kBitField",
                "-s%d  -o0x48 -w32 -prw -fx -b14 -l1   ", kCloverModuleRdOutROCRFIFOfull, 1),
    givenMember("RdOut.ROCR.FIFO3full", "kBitField",
                "-s%d  -o0x48 -w32 -prw -fx -b15 -l1   ", kCloverModuleRdOutROCRFIFOfull, 2),
    {nullptr, nullptr, nullptr},
};
// A row that spells out its own template is left as it is and not compared with its rule, so a
// change to one of the three rules above must be repeated by hand in its givenMember rows.
const RegisterTable kCloverModuleTable{kCloverModuleRows};

// Each -r pairs two register codes with two physical values. On a straight line between them,
// ValSample's 2.51us is 2.51 / 16 * 255, or code 40. TestGen has a second, narrower range in -R,
// where the same 16-bit code stands for a smaller energy, so a code means nothing until the range
// is known.
constexpr RegisterRow kCloverGePartRows[] = {
    {"CFD.Width", "kAnalogOut", "-s%d -c0 -o0x00 -w16 -pwo -qn -us  -d0 -r0:0s,0xff:200ns   -i50ns"},
    {"FTSample", "kAnalogOut", "-s%d -c0 -o0x02 -w16 -pwo -qn -us  -d0 -r0:0s,0xff:3.2us   -i515ns"},
    {"ValSample", "kAnalogOut", "-s%d -c0 -o0x04 -w16 -pwo -qn -us  -d0 -r0:0s,0xff:16us    -i2.51us"},
    {"Watchdog", "kAnalogOut", "-s%d -c0 -o0x06 -w16 -pwo -qn -us  -d0 -r0:0s,0xff:16us    -i15.25us"},
    {"TestGen", "kScaled", "-s%d -c0 -o0x08 -g0x3a -b0 -qk -ueV -d0 -r0:0eV,0xffff:7MeV -R0:0eV,0xffff:3MeV -I0 -i4keV"},
    {nullptr, nullptr, nullptr},
};
// With no family rows, rows() finds the source complete and returns the array above without
// allocating. The pointer carries no length, so the closing null row is the only mark of the end.
const RegisterTable kCloverGePartTable{kCloverGePartRows};

// Two options step together: member 1 turns -b0 into -b8 and -md1 into -md2. For the second,
// advanced() skips the leading letter d and raises only the number after it. The %d fields pass
// through untouched, as no step names their options.
constexpr FamilyRule kCloverCrystalInspD{"-s%d -c%d -o0x32 -b0 -l8 -dClover -md1", {{{'b', 8}, {'m', 1}}}};

// Four channels repeat one layout in the order 20MeV, 4MeV, FT, CO, four bytes apart. FT is index
// 2, so its rows sit at 0x48, 0x58 and 0x68, and its enable bit is 16 + 2 = 18 in both 0x70 and
// 0x74. CFD.Thresh is tied to TFAGain: its -g0x20 and -b2 name that row's bit, and its -I1 agrees
// with that row's -i1, so the two should change together.
constexpr RegisterRow kCloverCrystalRows[] = {
    {"Insp.A1", "kSwitch", "-s%d -c%d -o0x30 -b0 -l14 -dClover -ma1"},
    {"Insp.A2", "kSwitch", "-s%d -c%d -o0x30 -b3 -l13 -dClover -ma2"},
    firstOf("Insp.D1", "kSwitch", kCloverCrystalInspD),
    givenMember("Insp.D2", "kSwitch",
                "-s%d -c%d -o0x32 -b8 -l8 -dClover -md2", kCloverCrystalInspD, 1),
    {"Insp.V", "kSwitch", "-s%d -c%d -o0x34 -b0 -l8 -dClover -mv"},
    {"CFD.Thresh", "kScaled", "-s%d -c%d -o0x00 -g0x20 -b2 -qk -ueV -d0 -r0:0eV,0xff:2.6MeV -R0:0eV,0xff:825keV -I1 -i50keV"},
    {"CFD.Delay", "kAnalogOut", "-s%d -c%d -o0x02 -w16 -pwo -qn -us -d0 -r0:0s,0xff:200ns -i100ns"},
    {"PoleZero", "kBitField", "-s%d -c%d -o0x04 -w16 -pwo -fd -l8 -i200"},
    {"PDSGate", "kAnalogOut", "-s%d -c%d -o0x06 -w16 -pwo -qn -us -d0 -r0:0s,0xff:16us  -i4.016us"},
    {"TFAGain", "kBitField", "-s%d -c%d -o0x20 -w16 -prw -fd -b2 -l1 -i1"},
    {"TestMode", "kBitField", "-s%d -c%d -o0x20 -w16 -prw -fd -b4 -l1 -i0"},
    {"Enable", "kBitField", "-s%d -c%d -o0x20 -w16 -prw -fd -b5 -l1 -i0"},
    {"20MeV.Thresh", "kBitField", "-s%d -c%d -o0x40 -w32 -pwo -fd -b16 -l16 -i0"},
    {"4MeV.Thresh", "kBitField", "-s%d -c%d -o0x44 -w32 -pwo -fd -b16 -l16 -i0"},
    {"FT.Thresh", "kBitField", "-s%d -c%d -o0x48 -w32 -pwo -fd -b16 -l16 -i0"},
    {"CO.Thresh", "kBitField", "-s%d -c%d -o0x4c -w32 -pwo -fd -b16 -l16 -i0"},
    {"20MeV.Addr", "kSpecSlot", "-s%d -c%d -o0x50 -w32"},
    {"4MeV.Addr", "kSpecSlot", "-s%d -c%d -o0x54 -w32"},
    {"FT.Addr", "kSpecSlot", "-s%d -c%d -o0x58 -w32"},
    {"CO.Addr", "kSpecSlot", "-s%d -c%d -o0x5c -w32"},
    {"20MeV.TestRd", "kBitField", "-s%d -c%d -o0x60 -w32 -pro -fx"},
    {"4MeV.TestRd", "kBitField", "-s%d -c%d -o0x64 -w32 -pro -fx"},
    {"FT.TestRd", "kBitField", "-s%d -c%d -o0x68 -w32 -pro -fx"},
    {"CO.TestRd", "kBitField", "-s%d -c%d -o0x6c -w32 -pro -fx"},
    {"20MeV.SSEnable", "kBitField", "-s%d -c%d -o0x70 -w32 -prw -fd -b16 -l1 -i1"},
    {"4MeV.SSEnable", "kBitField", "-s%d -c%d -o0x70 -w32 -prw -fd -b17 -l1 -i1"},
    {"FT.SSEnable", "kBitField", "-s%d -c%d -o0x70 -w32 -prw -fd -b18 -l1 -i1"},
    {"CO.SSEnable", "kBitField", "-s%d -c%d -o0x70 -w32 -prw -fd -b19 -l1 -i1"},
    {"20MeV.ROEnable", "kBitField", "-s%d -c%d -o0x74 -w32 -prw -fd -b16 -l1 -i1"},
    {"4MeV.ROEnable", "kBitField", "-s%d -c%d -o0x74 -w32 -prw -fd -b17 -l1 -i1"},
    {"FT.ROEnable", "kBitField", "-s%d -c%d -o0x74 -w32 -prw -fd -b18 -l1 -i1"},
    {"CO.ROEnable", "kBitField", "-s%d -c%d -o0x74 -w32 -prw -fd -b19 -l1 -i1"},
    {"SlidingScale", "kBitField", "-s%d -c%d -o0x78 -w32 -pro -fd -b16 -l16"},
    {"ROCITest", "kBitField", "-s%d -c%d -o0x7c -w32 -pwo -fd -b16 -l16 -i0"},
    {nullptr, nullptr, nullptr},
};
// The constexpr rows cannot be written to, so a template that has to be filled in goes into a
// second array. That array is never freed, and a pointer from rows() stays valid until the process
// ends.
const RegisterTable kCloverCrystalTable{kCloverCrystalRows};

// Differs from the crystal rule in its fixed -c6. It needs a rule of its own because a step can
// only advance a number, not put one in place of %d.
constexpr FamilyRule kCloverBgoInspD{"-s%d -c6 -o0x32 -b0 -l8 -dClover -md1", {{{'b', 8}, {'m', 1}}}};

// The number after -c is fixed here and is part of the address: DT.Width and TestGen both use
// offset 0x02, but under -c7 and -c6. At 0x20 the eight TestMode.Disable bits and Disable at bit
// 10 all carry -i1, which together make 0x4ff. Disc.Thresh runs downwards, from 88.8keV at code 0
// to 0eV at 0x7ff, so a higher code is a lower threshold.
constexpr RegisterRow kCloverBgoRows[] = {
    {"DT.Width", "kAnalogOut", "-s%d -c7 -o0x02 -w16 -pwo -qn -us -d0 -r0:2us,0xff:20us  -i4.8us"},
    {"FTSample", "kAnalogOut", "-s%d -c7 -o0x06 -w16 -pwo -qn -us -d0 -r0:0s,0xff:3.2us  -i640ns"},
    {"ValSample", "kAnalogOut", "-s%d -c7 -o0x08 -w16 -pwo -qn -us -d0 -r0:0s,0xff:16us   -i2.5us"},
    {"Watchdog", "kAnalogOut", "-s%d -c7 -o0x0a -w16 -pwo -qn -us -d0 -r0:0s,0xff:16us   -i9.8us"},
    {"PDSGate", "kAnalogOut", "-s%d -c7 -o0x0c -w16 -pwo -qn -us -d0 -r0:0s,0xff:16us   -i5.083us"},
    {"Insp.A1", "kSwitch", "-s%d -c6 -o0x30 -b0 -l14 -dClover -ma1"},
    {"Insp.A2", "kSwitch", "-s%d -c6 -o0x30 -b3 -l13 -dClover -ma2"},
    firstOf("Insp.D1", "kSwitch", kCloverBgoInspD),
    givenMember("Insp.D2", "kSwitch",
                "-s%d -c6 -o0x32 -b8 -l8 -dClover -md2", kCloverBgoInspD, 1),
    {"Insp.V", "kSwitch", "-s%d -c6 -o0x34 -b0 -l8 -dClover -mv"},
    {"Disc.Thresh", "kAnalogOut", "-s%d -c6 -o0x00 -w16 -pwo -qk -ueV -d0 -r0:88.8keV,0x7ff:0eV -i48keV"},
    {"TestGen", "kAnalogOut", "-s%d -c6 -o0x02 -w16 -pwo -qm -uV  -d0 -r0:0V,0xfff:5V -i3mV"},
    {"a.TestMode.Disable", "kBitField", "-s%d -c6 -o0x20 -w16 -prw -fd -b0 -l1 -i1"},
    {"b.TestMode.Disable", "kBitField", "-s%d -c6 -o0x20 -w16 -prw -fd -b1 -l1 -i1"},
    {"c.TestMode.Disable", "kBitField", "-s%d -c6 -o0x20 -w16 -prw -fd -b2 -l1 -i1"},
    {"d.TestMode.Disable", "kBitField", "-s%d -c6 -o0x20 -w16 -prw -fd -b3 -l1 -i1"},
    {"e.TestMode.Disable", "kBitField", "-s%d -c6 -o0x20 -w16 -prw -fd -b4 -l1 -i1"},
    {"f.TestMode.Disable", "kBitField", "-s%d -c6 -o0x20 -w16 -prw -fd -b5 -l1 -i1"},
    {"g.TestMode.Disable", "kBitField", "-s%d -c6 -o0x20 -w16 -prw -fd -b6 -l1 -i1"},
    {"h.TestMode.Disable", "kBitField", "-s%d -c6 -o0x20 -w16 -prw -fd -b7 -l1 -i1"},
    {"Disable", "kBitField", "-s%d -c6 -o0x20 -w16 -prw -fd -b10 -l1 -i1"},
    {"Pattern.Thresh", "kBitField", "-s%d -c6 -o0x40 -w32 -prw -fd -b16 -l16 -i0"},
    {"TAC.Thresh", "kBitField", "-s%d -c6 -o0x44 -w32 -prw -fd -b16 -l16 -i0"},
    {"Energy.Thresh", "kBitField", "-s%d -c6 -o0x48 -w32 -prw -fd -b16 -l16 -i0"},
    {"Pattern.Addr", "kSpecSlot", "-s%d -c6 -o0x50 -w32"},
    {"TAC.Addr", "kSpecSlot", "-s%d -c6 -o0x54 -w32"},
    {"Energy.Addr", "kSpecSlot", "-s%d -c6 -o0x58 -w32"},
    {"Pattern.TestRd", "kBitField", "-s%d -c6 -o0x60 -w32 -pro -fx"},
    {"TAC.TestRd", "kBitField", "-s%d -c6 -o0x64 -w32 -pro -fx"},
    {"Energy.TestRd", "kBitField", "-s%d -c6 -o0x68 -w32 -pro -fx"},
    {"Pattern.SSEnable", "kBitField", "-s%d -c6 -o0x70 -w32 -prw -fd -b16 -l1 -i0"},
    {"TAC.SSEnable", "kBitField", "-s%d -c6 -o0x70 -w32 -prw -fd -b17 -l1 -i1"},
    {"Energy.SSEnable", "kBitField", "-s%d -c6 -o0x70 -w32 -prw -fd -b18 -l1 -i1"},
    {"Pattern.ROEnable", "kBitField", "-s%d -c6 -o0x74 -w32 -prw -fd -b16 -l1 -i1"},
    {"TAC.ROEnable", "kBitField", "-s%d -c6 -o0x74 -w32 -prw -fd -b17 -l1 -i1"},
    {"Energy.ROEnable", "kBitField", "-s%d -c6 -o0x74 -w32 -prw -fd -b18 -l1 -i1"},
    {"SlidingScale", "kBitField", "-s%d -c6 -o0x78 -w32 -pro -fd -b16 -l16"},
    {"ROCITest", "kBitField", "-s%d -c6 -o0x7c -w32 -pwo -fd -b16 -l16 -i0"},
    {"SuppressionTable", "kTableLoad", "-s%d -iSimple"},
    {nullptr, nullptr, nullptr},
};
// If filling a row throws, std::call_once leaves its flag unset and the next call to rows() tries
// again.
const RegisterTable kCloverBgoTable{kCloverBgoRows};

// Each channel takes two 32-bit words, one for data and one for control. The three pairs end at
// 0x14 + 4 = 0x18, which is the 24 given in -z, so another pair would change that number in every
// row. In the control word Thresh has bits 0 to 15, ShiftCtrl 16 to 17, and the flags 18 to 20;
// the -i values combine to 0xd0000. Clover thresholds sit in bits 16 to 31 instead.
constexpr RegisterRow kClusterGeCrystalRows[] = {
    {"4MeV.Addr", "kSpecSlot", "-s%d -c%d -a%d -z24 -o0x00 -w32"},
    {"4MeV.TestData", "kBitField", "-s%d -c%d -a%d -z24 -o0x00 -w32 -prw -fx -b16 -l0"},
    {"4MeV.TestRd", "kBitField", "-s%d -c%d -a%d -z24 -o0x00 -w32 -pro -fx -b16 -l0"},
    {"4MeV.Thresh", "kBitField", "-s%d -c%d -a%d -z24 -o0x04 -w32 -g1 -prw -fd -b0  -l16 -i0"},
    {"4MeV.ShiftCtrl", "kBitField", "-s%d -c%d -a%d -z24 -o0x04 -w32 -g1 -prw -fd -b16 -l2 -i1"},
    {"4MeV.ROEnable", "kBitField", "-s%d -c%d -a%d -z24 -o0x04 -w32 -g1 -prw -fd -b18 -l1 -i1"},
    {"4MeV.SSEnable", "kBitField", "-s%d -c%d -a%d -z24 -o0x04 -w32 -g1 -prw -fd -b19 -l1 -i1"},
    {"4MeV.OSDisable", "kBitField", "-s%d -c%d -a%d -z24 -o0x04 -w32 -g1 -prw -fd -b20 -l1 -i0"},
    {"20MeV.Addr", "kSpecSlot", "-s%d -c%d -a%d -z24 -o0x08 -w32"},
    {"20MeV.TestData", "kBitField", "-s%d -c%d -a%d -z24 -o0x08 -w32 -prw -fx -b16 -l0"},
    {"20MeV.TestRd", "kBitField", "-s%d -c%d -a%d -z24 -o0x08 -w32 -pro -fx -b16 -l0"},
    {"20MeV.Thresh", "kBitField", "-s%d -c%d -a%d -z24 -o0x0c -w32 -g1 -prw -fd -b0  -l16 -i0"},
    {"20MeV.ShiftCtrl", "kBitField", "-s%d -c%d -a%d -z24 -o0x0c -w32 -g1 -prw -fd -b16 -l2 -i1"},
    {"20MeV.ROEnable", "kBitField", "-s%d -c%d -a%d -z24 -o0x0c -w32 -g1 -prw -fd -b18 -l1 -i1"},
    {"20MeV.SSEnable", "kBitField", "-s%d -c%d -a%d -z24 -o0x0c -w32 -g1 -prw -fd -b19 -l1 -i1"},
    {"20MeV.OSDisable", "kBitField", "-s%d -c%d -a%d -z24 -o0x0c -w32 -g1 -prw -fd -b20 -l1 -i0"},
    {"FT.Addr", "kSpecSlot", "-s%d -c%d -a%d -z24 -o0x10 -w32"},
    {"FT.TestData", "kBitField", "-s%d -c%d -a%d -z24 -o0x10 -w32 -prw -fx -b16 -l0"},
    {"FT.TestRd", "kBitField", "-s%d -c%d -a%d -z24 -o0x10 -w32 -pro -fx -b16 -l0"},
    {"FT.Thresh", "kBitField", "-s%d -c%d -a%d -z24 -o0x14 -w32 -g1 -prw -fd -b0  -l16 -i0"},
    {"FT.ShiftCtrl", "kBitField", "-s%d -c%d -a%d -z24 -o0x14 -w32 -g1 -prw -fd -b16 -l2 -i1"},
    {"FT.ROEnable", "kBitField", "-s%d -c%d -a%d -z24 -o0x14 -w32 -g1 -prw -fd -b18 -l1 -i1"},
    {"FT.SSEnable", "kBitField", "-s%d -c%d -a%d -z24 -o0x14 -w32 -g1 -prw -fd -b19 -l1 -i1"},
    {"FT.OSDisable", "kBitField", "-s%d -c%d -a%d -z24 -o0x14 -w32 -g1 -prw -fd -b20 -l1 -i0"},
    {nullptr, nullptr, nullptr},
};
// The three channel blocks are written out in full rather than derived from a rule, so a change to
// one has to be made in the others by hand.
const RegisterTable kClusterGeCrystalTable{kClusterGeCrystalRows};

// The CFD.Thresh ranges run opposite to those of the Clover crystal: code 0 is the highest energy
// here and the lowest there, so raw codes cannot be carried over. FTSample and ValSample have the
// Clover part's ranges but are set per -c%d, not once under -c0. Watchdog reaches 160us, ten times
// the Clover range. CCR, Enable and TestMode share the word at 0x10.
constexpr RegisterRow kClusterGeDiscriminatorRows[] = {
    {"CFD.Thresh", "kScaled", "-s%d -c%d -a0x1000 -z0x100 -o0x00 -G0x10 -b1 -qk -ueV -d0 -r0:2.6MeV,0xff:0eV -R0:825keV,0xff:0eV -I1 -i50keV"},
    {"CFD.Delay", "kAnalogOut", "-s%d -c%d -a0x1000 -z0x100 -o0x02 -w16 -pwo -qn -us -d0 -r0:0s,0xff:200ns -i100ns"},
    {"PoleZero", "kBitField", "-s%d -c%d -a0x1000 -z0x100 -o0x04 -w16 -pwo -fd -l8 -i200"},
    {"FTSample", "kAnalogOut", "-s%d -c%d -a0x1000 -z0x100 -o0x06 -w16 -pwo -qn -us  -d0 -r0:0s,0xff:3.2us   -i515ns"},
    {"ValSample", "kAnalogOut", "-s%d -c%d -a0x1000 -z0x100 -o0x08 -w16 -pwo -qn -us  -d0 -r0:0s,0xff:16us    -i2.51us"},
    {"Watchdog", "kAnalogOut", "-s%d -c%d -a0x1000 -z0x100 -o0x0c -w16 -pwo -qn -us  -d0 -r0:0s,0xff:160us    -i120us"},
    {"PileUpThresh", "kAnalogOut", "-s%d -c%d -a0x1000 -z0x100 -o0x0a -w16 -pwo -qu -uV  -d0 -r0:-50mV,0xff:50mV -i-8mV"},
    {"BipolarCO", "kBitField", "-s%d -c%d -a0x1000 -z0x100 -o0x0e -w16 -pwo -fd -l8 -i0x16"},
    {"CCR", "kBitField", "-s%d -c%d -a0x1000 -z0x100 -o0x10 -w16 -prw -fx -b0 -l0"},
    {"Enable", "kBitField", "-s%d -c%d -a0x1000 -z0x100 -o0x10 -w16 -prw -fd -b0 -l1 -i0"},
    {"TestMode", "kBitField", "-s%d -c%d -a0x1000 -z0x100 -o0x10 -w16 -prw -fd -b1 -l1 -i0"},
    {nullptr, nullptr, nullptr},
};
// Rows come out in the order written, which is not offset order: Watchdog at 0x0c precedes
// PileUpThresh at 0x0a.
const RegisterTable kClusterGeDiscriminatorTable{kClusterGeDiscriminatorRows};

// The same word pairs as in the germanium table, but only two of them, hence -z16. The -i values
// differ too: ROEnable and OSDisable are 1 and the rest 0, which gives a control word of 0x140000.
constexpr RegisterRow kClusterBgoPatternRows[] = {
    {"BGOPattern.High.Addr", "kSpecSlot", "-s%d -c%d -a%d -z16 -o0x00 -w32"},
    {"BGOPattern.High.TestData", "kBitField", "-s%d -c%d -a%d -z16 -o0x00 -w32 -g0 -prw -fx -b16 -l0"},
    {"BGOPattern.High.TestRd", "kBitField", "-s%d -c%d -a%d -z16 -o0x00 -w32 -g0 -pro -fx -b16 -l0"},
    {"BGOPattern.High.Thresh", "kBitField", "-s%d -c%d -a%d -z16 -o0x04 -w32 -g1 -prw -fd -b0  -l16 -i0"},
    {"BGOPattern.High.ShiftCtrl", "kBitField", "-s%d -c%d -a%d -z16 -o0x04 -w32 -g1 -prw -fd -b16 -l2 -i0"},
    {"BGOPattern.High.ROEnable", "kBitField", "-s%d -c%d -a%d -z16 -o0x04 -w32 -g1 -prw -fd -b18 -l1 -i1"},
    {"BGOPattern.High.SSEnable", "kBitField", "-s%d -c%d -a%d -z16 -o0x04 -w32 -g1 -prw -fd -b19 -l1 -i0"},
    {"BGOPattern.High.OSDisable", "kBitField", "-s%d -c%d -a%d -z16 -o0x04 -w32 -g1 -prw -fd -b20 -l1 -i1"},
    {"BGOPattern.Low.Addr", "kSpecSlot", "-s%d -c%d -a%d -z16 -o0x08 -w32"},
    {"BGOPattern.Low.TestData", "kBitField", "-s%d -c%d -a%d -z16 -o0x08 -w32 -g0 -prw -fx -b16 -l0"},
    {"BGOPattern.Low.TestRd", "kBitField", "-s%d -c%d -a%d -z16 -o0x08 -w32 -g0 -pro -fx -b16 -l0"},
    {"BGOPattern.Low.Thresh", "kBitField", "-s%d -c%d -a%d -z16 -o0x0c -w32 -g1 -prw -fd -b0  -l16 -i0"},
    {"BGOPattern.Low.ShiftCtrl", "kBitField", "-s%d -c%d -a%d -z16 -o0x0c -w32 -g1 -prw -fd -b16 -l2 -i0"},
    {"BGOPattern.Low.ROEnable", "kBitField", "-s%d -c%d -a%d -z16 -o0x0c -w32 -g1 -prw -fd -b18 -l1 -i1"},
    {"BGOPattern.Low.SSEnable", "kBitField", "-s%d -c%d -a%d -z16 -o0x0c -w32 -g1 -prw -fd -b19 -l1 -i0"},
    {"BGOPattern.Low.OSDisable", "kBitField", "-s%d -c%d -a%d -z16 -o0x0c -w32 -g1 -prw -fd -b20 -l1 -i1"},
    {nullptr, nullptr, nullptr},
};
// These templates leave three numbers open, for -s, -c and -a, where the discriminator tables
// leave two.
const RegisterTable kClusterBgoPatternTable{kClusterBgoPatternRows};

// Thresholds start above zero here. For Energy, 0x300 with ShiftCtrl 2 at bit 16 and ones at bits
// 18 and 19 gives 0xe0300; for TAC it is 0xe0400.
constexpr RegisterRow kClusterBgoCrystalRows[] = {
    {"Energy.Addr", "kSpecSlot", "-s%d -c%d -a%d -z16 -o0x00 -w32"},
    {"Energy.TestData", "kBitField", "-s%d -c%d -a%d -z16 -o0x00 -w32 -g0 -prw -fx -b16 -l0"},
    {"Energy.TestRd", "kBitField", "-s%d -c%d -a%d -z16 -o0x00 -w32 -g0 -pro -fx -b16 -l0"},
    {"Energy.Thresh", "kBitField", "-s%d -c%d -a%d -z16 -o0x04 -w32 -g1 -prw -fd -b0  -l16 -i0x300"},
    {"Energy.ShiftCtrl", "kBitField", "-s%d -c%d -a%d -z16 -o0x04 -w32 -g1 -prw -fd -b16 -l2 -i2"},
    {"Energy.ROEnable", "kBitField", "-s%d -c%d -a%d -z16 -o0x04 -w32 -g1 -prw -fd -b18 -l1 -i1"},
    {"Energy.SSEnable", "kBitField", "-s%d -c%d -a%d -z16 -o0x04 -w32 -g1 -prw -fd -b19 -l1 -i1"},
    {"Energy.OSDisable", "kBitField", "-s%d -c%d -a%d -z16 -o0x04 -w32 -g1 -prw -fd -b20 -l1 -i0"},
    {"TAC.Addr", "kSpecSlot", "-s%d -c%d -a%d -z16 -o0x08 -w32"},
    {"TAC.TestData", "kBitField", "-s%d -c%d -a%d -z16 -o0x08 -w32 -g0 -prw -fx -b16 -l0"},
    {"TAC.TestRd", "kBitField", "-s%d -c%d -a%d -z16 -o0x08 -w32 -g0 -pro -fx -b16 -l0"},
    {"TAC.Thresh", "kBitField", "-s%d -c%d -a%d -z16 -o0x0c -w32 -g1 -prw -fd -b0  -l16 -i0x400"},
    {"TAC.ShiftCtrl", "kBitField", "-s%d -c%d -a%d -z16 -o0x0c -w32 -g1 -prw -fd -b16 -l2 -i2"},
    {"TAC.ROEnable", "kBitField", "-s%d -c%d -a%d -z16 -o0x0c -w32 -g1 -prw -fd -b18 -l1 -i1"},
    {"TAC.SSEnable", "kBitField", "-s%d -c%d -a%d -z16 -o0x0c -w32 -g1 -prw -fd -b19 -l1 -i1"},
    {"TAC.OSDisable", "kBitField", "-s%d -c%d -a%d -z16 -o0x0c -w32 -g1 -prw -fd -b20 -l1 -i0"},
    {nullptr, nullptr, nullptr},
};
// Offsets and -z equal those of the pattern table, so only the numbers put into the %d fields can
// tell the two sets of registers apart.
const RegisterTable kClusterBgoCrystalTable{kClusterBgoCrystalRows};

// Enable is two bits wide, so it takes 0 to 3, unlike the one-bit Enable of the germanium
// discriminator. DiscThresh runs downwards: code 0 is 63mV and 0xff is 0mV.
constexpr RegisterRow kClusterBgoDiscriminatorRows[] = {
    {"DiscThresh", "kAnalogOut", "-s%d -c%d -a0x1000 -z0x100 -o0x00 -w16 -pwo -qm -uV -d0 -r0:63mV,0xff:0mV -i32mV"},
    {"CCR", "kBitField", "-s%d -c%d -a0x1000 -z0x100 -o0x02 -w16 -prw -fx -b0 -l0"},
    {"Enable", "kBitField", "-s%d -c%d -a0x1000 -z0x100 -o0x02 -w16 -prw -fd -b0 -l2 -i0"},
    {nullptr, nullptr, nullptr},
};
// The null row has no suffix, so rows() does not count its missing template as work to do.
const RegisterTable kClusterBgoDiscriminatorTable{kClusterBgoDiscriminatorRows};

}  // namespace torva::tables

// The resource manager's table and the VXI header blocks that most module
// tables begin with.
#include "torva/register_tables.h"

namespace torva::tables {

// Describes the resource manager's registers and five header blocks in one row form, each array
// wrapped in a RegisterTable that is read through rows(). The resource manager's templates are
// complete, while the header templates leave one %d open after -s. The header tables repeat the
// same thirteen VXI rows and differ in what they add, so a correction to a shared row must be made
// in all of them. Families occur only in the resource manager; in the rule here a step of 5 takes
// member 0 at -b8 to member 1 at -b13.
constexpr FamilyRule kResourceManagerVal{"-a2 -pro -fd -l1 -b8", {{{'b', 5}}}};
// Bits 11 and 12 lie between the two members of the rule above, so a third member here would be
// -b13 and collide with Val2.
constexpr FamilyRule kResourceManagerInspD{"-a2 -pro -fd -l1 -b11", {{{'b', 1}}}};

// Rows with -a2 name the same bits twice: TTLTRG covers bits 0 to 7 and ECLTRG bits 8 to 13, and
// single-bit rows name each of those fourteen again. Coding is thus the lowest bit of TTLTRG, and
// Val1 that of ECLTRG. Val3 stays outside its family because it sits at bit 6, where the rule
// would give member 2 bit 18. ADC spans -5V to 5V, so 0V falls halfway, near code 0x8000.
constexpr RegisterRow kResourceManagerRows[] = {
    {"VXI.ManID", "kWord16", "-s0 -o0  -pro -w16 -fx -b0  -l12"},
    {"VXI.AddrSpace", "kWord16", "-s0 -o0  -pro -w16 -fd -b12 -l2"},
    {"VXI.DevClass", "kWord16", "-s0 -o0  -pro -w16 -fd -b14 -l2"},
    {"VXI.ModelCode", "kWord16", "-s0 -o2  -pro -w16 -fx -b0  -l12"},
    {"VXI.ReqMem", "kWord16", "-s0 -o2  -pro -w16 -fd -b12 -l4"},
    {"VXI.Reset", "kWord16", "-s0 -o4  -prw -w16 -fd -b0  -l1"},
    {"VXI.Passed", "kWord16", "-s0 -o4  -pro -w16 -fd -b2  -l1"},
    {"VXI.Ready", "kWord16", "-s0 -o4  -pro -w16 -fd -b3  -l1"},
    {"VXI.ModID", "kWord16", "-s0 -o4  -pro -w16 -fd -b14 -l1"},
    {"VXI.A24A32", "kWord16", "-s0 -o4  -pro -w16 -fd -b15 -l1"},
    {"VXI.Offset", "kWord16", "-s0 -o6  -pro -w16 -fx"},
    {"VXI.SerialNum", "kWord16", "-s0 -o8  -pro -w16 -fx"},
    {"VXI.ModLevel", "kWord16", "-s0 -o10 -pro -w16 -fx"},
    {"Mode", "kOutside", "-a0 -pro -fx"},
    {"RENO", "kOutside", "-a0 -prw -fd -l1 -b0 -i1"},
    {"VXI.Enable", "kOutside", "-a0 -prw -fd -l1 -b1 -i0"},
    {"VXI.Go", "kOutside", "-a0 -prw -fd -l1 -b2 -i0"},
    {"VXI.Inhibit", "kOutside", "-a0 -prw -fd -l1 -b3 -i0"},
    {"MemEch", "kOutside", "-a0 -prw -fd -l1 -b4 -i0"},
    {"NoIPTerm", "kOutside", "-a0 -pro -fd -l1 -b14"},
    {"ADC.Converted", "kOutside", "-a0 -pro -fd -l1 -b15"},
    {"ADC", "kAnalogIn", "-n10 -d0 -qm -uV -r0:-5V,0xffff:5V"},
    {"Status", "kOutside", "-a2 -pro -fx"},
    {"TTLTRG", "kOutside", "-a2 -pro -fx -l8 -b0"},
    {"ECLTRG", "kOutside", "-a2 -pro -fx -l6 -b8"},
    {"Coding", "kOutside", "-a2 -pro -fd -l1 -b0"},
    {"Readout", "kOutside", "-a2 -pro -fd -l1 -b1"},
    {"ScalarsXfer", "kOutside", "-a2 -pro -fd -l1 -b2"},
    {"Clear", "kOutside", "-a2 -pro -fd -l1 -b3"},
    {"VXI.Active", "kOutside", "-a2 -pro -fd -l1 -b4"},
    {"RejectEvent", "kOutside", "-a2 -pro -fd -l1 -b5"},
    {"Val3", "kOutside", "-a2 -pro -fd -l1 -b6"},
    {"InhibitAction", "kOutside", "-a2 -pro -fd -l1 -b7"},
    firstOf("Val1", "kOutside", kResourceManagerVal),
    {"SynchTrig", "kOutside", "-a2 -pro -fd -l1 -b9"},
    {"InhibitRequest", "kOutside", "-a2 -pro -fd -l1 -b10"},
    firstOf("Insp.D1", "kOutside", kResourceManagerInspD),
    givenMember("Insp.D2", "kOutside",
                "-a2 -pro -fd -l1 -b12", kResourceManagerInspD, 1),
    givenMember("Val2", "kOutside",
                "-a2 -pro -fd -l1 -b13", kResourceManagerVal, 1),
    {nullptr, nullptr, nullptr},
};
// Val2 and Insp.D2 carry their own templates, so changing a rule above does not move them.
const RegisterTable kResourceManagerTable{kResourceManagerRows};

// Offsets are decimal here, so -o10 is 0x0a and not 0x10. Five rows share the word at offset 4;
// only Reset, at bit 0, is marked -prw, and the others are -pro.
constexpr RegisterRow kShortHeaderRows[] = {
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
    {nullptr, nullptr, nullptr},
};
// Holds only the shared rows, which makes it the one to compare the other header tables with.
const RegisterTable kShortHeaderTable{kShortHeaderRows};

// The three data rows use offset 0, as VXI.ManID does, and differ from each other in command or
// width. The -pro on the ID rows does not extend to them, since they are marked -prw. LastCard is
// bit 4 at offset 4 here, whereas the Clover module has it at 0x38, bit 0.
constexpr RegisterRow kHeader6414Rows[] = {
    {"datal", "kBitField", "-s%d  -o0x0 -w32 -prw -fx"},
    {"dataw", "kBitField", "-s%d  -o0x0 -w16 -prw -fx"},
    {"datas", "kWord16", "-s%d  -o0x0 -w16 -prw -fx"},
    {"VXI.ManID", "kWord16", "-s%d -o0  -pro -w16 -fx -b0  -l12"},
    {"VXI.AddrSpace", "kWord16", "-s%d -o0  -pro -w16 -fd -b12 -l2"},
    {"VXI.DevClass", "kWord16", "-s%d -o0  -pro -w16 -fd -b14 -l2"},
    {"VXI.ModelCode", "kWord16", "-s%d -o2  -pro -w16 -fx -b0  -l12"},
    {"VXI.ReqMem", "kWord16", "-s%d -o2  -pro -w16 -fd -b12 -l4"},
    {"VXI.Status", "kWord16", "-s%d -o4  -pro -w16 -fx"},
    {"VXI.Reset", "kWord16", "-s%d -o4  -prw -w16 -fd -b0  -l1"},
    {"VXI.Passed", "kWord16", "-s%d -o4  -pro -w16 -fd -b2  -l1"},
    {"VXI.Ready", "kWord16", "-s%d -o4  -pro -w16 -fd -b3  -l1"},
    {"VXI.ModID", "kWord16", "-s%d -o4  -pro -w16 -fd -b14 -l1"},
    {"VXI.A24A32", "kWord16", "-s%d -o4  -pro -w16 -fd -b15 -l1"},
    {"VXI.Offset", "kWord16", "-s%d -o6  -pro -w16 -fx"},
    {"VXI.SerialNum", "kWord16", "-s%d -o8  -pro -w16 -fx"},
    {"VXI.ModLevel", "kWord16", "-s%d -o10 -pro -w16 -fx"},
    {"LastCard", "kWord16", "-s%d -o4  -prw -w16 -fd -b4 -l1 -i0"},
    {nullptr, nullptr, nullptr},
};
// VXI.Status reads the whole word at offset 4 that the single-bit rows and LastCard take apart.
const RegisterTable kHeader6414Table{kHeader6414Rows};

// VXI.Control covers the word at offset 4 with -i0x8002, which sets bits 15 and 1 and leaves bit
// 0, the VXI.Reset bit, clear. A value that size also shows that -l0 does not mean an empty field.
constexpr RegisterRow kGirHeaderRows[] = {
    {"datal", "kBitField", "-s%d  -o0x0 -w32 -prw -fx"},
    {"dataw", "kBitField", "-s%d  -o0x0 -w16 -prw -fx"},
    {"datas", "kWord16", "-s%d  -o0x0 -w16 -prw -fx"},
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
    {"VXI.Control", "kWord16", "-s%d -o4  -prw -w16 -fx -b0 -l0 -i0x8002"},
    {"VXI.SerialNum", "kWord16", "-s%d -o8  -pro -w16 -fx"},
    {"VXI.ModLevel", "kWord16", "-s%d -o10 -pro -w16 -fx"},
    {nullptr, nullptr, nullptr},
};
// Row order is kept by rows(), so VXI.Control comes after VXI.Offset although its offset is lower.
const RegisterTable kGirHeaderTable{kGirHeaderRows};

// Termination is two bits wide at bit 6 of offset 4, so its -i3 sets both, which is 0xc0 in the
// word. Otherwise the rows match the 6414 header, which has LastCard in that place.
constexpr RegisterRow kHeader3214Rows[] = {
    {"datal", "kBitField", "-s%d  -o0x0 -w32 -prw -fx"},
    {"dataw", "kBitField", "-s%d  -o0x0 -w16 -prw -fx"},
    {"datas", "kWord16", "-s%d  -o0x0 -w16 -prw -fx"},
    {"VXI.ManID", "kWord16", "-s%d -o0  -pro -w16 -fx -b0  -l12"},
    {"VXI.AddrSpace", "kWord16", "-s%d -o0  -pro -w16 -fd -b12 -l2"},
    {"VXI.DevClass", "kWord16", "-s%d -o0  -pro -w16 -fd -b14 -l2"},
    {"VXI.ModelCode", "kWord16", "-s%d -o2  -pro -w16 -fx -b0  -l12"},
    {"VXI.ReqMem", "kWord16", "-s%d -o2  -pro -w16 -fd -b12 -l4"},
    {"VXI.Status", "kWord16", "-s%d -o4  -pro -w16 -fx"},
    {"VXI.Reset", "kWord16", "-s%d -o4  -prw -w16 -fd -b0  -l1"},
    {"VXI.Passed", "kWord16", "-s%d -o4  -pro -w16 -fd -b2  -l1"},
    {"VXI.Ready", "kWord16", "-s%d -o4  -pro -w16 -fd -b3  -l1"},
    {"VXI.ModID", "kWord16", "-s%d -o4  -pro -w16 -fd -b14 -l1"},
    {"VXI.A24A32", "kWord16", "-s%d -o4  -pro -w16 -fd -b15 -l1"},
    {"VXI.Offset", "kWord16", "-s%d -o6  -pro -w16 -fx"},
    {"VXI.SerialNum", "kWord16", "-s%d -o8  -pro -w16 -fx"},
    {"VXI.ModLevel", "kWord16", "-s%d -o10 -pro -w16 -fx"},
    {"Termination", "kWord16", "-s%d -o4  -prw -w16 -fd -b6 -l2 -i3"},
    {nullptr, nullptr, nullptr},
};
// Termination lies in the same word as VXI.Reset, so a whole-word write meant for one also reaches
// the other.
const RegisterTable kHeader3214Table{kHeader3214Rows};

// The Gir header without VXI.Control, or the short header with the three data rows in front.
constexpr RegisterRow kSmallGirRows[] = {
    {"datal", "kBitField", "-s%d  -o0x0 -w32 -prw -fx"},
    {"dataw", "kBitField", "-s%d  -o0x0 -w16 -prw -fx"},
    {"datas", "kWord16", "-s%d  -o0x0 -w16 -prw -fx"},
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
    {nullptr, nullptr, nullptr},
};
// All templates are literals, so rows() returns the source array itself.
const RegisterTable kSmallGirTable{kSmallGirRows};

}  // namespace torva::tables

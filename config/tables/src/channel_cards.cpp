// The 64- and 32-channel converter cards and their per-channel tables.
#include "torva/register_tables.h"

namespace torva::tables {

// The outer braces are the std::array, the next its built-in array and the innermost one
// FamilyStep, whose jump stays 0; the second step keeps option 0. Member 7 lies at 0x0004 + 7 *
// 0x800 = 0x3804. The eight offsets are the same words as kMaskWords in channel_args.cpp, which
// the "Enable" row of the channel table addresses, so a change to one has to be made in the other
// too.
constexpr FamilyRule kQdc6414vCardVXMSKVOIE{"-s%d -c0 -o0x0004 -w16 -prw -fx -b0 -l0 -i255", {{{'o', 0x800}}}};
// Member 1 is VXTEMP2, at 0x0060 + 2 = 0x0062. The double space before -b0 belongs to the text and
// stands in the given member as well, which has to match what the rule makes.
constexpr FamilyRule kQdc6414vCardVXTEMP{"-s%d -c0 -o0x0060 -w16 -pwo  -b0 -l0 -i0x0800", {{{'o', 2}}}};
// The step is decimal while the offset is hexadecimal: 0x00d2 + 10 = 0x00dc. Member 0 is the
// register named VXIL2CARTE, so the digit in the name is not the member number.
constexpr FamilyRule kQdc6414vCardVXILCARTE{"-s%d -c0 -o0x00d2 -w16 -pwo -b0 -l0 -i0", {{{'o', 10}}}};

// Each template has a single placeholder, the slot; -c0 is fixed text because these registers
// belong to the card and not to a channel. A second placeholder would need a second value from the
// builder, or formatTemplate refuses the text. The given members repeat in full what their rule
// yields, so an edit to a rule's first template or step must be carried into them. New rows go
// before the null row, since readers of the table stop there.
constexpr RegisterRow kQdc6414vCardRows[] = {
    {"VXLOGADD", "kWord16", "-s%d -o0 -pwo -w16"},
    {"VXCONTRL", "kWord16", "-s%d -o4 -pwo -w16"},
    {"VXCONTRL.API", "kWord16", "-s%d -o4 -prw -w16 -fd -b5 -l1 -i1"},
    {"VXCONTRL.MP", "kWord16", "-s%d -o4 -prw -w16 -fd -b9 -l1 -i1"},
    {"VXCONTRL.ZP", "kWord16", "-s%d -o4 -prw -w16 -fd -b8 -l1 -i1"},
    firstOf("VXMSKVOIE0", "kBitField", kQdc6414vCardVXMSKVOIE),
    givenMember("VXMSKVOIE1", "kBitField",
                "-s%d -c0 -o0x0804 -w16 -prw -fx -b0 -l0 -i255", kQdc6414vCardVXMSKVOIE, 1),
    givenMember("VXMSKVOIE2", "kBitField",
                "-s%d -c0 -o0x1004 -w16 -prw -fx -b0 -l0 -i255", kQdc6414vCardVXMSKVOIE, 2),
    givenMember("VXMSKVOIE3", "kBitField",
                "-s%d -c0 -o0x1804 -w16 -prw -fx -b0 -l0 -i255", kQdc6414vCardVXMSKVOIE, 3),
    givenMember("VXMSKVOIE4", "kBitField",
                "-s%d -c0 -o0x2004 -w16 -prw -fx -b0 -l0 -i255", kQdc6414vCardVXMSKVOIE, 4),
    givenMember("VXMSKVOIE5", "kBitField",
                "-s%d -c0 -o0x2804 -w16 -prw -fx -b0 -l0 -i255", kQdc6414vCardVXMSKVOIE, 5),
    givenMember("VXMSKVOIE6", "kBitField",
                "-s%d -c0 -o0x3004 -w16 -prw -fx -b0 -l0 -i255", kQdc6414vCardVXMSKVOIE, 6),
    givenMember("VXMSKVOIE7", "kBitField",
                "-s%d -c0 -o0x3804 -w16 -prw -fx -b0 -l0 -i255", kQdc6414vCardVXMSKVOIE, 7),
    {"VXETAT1", "kBitField", "-s%d -c0 -o0x0010 -w16 -prw -fx -b0 -l0 -i0x004d"},
    firstOf("VXTEMP1", "kBitField", kQdc6414vCardVXTEMP),
    givenMember("VXTEMP2", "kBitField",
                "-s%d -c0 -o0x0062 -w16 -pwo  -b0 -l0 -i0x0800", kQdc6414vCardVXTEMP, 1),
    {"VXAMPTST", "kBitField", "-s%d -c0 -o0x0052 -w16 -pwo  -b0 -l0 -i0x0"},
    {"VXSEUIL", "kBitField", "-s%d -c0 -o0x0050 -w16 -pwo  -b0 -l0 -i0x0"},
    {"VXSYNCTST", "kWord16", "-s%d -o0x20 -w16 -pwo -b0 -l0 -i0x8001"},
    {"VXINIT", "kWord16", "-s%d -o0x22 -w16 -pwo -b0 -l0 -i0x8003"},
    {"VXINHIBIT", "kWord16", "-s%d -o0x24 -w16 -pwo -b0 -l0 -i0x8007"},
    {"VXODC", "kWord16", "-s%d -o0x26 -w16 -pwo -b0 -l0 -i0x8006"},
    {"VXREVT", "kWord16", "-s%d -o0x28 -w16 -pwo -b0 -l0 -i0x8005"},
    {"VXCODAGE", "kWord16", "-s%d -o0x2a -w16 -pwo -b0 -l0 -i0x8000"},
    {"VXLECTURE", "kWord16", "-s%d -o0x2c -w16 -pwo -b0 -l0 -i0x8001"},
    firstOf("VXIL2CARTE", "kBitField", kQdc6414vCardVXILCARTE),
    givenMember("VXIL3CARTE", "kBitField",
                "-s%d -c0 -o0x00dc -w16 -pwo -b0 -l0 -i0", kQdc6414vCardVXILCARTE, 1),
    {nullptr, nullptr, nullptr},
};
// The table keeps only a span over the array above, which is valid because the array has static
// storage duration. The extern declaration in register_tables.h is what gives this const object
// external linkage; without it the name would be local to this file.
const RegisterTable kQdc6414vCardTable{kQdc6414vCardRows};

// The step leads from VXIL2VOIE to VXIL3VOIE, 0xc2 + 10 = 0xcc, and not from channel to channel.
// The channel enters through the second placeholder, which the rule leaves in the text for the
// builder to fill.
constexpr FamilyRule kQdc6414vChannelVXILVOIE{"-s%d -c%d -o0xc2 -w16 -pwo -b0 -l0 -i0", {{{'o', 10}}}};

// These rows are filled once per channel with the values of channelRowArgs: slot and channel,
// except for "Enable", which gets slot, mask word and bit. For slot 5 and channel 19 the word is
// number 19 / 8 = 2, or 0x1004, and the bit 19 % 8 = 3, giving "-s5 -c0 -o0x1004 -w16 -prw -fd -b3
// -l1". The suffix is compared literally: under another name the row would get two values for its
// three placeholders and be refused.
constexpr RegisterRow kQdc6414vChannelRows[] = {
    {"VXCFVOIE", "kBitField", "-s%d -c%d -o0xc4 -w16 -pwo -b0 -l0 -i0"},
    firstOf("VXIL2VOIE", "kBitField", kQdc6414vChannelVXILVOIE),
    givenMember("VXIL3VOIE", "kBitField",
                "-s%d -c%d -o0xcc -w16 -pwo -b0 -l0 -i0", kQdc6414vChannelVXILVOIE, 1),
    {"Enable", "kBitField", "-s%d -c0 -o0x%x -w16 -prw -fd -b%d -l1"},
    {"Addr", "kSpecSlot", "-s%d -c%d -o0x00 -w16 -prw -b0 -l0"},
    {nullptr, nullptr, nullptr},
};
// One table serves all channels of the card, as nothing in its templates depends on the channel
// except the placeholders.
const RegisterTable kQdc6414vChannelTable{kQdc6414vChannelRows};

// Equal to the QDC6414V rule but separate from it, so a change here leaves that card alone. Member
// 3, for example, lies at 0x0004 + 3 * 0x800 = 0x1804 and holds the enable bits of channels 24 to
// 31.
constexpr FamilyRule kAdc6414vCardVXMSKVOIE{"-s%d -c0 -o0x0004 -w16 -prw -fx -b0 -l0 -i255", {{{'o', 0x800}}}};
// VXTEMP1 and VXTEMP2 are neighbouring 16-bit words, hence a step of 2.
constexpr FamilyRule kAdc6414vCardVXTEMP{"-s%d -c0 -o0x0060 -w16 -pwo  -b0 -l0 -i0x0800", {{{'o', 2}}}};
// Both steps are in use here: from member 0 to member 1 the number in -md1 becomes 2 and the
// offset goes from 0xd2 to 0xdc. The digits in -dADC6414V stay as they are, because a step changes
// only the number of the option it names.
constexpr FamilyRule kAdc6414vCardInspDChannel{"-s%d  -o0xd2 -w16 -pwo -b0 -l16 -dADC6414V -md1", {{{'m', 1}, {'o', 10}}}};
constexpr FamilyRule kAdc6414vCardInspDSignal{"-s%d  -o0xd2 -w16 -pwo -fd -b0 -l0", {{{'o', 10}}}};

// Up to VXLECTURE the rows equal those of the QDC6414V card. The Insp rows then take the place of
// VXIL2CARTE and VXIL3CARTE, on the same offsets 0xd2 and 0xdc. The two Insp.V rows are in no
// family: their offset 0xda is not on the 10-byte step, and -mv has no number that could advance.
// The members of the two Insp.D families alternate, which is allowed because each row carries its
// own member number.
constexpr RegisterRow kAdc6414vCardRows[] = {
    {"VXLOGADD", "kWord16", "-s%d -o0 -pwo -w16"},
    {"VXCONTRL", "kWord16", "-s%d -o4 -pwo -w16"},
    {"VXCONTRL.API", "kWord16", "-s%d -o4 -prw -w16 -fd -b5 -l1 -i1"},
    {"VXCONTRL.MP", "kWord16", "-s%d -o4 -prw -w16 -fd -b9 -l1 -i1"},
    {"VXCONTRL.ZP", "kWord16", "-s%d -o4 -prw -w16 -fd -b8 -l1 -i1"},
    firstOf("VXMSKVOIE0", "kBitField", kAdc6414vCardVXMSKVOIE),
    givenMember("VXMSKVOIE1", "kBitField",
                "-s%d -c0 -o0x0804 -w16 -prw -fx -b0 -l0 -i255", kAdc6414vCardVXMSKVOIE, 1),
    givenMember("VXMSKVOIE2", "kBitField",
                "-s%d -c0 -o0x1004 -w16 -prw -fx -b0 -l0 -i255", kAdc6414vCardVXMSKVOIE, 2),
    givenMember("VXMSKVOIE3", "kBitField",
                "-s%d -c0 -o0x1804 -w16 -prw -fx -b0 -l0 -i255", kAdc6414vCardVXMSKVOIE, 3),
    givenMember("VXMSKVOIE4", "kBitField",
                "-s%d -c0 -o0x2004 -w16 -prw -fx -b0 -l0 -i255", kAdc6414vCardVXMSKVOIE, 4),
    givenMember("VXMSKVOIE5", "kBitField",
                "-s%d -c0 -o0x2804 -w16 -prw -fx -b0 -l0 -i255", kAdc6414vCardVXMSKVOIE, 5),
    givenMember("VXMSKVOIE6", "kBitField",
                "-s%d -c0 -o0x3004 -w16 -prw -fx -b0 -l0 -i255", kAdc6414vCardVXMSKVOIE, 6),
    givenMember("VXMSKVOIE7", "kBitField",
                "-s%d -c0 -o0x3804 -w16 -prw -fx -b0 -l0 -i255", kAdc6414vCardVXMSKVOIE, 7),
    {"VXETAT1", "kBitField", "-s%d -c0 -o0x0010 -w16 -prw -fx -b0 -l0 -i0x004d"},
    firstOf("VXTEMP1", "kBitField", kAdc6414vCardVXTEMP),
    givenMember("VXTEMP2", "kBitField",
                "-s%d -c0 -o0x0062 -w16 -pwo  -b0 -l0 -i0x0800", kAdc6414vCardVXTEMP, 1),
    {"VXAMPTST", "kBitField", "-s%d -c0 -o0x0052 -w16 -pwo  -b0 -l0 -i0x0"},
    {"VXSEUIL", "kBitField", "-s%d -c0 -o0x0050 -w16 -pwo  -b0 -l0 -i0x0"},
    {"VXSYNCTST", "kWord16", "-s%d -o0x20 -w16 -pwo -b0 -l0 -i0x8001"},
    {"VXINIT", "kWord16", "-s%d -o0x22 -w16 -pwo -b0 -l0 -i0x8003"},
    {"VXINHIBIT", "kWord16", "-s%d -o0x24 -w16 -pwo -b0 -l0 -i0x8007"},
    {"VXODC", "kWord16", "-s%d -o0x26 -w16 -pwo -b0 -l0 -i0x8006"},
    {"VXREVT", "kWord16", "-s%d -o0x28 -w16 -pwo -b0 -l0 -i0x8005"},
    {"VXCODAGE", "kWord16", "-s%d -o0x2a -w16 -pwo -b0 -l0 -i0x8000"},
    {"VXLECTURE", "kWord16", "-s%d -o0x2c -w16 -pwo -b0 -l0 -i0x8001"},
    firstOf("Insp.D1.Channel", "kSwitch", kAdc6414vCardInspDChannel),
    firstOf("Insp.D1.Signal", "kBitField", kAdc6414vCardInspDSignal),
    givenMember("Insp.D2.Channel", "kSwitch",
                "-s%d  -o0xdc -w16 -pwo -b0 -l16 -dADC6414V -md2", kAdc6414vCardInspDChannel, 1),
    givenMember("Insp.D2.Signal", "kBitField",
                "-s%d  -o0xdc -w16 -pwo -fd -b0 -l0", kAdc6414vCardInspDSignal, 1),
    {"Insp.V.Channel", "kSwitch", "-s%d  -o0xda -w16 -pwo -b0 -l16 -dADC6414V -mv"},
    {"Insp.V.Signal", "kBitField", "-s%d  -o0xda -w16 -pwo -fd -b0 -l0"},
    {nullptr, nullptr, nullptr},
};
// Readers should go through rows() or the conversion to a row pointer; source() gives the rows as
// written. As no row of this card is left for a rule to complete, both show the same templates.
const RegisterTable kAdc6414vCardTable{kAdc6414vCardRows};

// Same offsets as on the QDC6414V, 0xc2 and 0xcc, again for one and the same channel.
constexpr FamilyRule kAdc6414vChannelVXILVOIE{"-s%d -c%d -o0xc2 -w16 -pwo -b0 -l0 -i0", {{{'o', 10}}}};

// The difference from the QDC6414V channel rows that matters is VXCFVOIE, which here has -b15 -l1
// instead of -b0 -l0; the two tables can therefore not be merged. In "Enable" the 0x is part of
// the template, since %x writes bare digits: channel 63 gives mask word 0x3804 and bit 7. That is
// the last channel with a mask word; channelRowArgs throws for channel 64, because it reads the
// words with at().
constexpr RegisterRow kAdc6414vChannelRows[] = {
    {"VXCFVOIE", "kBitField", "-s%d -c%d -o0xc4 -w16 -pwo -b15 -l1 -i0"},
    firstOf("VXIL2VOIE", "kBitField", kAdc6414vChannelVXILVOIE),
    givenMember("VXIL3VOIE", "kBitField",
                "-s%d -c%d -o0xcc -w16 -pwo -b0 -l0 -i0", kAdc6414vChannelVXILVOIE, 1),
    {"Enable", "kBitField", "-s%d -c0  -o0x%x -w16 -prw -fd -b%d -l1"},
    {"Addr", "kSpecSlot", "-s%d -c%d -o0x00 -w16 -prw -b0 -l0"},
    {nullptr, nullptr, nullptr},
};
const RegisterTable kAdc6414vChannelTable{kAdc6414vChannelRows};

// Four members are enough for 32 channels at eight to a word; the last lies at 0x0004 + 3 * 0x800
// = 0x1804.
constexpr FamilyRule kQdc3214vCardVXMSKVOIE{"-s%d -c0 -o0x0004 -w16 -prw -fx -b0 -l0 -i255", {{{'o', 0x800}}}};
// First of four rules that interleave: they start 2 bytes apart, at 0x0060 to 0x0066, and each
// advances by 8, so the second members fill 0x0068 to 0x006e without overlap. A different step in
// one of them would put its second member on a register of another.
constexpr FamilyRule kQdc3214vCardVXNIVTEST{"-s%d -c0 -o0x0060 -w16 -prw  -b0 -l0 -i0x0", {{{'o', 8}}}};
constexpr FamilyRule kQdc3214vCardVXNIVPV{"-s%d -c0 -o0x0062 -w16 -prw  -b0 -l0 -i0x0", {{{'o', 8}}}};
constexpr FamilyRule kQdc3214vCardVXNIVA{"-s%d -c0 -o0x0064 -w16 -prw  -b0 -l0 -i0x0", {{{'o', 8}}}};
constexpr FamilyRule kQdc3214vCardVXNIVB{"-s%d -c0 -o0x0066 -w16 -prw  -b0 -l0 -i0x0", {{{'o', 8}}}};
// 0x00d0 and 0x00d2. There is no -i in this template, so the given member must have none either.
constexpr FamilyRule kQdc3214vCardVXSIGLI{"-s%d -c0 -o0x00d0 -w16 -pwo  -b0 -l0", {{{'o', 2}}}};
// The second member lies a whole 0x1000 further on, at 0x1080, and not beside the first.
constexpr FamilyRule kQdc3214vCardVXBITPAT{"-s%d -c0 -o0x0080 -w16 -pro  -b0 -l0 -fx", {{{'o', 0x1000}}}};

// VXCONTRL is one word at offset 4, and the dotted rows below it name single bits of that word: WP
// bit 5, ZP bit 8, MP bit 9. Unlike on the 6414 cards, the whole word has an initial value here,
// and of the three bits only WP has one of its own. The VXNIV rows are listed by group, first all
// four members 0 and then all four members 1, so members of a family are not neighbours in the
// list.
constexpr RegisterRow kQdc3214vCardRows[] = {
    {"VXLOGADD", "kWord16", "-s%d -o0 -pwo -w16"},
    {"VXCONTRL", "kWord16", "-s%d -o4 -pwo -w16 -i0xf7ff"},
    {"VXCONTRL.WP", "kWord16", "-s%d -o4 -prw -w16 -fd -b5 -l1 -i0"},
    {"VXCONTRL.MP", "kWord16", "-s%d -o4 -prw -w16 -fd -b9 -l1"},
    {"VXCONTRL.ZP", "kWord16", "-s%d -o4 -prw -w16 -fd -b8 -l1"},
    {"VXCODING", "kWord16", "-s%d -o0x20 -w16 -prw -b0 -l0 -i0x8000"},
    {"VXREADOUT", "kWord16", "-s%d -o0x22 -w16 -prw -b0 -l0 -i0x8001"},
    {"VXINIT", "kWord16", "-s%d -o0x24 -w16 -prw -b0 -l0 -i0x8003"},
    {"VXWORK", "kWord16", "-s%d -o0x26 -w16 -prw -b0 -l0 -i0x8004"},
    {"VXMRST", "kWord16", "-s%d -o0x28 -w16 -prw -b0 -l0 -i0x8005"},
    {"VXCT", "kWord16", "-s%d -o0x2a -w16 -prw -b0 -l0 -i0x8006"},
    {"VXINHIBIT", "kWord16", "-s%d -o0x2e -w16 -prw -b0 -l0 -i0x8007"},
    {"VXVAL", "kWord16", "-s%d -o0x30 -w16 -prw -b0 -l0 -i0x8000"},
    {"VXSYNCTST", "kWord16", "-s%d -o0x32 -w16 -prw -b0 -l0 -i0x8001"},
    firstOf("VXMSKVOIE0", "kBitField", kQdc3214vCardVXMSKVOIE),
    givenMember("VXMSKVOIE1", "kBitField",
                "-s%d -c0 -o0x0804 -w16 -prw -fx -b0 -l0 -i255", kQdc3214vCardVXMSKVOIE, 1),
    givenMember("VXMSKVOIE2", "kBitField",
                "-s%d -c0 -o0x1004 -w16 -prw -fx -b0 -l0 -i255", kQdc3214vCardVXMSKVOIE, 2),
    givenMember("VXMSKVOIE3", "kBitField",
                "-s%d -c0 -o0x1804 -w16 -prw -fx -b0 -l0 -i255", kQdc3214vCardVXMSKVOIE, 3),
    {"VXSTATUS", "kBitField", "-s%d -c0 -o0x0010 -w16 -prw -fx -b0 -l0 -i0x6ab1"},
    firstOf("VXNIVTEST1", "kBitField", kQdc3214vCardVXNIVTEST),
    firstOf("VXNIVPV1", "kBitField", kQdc3214vCardVXNIVPV),
    firstOf("VXNIVA1", "kBitField", kQdc3214vCardVXNIVA),
    firstOf("VXNIVB1", "kBitField", kQdc3214vCardVXNIVB),
    givenMember("VXNIVTEST2", "kBitField",
                "-s%d -c0 -o0x0068 -w16 -prw  -b0 -l0 -i0x0", kQdc3214vCardVXNIVTEST, 1),
    givenMember("VXNIVPV2", "kBitField",
                "-s%d -c0 -o0x006a -w16 -prw  -b0 -l0 -i0x0", kQdc3214vCardVXNIVPV, 1),
    givenMember("VXNIVA2", "kBitField",
                "-s%d -c0 -o0x006c -w16 -prw  -b0 -l0 -i0x0", kQdc3214vCardVXNIVA, 1),
    givenMember("VXNIVB2", "kBitField",
                "-s%d -c0 -o0x006e -w16 -prw  -b0 -l0 -i0x0", kQdc3214vCardVXNIVB, 1),
    firstOf("VXSIGLI1", "kBitField", kQdc3214vCardVXSIGLI),
    givenMember("VXSIGLI2", "kBitField",
                "-s%d -c0 -o0x00d2 -w16 -pwo  -b0 -l0", kQdc3214vCardVXSIGLI, 1),
    firstOf("VXBITPAT1", "kBitField", kQdc3214vCardVXBITPAT),
    givenMember("VXBITPAT2", "kBitField",
                "-s%d -c0 -o0x1080 -w16 -pro  -b0 -l0 -fx", kQdc3214vCardVXBITPAT, 1),
    {"VXCOUNT", "kBitField", "-s%d -c0 -o0x0090 -w16 -pro  -b0 -l6 -fd"},
    {"VXDATA", "kBitField", "-s%d -c0 -o0x0098 -w16 -pro  -b0 -l0 -fx"},
    {nullptr, nullptr, nullptr},
};
const RegisterTable kQdc3214vCardTable{kQdc3214vCardRows};

// The seven rules of this card have the same values as those of the QDC3214V. They are still its
// own: a row points to its rule, and a correction for one card must not reach the other.
constexpr FamilyRule kAdc3214vCardVXMSKVOIE{"-s%d -c0 -o0x0004 -w16 -prw -fx -b0 -l0 -i255", {{{'o', 0x800}}}};
// Member 1 is at 0x0060 + 8 = 0x0068, just behind the first VXNIVB register at 0x0066.
constexpr FamilyRule kAdc3214vCardVXNIVTEST{"-s%d -c0 -o0x0060 -w16 -prw  -b0 -l0 -i0x0", {{{'o', 8}}}};
constexpr FamilyRule kAdc3214vCardVXNIVPV{"-s%d -c0 -o0x0062 -w16 -prw  -b0 -l0 -i0x0", {{{'o', 8}}}};
constexpr FamilyRule kAdc3214vCardVXNIVA{"-s%d -c0 -o0x0064 -w16 -prw  -b0 -l0 -i0x0", {{{'o', 8}}}};
constexpr FamilyRule kAdc3214vCardVXNIVB{"-s%d -c0 -o0x0066 -w16 -prw  -b0 -l0 -i0x0", {{{'o', 8}}}};
constexpr FamilyRule kAdc3214vCardVXSIGLI{"-s%d -c0 -o0x00d0 -w16 -pwo  -b0 -l0", {{{'o', 2}}}};
// Member 1: 0x0080 + 0x1000 = 0x1080.
constexpr FamilyRule kAdc3214vCardVXBITPAT{"-s%d -c0 -o0x0080 -w16 -pro  -b0 -l0 -fx", {{{'o', 0x1000}}}};

// These rows differ from those of the QDC3214V in one value, the initial value of VXSTATUS: 0x6830
// here, 0x6ab1 there. A change meant for both cards has to be made in both lists.
constexpr RegisterRow kAdc3214vCardRows[] = {
    {"VXLOGADD", "kWord16", "-s%d -o0 -pwo -w16"},
    {"VXCONTRL", "kWord16", "-s%d -o4 -pwo -w16 -i0xf7ff"},
    {"VXCONTRL.WP", "kWord16", "-s%d -o4 -prw -w16 -fd -b5 -l1 -i0"},
    {"VXCONTRL.MP", "kWord16", "-s%d -o4 -prw -w16 -fd -b9 -l1"},
    {"VXCONTRL.ZP", "kWord16", "-s%d -o4 -prw -w16 -fd -b8 -l1"},
    {"VXCODING", "kWord16", "-s%d -o0x20 -w16 -prw -b0 -l0 -i0x8000"},
    {"VXREADOUT", "kWord16", "-s%d -o0x22 -w16 -prw -b0 -l0 -i0x8001"},
    {"VXINIT", "kWord16", "-s%d -o0x24 -w16 -prw -b0 -l0 -i0x8003"},
    {"VXWORK", "kWord16", "-s%d -o0x26 -w16 -prw -b0 -l0 -i0x8004"},
    {"VXMRST", "kWord16", "-s%d -o0x28 -w16 -prw -b0 -l0 -i0x8005"},
    {"VXCT", "kWord16", "-s%d -o0x2a -w16 -prw -b0 -l0 -i0x8006"},
    {"VXINHIBIT", "kWord16", "-s%d -o0x2e -w16 -prw -b0 -l0 -i0x8007"},
    {"VXVAL", "kWord16", "-s%d -o0x30 -w16 -prw -b0 -l0 -i0x8000"},
    {"VXSYNCTST", "kWord16", "-s%d -o0x32 -w16 -prw -b0 -l0 -i0x8001"},
    firstOf("VXMSKVOIE0", "kBitField", kAdc3214vCardVXMSKVOIE),
    givenMember("VXMSKVOIE1", "kBitField",
                "-s%d -c0 -o0x0804 -w16 -prw -fx -b0 -l0 -i255", kAdc3214vCardVXMSKVOIE, 1),
    givenMember("VXMSKVOIE2", "kBitField",
                "-s%d -c0 -o0x1004 -w16 -prw -fx -b0 -l0 -i255", kAdc3214vCardVXMSKVOIE, 2),
    givenMember("VXMSKVOIE3", "kBitField",
                "-s%d -c0 -o0x1804 -w16 -prw -fx -b0 -l0 -i255", kAdc3214vCardVXMSKVOIE, 3),
    {"VXSTATUS", "kBitField", "-s%d -c0 -o0x0010 -w16 -prw -fx -b0 -l0 -i0x6830"},
    firstOf("VXNIVTEST1", "kBitField", kAdc3214vCardVXNIVTEST),
    firstOf("VXNIVPV1", "kBitField", kAdc3214vCardVXNIVPV),
    firstOf("VXNIVA1", "kBitField", kAdc3214vCardVXNIVA),
    firstOf("VXNIVB1", "kBitField", kAdc3214vCardVXNIVB),
    givenMember("VXNIVTEST2", "kBitField",
                "-s%d -c0 -o0x0068 -w16 -prw  -b0 -l0 -i0x0", kAdc3214vCardVXNIVTEST, 1),
    givenMember("VXNIVPV2", "kBitField",
                "-s%d -c0 -o0x006a -w16 -prw  -b0 -l0 -i0x0", kAdc3214vCardVXNIVPV, 1),
    givenMember("VXNIVA2", "kBitField",
                "-s%d -c0 -o0x006c -w16 -prw  -b0 -l0 -i0x0", kAdc3214vCardVXNIVA, 1),
    givenMember("VXNIVB2", "kBitField",
                "-s%d -c0 -o0x006e -w16 -prw  -b0 -l0 -i0x0", kAdc3214vCardVXNIVB, 1),
    firstOf("VXSIGLI1", "kBitField", kAdc3214vCardVXSIGLI),
    givenMember("VXSIGLI2", "kBitField",
                "-s%d -c0 -o0x00d2 -w16 -pwo  -b0 -l0", kAdc3214vCardVXSIGLI, 1),
    firstOf("VXBITPAT1", "kBitField", kAdc3214vCardVXBITPAT),
    givenMember("VXBITPAT2", "kBitField",
                "-s%d -c0 -o0x1080 -w16 -pro  -b0 -l0 -fx", kAdc3214vCardVXBITPAT, 1),
    {"VXCOUNT", "kBitField", "-s%d -c0 -o0x0090 -w16 -pro  -b0 -l6 -fd"},
    {"VXDATA", "kBitField", "-s%d -c0 -o0x0098 -w16 -pro  -b0 -l0 -fx"},
    {nullptr, nullptr, nullptr},
};
const RegisterTable kAdc3214vCardTable{kAdc3214vCardRows};

// As on the other 3214 cards, the four words match the first four of kMaskWords, so channel 10 has
// its enable bit in VXMSKVOIE1: word 10 / 8 = 1 at 0x0804, bit 2.
constexpr FamilyRule kTdc3214vCardVXMSKVOIE{"-s%d -c0 -o0x0004 -w16 -prw -fx -b0 -l0 -i255", {{{'o', 0x800}}}};
constexpr FamilyRule kTdc3214vCardVXNIVTEST{"-s%d -c0 -o0x0060 -w16 -prw  -b0 -l0 -i0x0", {{{'o', 8}}}};
constexpr FamilyRule kTdc3214vCardVXNIVPV{"-s%d -c0 -o0x0062 -w16 -prw  -b0 -l0 -i0x0", {{{'o', 8}}}};
constexpr FamilyRule kTdc3214vCardVXNIVA{"-s%d -c0 -o0x0064 -w16 -prw  -b0 -l0 -i0x0", {{{'o', 8}}}};
// Last of the four interleaved rules, at 0x0066 and 0x006e. A third member of each would continue
// at 0x0070 to 0x0076, still below VXBITPAT1 at 0x0080.
constexpr FamilyRule kTdc3214vCardVXNIVB{"-s%d -c0 -o0x0066 -w16 -prw  -b0 -l0 -i0x0", {{{'o', 8}}}};
constexpr FamilyRule kTdc3214vCardVXSIGLI{"-s%d -c0 -o0x00d0 -w16 -pwo  -b0 -l0", {{{'o', 2}}}};
constexpr FamilyRule kTdc3214vCardVXBITPAT{"-s%d -c0 -o0x0080 -w16 -pro  -b0 -l0 -fx", {{{'o', 0x1000}}}};

// The list starts with VXCONTRL and has no VXLOGADD row, unlike those of the other two 3214 cards.
// The remaining rows equal those of the QDC3214V, including the initial value 0x6ab1 of VXSTATUS.
// Code that looks for VXLOGADD by name will therefore not find it among the rows of this card.
constexpr RegisterRow kTdc3214vCardRows[] = {
    {"VXCONTRL", "kWord16", "-s%d -o4 -pwo -w16 -i0xf7ff"},
    {"VXCONTRL.WP", "kWord16", "-s%d -o4 -prw -w16 -fd -b5 -l1 -i0"},
    {"VXCONTRL.MP", "kWord16", "-s%d -o4 -prw -w16 -fd -b9 -l1"},
    {"VXCONTRL.ZP", "kWord16", "-s%d -o4 -prw -w16 -fd -b8 -l1"},
    {"VXCODING", "kWord16", "-s%d -o0x20 -w16 -prw -b0 -l0 -i0x8000"},
    {"VXREADOUT", "kWord16", "-s%d -o0x22 -w16 -prw -b0 -l0 -i0x8001"},
    {"VXINIT", "kWord16", "-s%d -o0x24 -w16 -prw -b0 -l0 -i0x8003"},
    {"VXWORK", "kWord16", "-s%d -o0x26 -w16 -prw -b0 -l0 -i0x8004"},
    {"VXMRST", "kWord16", "-s%d -o0x28 -w16 -prw -b0 -l0 -i0x8005"},
    {"VXCT", "kWord16", "-s%d -o0x2a -w16 -prw -b0 -l0 -i0x8006"},
    {"VXINHIBIT", "kWord16", "-s%d -o0x2e -w16 -prw -b0 -l0 -i0x8007"},
    {"VXVAL", "kWord16", "-s%d -o0x30 -w16 -prw -b0 -l0 -i0x8000"},
    {"VXSYNCTST", "kWord16", "-s%d -o0x32 -w16 -prw -b0 -l0 -i0x8001"},
    firstOf("VXMSKVOIE0", "kBitField", kTdc3214vCardVXMSKVOIE),
    givenMember("VXMSKVOIE1", "kBitField",
                "-s%d -c0 -o0x0804 -w16 -prw -fx -b0 -l0 -i255", kTdc3214vCardVXMSKVOIE, 1),
    givenMember("VXMSKVOIE2", "kBitField",
                "-s%d -c0 -o0x1004 -w16 -prw -fx -b0 -l0 -i255", kTdc3214vCardVXMSKVOIE, 2),
    givenMember("VXMSKVOIE3", "kBitField",
                "-s%d -c0 -o0x1804 -w16 -prw -fx -b0 -l0 -i255", kTdc3214vCardVXMSKVOIE, 3),
    {"VXSTATUS", "kBitField", "-s%d -c0 -o0x0010 -w16 -prw -fx -b0 -l0 -i0x6ab1"},
    firstOf("VXNIVTEST1", "kBitField", kTdc3214vCardVXNIVTEST),
    firstOf("VXNIVPV1", "kBitField", kTdc3214vCardVXNIVPV),
    firstOf("VXNIVA1", "kBitField", kTdc3214vCardVXNIVA),
    firstOf("VXNIVB1", "kBitField", kTdc3214vCardVXNIVB),
    givenMember("VXNIVTEST2", "kBitField",
                "-s%d -c0 -o0x0068 -w16 -prw  -b0 -l0 -i0x0", kTdc3214vCardVXNIVTEST, 1),
    givenMember("VXNIVPV2", "kBitField",
                "-s%d -c0 -o0x006a -w16 -prw  -b0 -l0 -i0x0", kTdc3214vCardVXNIVPV, 1),
    givenMember("VXNIVA2", "kBitField",
                "-s%d -c0 -o0x006c -w16 -prw  -b0 -l0 -i0x0", kTdc3214vCardVXNIVA, 1),
    givenMember("VXNIVB2", "kBitField",
                "-s%d -c0 -o0x006e -w16 -prw  -b0 -l0 -i0x0", kTdc3214vCardVXNIVB, 1),
    firstOf("VXSIGLI1", "kBitField", kTdc3214vCardVXSIGLI),
    givenMember("VXSIGLI2", "kBitField",
                "-s%d -c0 -o0x00d2 -w16 -pwo  -b0 -l0", kTdc3214vCardVXSIGLI, 1),
    firstOf("VXBITPAT1", "kBitField", kTdc3214vCardVXBITPAT),
    givenMember("VXBITPAT2", "kBitField",
                "-s%d -c0 -o0x1080 -w16 -pro  -b0 -l0 -fx", kTdc3214vCardVXBITPAT, 1),
    {"VXCOUNT", "kBitField", "-s%d -c0 -o0x0090 -w16 -pro  -b0 -l6 -fd"},
    {"VXDATA", "kBitField", "-s%d -c0 -o0x0098 -w16 -pro  -b0 -l0 -fx"},
    {nullptr, nullptr, nullptr},
};
const RegisterTable kTdc3214vCardTable{kTdc3214vCardRows};

// Two members are all that fit: 0xc0 and 0xc2. A third would fall on 0xc4, which VXLTVOIE holds.
constexpr FamilyRule kChannel3214VXLIVOIE{"-s%d -c%d -o0xc0 -z0x100 -w16 -pwo -b0 -l0", {{{'o', 2}}}};

// Both the QDC3214V and the ADC3214V use this table, so an edit here changes both cards. "Enable"
// is the only row without -z0x100 and with a fixed -c0, because its channel is already expressed
// by mask word and bit. Channel 31, the last of 32, gives 31 / 8 = 3, word 0x1804, and bit 7. The
// order of the rows is not that of the offsets: VXAIVOIE at 0xc6 comes before VXLTVOIE at 0xc4.
constexpr RegisterRow kChannel3214Rows[] = {
    firstOf("VXLI1VOIE", "kBitField", kChannel3214VXLIVOIE),
    givenMember("VXLI2VOIE", "kBitField",
                "-s%d -c%d -o0xc2 -z0x100 -w16 -pwo -b0 -l0", kChannel3214VXLIVOIE, 1),
    {"VXAIVOIE", "kBitField", "-s%d -c%d -o0xc6 -z0x100 -w16 -pwo -b0 -l0"},
    {"VXLTVOIE", "kBitField", "-s%d -c%d -o0xc4 -z0x100 -w16 -pwo -b0 -l0"},
    {"Enable", "kBitField", "-s%d -c0  -o0x%x -w16 -prw -fd -b%d -l1"},
    {"Addr", "kSpecSlot", "-s%d -c%d -o0x00 -z0x100 -w16 -prw -b0 -l0"},
    {nullptr, nullptr, nullptr},
};
const RegisterTable kChannel3214Table{kChannel3214Rows};

// The -i0 sets this rule apart from the one shared by the other two cards, and the given member
// VXLI2VOIE repeats it.
constexpr FamilyRule kTdc3214vChannelVXLIVOIE{"-s%d -c%d -o0xc0 -z0x100 -w16 -pwo -b0 -l0 -i0", {{{'o', 2}}}};

// A table of its own because the four VX rows start from an initial value of 0, which the shared
// 3214 table does not give. "Enable" and "Addr" have the same text as there, and neither carries
// an initial value in its template.
constexpr RegisterRow kTdc3214vChannelRows[] = {
    firstOf("VXLI1VOIE", "kBitField", kTdc3214vChannelVXLIVOIE),
    givenMember("VXLI2VOIE", "kBitField",
                "-s%d -c%d -o0xc2 -z0x100 -w16 -pwo -b0 -l0 -i0", kTdc3214vChannelVXLIVOIE, 1),
    {"VXAIVOIE", "kBitField", "-s%d -c%d -o0xc6 -z0x100 -w16 -pwo -b0 -l0 -i0"},
    {"VXLTVOIE", "kBitField", "-s%d -c%d -o0xc4 -z0x100 -w16 -pwo -b0 -l0 -i0"},
    {"Enable", "kBitField", "-s%d -c0  -o0x%x -w16 -prw -fd -b%d -l1"},
    {"Addr", "kSpecSlot", "-s%d -c%d -o0x00 -z0x100 -w16 -prw -b0 -l0"},
    {nullptr, nullptr, nullptr},
};
const RegisterTable kTdc3214vChannelTable{kTdc3214vChannelRows};

}  // namespace torva::tables

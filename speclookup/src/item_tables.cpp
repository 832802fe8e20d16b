/*
 * Builds the table of detector types, each row tied to a list of item names. The item number is
 * worked out from a name's place in its list, counted from 0, so adding, removing or moving an
 * entry can renumber those after it. Small helpers make the regular lists, which go into types,
 * and detectorTypes hands that out. The lists are built at program start from top to bottom, so
 * each must stand above types.
 */
#include "item_tables.h"

#include <initializer_list>

namespace speclookup {

namespace {

// For each prefix, each of the suffixes: "GeA." + "20MeV", ...
ItemTable crossed(std::initializer_list<std::string> prefixes, std::initializer_list<std::string> suffixes) {
  // The prefix changes slowest: in euclides below, "b.DE" lands at 1 * 4 + 1 = 5.
  ItemTable out;
  for (const auto& p : prefixes)
    for (const auto& s : suffixes) out.push_back(p + s);
  return out;
}

ItemTable joined(ItemTable a, const ItemTable& b) {
  // a is a copy, so the caller's table stays as it was; the entries of b move up by a's size.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

ItemTable letters(const std::string& stem, char first, char last, const std::string& after) {
  ItemTable out;
  for (char c = first; c <= last; ++c) out.push_back(stem + c + after);
  return out;
}

ItemTable numbered(const std::string& stem, int first, int last) {
  ItemTable out;
  for (int i = first; i <= last; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

// Two-digit names first: names match as prefixes, so "Adc1" first would take "Adc15".
ItemTable adc(int channels) { return joined(numbered("Adc", 10, channels - 1), numbered("Adc", 0, 9)); }

ItemTable gocce() {
  ItemTable out;
  // Each letter adds eight names, four energies then four times, so XtalC.Seg1.Time is at 2 * 8 +
  // 4 + 1 = 21 and GIR.EvNum at 32.
  for (char x = 'A'; x <= 'D'; ++x) {
    std::string xtal = std::string("Xtal") + x + ".Seg";
    out = joined(out, joined(letters(xtal, '0', '3', ".Energy"), letters(xtal, '0', '3', ".Time")));
  }
  out.push_back("GIR.EvNum");
  return out;
}

ItemTable perLetter(char first, char last, const std::string& stem, std::initializer_list<std::string> suffixes) {
  ItemTable out;
  for (char c = first; c <= last; ++c)
    for (const auto& s : suffixes) out.push_back(stem + c + "." + s);
  return out;
}

const ItemTable vre{"StartSub", "EvNum.LSW", "EvNum.MSW", "EndSub"};
const ItemTable triggerMk2{"Sumbus1", "Sumbus2", "Sumbus3", "Sumbus4", "TAC", "Pattern",
                           "EvNumLSB", "EvNumMSB", "RTC_W0", "RTC_W1", "RTC_W2", "GIR.EvNum"};
const ItemTable trig{"FTVal", "RwGe", "ClGe", "BGO", "User", "TAC", "EvNum"};
const ItemTable fvi{"GIR.EvNum"};
const ItemTable ge{"20MeV", "4MeV", "FT", "CO"};
const ItemTable bgo{"Energy", "TAC", "Pattern"};
const ItemTable bgoBall{"Energy", "Pattern", "TAC"};
const ItemTable diamant{"Energy", "ID", "TAC"};
const ItemTable nwall{"tof", "zco", "qvc"};
const ItemTable euclides = crossed({"a.", "b.", "c.", "d."}, {"E", "DE", "CO", "TAC"});
// The unused entry holds place 3; without it GeA.20MeV would slide from 4 to 3, and the rest with
// it.
const ItemTable clover = joined(joined({"BGO.Energy", "BGO.TAC", "BGO.Pattern", "Not used"},
                                       perLetter('A', 'E', "Ge", {"20MeV", "4MeV", "FT", "CO"})),
                                {"RdOut.EvNum"});
const ItemTable clusterGe = joined(perLetter('A', 'G', "Ge", {"20MeV", "4MeV", "FT"}), {"GIR.EvNum"});
// Four names, then 18 letters with two names each, put GIR.EvNum at 40; the row's offset of 21
// makes that 61. The offset equals the 7 * 3 = 21 Ge names in clusterGe.
const ItemTable clusterBgo =
    joined(joined({"BGOSum.Energy", "BGOSum.TAC", "BGOPattern.High", "BGOPattern.Low"},
                  perLetter('A', 'R', "BGO", {"Energy", "TAC"})),
           {"GIR.EvNum"});
const ItemTable saphir{"Energy", "Timing", "GIR.EvNum"};
// Adc10 to Adc31 take places 0 to 21 and Adc0 starts at 22. The rows carry 10 and 32, which lead
// from a place back to its channel: 0 + 10 is 10, and 22 + 10 = 32 leaves 0 on division by 32.
const ItemTable adc32 = adc(32);
const ItemTable adc64 = adc(64);
const ItemTable csi{"Energy", "PI", "Time", "GIR.EvNum"};
const ItemTable hrge = joined(crossed({"A.", "B.", "C.", "D."}, {"6MeV", "20MeV", "TAC"}), {"EVRI.EvNum"});
// TDC must come after TDC.QA to TDC.QD: names match as prefixes, so an earlier TDC would take them
// all.
const ItemTable ess{"Energy", "Pattern", "TDC.QA", "TDC.QB", "TDC.QC", "TDC.QD", "TDC", "GIR.EvNum"};
const ItemTable gocceItems = gocce();
const ItemTable tgir = joined(numbered("Item", 0, 6), {"GIR.EvNum"});
const ItemTable icare{"Adc0", "Adc1", "Adc2", "Adc3"};

constexpr int kEvent = 62;
// Rows that use this give their final name an item of its own, so the event number must stay last
// in those lists. An empty list gives -1, the value in rows with no such entry.
int last(const ItemTable& t) { return static_cast<int>(t.size()) - 1; }

using G = GroupRule;
using Q = QRule;

const std::vector<DetectorType> types{
    {"VRE", true, G::vre, 0, vre, 0, Q::fromName, 0, -1, 0},
    {"TriggerMK2", false, G::fixed, 246, triggerMk2, 0, Q::fromName, 0, last(triggerMk2), kEvent},
    {"Trig", false, G::fixed, 255, trig, 48, Q::always3, 0, last(trig), 63},
    {"FVI", false, G::fixed, 245, fvi, 0, Q::fromName, 0, last(fvi), kEvent},
    {"Ge", true, G::detector, 0, ge, 0, Q::fromName, 0, -1, 0},
    {"BGO", true, G::detector, 0, bgo, 4, Q::always3, 0, -1, 0},
    {"BgoBall", true, G::detector, 0, bgoBall, 0, Q::always3, 0, -1, 0},
    {"Diamant", true, G::detector, 0, diamant, 0, Q::fromName, 0, -1, 0},
    {"Nwall", true, G::detector, 0, nwall, 0, Q::fromName, 0, -1, 0},
    {"Euclides", true, G::detector, 0, euclides, 0, Q::fromName, 0, -1, 0},
    {"Clover", true, G::detector, 0, clover, 4, Q::threeForCloverBgo, 0, last(clover), kEvent},
    {"ClusterGe", true, G::detector, 0, clusterGe, 0, Q::fromName, 0, last(clusterGe), kEvent},
    // Its event-number entry keeps its own item, 61.
    {"ClusterBGO", true, G::detector, 0, clusterBgo, 21, Q::always3, 0, -1, 0},
    {"Saphir", true, G::detector, 0, saphir, 0, Q::fromName, 0, last(saphir), kEvent},
    {"TDR32V", true, G::detector, 0, adc32, 10, Q::fromName, 32, -1, 0},
    {"QDC6414V", true, G::detector, 0, adc64, 10, Q::fromName, 64, -1, 0},
    {"QDC3214V", true, G::detector, 0, adc32, 10, Q::fromName, 32, -1, 0},
    {"ADC3214V", true, G::detector, 0, adc32, 10, Q::fromName, 32, -1, 0},
    {"TDC3214V", true, G::detector, 0, adc32, 10, Q::fromName, 32, -1, 0},
    {"ADC6414V", true, G::detector, 0, adc64, 10, Q::fromName, 64, -1, 0},
    {"CsI", true, G::detector, 0, csi, 0, Q::fromName, 0, last(csi), kEvent},
    {"HRGe8x", true, G::detector, 0, hrge, 0, Q::fromName, 0, last(hrge), kEvent},
    {"ECC", true, G::detector, 0, hrge, 0, Q::fromName, 0, last(hrge), kEvent},
    {"ESS", true, G::detectorPlus128, 0, ess, 0, Q::fromName, 0, last(ess), kEvent},
    {"GOCCE", true, G::detector, 0, gocceItems, 0, Q::fromName, 0, last(gocceItems), kEvent},
    {"TGIR", true, G::detector, 0, tgir, 0, Q::fromName, 0, last(tgir), kEvent},
    {"Icare", true, G::detector, 0, icare, 1, Q::fromName, 0, -1, 0},
};

}  // namespace

// The span points into types and copies nothing. Another file's static initialiser may run before
// types is filled, so call this once start-up is over.
std::span<const DetectorType> detectorTypes() { return types; }

}  // namespace speclookup

// Registers of every register class in ParamServer on the simulated crate:
// defined from a configuration file, initialised at start, then written,
// read, listed and re-attributed through the client, with the bus journal
// showing what reached the modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ers.h"
#include "ers_client.h"
#include "param_server_on_crate.h"
#include "torva/testing.h"

namespace {

using torva::testing::readFile;
using torva::testing::writeFile;

using torva::testing::kA16;
using torva::testing::kA24;
using Write = torva::testing::BusWrite;

// Slot 3: a module with a 64 KiB A24 window at 0x300000; slot 4: a module
// with configuration registers only.
const char* kCrate = R"(resource vxi0
card 3 manufacturer=0xF5A model=0x110 space=A24 size=64K base=0x300000
card 4 manufacturer=0xF20 model=0x170 space=A16
register 4 config 0x08 width=16 value=0x00FF
register 4 config 0x0a width=16
)";

const char* kConfiguration = R"(crate.ao kAnalogOut -s3 -o0x10 -w16 -prw -qm -uV -d0 -r0:0V,0xfff:4.095V -i1V
crate.tim kTiming -s3 -o0x21 -qn -us -d0 -r0:0s,0xff:255ns -i10ns
crate.sc kScaled -s3 -c0 -o0x30 -g0x32 -b0 -qk -ueV -d0 -r0:0eV,0xffff:65535keV -R0:0eV,0xffff:131070keV -I0 -i100keV
crate.ain kAnalogIn -n1 -d0 -qm -uV -r0:-5V,0xffff:5V
crate.bf kBitField -s3 -o0x40 -w16 -prw -b4 -l4 -fx -i0x5
crate.ss kSpecSlot -s3 -o0x44 -w3
crate.w16 kWord16 -s4 -o0x08 -w16 -prw -fx -i0x1234
crate.lim kLimit -s3 -o0x50 -t10,20 -i2
crate.flip kFlipBit -s4 -o0x0a -prw -w16 -va16 -x0 -y1 -z0 -i1
crate.port kQueuePort -s3 -o0x60 -w16 -prw -fx
crate.drain kDrain -s3 -o0x70 -e0x72 -b0
crate.loc kLocator -s3
)";

class ClassesInParamServer : public torva::testing::ParamServerOnCrate {
 protected:
  void SetUp() override { startServer(kCrate, kConfiguration); }
};

TEST_F(ClassesInParamServer, InitialisesWritesReadsAndLists) {
  // Start-up initialised the registers in the order of the file.
  EXPECT_EQ(newWrites(), (std::vector<Write>{
                             {kA24, 0x300010, 16, 1000},    // kAnalogOut: 1 V
                             {kA24, 0x300020, 16, 0x0a00},  // kTiming: 10 ns in the high byte
                             {kA24, 0x300032, 16, 0},       // kScaled: range 0 ...
                             {kA24, 0x300030, 16, 100},     // ... and 100 keV
                             {kA24, 0x300040, 16, 0x50},    // kBitField: 5 in bits 4-7
                             {kA24, 0x300044, 32, 0},       // kSpecSlot: index 0
                             {kA16, 0xC108, 16, 0x1234},    // kWord16
                             {kA24, 0x300050, 16, 20},      // kLimit: step 2
                             {kA16, 0xC10A, 16, 0x1},       // kFlipBit: the set strobe
                         }));

  ers::Client client(port_, "crate1");
  struct Step {
    const char* name;
    const char* value;
    std::vector<Write> writes;
    const char* shown;
  };
  const Step steps[] = {
      {"crate.ao", "2.5V", {{kA24, 0x300010, 16, 2500}}, "2500mV"},
      {"crate.tim", "0x30", {{kA24, 0x300020, 16, 0x3000}}, "48ns"},
      {"crate.sc", "200keV", {{kA24, 0x300030, 16, 200}}, "200keV"},
      {"crate.bf", "0x7", {{kA24, 0x300040, 16, 0x70}}, "0x7"},
      {"crate.ss", "Ge12.CO.q2", {{kA24, 0x300044, 32, 0x830C0000}}, "0x830c"},
      {"crate.w16", "0xBEEF", {{kA16, 0xC108, 16, 0xBEEF}}, "0xbeef"},
      {"crate.lim", "3", {{kA24, 0x300050, 16, 30}}, "3 -t10,20,30,40,50,60,70,80,90,100,110,"
                                                      "120,130,140,150,160,170,180,190,200,210,"
                                                      "220,230,240,250,255"},
      {"crate.flip", "0", {{kA16, 0xC10A, 16, 0x2}}, "0"},
      {"crate.port", "0x1234", {{kA24, 0x300060, 16, 0x1234}}, "0x1234"},
      {"crate.drain", "1", {}, "1"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(client.write(s.name, s.value), 0) << s.name;
    EXPECT_EQ(newWrites(), s.writes) << s.name;
    ers::Reply read = client.read(s.name);
    EXPECT_EQ(read.status, 0) << s.name;
    EXPECT_EQ(read.value, s.shown) << s.name;
  }
  EXPECT_EQ(client.read("crate.loc").value, "0x40300000  0x0000c0c0");

  // Refusals come back as failed class calls and reach no module.
  EXPECT_EQ(client.read("crate.ain").status, ERS_E_CLASSCALL & 0xFFFF);  // slot 0 has no card
  EXPECT_EQ(client.write("crate.ao", "no number"), ERS_E_CLASSCALL & 0xFFFF);
  EXPECT_EQ(client.write("crate.loc", "1"), ERS_E_CLASSCALL & 0xFFFF);
  EXPECT_TRUE(newWrites().empty());

  // Every register is listed, and its attributes read back.
  ers::Page names = client.listAll("crate.*");
  EXPECT_EQ(names.status, 0);
  EXPECT_EQ(names.entries.size(), 12u);
  ers::Page attributes = client.readAttrMany("crate.*");
  ASSERT_EQ(attributes.entries.size(), 12u);
  auto attributesOf = [&](const std::string& name) {
    auto it = std::find_if(attributes.entries.begin(), attributes.entries.end(),
                           [&](const ers::Entry& e) { return e.name == name; });
    return it == attributes.entries.end() ? std::string() : it->value;
  };
  EXPECT_EQ(attributesOf("crate.w16"), "-s4 -o0x08 -w16 -prw -l0 -b0 -fx -i0x1234");
  EXPECT_EQ(attributesOf("crate.loc"), "-s3");
  EXPECT_EQ(attributesOf("crate.ao"),
            "-s3 -c0 -a0x000000 -z0x0100 -o0x000010  -w16 -prw -qm -uV -d0 "
            "-r=0x0000:0mV,0x0fff:4095mV -i1000mV");

  // New attributes move a register; Init then writes its initial value there.
  EXPECT_EQ(client.writeAttr("crate.bf", "-o0x48 -i0x3"), 0);
  EXPECT_EQ(client.init("crate.bf"), 0);
  EXPECT_EQ(newWrites(), (std::vector<Write>{{kA24, 0x300048, 16, 0x30}}));
}

}  // namespace

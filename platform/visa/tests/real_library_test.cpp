#include "simulated_crate.h"

namespace {

class RealLibrary : public SimulatedCrate {
 protected:
  // The restart has to follow setenv, so that the next call binds the library now named. The
  // fixture's TearDown undoes both.
  void use(const std::string& library) {
    setenv("TORVA_VISA_LIBRARY", library.c_str(), 1);
    torva::visa::restart();
  }
};

TEST_F(RealLibrary, EveryCallIsForwardedToTheNamedLibrary) {
  use(torva::testing::libPath("visa_stand_in"));
  ASSERT_EQ(viOpenDefaultRM(&rm), kVisaSuccess);
  EXPECT_EQ(rm, 77u);
  ASSERT_EQ(viOpen(rm, "anything", 0, 0, &session), kVisaSuccess);
  EXPECT_EQ(session, 78u);
  char text[kVisaDescriptionSize];
  viStatusDesc(session, -5, text);
  EXPECT_STREQ(text, "stand-in status -5");
  std::uint8_t v8;
  std::uint16_t v16;
  std::uint32_t v32;
  EXPECT_EQ(viIn8(session, 1, 0, &v8), 0);
  // The low 16 bits of 0x200000 are 0, so the expected 0x0002 is the space number alone and shows
  // that it was passed on.
  EXPECT_EQ(viIn16(session, kVisaA24, 0x200000, &v16), 0);
  EXPECT_EQ(viIn32(session, 1, 0, &v32), 0);
  EXPECT_EQ(v8, 0x18);
  EXPECT_EQ(v16, 0x0002);  // the stand-in answers offset + space, truncated to 16 bits
  EXPECT_EQ(v32, 0x32u);
  EXPECT_EQ(viOut8(session, 1, 0, 0), 8);
  EXPECT_EQ(viOut16(session, 1, 0, 16), 16);
  EXPECT_EQ(viOut32(session, 1, 0, 0), 32);
  EXPECT_EQ(viMoveIn8(session, 1, 0, 3, &v8), 3);
  EXPECT_EQ(viMoveIn16(session, 1, 0, 4, &v16), 4);
  EXPECT_EQ(viMoveIn32(session, 1, 0, 5, &v32), 5);
  EXPECT_EQ(viMoveOut8(session, 1, 0, 6, &v8), 6);
  EXPECT_EQ(viMoveOut16(session, 1, 0, 7, &v16), 7);
  EXPECT_EQ(viMoveOut32(session, 1, 0, 8, &v32), 8);
}

TEST_F(RealLibrary, ALibraryThatCannotBeBoundFailsEveryCall) {
  for (const std::string& library :
       {torva::testing::libPath("visa_stand_in_incomplete"), dir.file("no-such-library.so")}) {
    use(library);
    testing::internal::CaptureStderr();
    EXPECT_EQ(viOpenDefaultRM(&rm), kVisaErrorLibrary);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("TORVA_VISA_LIBRARY " + library), std::string::npos);
    std::uint16_t v;
    // Session 1 was never opened, yet the library error must come first.
    EXPECT_EQ(viIn16(1, kVisaA16, 0xC000, &v), kVisaErrorLibrary);
    char text[kVisaDescriptionSize];
    // The text must come from our own layer, as there is no library to ask.
    viStatusDesc(0, kVisaErrorLibrary, text);
    EXPECT_STREQ(text, "The VISA library could not be loaded.");
  }
}

}  // namespace

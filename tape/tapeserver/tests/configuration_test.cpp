// Reading "TS_configuration", and where the server looks for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "configuration.h"
#include "tape/text_fields.h"

namespace tape {
namespace {

// EXPECT_TRUE does not stop the test, so after an unexpected refusal the caller goes on to compare
// whatever c holds.
configuration parsed(const std::string& text) {
  std::istringstream in(text);
  configuration c;
  std::string error;
  EXPECT_TRUE(read_configuration(in, c, error)) << error;
  return c;
}

// Returns the reader's message so that a test can look into it as well as see the refusal.
std::string refused(const std::string& text) {
  std::istringstream in(text);
  configuration c;
  std::string error;
  EXPECT_FALSE(read_configuration(in, c, error)) << text;
  return error;
}

// Empty lines separate the three sections: devices, links and settings. Comment lines do not count
// as empty, and an unknown key is passed over without an error.
TEST(Configuration, SectionsCommentsAndDefaults) {
  configuration c = parsed(
      "# devices\n"
      "file disk1\n"
      "# a comment does not end the section\n"
      "sink bin1 x\n"
      "dlt tape0 /opt/drive\n"
      "\n"
      "PipeTask\n"
      "\n"
      "msg_reporting_level 0x1000008\n"
      "msg_logging_level 010\n"
      "file_path_base /data/ts\n"
      "unknown_key 5\n");
  ASSERT_EQ(c.devices.size(), 3u);
  EXPECT_EQ(c.devices[0].type, "file");
  EXPECT_EQ(c.devices[0].name, "disk1");
  EXPECT_EQ(c.devices[0].program, "");  // the default drive task
  EXPECT_EQ(c.devices[1].program, "");  // a one-character program is ignored
  EXPECT_EQ(c.devices[2].program, "/opt/drive");
  EXPECT_EQ(c.links, std::vector<std::string>{"PipeTask"});
  // Masks follow the C prefixes: 0x marks hexadecimal and a leading 0 octal, so 010 gives 8.
  EXPECT_EQ(c.settings.reporting_mask, 0x1000008);
  EXPECT_EQ(c.settings.logging_mask, 8);
  EXPECT_EQ(c.settings.file_path_base, "/data/ts");
  // None of the three sizes appears in the text, so these are the defaults.
  EXPECT_EQ(c.settings.data_buffer_size, 16384);
  EXPECT_EQ(c.settings.tape_block_size, 16384);
  EXPECT_EQ(c.settings.disc_file_size, NO_DISC_FILE_LIMIT);
}

// Small buffer and block sizes count as kilobytes, larger ones as bytes: for data_buffer_size, 128
// gives 131072 but 129 stays 129. disc_file_size is in kilobytes throughout, so 1000 gives
// 1024000, and zero or a negative value lifts the limit. Text that is not a number leaves the
// default.
TEST(Configuration, SizesInKilobytesAndBytes) {
  struct Case {
    const char* settings;
    std::int32_t data_buffer, tape_block, disc_file;
  };
  const Case cases[] = {
      {"tape_block_size 64\n", 16384, 65536, NO_DISC_FILE_LIMIT},
      {"tape_block_size 4096\ndata_buffer_size 64\n", 65536, 4096, NO_DISC_FILE_LIMIT},
      {"data_buffer_size 129\n", 129, 16384, NO_DISC_FILE_LIMIT},
      // The data link sets its own block size per connection: this one is not checked.
      {"data_buffer_size 0\n", 0, 16384, NO_DISC_FILE_LIMIT},
      {"data_buffer_size 128\n", 131072, 16384, NO_DISC_FILE_LIMIT},
      {"data_buffer_size 200000\n", 200000, 16384, NO_DISC_FILE_LIMIT},
      {"disc_file_size 1000\n", 16384, 16384, 1024000},
      {"disc_file_size 2097151\n", 16384, 16384, 2097151 * 1024},
      {"disc_file_size 0\n", 16384, 16384, NO_DISC_FILE_LIMIT},
      {"disc_file_size -5\n", 16384, 16384, NO_DISC_FILE_LIMIT},
      {"tape_block_size abc\n", 16384, 16384, NO_DISC_FILE_LIMIT},
  };
  for (const Case& c : cases) {
    // The first empty line ends the devices and the second an empty link section, so the row's
    // text is read as settings.
    configuration got = parsed(std::string("file d1\n\n\n") + c.settings);
    EXPECT_EQ(got.settings.data_buffer_size, c.data_buffer) << c.settings;
    EXPECT_EQ(got.settings.tape_block_size, c.tape_block) << c.settings;
    EXPECT_EQ(got.settings.disc_file_size, c.disc_file) << c.settings;
  }
}

TEST(Configuration, RefusesWhatTheRecordsCannotHold) {
  // The block size rows sit just outside the accepted range: 65536 passes in the test above, 65537
  // must not. The last row has a type of 25 letters.
  const char* cases[] = {
      "\n\ntape_block_size 65537\n",
      "\n\ntape_block_size -1\n",
      "\n\ntape_block_size 0\n",
      "\n\ndisc_file_size 2097152\n",  // 2 GiB does not fit the 32-bit byte count
      "file abcdefghijklmnopqrstuvwx\n",  // 24 characters
      "abcdefghijklmnopqrstuvwxy name\n",
  };
  for (const char* text : cases) EXPECT_FALSE(refused(text).empty()) << text;
  // The message must name the reason, here a program of 100 characters.
  EXPECT_NE(refused("file d1 " + std::string(100, 'p') + "\n").find("longer"), std::string::npos);
}

// Both tables are overfilled by two, and the surplus is dropped with a message instead of refusing
// the file. The lines end in CR LF, so a line holding only "\r" must still end a section.
TEST(Configuration, CrlfFilesAndTableLimits) {
  std::string text;
  for (int i = 0; i < 18; ++i) text += "sink s" + std::to_string(i) + "\r\n";
  text += "\r\n";
  for (int i = 0; i < 6; ++i) text += "PipeTask\r\n";
  text += "\r\ntape_block_size 8\r\n";
  ::testing::internal::CaptureStdout();
  // The messages about surplus entries go to standard output, so the parsing has to happen while
  // it is captured.
  configuration c = parsed(text);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.devices.size(), 16u);
  // The first sixteen entries are kept, s0 to s15.
  EXPECT_EQ(c.devices[15].name, "s15");
  EXPECT_EQ(c.links.size(), 4u);
  EXPECT_EQ(c.settings.tape_block_size, 8192);
  EXPECT_NE(out.find("More than 16 devices configured"), std::string::npos);
  EXPECT_NE(out.find("More than 4 data links configured"), std::string::npos);
}

TEST(Configuration, DeviceTableEntries) {
  configuration c = parsed("file disk1\nsink x\ndlt tape2 /opt/t\n\n\nfile_path_base /rec\n");
  auto shm = std::make_unique<tape_shm>();
  fill_device_table(*shm, c);
  const device_entry* e = shm->devices;
  // The length fields hold the index of the last character, not the count: "disk1" gives 4, "file"
  // and "/rec" give 3. A one-character name therefore gives 0, which start_drive_tasks skips as
  // not configured.
  EXPECT_EQ(e[0].name_length, 4);
  EXPECT_EQ(e[0].type_length, 3);
  EXPECT_EQ(field_text(e[0].driver_program), "DeckTask");
  EXPECT_EQ(field_text(e[0].file_path_base), "/rec");
  EXPECT_EQ(e[0].path_length, 3);
  EXPECT_EQ(e[1].name_length, 0);  // a one-character name is not configured
  EXPECT_EQ(field_text(e[2].driver_program), "/opt/t");
  EXPECT_EQ(e[3].name_length, 0);
  // Entries beyond the configured ones get the default program too, so a filled program field does
  // not mean that a device exists.
  EXPECT_EQ(field_text(e[3].driver_program), "DeckTask");
}

// TORVATSBASE wins and is taken whole, without the port. Otherwise config/TS_ and the port are
// appended to TORVABASE, or to /var/lib/torva when neither is set.
TEST(Configuration, Directory) {
  struct Case {
    const char* tsbase;
    const char* base;
    int port;
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, 10205, "/var/lib/torva/config/TS_10205"},
      {nullptr, "/srv/t", 10300, "/srv/t/config/TS_10300"},
      {"/etc/ts", "/srv/t", 10300, "/etc/ts"},
  };
  for (const Case& c : cases) {
    // Each row sets or clears both variables, so nothing from the caller's environment or the row
    // before can decide the result.
    c.tsbase ? ::setenv("TORVATSBASE", c.tsbase, 1) : ::unsetenv("TORVATSBASE");
    c.base ? ::setenv("TORVABASE", c.base, 1) : ::unsetenv("TORVABASE");
    EXPECT_EQ(configuration_directory(c.port), c.expected);
  }
  ::unsetenv("TORVATSBASE");
  ::unsetenv("TORVABASE");
}

}  // namespace
}  // namespace tape

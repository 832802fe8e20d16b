/*
 * Turns the text of the configuration into checked settings and then into device entries in shared
 * memory. read_configuration goes through the input line by line, counting empty lines to know its
 * section, and converts and checks the sizes only after the last line, so a later line for a
 * setting overrides an earlier one. fill_device_table relies on the limits enforced there: at most
 * TS_MAX_DEVICES devices, with types and names that fit their fields.
 */
#include "configuration.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tape/tape_log.h"
#include "tape/text_fields.h"
#include "torva/base_directory.h"

namespace tape {

namespace {

constexpr std::size_t MAX_LINE = 99;
// Within one line, a program or a file path base always fits its field.
static_assert(MAX_LINE < sizeof device_entry{}.driver_program);
static_assert(MAX_LINE < sizeof device_entry{}.file_path_base);
constexpr std::int32_t MIN_TAPE_BLOCK = static_cast<std::int32_t>(sizeof(data_block_header));
constexpr std::int32_t MAX_BLOCK = static_cast<std::int32_t>(TS_DATA_AREA);

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// strtoll with the given base over the leading number; false when there is none.
bool leading_number(const std::string& text, int base, long long& value) {
  const char* start = text.c_str();
  char* end = nullptr;
  // strtoll reports overflow through errno but never clears it, so an old ERANGE would otherwise
  // reject a good number.
  errno = 0;
  long long v = std::strtoll(start, &end, base);
  if (end == start || errno == ERANGE) return false;
  value = v;
  return true;
}

// "%i": decimal, 0x-hexadecimal or 0-octal; a 32-bit mask may be written unsigned.
void read_mask(const std::string& text, std::int32_t& mask) {
  long long v = 0;
  // 0xFFFFFFFF and -1 both end up as -1, all 32 bits set; anything outside the range leaves the
  // mask as it was.
  if (leading_number(text, 0, v) && v >= INT32_MIN && v <= static_cast<long long>(UINT32_MAX))
    mask = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

// Without a number the caller's value stays, so the defaults set in read_configuration survive a
// bad or missing word.
void read_int(const std::string& text, long long& value) {
  long long v = 0;
  if (leading_number(text, 10, v)) value = v;
}

bool fits(const std::string& text, std::size_t field, const char* what, std::string& error) {
  // The comparison is strict to leave one byte for the terminating null: a 32-byte field takes 31
  // characters.
  if (text.size() < field) return true;
  error = format_text("%s \"%s\" is longer than %zu characters", what, text.c_str(), field - 1);
  return false;
}

}  // namespace

std::string configuration_directory(int port) {
  if (const char* d = std::getenv("TORVATSBASE"); d && *d) return d;
  return format_text("%s/config/TS_%d", torva::baseDirectory().c_str(), port);
}

bool read_configuration(std::istream& in, configuration& out, std::string& error) {
  out = configuration{};
  long long data_buffer = 16, tape_block = 16, disc_file = NO_DISC_FILE_LIMIT;
  out.settings.reporting_mask = DEFAULT_REPORTING_MASK;
  out.settings.logging_mask = DEFAULT_LOGGING_MASK;

  int section = 0;
  int number = 0;
  bool warned_devices = false, warned_links = false;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Drops the carriage return of a CRLF file; otherwise its blank lines would not count as empty
    // and would not end a section.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > MAX_LINE) {
      error = format_text("line %d of the configuration is longer than %zu characters", number,
                          MAX_LINE);
      return false;
    }
    if (!line.empty() && line[0] == '#') continue;
    // Each empty line moves on one section, so two in a row after the devices skip the links.
    // Comment lines are passed over before this test and end nothing.
    if (line.empty()) {
      ++section;
      continue;
    }
    auto words = words_of(line);
    // A line of spaces only is skipped here without ending the section.
    if (words.empty()) continue;
    if (section == 0) {
      if (out.devices.size() == TS_MAX_DEVICES) {
        if (!warned_devices)
          log_format(LOG_WARNING, "More than %d devices configured - the rest are ignored.",
                     TS_MAX_DEVICES);
        warned_devices = true;
        continue;
      }
      device_line d;
      d.type = words[0];
      if (words.size() > 1) d.name = words[1];
      // A one-character third word counts as no program, so the entry keeps DeckTask from
      // fill_device_table.
      if (words.size() > 2 && words[2].size() > 1) d.program = words[2];
      if (!fits(d.type, sizeof device_entry{}.device_type, "Device type", error) ||
          !fits(d.name, sizeof device_entry{}.device_name, "Device name", error))
        return false;
      out.devices.push_back(d);
    } else if (section == 1) {
      if (out.links.size() == TS_MAX_LINKS) {
        if (!warned_links)
          log_format(LOG_WARNING, "More than %d data links configured - the rest are ignored.",
                     TS_MAX_LINKS);
        warned_links = true;
        continue;
      }
      out.links.push_back(words[0]);
    } else {
      const std::string& key = words[0];
      std::string value = words.size() > 1 ? words[1] : "";
      if (key == "msg_reporting_level")
        read_mask(value, out.settings.reporting_mask);
      else if (key == "msg_logging_level")
        read_mask(value, out.settings.logging_mask);
      else if (key == "file_path_base")
        out.settings.file_path_base = value;
      else if (key == "data_buffer_size")
        read_int(value, data_buffer);
      else if (key == "tape_block_size")
        read_int(value, tape_block);
      else if (key == "disc_file_size")
        read_int(value, disc_file);
    }
  }

  // The data buffer size only starts the master area's copy of the data
  // link's block size, which each connection sets: any number is taken that
  // its 32 bits hold.
  if (data_buffer < INT32_MIN / 1024 || data_buffer > INT32_MAX) data_buffer = 16;
  // Values up to 128 are kilobytes.
  if (data_buffer <= 128) data_buffer *= 1024;
  // 16 becomes 16384 and 128 becomes 131072, but 129 is taken as bytes already. Zero and negative
  // values pass through unchanged, to be refused by the range check.
  if (tape_block > 0 && tape_block <= 128) tape_block *= 1024;
  if (tape_block < MIN_TAPE_BLOCK || tape_block > MAX_BLOCK) {
    error = format_text("tape_block_size %lld is outside %d..%d bytes", tape_block,
                        MIN_TAPE_BLOCK, MAX_BLOCK);
    return false;
  }
  // Any value but the no-limit mark is kilobytes; 0 or less means no limit.
  if (disc_file != NO_DISC_FILE_LIMIT) {
    if (disc_file <= 0) {
      disc_file = NO_DISC_FILE_LIMIT;
    } else {
      long long bytes = disc_file * 1024;
      // 2097151 kilobytes is 2147482624 bytes and passes; 2097152 gives 2147483648, past what the
      // 32-bit setting holds.
      if (bytes >= NO_DISC_FILE_LIMIT) {
        error = format_text("disc_file_size %lld kilobytes is %lld bytes, more than %d", disc_file,
                            bytes, NO_DISC_FILE_LIMIT - 1);
        return false;
      }
      disc_file = bytes;
    }
  }
  // The smallest data buffer size let through, -2097152, times 1024 is exactly INT32_MIN, so this
  // cast loses nothing.
  out.settings.data_buffer_size = static_cast<std::int32_t>(data_buffer);
  out.settings.tape_block_size = static_cast<std::int32_t>(tape_block);
  out.settings.disc_file_size = static_cast<std::int32_t>(disc_file);
  return true;
}

void fill_device_table(tape_shm& shm, const configuration& config) {
  // Resets every entry, configured or not: a name length of 0 makes ts_select_device pass over the
  // ones the second loop does not fill.
  for (int i = 0; i < TS_MAX_DEVICES; ++i) {
    device_entry& e = shm.devices[i];
    e.allocated = 0;
    e.name_length = 0;
    e.type_length = 0;
    e.path_length = 0;
    put_text(e.driver_program, "DeckTask");
  }
  const std::string& base = config.settings.file_path_base;
  for (std::size_t i = 0; i < config.devices.size(); ++i) {
    const device_line& d = config.devices[i];
    device_entry& e = shm.devices[i];
    put_text(e.device_type, d.type);
    put_text(e.device_name, d.name);
    if (!d.program.empty()) put_text(e.driver_program, d.program);
    // Both lengths are one less than the character count: TAPE1 gives 4. An empty name gives -1
    // and a one-character name 0, and ts_select_device passes over both.
    e.name_length = static_cast<std::int32_t>(d.name.size()) - 1;
    e.type_length = static_cast<std::int32_t>(d.type.size()) - 1;
    if (e.name_length > 0) {
      e.path_length = static_cast<std::int32_t>(base.size()) - 1;
      if (base.size() > 1) put_text(e.file_path_base, base);
    }
  }
}

}  // namespace tape

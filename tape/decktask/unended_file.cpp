// A labelled write goes behind the tape's last file, which the tape marks
// that close it mark. A file whose writer never ended it (its drive task
// killed, the power lost while it was written) has neither its trailer nor
// those tape marks: the next file's headers would land on its data. So
// before a labelled write positions, the tape's tail is looked at; a file
// left open there is ended as its close would have ended it, and where the
// end cannot be told the write is refused, with nothing written.
#include <cerrno>
#include <cstring>
#include <string>

#include "system_error.h"
#include "tape/tape_log.h"
#include "tape_device.h"

namespace tape {

namespace {

constexpr std::size_t LABEL_BYTES = 80;

// The tape's tail is read as a string of items, one character each: a
// label by its kind, a record that is not a label, a tape mark, the end of
// the recorded data, or a failure to read.
constexpr char LABEL_ITEMS[] = "VHhEe";  // by label_kind
constexpr char RECORD = 'r', MARK = '|', END = '.', FAILURE = '!';

// A labelled file as this system lays it out: HDR1 HDR2, tape mark, its
// data records (one item, when there are any), tape mark, EOF1 EOF2, and the
// two tape marks that end the data.
std::string whole_file(bool data) { return std::string("Hh|") + (data ? "r" : "") + "|Ee||"; }

dvx_status refuse(const std::string& why) {
  log_format(LOG_WARNING,
             "Where the tape's last file ends cannot be told (%s): the labelled write is refused.",
             why.c_str());
  keep_failure(EUCLEAN,
               "Where the tape's last file ends cannot be told: open refused, nothing written");
  return DVX_SYSTEM_ERROR;
}

}  // namespace

dvx_status tape::to_section(int from_end, bool& at_start) {
  at_start = false;
  dvx_status st = sc_command(TAPE_END_OF_DATA, 0);
  if (!dvx_ok(st)) return st;
  if (dvx_ok(st = sc_command(TAPE_BACK_MARKS, from_end + 1))) return sc_command(TAPE_FORWARD_MARKS, 1);
  // Fewer tape marks: the spacing stopped at the beginning of the tape.
  if (last_system_error() != EIO) return st;
  at_start = true;
  return sc_command(TAPE_REWIND, 0);
}

char tape::read_item(char* block) {
  dvx_status st;
  switch (read_label(block, st)) {
    case label_read::block: {
      label_kind kind = al_label_type(block);
      return kind == LABEL_OTHER ? RECORD : LABEL_ITEMS[kind];
    }
    case label_read::long_record: return RECORD;
    case label_read::tape_mark: return MARK;
    case label_read::failure: break;
  }
  return last_system_error() == EIO ? END : FAILURE;
}

std::string tape::read_items(std::size_t most) {
  std::string items;
  char block[LABEL_BYTES];
  while (items.size() < most && (items.empty() || (items.back() != END && items.back() != FAILURE)))
    items += read_item(block);
  return items;
}

// A sound tape ends in two tape marks behind a trailer, behind the volume's
// own labels, or behind the data of an unlabelled file. Only a header pair
// right before them (a file without data whose close wrote one tape mark)
// is a file left open; every other tail is looked at more closely.
bool tape::tail_ended(dvx_status& st) {
  bool at_start;
  if (!dvx_ok(st = to_section(2, at_start))) return false;
  std::string items = read_items(5);
  for (const char* sound : {"Ee||.", "VH||.", "V||."})
    if (items == sound) return true;
  if (items.empty() || items[0] != RECORD) return false;
  if (!dvx_ok(st = to_section(1, at_start))) return false;
  return !at_start && read_items(2) == "|.";
}

dvx_status tape::end_file_left_open_on_tape() {
  // The tape cannot be read or passed where it ends (a damaged image tells
  // where and what).
  auto unreadable = [this] {
    std::string why = status_text(DVX_SYSTEM_ERROR);
    if (last_system_error() == EBADMSG && unit_) why += ", " + unit_->fault();
    return refuse(why);
  };
  dvx_status st;
  if (tail_ended(st)) return DVX_SUCCESS;
  if (!dvx_ok(st)) return unreadable();
  // The last file's HDR1 starts one of the last four sections.
  char hdr1[LABEL_BYTES], hdr2[LABEL_BYTES] = {}, block[LABEL_BYTES];
  bool at_start = false, found = false;
  for (int section = 0; section < 4 && !found && !at_start; ++section) {
    if (!dvx_ok(st = to_section(section, at_start))) return unreadable();
    found = !at_start && read_item(hdr1) == 'H';
  }
  if (!found) return refuse("no file header near the end of the data");
  // From its HDR1 to the end of the data, its data records as one item.
  std::string items = "H";
  std::uint32_t blocks = 0;
  const std::size_t longest = whole_file(true).size() + 1;
  for (char item = 0; item != END && item != FAILURE && items.size() <= longest;) {
    item = read_item(block);
    if (item == 'h' && items == "H") std::memcpy(hdr2, block, LABEL_BYTES);
    if (item == RECORD) ++blocks;
    if (item != RECORD || items.back() != RECORD) items += item;
  }
  if (items.back() == FAILURE) return unreadable();
  if (items.back() != END) return refuse("more follows its trailer");
  items.pop_back();
  std::string whole = whole_file(blocks > 0);
  if (items == whole) return DVX_SUCCESS;
  if (items == "H") return drop_lone_header(hdr1);
  if (whole.compare(0, items.size(), items) != 0)
    return refuse("its labels are not laid out as this system writes them");
  // What its close did not write, behind what it did.
  if (!dvx_ok(st = sc_command(TAPE_END_OF_DATA, 0))) return st;
  for (char part : whole.substr(items.size())) {
    st = part == MARK ? dvx_writeFM(1) : write_label(al_trailer(part == 'E' ? hdr1 : hdr2, blocks));
    if (!dvx_ok(st)) return st;
  }
  log_format(LOG_WARNING, "File %s was never ended: its trailer is written behind its %u whole blocks.",
             al_fname(hdr1).c_str(), blocks);
  return DVX_SUCCESS;
}

// An open stopped right after its HDR1: a file with neither HDR2 nor data,
// so no trailer can match it. A tape mark where it stands ends the data as
// the close of the file before it did, and drops it.
dvx_status tape::drop_lone_header(const char* hdr1) {
  bool at_start;
  dvx_status st = to_section(0, at_start);
  if (dvx_ok(st) && !at_start) st = dvx_writeFM(1);
  if (!dvx_ok(st)) return st;
  log_format(LOG_WARNING, "File %s was never ended: its HDR1 alone was written, and is dropped.",
             al_fname(hdr1).c_str());
  return DVX_SUCCESS;
}

}  // namespace tape

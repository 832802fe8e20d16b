// A labelled write goes behind the tape's last file, which the tape marks
// that close it mark. A file whose writer never ended it (its drive task
// killed, the power lost while it was written) has neither its trailer nor
// those tape marks: the next file's headers would land on its data. So
// before a labelled write positions, the tape's tail is looked at; a file
// left open there is ended as its close would have ended it, and where the
// end cannot be told the write is refused, with nothing written.
//
// Unlabelled files may follow the labelled ones: each append of one stands
// between the two tape marks that end the data, so each ends in one tape
// mark and the last in two; a file without blocks is a tape mark alone.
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

bool is_label(char item) { return item && std::strchr(LABEL_ITEMS, item); }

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

dvx_status not_laid_out() { return refuse("its labels are not laid out as this system writes them"); }

}  // namespace

dvx_status tape::back_to_section(int marks, bool& at_start) {
  at_start = false;
  dvx_status st = sc_command(TAPE_BACK_MARKS, marks);
  if (dvx_ok(st)) return sc_command(TAPE_FORWARD_MARKS, 1);
  // Fewer tape marks: the spacing stopped at the beginning of the tape.
  if (last_system_error() != EIO) return st;
  at_start = true;
  return sc_command(TAPE_REWIND, 0);
}

dvx_status tape::to_section(int from_end, bool& at_start) {
  at_start = false;
  dvx_status st = sc_command(TAPE_END_OF_DATA, 0);
  return dvx_ok(st) ? back_to_section(from_end + 1, at_start) : st;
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

// Section by section, each left from just behind its first item: over the
// tape mark that starts the section (and the one that ends it, when that
// mark was the item) and the one that starts the section before, then
// forward over that one again.
bool tape::walk_back(std::string& firsts, char* block, bool& at_start) {
  firsts.clear();
  dvx_status st = to_section(0, at_start);
  while (dvx_ok(st)) {
    char first = read_item(block);
    firsts += first;
    if (first == FAILURE) return false;
    if (at_start || is_label(first)) return true;
    st = back_to_section(first == MARK ? 3 : 2, at_start);
  }
  return false;
}

// The tape cannot be read or passed where it ends (a damaged image tells
// where and what).
dvx_status tape::refuse_unreadable() {
  std::string why = status_text(DVX_SYSTEM_ERROR);
  if (last_system_error() == EBADMSG && unit_) why += ", " + unit_->fault();
  return refuse(why);
}

dvx_status tape::end_file_left_open_on_tape(std::uint32_t& last_number) {
  last_number = 0;
  std::string firsts;
  char block[LABEL_BYTES];
  bool at_start;
  if (!walk_back(firsts, block, at_start)) return refuse_unreadable();
  // The nearest section that starts with a label holds the volume's labels
  // or the last labelled file's trailer, each ended by a tape mark; one
  // that holds a header with no trailer behind it is a labelled file left
  // open. Without labels, the tape holds unlabelled files only.
  const char labels = firsts.back();
  if (labels == 'H') return end_labelled_file_left_open(last_number);
  if (labels == 'E') {
    if (!al_fsequence(block, last_number)) return not_laid_out();
    if (read_items(2) != "e|") return end_labelled_file_left_open(last_number);
  } else if (labels == 'V') {
    std::string rest = read_items(1);
    if (rest == "H") rest += read_items(1);
    if (rest.back() == FAILURE) return refuse_unreadable();
    if (!at_start || rest.back() != MARK) return not_laid_out();
  } else if (is_label(labels)) {
    return not_laid_out();
  } else if (labels == END) {
    return refuse("nothing is recorded on it");
  }
  // Behind them, the unlabelled files, if any. What the close of the last
  // did not write: both tape marks behind data that runs to the end, the
  // second behind one. The data ends in two tape marks where the last two
  // sections are empty and a tape mark starts the second last.
  const bool second_last_starts_the_tape = !is_label(labels) && firsts.size() == 2;
  const int missing = firsts[0] == RECORD                                  ? 2
                      : firsts[1] == MARK && !second_last_starts_the_tape ? 0
                                                                          : 1;
  if (missing == 0) return DVX_SUCCESS;
  dvx_status st = sc_command(TAPE_END_OF_DATA, 0);
  if (dvx_ok(st)) st = dvx_writeFM(missing);
  if (!dvx_ok(st)) return st;
  log_format(LOG_WARNING, "The last file was never ended: %s written behind it.",
             missing == 1 ? "the tape mark that ends the data is" : "the two tape marks that end the data are");
  return DVX_SUCCESS;
}

dvx_status tape::end_labelled_file_left_open(std::uint32_t& last_number) {
  // The last file's HDR1 starts one of the last four sections.
  char hdr1[LABEL_BYTES], hdr2[LABEL_BYTES] = {}, block[LABEL_BYTES];
  bool at_start = false, found = false;
  dvx_status st;
  for (int section = 0; section < 4 && !found && !at_start; ++section) {
    if (!dvx_ok(st = to_section(section, at_start))) return refuse_unreadable();
    found = read_item(hdr1) == 'H';
  }
  if (!found) return refuse("no file header near the end of the data");
  if (!al_fsequence(hdr1, last_number)) return not_laid_out();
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
  if (items.back() == FAILURE) return refuse_unreadable();
  if (items.back() != END) return refuse("more follows its trailer");
  items.pop_back();
  if (items == "H") {
    --last_number;
    return drop_lone_header(hdr1);
  }
  std::string whole = whole_file(blocks > 0);
  if (whole.compare(0, items.size(), items) != 0)
    return not_laid_out();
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

// What the tape device classes do for each request: loading, volumes and
// their labels, opening and closing labelled and unlabelled files, and
// statistics.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "system_error.h"
#include "tape/tape_log.h"
#include "tape_device.h"

namespace tape {

// With these flags the plain unit does no mode select and no write-protection check, tests
// readiness before it positions rather than after, and writes an HDR1 behind the VOL1 at
// initialisation.
const unit_family TAPE_UNIT{"tape", "tape", false, false, true, false};

namespace {

// A label type that is neither of these two takes no positioning branch in open_file, and its
// close writes two tape marks without EOF labels.
constexpr std::int16_t ANSI_LABELS = 2;
constexpr std::int16_t NO_LABELS = 8;
// Label buffers have exactly this size, with no room for a terminating null, so they must not be
// handled as C strings.
constexpr std::size_t LABEL_BYTES = 80;

// The most significant byte comes first: 00 01 2C gives 1 * 256 + 44 = 300. At most four bytes
// fit; with more, the leading ones would be shifted out.
std::uint32_t big_endian(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// Used for labelled files. The unlabelled modes 8 and 10 have branches of their own in open_file
// and do not count as writing here.
bool writing(std::int16_t mode) { return mode == 0 || mode == 2; }

unsigned long address(const sense_buffer& b) {
  return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(b.get()));
}

}  // namespace

dvx_status tape::write_label(const label& l) { return sc_Write(l.data(), LABEL_BYTES); }

// Callers must go by the returned kind, not by st: a tape mark and a long record also leave a
// failing status there. The block is zeroed first, so a short block does not leave bytes of the
// previous label behind it.
tape::label_read tape::read_label(char* block, dvx_status& st) {
  std::memset(block, 0, LABEL_BYTES);
  st = sc_Read(block, LABEL_BYTES);
  if (dvx_ok(st)) return label_read::block;
  // The system error is the one sc_Read left, so no other call that could change it may come
  // between the read and this switch.
  switch (last_system_error()) {
    case EOVERFLOW: return label_read::long_record;
    case ENODATA: return label_read::tape_mark;
    default: return label_read::failure;
  }
}

// Opens the unit without testing readiness or sensing it; dvx_load does those steps.
dvx_status tape::dvx_allocate() {
  log_trace("Entering tape:: dvx_allocate");
  dvx_status st = sc_open(name_.c_str());
  log_format(LOG_TRACE, "Exiting tape:: dvx_allocate with return code = %x", st);
  return st;
}

dvx_status tape::dvx_deallocate() {
  log_trace("Entering tape:: dvx_deallocate");
  // The qualified name runs this class's close even in a derived device, while end_file_left_open
  // inside it is virtual and still reaches the device's own version.
  dvx_status st = tape::dvx_close();
  log_format(LOG_TRACE, "Exiting tape:: dvx_deallocate with return code = %x", st);
  return st;
}

// The file must be ended before sc_close, since its trailer still has to be written to the open
// unit. sc_close runs even when the ending failed, and the ending's failure is then the answer.
dvx_status tape::dvx_close() {
  dvx_status ended = end_file_left_open();
  return after_ending(ended, sc_close());
}

// The next open finds the end of the recorded data by the tape marks that
// close the last file; without them it would write its headers over this
// file's blocks. The file is given up either way.
dvx_status tape::end_file_left_open() {
  if (!file_open_) return DVX_SUCCESS;
  log_trace("tape:: a file left open is closed before its tape is given up");
  dvx_status st = tape::dvx_closefile();
  // dvx_closefile leaves the flag set when the trailer could not be written. Cleared here, a later
  // close answers success and writes nothing.
  file_open_ = false;
  return st;
}

// Brings the unit up without issuing a rewind or reading a label; dvx_identify and dvx_mount do
// that. The sense step comes before the statistics, so the position is in the drive record when
// they are updated.
dvx_status tape::dvx_load() {
  log_trace("Entering tape:: dvx_load");
  auto abort = [](int stage, dvx_status st) {
    log_format(LOG_TRACE, "Aborting tape:: dvx_load at stage %d with return code = %x", stage, st);
    return st;
  };
  dvx_status st = sc_open(name_.c_str());
  if (!dvx_ok(st)) return abort(1, st);
  st = sc_TestUnitReady(1);
  if (!dvx_ok(st)) {
    log_trace("Tape not ready");
    return abort(2, st);
  }
  st = obtain_tape_info();
  if (!dvx_ok(st)) return abort(4, st);
  dvx_update_statistics();
  log_format(LOG_TRACE, "Exiting tape:: dvx_load with return code = %x", st);
  return st;
}

dvx_status tape::dvx_identify() {
  log_trace("Entering tape:: dvx_identify");
  auto abort = [](int stage, dvx_status st) {
    log_format(LOG_TRACE, "Aborting tape:: dvx_identify at stage %d with return code = %x", stage,
               st);
    return st;
  };
  // Cleared before a step can fail, so an early exit leaves the drive record without a name.
  // init_volume takes an empty name as nothing to compare.
  clear_volume_name();
  dvx_status st = sc_open(name_.c_str());
  if (!dvx_ok(st)) return abort(1, st);
  if (!dvx_ok(st = dvx_rewind())) return abort(2, st);
  char block[LABEL_BYTES];
  label_read first = read_label(block, st);
  if (first == label_read::failure) return abort(3, st);
  // A tape that starts with anything but a VOL1 label (data longer than a
  // label, a tape mark) is simply not labelled.
  std::string volume;
  if (first != label_read::block || !al_is_VOL1(block, volume)) {
    dvx_rewind();
    // Called for its log line alone. st can be a success here, when a short block was read that is
    // no VOL1, so the answer is given separately.
    abort(4, st);
    return DVX_NOT_ANSI;
  }
  if (!dvx_ok(st = dvx_rewind())) return abort(5, st);
  if (!dvx_ok(st = obtain_tape_info())) return abort(6, st);
  dvx_update_statistics();
  // The name is recorded last, once the label was recognised and both the rewind and the sensing
  // succeeded.
  put_volume_name(volume.c_str());
  log_format(LOG_TRACE, "Exiting tape:: dvx_identify with return code = %x", st);
  return st;
}

// Unlike in dvx_identify, a failed label read does not end the mount; it counts as a tape without
// a name and is settled by the comparison further down.
dvx_status tape::dvx_mount(const char* volume_name) {
  log_format(LOG_TRACE, "Entered tape:: dvx_mount with arg %s.", volume_name);
  auto abort = [](int stage, dvx_status st) {
    log_format(LOG_TRACE, "Aborting tape:: dvx_mount at stage %d with return code = %x", stage, st);
    return st;
  };
  dvx_status st = sc_open(name_.c_str());
  if (!dvx_ok(st)) return abort(1, st);
  if (!dvx_ok(st = dvx_rewind())) return abort(2, st);
  char block[LABEL_BYTES];
  std::string found;
  // A tape without a readable VOL1 label carries no name.
  dvx_status read;
  if (read_label(block, read) != label_read::block || !al_is_VOL1(block, found)) found.clear();
  if (!dvx_ok(st = dvx_rewind())) return abort(5, st);
  if (!dvx_ok(st = obtain_tape_info())) return abort(6, st);
  // A null request compares as an empty name, so it matches a tape on which no VOL1 was found. A
  // request for "A00001" on such a tape gives DVX_WRONG_VOLUME.
  if (found == (volume_name ? volume_name : "")) {
    dvx_update_statistics();
    st = DVX_SUCCESS;
  } else {
    st = DVX_WRONG_VOLUME;
  }
  // On a mismatch too, the drive record gets the name found on the tape, not the one asked for.
  put_volume_name(found.c_str());
  log_format(LOG_TRACE, "Exiting tape:: dvx_mount with return code = %x", st);
  return st;
}

dvx_status tape::dvx_init(const char* volume_name, std::int16_t label_type, std::int16_t density,
                          const char* current_volume) {
  return init_volume(TAPE_UNIT, volume_name, label_type, density, current_volume);
}

// Bit 7 of the third mode sense byte is the SCSI write-protect flag. Without mode data the answer
// is false, which is why init_volume asks for the data first when none is held.
bool tape::cartridge_protected() {
  return mode_data_ && (mode_data_[2] & 0x80);
}

// current_volume guards against overwriting the wrong tape: a tape that carries a name must carry
// this one. The labels are written only after that comparison and, for families that check the
// cartridge, after the write-protection test.
dvx_status tape::init_volume(const unit_family& f, const char* volume_name, std::int16_t label_type,
                             std::int16_t density, const char* current_volume) {
  std::string volume = volume_name ? volume_name : "";
  std::string current = current_volume ? current_volume : "";
  log_format(LOG_TRACE, "Entering %s:: dvx_init - tapename=%s, label=%d, density=%d, currentname=%s.",
             f.init_name, volume.c_str(), label_type, density, current.c_str());
  auto leave = [&](int step, dvx_status st) {
    // Step 1 means that the unit could not be opened, so there is nothing to close yet.
    if (f.checks_cartridge && step > 1) sc_close();
    log_format(LOG_TRACE, "Exiting %s:: dvx_init at step %d", step <= 2 ? f.init_name : f.name, step);
    return st;
  };
  dvx_status st = dvx_identify();
  // A failed identify is no obstacle by itself, so a tape without a readable label can still be
  // initialised. The exit is taken only when the unit cannot be opened either.
  if (!dvx_ok(st) && !dvx_ok(st = sc_open(name_.c_str()))) return leave(1, st);
  char found[16];
  get_volume_name(found, sizeof found);
  bool check = !(f.any_volume_for_TORVA && current == "TORVA");
  // A tape without a name passes. One named "A00001" is refused when current is "B00002", and also
  // when current is empty.
  if (check && found[0] && current != found) {
    if (f.any_volume_for_TORVA)
      log_format(LOG_INFO, "%s:: dvx_init  Expected %s but found '%s'", f.name, current.c_str(), found);
    return leave(2, DVX_WRONG_VOLUME);
  }
  if (!dvx_ok(st = dvx_rewind())) return leave(3, st);
  if (f.checks_cartridge) {
    if (!dvx_ok(st = sc_ModeSelect(density))) return leave(4, st);
    if (!mode_data_) sc_ModeSense(mode_data_, 12);
    if (cartridge_protected()) return leave(5, DVX_WRITE_PROTECTED);
  }
  // Other label types write nothing: the tape is rewound and keeps its contents.
  if (label_type == ANSI_LABELS) {
    if (!dvx_ok(st = write_label(al_VOL1(volume)))) return leave(6, st);
    // The volume's own HDR1 is the first on it; each file's number is taken
    // from the tape as the file is positioned.
    set_file_sequence(1);
    if (f.writes_HDR1_at_init && !dvx_ok(st = write_label(al_HDR1("", volume)))) return leave(7, st);
    // The tape now holds VOL1, the optional HDR1 and two tape marks. The first labelled write goes
    // to the end of the data and back over one mark, so its headers replace the second mark and
    // the first stays as separator.
    if (!dvx_ok(st = dvx_writeFM(2))) return leave(8, st);
  }
  if (!dvx_ok(st = dvx_rewind())) return leave(9, st);
  log_format(LOG_TRACE, "Exiting %s:: dvx_init with return code = %x", f.name, st);
  return st;
}

dvx_status tape::dvx_openfile(std::int16_t mode, std::int16_t label_type, std::int32_t record_length,
                              std::int32_t block_length, const char* file_name) {
  return open_file(TAPE_UNIT, mode, label_type, record_length, block_length, file_name);
}

// Stands the tape between the two closing tape marks and writes the headers.
dvx_status tape::position_labelled_write(const unit_family& f, const char* file_name,
                                         std::int32_t record_length, std::int32_t block_length) {
  auto leave = [&](const char* step, dvx_status st) {
    log_format(LOG_TRACE, "Exiting %s:: dvx_openfile at step %s", f.name, step);
    return st;
  };
  // The step back is a probe for the log line. The position it leaves does not matter, because the
  // tape is sent to the end of the data before anything is written.
  log_format(LOG_TRACE, dvx_skipblock(-1, 1) == DVX_AT_BOT ? "%s:: dvx_openfile - tape is at BOT"
                                                           : "%s:: dvx_openfile - tape is NOT at BOT",
             f.name);
  // Has no initial value; it is used only on the path where the call below succeeded.
  std::uint32_t last_number;
  dvx_status st = end_file_left_open_on_tape(last_number);
  if (dvx_ok(st)) st = sc_command(TAPE_END_OF_DATA, 0);
  if (!dvx_ok(st)) return leave("14", st);
  // Back over one mark, the tape stands before the last one, which the headers overwrite. A tail
  // of EOF1, EOF2, mark, mark becomes EOF1, EOF2, mark, HDR1, HDR2, mark, and then the new data.
  if (!dvx_ok(st = dvx_skipfile(-1, 1))) return leave("19", st);
  // The file's number follows the last labelled file's on the tape, however
  // many mounts, task starts or mended ends came between.
  set_file_sequence(last_number + 1);
  char volume[16];
  get_volume_name(volume, sizeof volume);
  if (!dvx_ok(st = write_label(al_HDR1(file_name, volume)))) return leave("20", st);
  if (!dvx_ok(st = write_label(al_HDR2('F', block_length, record_length)))) return leave("21", st);
  // This mark separates the headers from the data; find_file relies on it when it skips one mark
  // from the HDR1 to reach the first data block.
  if (!dvx_ok(st = dvx_writeFM(1))) return leave("22", st);
  return st;
}

// Walks the tape from where it stands to the file's HDR1 and stands it at
// the file's first data block. Only an HDR1 names a file (an EOF1 carries
// the name of the file before it); a data section is passed by its closing
// tape mark. The search ends at the end of the recorded data.
tape::file_search tape::find_file(const char* file_name, dvx_status& st) {
  // Stays no_labels until a label is met and is not_found from then on, so the caller can tell an
  // unlabelled tape from one that lacks the file.
  file_search result = file_search::no_labels;
  // A unit that reports no record there has reached the end of the data.
  auto stopped = [&] { return last_system_error() == EIO ? result : file_search::failed; };
  char block[LABEL_BYTES];
  // Tape marks may follow each other without end before the data ends:
  // unlabelled files without blocks are one each.
  for (;;) {
    label_read what = read_label(block, st);
    if (what == label_read::tape_mark) continue;
    if (what == label_read::failure) return stopped();
    label_kind kind = what == label_read::block ? al_label_type(block) : LABEL_OTHER;
    // One data block is enough to know the section. A file of 500 blocks costs one read and one
    // skip past its closing mark, after which its EOF labels are read.
    if (kind == LABEL_OTHER) {
      if (!dvx_ok(st = dvx_skipfile(1, 1))) return stopped();
      continue;
    }
    result = file_search::not_found;
    // Where a name occurs twice, the first one reached from the tape's position is taken, even if
    // another stands nearer the beginning.
    if (kind == LABEL_HDR1 && al_fname(block) == file_name) {
      // Past HDR2 and the tape mark that ends the headers.
      st = dvx_skipfile(1, 1);
      return dvx_ok(st) ? file_search::found : file_search::failed;
    }
  }
  return result;
}

// A file behind the tape's position is searched for again from the beginning.
dvx_status tape::position_labelled_read(const unit_family& f, const char* file_name) {
  auto leave = [&](int step, dvx_status st) {
    log_format(LOG_TRACE, "Exiting %s:: dvx_openfile at step %d", f.name, step);
    return st;
  };
  dvx_status st = DVX_SUCCESS;
  file_search ahead = find_file(file_name, st);
  file_search from_start = ahead;
  // no_labels from the first pass proves little, since the tape may have stood behind its last
  // label; only the pass from the beginning settles it. A failed first pass is not repeated and
  // goes straight to the switch.
  if (ahead == file_search::not_found || ahead == file_search::no_labels) {
    if (!dvx_ok(st = dvx_rewind())) return leave(23, st);
    from_start = find_file(file_name, st);
  }
  switch (from_start) {
    case file_search::found: return st;
    case file_search::failed: return leave(28, st);
    case file_search::no_labels: return leave(27, DVX_NOT_ANSI);
    case file_search::not_found: break;
  }
  // Replaces the EIO by which the search noticed the end of the data, so that the kept system
  // error says that the file does not exist.
  keep_system_error(ENOENT);
  return leave(28, DVX_SYSTEM_ERROR);
}

// Checks the unit, positions the tape by label type and mode, and then records the file as open.
// The file state is set after the last step that can fail, so a failed open leaves file_open_,
// file_blocks_ and open_ as they were.
dvx_status tape::open_file(const unit_family& f, std::int16_t mode, std::int16_t label_type,
                           std::int32_t record_length, std::int32_t block_length,
                           const char* file_name) {
  std::string name = file_name ? file_name : "";
  if (f.checks_cartridge)
    log_format(LOG_TRACE,
               "Entering %s:: dvx_openfile - filename=%s, label=%d, mode=%d, rec_len=%d, blk_len=%d.",
               f.name, name.c_str(), label_type, mode, record_length, block_length);
  else
    log_format(LOG_TRACE,
               "Entering %s:: dvx_openfile - filename=%s, mode=%d, label=%d, rec_len=%d, blk_len=%d.",
               f.name, name.c_str(), mode, label_type, record_length, block_length);
  dvx_status st = DVX_SUCCESS;
  if (!f.checks_cartridge && !dvx_ok(st = sc_TestUnitReady(1))) {
    log_trace("Tape not ready");
    log_format(LOG_TRACE, "Exiting %s:: dvx_openfile at step 0", f.name);
    return st;
  }
  if (f.checks_cartridge && cartridge_protected()) {
    // Picks the logged step and, at the same time, whether to refuse. Zero lets the open go on: a
    // labelled read in mode 1 is allowed on a protected cartridge, a labelled write in mode 0
    // leaves at step 5.
    int step = label_type == ANSI_LABELS && writing(mode) ? 5
               : label_type == NO_LABELS && mode == 8     ? 1
               : label_type == NO_LABELS && mode == 10    ? 4
                                                          : 0;
    if (step) {
      log_format(LOG_TRACE, "Exiting %s:: dvx_openfile at step %d", f.name, step);
      return DVX_WRITE_PROTECTED;
    }
  }
  // Combinations not named in this chain, such as NO_LABELS with mode 9, keep the success status
  // and open the file where the tape stands.
  if (label_type == ANSI_LABELS && writing(mode)) {
    st = position_labelled_write(f, name.c_str(), record_length, block_length);
  } else if (label_type == ANSI_LABELS && mode == 1) {
    st = position_labelled_read(f, name.c_str());
  } else if (label_type == NO_LABELS && mode == 8) {
    // Appends an unlabelled file: from the end of the data back over one mark, so the new blocks
    // replace the second closing mark and the first still ends the previous file.
    if (!dvx_ok(st = sc_command(TAPE_END_OF_DATA, 0))) {
      log_format(LOG_TRACE, "Exiting %s:: dvx_openfile at step 2", f.name);
    } else if (!dvx_ok(st = dvx_skipfile(-1, 1))) {
      log_format(LOG_TRACE, "Exiting %s:: dvx_openfile at step 3", f.name);
    }
  } else if (label_type == NO_LABELS && mode == 10) {
    // The answer is not used, so the open goes on even where there is no tape mark to step back
    // over.
    dvx_skipfile(-1, 1);
  }
  if (!dvx_ok(st)) return st;
  // Families that check the cartridge test readiness here, after positioning; the others did it on
  // entry.
  if (f.checks_cartridge && !dvx_ok(st = sc_TestUnitReady(1))) {
    log_trace("Unit not ready");
    log_format(LOG_TRACE, "Exiting %s:: dvx_openfile at step 30", f.name);
    return st;
  }
  put_open_parameters(name.c_str(), label_type, mode, block_length, record_length);
  // Read back after the parameters were put, so that open_ also holds the volume name from the
  // drive record, which the EOF1 label needs at close.
  get_drive_info(open_);
  file_blocks_ = 0;
  file_open_ = true;
  failed_write_ = 0;
  dvx_update_statistics();
  log_format(LOG_TRACE, "Exiting %s:: dvx_openfile with return code = %x", f.name, st);
  return st;
}

dvx_status tape::dvx_closefile() {
  log_trace("Entering tape:: dvx_closefile");
  if (!file_open_) {
    log_trace("Exiting tape:: dvx_closefile - no file open");
    return DVX_SUCCESS;
  }
  const drive_info& info = open_;
  // These modes write no trailer. A tape mark written at the current position would cut off the
  // data behind it.
  if (info.mode == 1 || info.mode == 9) {
    file_open_ = false;
    clear_open_parameters();
    return DVX_CLOSE_START;
  }
  auto leave = [](int step, dvx_status st) {
    log_format(LOG_TRACE, "Exiting tape:: dvx_closefile at step %d", step);
    return st;
  };
  dvx_status st;
  // A labelled file ends as mark, EOF1, EOF2, mark, mark; an unlabelled one as two marks straight
  // after its data.
  if (info.label_type == ANSI_LABELS) {
    // The EOF1 label counts the blocks of this file alone.
    if (!dvx_ok(st = dvx_writeFM(1))) return leave(1, st);
    if (!dvx_ok(st = write_label(al_EOF1(info.file_name, info.volume_name, file_blocks_))))
      return leave(2, st);
    if (!dvx_ok(st = write_label(al_EOF2('F', info.block_length, info.record_length))))
      return leave(3, st);
  }
  // Two marks in a row show the end of the data. The next file written behind this one replaces
  // the second.
  st = dvx_writeFM(2);
  if (dvx_ok(st)) {
    file_open_ = false;
    clear_open_parameters();
    // The file ends on its whole blocks; a write that failed in it is still
    // this close's answer. A close that failed above keeps it for the next.
    st = file_closed(st);
  }
  log_trace("Exiting tape:: dvx_closefile");
  return st;
}

dvx_status tape::dvx_rewind() {
  log_trace("Entering tape:: dvx_rewind");
  dvx_status st = ready_for("dvx_rewind");
  if (!dvx_ok(st)) return st;
  st = sc_command(TAPE_REWIND, 0);
  // Runs after a failed rewind too; st keeps the rewind's own result.
  dvx_update_statistics();
  log_format(LOG_TRACE, "Exiting tape:: dvx_rewind with return code = %x", st);
  return st;
}

dvx_status tape::dvx_unload() {
  log_trace("Entering tape:: dvx_unload");
  // Must come before the unload, while the tape can still take the trailer.
  dvx_status ended = end_file_left_open();
  dvx_status st = sc_Unload();
  // When the unload fails, the drive record and the sense buffers stay as they are, and its status
  // is the answer even if ending the file failed as well.
  if (!dvx_ok(st)) {
    log_format(LOG_TRACE, "Aborting tape:: dvx_unload at step 1 with return code = %x", st);
    return st;
  }
  clear_drive_info();
  // These answers describe the cartridge that has just left. If mode_data_ were kept, init_volume
  // would not sense again and would judge the next cartridge by the old write-protect bit.
  request_sense_.reset();
  mode_data_.reset();
  inquiry_data_.reset();
  clear_sense_data();
  st = after_ending(ended, st);
  log_format(LOG_TRACE, "Exiting tape:: dvx_unload with return code = %x", st);
  return st;
}

dvx_status tape::dvx_write(const void* buffer, std::int32_t length) {
  log_trace("Entering tape:: dvx_write");
  dvx_status st = write_answered(sc_Write(buffer, length));
  // Only blocks that reached the tape are counted, because file_blocks_ goes into the EOF1 label.
  // write_answered has already kept a failure for the close to report.
  if (dvx_ok(st)) {
    ++file_blocks_;
    count_block(length, false);
  }
  log_format(LOG_TRACE, "Exiting tape:: dvx_write with return code = %x", st);
  return st;
}

// Reads add nothing to file_blocks_ or the statistics. A tape mark arrives as a failing status,
// with ENODATA as the system error.
dvx_status tape::dvx_read(void* buffer, std::int32_t length) {
  log_trace("Entering tape:: dvx_read");
  dvx_status st = sc_Read(buffer, length);
  log_format(LOG_TRACE, "Exiting tape:: dvx_read with return code = %x", st);
  return st;
}

dvx_status tape::obtain_tape_info() { return sense_info(TAPE_UNIT, false); }

// Refreshes the sense and inquiry data and sets the position in the drive record. If either
// request fails, the recorded position and sense data are left alone.
dvx_status tape::sense_info(const unit_family& f, bool dlt_position) {
  if (f.traces_buffers)
    log_format(LOG_TRACE, "Entering %s:: obtain_tape_info (%lx %lx)", f.name,
               address(request_sense_), address(inquiry_data_));
  else
    log_format(LOG_TRACE, "Entering %s:: obtain_tape_info", f.name);
  auto leave = [&](int step, dvx_status st) {
    if (f.checks_cartridge)
      log_format(LOG_TRACE, "Exiting %s:: obtain_tape_info at step %d", f.name, step);
    else
      log_format(LOG_TRACE, "Aborting %s:: obtain_tape_info at step %d with return code = %x",
                 f.name, step, st);
    return st;
  };
  dvx_status st = sc_RequestSense(request_sense_, 29);
  if (!dvx_ok(st)) return leave(1, st);
  if (!dvx_ok(st = sc_Inquiry(inquiry_data_, 56))) return leave(2, st);
  put_sense_data();
  // The DLT field covers bytes 25 to 28, the last of the 29 requested, so a shorter request would
  // not do. 00 00 00 64 gives 100 * 4 = 400; in the other form 00 02 10 gives 528.
  std::uint32_t value = dlt_position ? big_endian(request_sense_.get() + 25, 4) * 4
                                     : big_endian(request_sense_.get() + 23, 3);
  // The first two elements start out equal. unit_statistics later keeps the first and renews the
  // second, so the first still shows where the count began.
  const std::int32_t position[4] = {static_cast<std::int32_t>(value),
                                    static_cast<std::int32_t>(value), 0, 0};
  put_position(position);
  if (f.checks_cartridge)
    log_format(LOG_TRACE, "Exiting %s:: obtain_tape_info", f.name);
  else
    log_format(LOG_TRACE, "Exiting %s:: obtain_tape_info with return code = %x", f.name, st);
  return st;
}

// The plain unit works from its counters and the clock alone; unit_statistics also asks the unit
// for its position.
void tape::dvx_update_statistics() {
  log_trace("Entering tape:: dvx_update_statistics");
  update_statistics_milliseconds();
  log_trace("Exiting tape:: dvx_update_statistics");
}

void tape::unit_statistics(const unit_family& f, bool dlt_position) {
  if (f.traces_buffers)
    log_format(LOG_TRACE, "Entering %s:: dvx_update_statistics (%lx %lx)", f.name,
               address(request_sense_), address(mode_data_));
  else
    log_format(LOG_TRACE, "Entering %s:: dvx_update_statistics", f.name);
  std::int32_t previous[4];
  get_position(previous);
  sc_ModeSense(mode_data_, 12);
  // If the sense fails, the old position stays in the drive record, and the statistics are still
  // updated below.
  if (dvx_ok(sc_RequestSense(request_sense_, 29))) {
    const std::uint8_t* rs = request_sense_.get();
    std::int32_t position[4] = {previous[0], 0, 0, 0};
    if (dlt_position) {
      position[1] = static_cast<std::int32_t>(big_endian(rs + 25, 4));
    } else {
      auto a = static_cast<std::int32_t>(big_endian(rs + 23, 3));
      auto b = static_cast<std::int32_t>(big_endian(rs + 16, 3));
      position[1] = a;
      position[2] = b;
      // The change in b for each unit by which a has fallen, in whole numbers. With a going from
      // 1000 to 900 and b from 50 to 250 it is 200 / 100 = 2. An unchanged a would divide by zero,
      // so it gives 0.
      position[3] = a == previous[1] ? 0 : (b - previous[2]) / (previous[1] - a);
    }
    put_position(position);
    put_sense_data();
  }
  update_statistics_milliseconds();
  log_format(LOG_TRACE, "Exiting %s:: dvx_update_statistics", f.name);
}

}  // namespace tape

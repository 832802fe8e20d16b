// The tape shared memory "SHM_<key>" through which the tape server, its drive
// tasks and its data link tasks meet. Every offset below is part of the shared
// format; the static_asserts keep it byte-exact.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tape {

constexpr int TS_MAX_DEVICES = 16;
constexpr int TS_MAX_STREAMS = 4;
constexpr int TS_MAX_LINKS = 4;
constexpr std::size_t TS_SHM_SIZE = 1330544;
constexpr std::size_t TS_DATA_AREA = 65536;
constexpr int TS_GROUP_WORDS = 64;

// ts_state values; any other value lets data flow to the drives.
constexpr std::int32_t TS_HALTED = 1;
constexpr std::int32_t TS_DISCARD = 3;

// The drive record's state word: requests written by the tape server, resting
// states written by the drive task.
enum drive_state : std::int32_t {
  DRV_FREE = 0,
  DRV_ALLOCATED = 1,
  DRV_MOUNT_VOLUME = 2,
  DRV_MOUNTED = 3,
  DRV_OPEN_FILE = 4,
  DRV_FILE_OPEN = 5,
  DRV_CLOSE_FILE = 6,
  DRV_EXECUTE_COMMAND = 7,
  DRV_INITIALISE = 8,
  DRV_IDENTIFY_VOLUME = 9,
  DRV_WRITE_BLOCK = 10,
  DRV_STOPPED = 16,
  DRV_DEALLOCATE = 32,
  DRV_ALLOCATE = 33,
  DRV_DISMOUNT_VOLUME = 65,
};

struct master_area {
  std::int32_t ts_state;
  std::int32_t run_number;
  std::int32_t master_pid;
  std::int32_t msg_logging_level;
  std::int32_t msg_reporting_level;
  std::int32_t data_buffer_size;
  std::int32_t tape_block_size;
  std::int32_t disc_file_size;  // bytes; 0x7FFFFFFF: no limit
};

struct device_entry {
  std::int32_t allocated;
  std::int32_t driver_pid;
  std::int32_t name_length;  // length of device_name minus one; configured when > 0
  char device_name[24];
  std::int32_t type_length;
  char device_type[24];
  char driver_program[100];
  std::int32_t path_length;
  char file_path_base[100];
  std::int32_t wake_event;  // the original kept a handle here; unused on Linux
};

struct sense_data {
  std::int32_t request_sense_length;
  std::uint8_t request_sense[32];
  std::int32_t mode_data_length;
  std::uint8_t mode_data[12];
  std::int32_t mode_sense_length;
  std::uint8_t mode_sense[56];
};

struct drive_record {
  std::int32_t state;
  std::int32_t device_index;
  std::int32_t client_id;
  // Write requests the drive task has completed whole, counted before it
  // writes the state that ends the request: how the tape server learns that
  // a block it handed over was written.
  std::uint32_t writes_done;
  std::int32_t result;
  // What the drive task does once the write of the block in `data` has
  // ended (see stream_slot.h): answer its sender itself, wake the tape server,
  // or neither.
  std::int32_t write_answer;
  std::int32_t mode;
  std::int32_t label_type;
  std::int32_t record_length;
  std::int32_t block_length;
  std::int32_t drive_info_a;
  std::int32_t density;
  std::int32_t drive_info_b;
  std::uint32_t statistics[5];  // blocks, bytes, kilobytes, bytes at last update, rate
  // 1 while a block waits for this drive to finish its write: the drive task
  // then wakes the tape server once its record rests.
  std::int32_t server_waiting;
  std::int32_t reserved3;
  std::int32_t position[4];
  std::int32_t update_seconds;
  std::int32_t update_microseconds;
  std::int32_t message_length;
  char message[100];
  std::int32_t volume_name_length;
  char volume_name[8];
  std::int32_t file_name_length;
  char file_name[20];
  std::uint8_t capability[8];
  sense_data sense;
  std::int32_t reserved4[2];
  std::int32_t write_length;
  std::uint8_t data[TS_DATA_AREA];
};

struct stream_record {
  std::int32_t associated;
  std::int32_t association_type;
  std::uint32_t blocks;
  std::uint32_t bytes;
  std::int32_t answer;  // the answer cell of the block in the slot (answer_cells.h); 0: none wanted
  std::uint32_t bytes_at_rate;
  std::uint32_t rate;
  std::uint32_t sequence;
  std::int32_t rate_seconds;
  std::int32_t rate_microseconds;
  std::int32_t groups[TS_GROUP_WORDS];
  std::int32_t ready;  // 0 free, 1 a block waits, negative: being filled by that process id
  std::int32_t client_word;
  std::int32_t length;
  std::uint8_t data[TS_DATA_AREA];
};

// How many processes may be asleep on each word that a tape program waits
// on, so that a store wakes only when one may be. A sleeper that dies leaves
// its count too high, which costs needless wakes only.
struct flag_sleepers {
  std::uint32_t drive_state[TS_MAX_DEVICES];
  std::uint32_t stream_ready[TS_MAX_STREAMS];
  std::uint32_t reserved[4];
};

// The answers to blocks whose senders wait for one, a cell each, from the
// block's hand-over until its data link has read the answer and nothing can
// answer into it any more (answer_cells.h). Enough for every data link's most
// owed answers (owed_acks.h) and every block the stream slots and drives can
// hold besides.
constexpr int ANSWER_CELLS = 320;
struct answer_board {
  std::int32_t reserved[2];
  std::uint64_t cell[ANSWER_CELLS];
};

struct tape_shm {
  master_area master;
  device_entry devices[TS_MAX_DEVICES];
  drive_record drives[TS_MAX_DEVICES];
  stream_record streams[TS_MAX_STREAMS];
  // In what the original layout left to no record.
  answer_board answers;
  flag_sleepers sleepers;
  std::uint8_t spare[8192 - sizeof(answer_board) - sizeof(flag_sleepers)];
};

// The 24 bytes in front of every recorded block.
inline constexpr char data_block_magic[8] = {'Q', 'U', 'B', 'E', 'D', 'A', 'T', 'A'};
struct data_block_header {
  char magic[8];  // data_block_magic, no terminator
  std::uint32_t sequence;
  std::uint16_t stream;
  std::uint16_t device;
  std::uint16_t order_mark;  // always 1
  std::uint16_t client_word;
  std::uint32_t data_length;
};

static_assert(sizeof(master_area) == 32);
static_assert(offsetof(master_area, data_buffer_size) == 20);
static_assert(offsetof(master_area, disc_file_size) == 28);

static_assert(sizeof(device_entry) == 272);
static_assert(offsetof(device_entry, name_length) == 8);
static_assert(offsetof(device_entry, device_name) == 12);
static_assert(offsetof(device_entry, type_length) == 36);
static_assert(offsetof(device_entry, device_type) == 40);
static_assert(offsetof(device_entry, driver_program) == 64);
static_assert(offsetof(device_entry, path_length) == 164);
static_assert(offsetof(device_entry, file_path_base) == 168);
static_assert(offsetof(device_entry, wake_event) == 268);

static_assert(sizeof(sense_data) == 112);
static_assert(offsetof(sense_data, mode_data_length) == 36);
static_assert(offsetof(sense_data, mode_sense_length) == 52);
static_assert(offsetof(sense_data, mode_sense) == 56);

static_assert(sizeof(drive_record) == 65912);
static_assert(offsetof(drive_record, state) == 0);
static_assert(offsetof(drive_record, writes_done) == 12);
static_assert(offsetof(drive_record, write_answer) == 20);
static_assert(offsetof(drive_record, server_waiting) == 72);
static_assert(offsetof(drive_record, result) == 16);
static_assert(offsetof(drive_record, mode) == 24);
static_assert(offsetof(drive_record, label_type) == 28);
static_assert(offsetof(drive_record, record_length) == 32);
static_assert(offsetof(drive_record, block_length) == 36);
static_assert(offsetof(drive_record, drive_info_a) == 40);
static_assert(offsetof(drive_record, density) == 44);
static_assert(offsetof(drive_record, drive_info_b) == 48);
static_assert(offsetof(drive_record, statistics) == 52);
static_assert(offsetof(drive_record, position) == 80);
static_assert(offsetof(drive_record, update_seconds) == 96);
static_assert(offsetof(drive_record, update_microseconds) == 100);
static_assert(offsetof(drive_record, message_length) == 104);
static_assert(offsetof(drive_record, message) == 108);
static_assert(offsetof(drive_record, volume_name_length) == 208);
static_assert(offsetof(drive_record, volume_name) == 212);
static_assert(offsetof(drive_record, file_name_length) == 220);
static_assert(offsetof(drive_record, file_name) == 224);
static_assert(offsetof(drive_record, capability) == 244);
static_assert(offsetof(drive_record, sense) == 252);
static_assert(offsetof(drive_record, write_length) == 372);
static_assert(offsetof(drive_record, data) == 376);

static_assert(sizeof(stream_record) == 65844);
static_assert(offsetof(stream_record, answer) == 16);
static_assert(offsetof(stream_record, bytes_at_rate) == 20);
static_assert(offsetof(stream_record, sequence) == 28);
static_assert(offsetof(stream_record, rate_seconds) == 32);
static_assert(offsetof(stream_record, groups) == 40);
static_assert(offsetof(stream_record, ready) == 296);
static_assert(offsetof(stream_record, client_word) == 300);
static_assert(offsetof(stream_record, length) == 304);
static_assert(offsetof(stream_record, data) == 308);

static_assert(offsetof(tape_shm, devices) == 32);
static_assert(offsetof(tape_shm, drives) == 4384);
static_assert(offsetof(tape_shm, streams) == 1058976);
static_assert(sizeof(answer_board) == 8 + 8 * ANSWER_CELLS);
static_assert(offsetof(answer_board, cell) == 8);
static_assert(offsetof(tape_shm, answers) == 1322352);
static_assert(sizeof(flag_sleepers) == 96);
static_assert(offsetof(flag_sleepers, stream_ready) == 64);
static_assert(offsetof(tape_shm, sleepers) == 1322352 + sizeof(answer_board));
static_assert(offsetof(tape_shm, spare) == 1322352 + sizeof(answer_board) + 96);
static_assert(sizeof(tape_shm) == TS_SHM_SIZE);

static_assert(sizeof(data_block_header) == 24);
static_assert(offsetof(data_block_header, sequence) == 8);
static_assert(offsetof(data_block_header, stream) == 12);
static_assert(offsetof(data_block_header, device) == 14);
static_assert(offsetof(data_block_header, order_mark) == 16);
static_assert(offsetof(data_block_header, client_word) == 18);
static_assert(offsetof(data_block_header, data_length) == 20);

}  // namespace tape

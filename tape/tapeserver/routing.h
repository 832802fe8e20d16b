// The data path: the thread that waits on the master event and passes each
// block a data link left in a stream record to one drive of every
// association group of that stream, as a recorded block of tape_block_size
// bytes (header, data, 0x5E fill), and answers the blocks whose senders wait
// for it once their writes have ended (block_answers).
#pragma once

#include "server_state.h"

namespace tape {

constexpr int RATE_UPDATE_BLOCKS = 25;
constexpr unsigned char BLOCK_FILL = 0x5E;

// Scans the four stream records and hands over every ready block.
void sighandler(server_state& server, int signal);

// Builds the recorded block in drive record d from stream record r and
// requests its write, waiting for a busy drive while its task lives; true
// when the drive took it. write_answer: the drive record's word of that name.
bool give_block_to_drive(server_state& server, int r, int d, std::int32_t write_answer);

// Hands the ready block of stream record r to its association groups.
void handle_data_block(server_state& server, int r);

void update_stream_rate(stream_record& stream);

// Runs the data path until server.stopping becomes true; notices ended tasks.
void master_event_thread(server_state& server, torva::Event& master);

}  // namespace tape

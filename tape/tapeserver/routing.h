// The data path: the thread that waits on the master event and passes each
// block a data link left in a stream record to one drive of every
// association group of that stream, as a recorded block of tape_block_size
// bytes (header, data, 0x5E fill), and answers the blocks whose senders wait
// for it once their writes have ended (block_answers). It never waits for a
// drive: a block whose drive is busy stays in its stream's slot (handover.h).
#pragma once

#include "server_state.h"

namespace tape {

constexpr int RATE_UPDATE_BLOCKS = 25;
constexpr unsigned char BLOCK_FILL = 0x5E;

// Scans the four stream records and moves on every ready block.
void sighandler(server_state& server, int signal);

// Gives the ready block of stream record r to every group member whose drive
// is free; true once every group has had its copy (or missed it).
bool handle_data_block(server_state& server, int r);

void update_stream_rate(stream_record& stream);

// Runs the data path until server.stopping becomes true; notices ended tasks.
void master_event_thread(server_state& server, torva::Event& master);

}  // namespace tape

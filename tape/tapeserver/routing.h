// The data path: the thread that waits on the master event and passes each
// block a data link left in a stream record to one drive of every
// association group of that stream, as a recorded block of tape_block_size
// bytes (header, data, 0x5E fill).
#pragma once

#include <atomic>

#include "server_state.h"

namespace tape {

constexpr int RATE_UPDATE_BLOCKS = 25;
constexpr unsigned char BLOCK_FILL = 0x5E;

// Scans the four stream records and hands over every ready block.
void sighandler(server_state& server, int signal);

// Builds the recorded block in drive record d from stream record r and
// requests its write; true when the drive took it.
bool give_block_to_drive(server_state& server, int r, int d);

// Hands the ready block of stream record r to its association groups.
void handle_data_block(server_state& server, int r);

void update_stream_rate(stream_record& stream);

// Runs the data path until stop (when given) becomes true.
void master_event_thread(server_state& server, torva::Event& master,
                         const std::atomic<bool>* stop = nullptr);

}  // namespace tape

// The data path's hand-over of the block in one stream's slot, from its first
// look at the block until every association group has its copy. A copy whose
// drive is still writing an earlier block waits for that drive, and the
// block waits in its slot meanwhile; other streams' blocks go on.
#pragma once

#include <cstdint>
#include <vector>

#include "tape/answer_cells.h"

namespace tape {

struct stream_handover {
  struct member {
    std::int32_t client;  // the group member whose turn the block is
    int drive;            // its drive when last looked up; -1 before
  };
  bool active = false;
  answer_ref answer = NO_ANSWER;
  std::int32_t write_answer = 0;  // the drive records' word of that name
  bool associated = false;        // the stream had a group to give the block to
  std::vector<member> waiting;    // members whose copy is still to be given
};

}  // namespace tape

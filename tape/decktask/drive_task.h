// The drive task's work: the device for a device type, and one pass of
// do_work over the request its drive record holds.
#pragma once

#include <memory>
#include <string>

#include "dvx_device.h"
#include "tape/shm_layout.h"
#include "torva/sync.h"

namespace tape {

// The device object for a type; a type this build cannot drive gets a device
// that answers every request with "not supported".
std::unique_ptr<dvx_device> make_device(const std::string& type, const std::string& name,
                                        const std::string& path_base, const master_area& master,
                                        drive_record& record);

enum class request_wait { arrived, none_yet, failed };

// Waits for the tape server's next request: a set of the wake-up event.
// Right after a write (after_write), while blocks flow, the event is looked
// at for a short while (FLOW_LOOK) before the task sleeps on it. An idle wait
// ends after a while with none_yet, so that the caller looks for a stop
// between waits, and returns to the C library: a stop signal is then handled
// even where signals are held back until the next library call (as under the
// thread sanitizer).
request_wait wait_for_request(torva::Event& wake, bool after_write);

// The tape server frees a drive a second after it asked for its deallocate,
// whatever the task did by then, and gives an allocation up after 30 s. A
// task that took longer to come to the deallocate, or to answer the
// allocation, finds the drive free, or already allocated again: it was last
// left allocated (rested is not DRV_FREE) and found is DRV_FREE or
// DRV_ALLOCATE. It then does the deallocate it missed, so that a file left
// open is ended and the unit given up, before it takes another request.
void deallocate_if_freed_under(std::int32_t rested, std::int32_t found, dvx_device& device);

// Performs the request in the state of drive record d and writes result,
// message and the next resting state (last), unless the tape server has
// given the request up meanwhile; answers the sender of a written block when
// the record asks for it. Returns that resting state, the one the request
// left the device in.
std::int32_t do_work(tape_shm& shm, int d, dvx_device& device);

}  // namespace tape

// The drive task's work: the device for a device type, and one pass of
// do_work over the request its drive record holds.
#pragma once

#include <memory>
#include <string>

#include "dvx_device.h"
#include "tape/shm_layout.h"

namespace tape {

// The device object for a type; a type this build cannot drive gets a device
// that answers every request with "not supported".
std::unique_ptr<dvx_device> make_device(const std::string& type, const std::string& name,
                                        const std::string& path_base, const master_area& master,
                                        drive_record& record);

// Performs the request in record.state and writes result, message and the
// next resting state (last).
void do_work(const master_area& master, drive_record& record, dvx_device& device);

}  // namespace tape

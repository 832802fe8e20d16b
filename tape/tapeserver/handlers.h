// The procedures of the tape server's RPC protocol. Each handler fills its
// reply; texts and chains it points to live in the reply_storage until the
// reply has been sent.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "server_state.h"
#include "ts_protocol.h"

namespace tape {

// Longest wait for a drive task to leave the request word after a deallocate or dismount; both go
// on when it runs out.
constexpr auto DRIVE_REPLY_WAIT = std::chrono::seconds(1);

// Deques keep their elements in place as more are appended, so pointers already put in the reply
// stay valid; a growing vector of strings could move short texts along with their string objects.
struct reply_storage {
  std::deque<std::string> texts;
  std::deque<ts_device_node> devices;
  std::deque<ts_group_node> groups;
  std::deque<std::vector<int>> ids;
  std::vector<char> bytes;
  char* keep(std::string text) { return texts.emplace_back(std::move(text)).data(); }
};

ts_claim_reply ts_claim(server_state& s);
ts_status ts_free(server_state& s, const ts_capability_args& a);
ts_long_reply ts_inquire_state(server_state& s, const ts_capability_args& a);
ts_status ts_set_state(server_state& s, const ts_value_args& a);
ts_status ts_set_run_number(server_state& s, const ts_value_args& a);
ts_vesta_status_reply ts_inquire_vesta_status(server_state& s, const ts_capability_args& a);
ts_device_list_reply ts_inquire_available_devices(server_state& s, reply_storage& keep);
// Waits up to 30 seconds for the drive task and answers TS_DEVICE_UNAVAILABLE unless the drive
// reaches DRV_ALLOCATED. A client that already has a drive gets TS_CLIENT_HAS_DEVICE.
ts_name_reply ts_allocate_device(server_state& s, const ts_named_args& a, reply_storage& keep);
// Frees the drive even when its task cannot be woken or does not answer in time.
ts_status ts_deallocate_device(server_state& s, const ts_client_args& a);
// TS_OK means the request was passed to the drive task, not that the volume is mounted;
// ts_inquire_device_state shows how the drive stands.
ts_status ts_mount_volume(server_state& s, const ts_named_args& a);
ts_status ts_open_file(server_state& s, const ts_open_file_args& a);
ts_status ts_close_file(server_state& s, const ts_client_args& a);
ts_status ts_dismount_volume(server_state& s, const ts_client_args& a);
ts_status ts_initialise_volume(server_state& s, const ts_init_volume_args& a);
ts_status ts_identify_volume(server_state& s, const ts_client_args& a);
ts_device_state_reply ts_inquire_device_state(server_state& s, const ts_client_args& a,
                                              reply_storage& keep);
// The sense data in the reply points into keep.bytes, so another call with the same storage
// replaces it.
ts_device_status_reply ts_inquire_device_status(server_state& s, const ts_client_args& a,
                                                reply_storage& keep);
ts_status ts_associate_stream(server_state& s, const ts_associate_args& a);
ts_association_reply ts_inquire_stream_association(server_state& s, const ts_client_args& a,
                                                   reply_storage& keep);
ts_stream_state_reply ts_inquire_stream_state(server_state& s, const ts_client_args& a);

// The procedures that are accepted and do nothing.
ts_status ts_stub(const char* entered);
ts_read_reply ts_read_data(reply_storage& keep);
ts_element_status_reply ts_inquire_element_status();

}  // namespace tape

// An in-process tape server for tests of its handlers and data path: the
// shared memory on the heap, wake-up events in the test's own namespace, and
// a capability already claimed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "handlers.h"
#include "server_state.h"
#include "tape/flags.h"
#include "tape/text_fields.h"
#include "torva/testing.h"

namespace tape::testing {

class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    shm_ = std::make_unique<tape_shm>();
    s.shm = shm_.get();
    s.key = 4242;
    s.config_directory = dir.path();
    shm_->master.tape_block_size = 1024;
    shm_->master.ts_state = TS_HALTED;
    for (int i = 0; i < TS_MAX_DEVICES; ++i) {
      bool existed = false;
      std::error_code ec;
      s.wake_events[i] = torva::Event::create(drive_event_name(i, s.key), false, false, existed, ec);
      device_entry& e = shm_->devices[i];
      put_text(e.device_name, "dev" + std::to_string(i));
      put_text(e.device_type, i < 2 ? "file" : "sink");
      e.name_length = 3;
    }
    ts_claim_reply claim = ts_claim(s);
    ASSERT_EQ(claim.status, TS_OK);
    std::memcpy(cap, claim.ts_claim_reply_u.capability, sizeof cap);
  }

  // Drive d rests in state, held by client; its drive task (this process) lives.
  void holdDrive(int d, int client, std::int32_t state) {
    drive_record& r = shm_->drives[d];
    r.client_id = client;
    r.device_index = d;
    shm_->devices[d].allocated = 1;
    shm_->devices[d].driver_pid = ::getpid();
    store_flag(state_flag(*shm_, d), state);
  }

  void setRunning(std::int32_t state) {
    s.ts_state = state;
    publish_word(shm_->master.ts_state, state);
  }

  ts_client_args client(int id) {
    ts_client_args a{};
    a.client_id = id;
    std::memcpy(a.capability, cap, sizeof cap);
    return a;
  }

  torva::testing::ScopedNamespace ns;
  torva::testing::TempDir dir;
  std::unique_ptr<tape_shm> shm_;
  server_state s;
  ts_capability cap{};
};

}  // namespace tape::testing

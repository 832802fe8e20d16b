// The statuses of the protocol's handlers by drive state, capability, server
// state and stream, and what a request leaves in the drive record.
#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <set>
#include <thread>

#include "handler_support.h"
#include "server_fixture.h"
#include "tape/tape_log.h"

namespace tape::testing {
namespace {

using Handler = std::function<ts_status(server_state&, const ts_client_args&)>;

// One row per drive request, so the tests below can put each request through the same checks. A
// new request needs only a new row in requests().
struct Request {
  const char* name;
  Handler call;
  // The tests also use the ends of this list: the first entry is the state for the refusal checks,
  // the last the state for the failed wake. It must not be empty.
  std::vector<std::int32_t> from;  // resting states that accept it
  std::int32_t word;               // request word written into the record
};

// A non-const string, because the argument structures take a plain char*. It has namespace scope,
// so the pointer stays good during each call that uses it.
std::string name8 = "VOL0001";

// The table is built on the first call and lives until the program ends, so callers may keep
// references to its rows.
const std::vector<Request>& requests() {
  static const std::vector<Request> all = {
      {"mount",
       [](server_state& s, const ts_client_args& c) {
         // The capability starts as zeros and is copied in afterwards, because an array member
         // cannot be initialised from another array.
         ts_named_args a{c.client_id, {}, name8.data()};
         std::memcpy(a.capability, c.capability, 8);
         return ts_mount_volume(s, a);
       },
       {DRV_ALLOCATED}, DRV_MOUNT_VOLUME},
      {"open",
       [](server_state& s, const ts_client_args& c) {
         // After the capability come mode 2, label type 8, and record and block lengths of 0.
         ts_open_file_args a{c.client_id, {}, 2, 8, 0, 0, const_cast<char*>("RUN")};
         std::memcpy(a.capability, c.capability, 8);
         return ts_open_file(s, a);
       },
       {DRV_MOUNTED}, DRV_OPEN_FILE},
      {"close", ts_close_file, {DRV_FILE_OPEN, DRV_STOPPED}, DRV_CLOSE_FILE},
      {"initialise",
       [](server_state& s, const ts_client_args& c) {
         // The 2 is the label type and the 0 the density; the last argument is the name the volume
         // carries now, which travels in the record's message field.
         ts_init_volume_args a{c.client_id, {}, name8.data(), 2, 0, const_cast<char*>("OLD")};
         std::memcpy(a.capability, c.capability, 8);
         return ts_initialise_volume(s, a);
       },
       {DRV_ALLOCATED, DRV_MOUNTED}, DRV_INITIALISE},
      {"identify", ts_identify_volume, {DRV_ALLOCATED}, DRV_IDENTIFY_VOLUME},
      {"dismount", ts_dismount_volume, {DRV_MOUNTED, DRV_STOPPED}, DRV_DISMOUNT_VOLUME},
  };
  return all;
}

class HandlersTest : public ServerFixture {};

// Runs each of the six requests from each of the four resting states. An accepted request leaves
// its word in the drive's state for the drive task; a refused one must leave the state as it was.
TEST_F(HandlersTest, DriveRequestsByStateCapabilityAndClient) {
  const std::vector<std::int32_t> resting = {DRV_ALLOCATED, DRV_MOUNTED, DRV_FILE_OPEN, DRV_STOPPED};
  for (const Request& r : requests()) {
    for (std::int32_t state : resting) {
      SCOPED_TRACE(std::string(r.name) + " from state " + std::to_string(state));
      // Set up again on each pass, because an accepted request has replaced the state with its
      // request word.
      holdDrive(5, 77, state);
      bool accepted = std::find(r.from.begin(), r.from.end(), state) != r.from.end();
      EXPECT_EQ(r.call(s, client(77)), accepted ? TS_OK : TS_BAD_DRIVE_STATE);
      EXPECT_EQ(load_flag(shm_->drives[5].state), accepted ? r.word : state);
    }
    // Back to a state the request accepts, so that the refusals below can come only from the
    // capability or the client id.
    holdDrive(5, 77, r.from[0]);
    ts_client_args wrong = client(77);
    // A single flipped bit is enough to make the capability wrong.
    wrong.capability[3] ^= 1;
    EXPECT_EQ(r.call(s, wrong), TS_BAD_CAPABILITY) << r.name;
    // Client 78 was given no drive here. Its capability is good, so the status differs from the
    // one above.
    EXPECT_EQ(r.call(s, client(78)), TS_BAD_VALUE) << r.name;
    EXPECT_EQ(load_flag(shm_->drives[5].state), r.from[0]) << r.name;
  }
}

TEST_F(HandlersTest, AWakeFailurePutsBackTheStateFound) {
  for (const Request& r : requests()) {
    std::int32_t state = r.from.back();
    holdDrive(6, 5, state);
    // With its event closed the drive task cannot be woken, so the handler has to fail after the
    // request was otherwise acceptable.
    s.wake_events[6].close();
    EXPECT_EQ(r.call(s, client(5)), TS_DEVICE_UNAVAILABLE) << r.name;
    // If the request word stayed behind, the drive would look busy with a request that no task was
    // told about.
    EXPECT_EQ(load_flag(shm_->drives[6].state), state) << r.name;
  }
}

TEST_F(HandlersTest, RequestPayloadsAndNamesThatDoNotFit) {
  holdDrive(2, 9, DRV_ALLOCATED);
  // Eight characters, one too many: the name field has eight bytes, and seven is the longest name
  // accepted, as the next call shows.
  std::string volume = "TOOLONG8";
  ts_named_args mount{9, {}, volume.data()};
  std::memcpy(mount.capability, cap, 8);
  EXPECT_EQ(ts_mount_volume(s, mount), TS_BAD_VALUE);
  EXPECT_EQ(load_flag(shm_->drives[2].state), DRV_ALLOCATED);
  volume = "SEVEN77";
  // The pointer is taken again because assigning to a string may invalidate earlier ones.
  mount.name = volume.data();
  EXPECT_EQ(ts_mount_volume(s, mount), TS_OK);
  EXPECT_EQ(field_text(shm_->drives[2].volume_name), "SEVEN77");
  EXPECT_EQ(shm_->drives[2].volume_name_length, 7);

  // The accepted mount left its request word in the state, and an open is accepted only from
  // DRV_MOUNTED.
  holdDrive(2, 9, DRV_MOUNTED);
  // Twenty characters are refused and nineteen accepted, so the two calls mark both sides of the
  // limit.
  std::string file(20, 'f');
  ts_open_file_args open{9, {}, 10, 8, 4096, 8192, file.data()};
  std::memcpy(open.capability, cap, 8);
  EXPECT_EQ(ts_open_file(s, open), TS_BAD_VALUE);
  file.pop_back();
  open.file_name = file.data();
  EXPECT_EQ(ts_open_file(s, open), TS_OK);
  // A reference into shared memory, not a copy, so the checks after the initialise request below
  // read the values that request wrote.
  const drive_record& d = shm_->drives[2];
  EXPECT_EQ(field_text(d.file_name), file);
  EXPECT_EQ(d.file_name_length, 19);
  EXPECT_EQ(d.mode, 10);
  EXPECT_EQ(d.label_type, 8);
  EXPECT_EQ(d.record_length, 4096);
  EXPECT_EQ(d.block_length, 8192);

  holdDrive(2, 9, DRV_MOUNTED);
  std::string current = "CURRENT";
  ts_init_volume_args init{9, {}, volume.data(), 2, 3, current.data()};
  std::memcpy(init.capability, cap, 8);
  EXPECT_EQ(ts_initialise_volume(s, init), TS_OK);
  EXPECT_EQ(field_text(d.message), "CURRENT");
  EXPECT_EQ(d.message_length, 7);
  EXPECT_EQ(d.density, 3);
  // The open above left 8 here, so a 2 shows that the initialise request wrote its own label type.
  EXPECT_EQ(d.label_type, 2);
}

TEST_F(HandlersTest, DeallocateFreesTheDriveWhateverTheTaskDid) {
  for (std::int32_t state : {DRV_ALLOCATED, DRV_STOPPED, DRV_MOUNTED}) {
    holdDrive(3, 4, state);
    ts_status st = ts_deallocate_device(s, client(4));
    // Unlike the other requests, deallocation completes at once: the drive goes straight to
    // DRV_FREE and the device's allocated mark is cleared. From DRV_MOUNTED it is refused and both
    // stay as they were.
    bool accepted = state != DRV_MOUNTED;
    EXPECT_EQ(st, accepted ? TS_OK : TS_BAD_DRIVE_STATE);
    EXPECT_EQ(load_flag(shm_->drives[3].state), accepted ? DRV_FREE : state);
    EXPECT_EQ(shm_->devices[3].allocated, accepted ? 0 : 1);
  }
  // Also when the task cannot be woken.
  holdDrive(3, 4, DRV_ALLOCATED);
  // Other requests answer TS_DEVICE_UNAVAILABLE here and restore the state; a deallocation still
  // succeeds, so the drive is not left held.
  s.wake_events[3].close();
  EXPECT_EQ(ts_deallocate_device(s, client(4)), TS_OK);
  EXPECT_EQ(load_flag(shm_->drives[3].state), DRV_FREE);
}

// A drive task that cannot be woken: the allocation fails and the
// deallocation frees the drive, each saying so once and tracing its status once.
TEST_F(HandlersTest, AWakeFailureIsReportedOnceByAllocateAndDeallocate) {
  struct Case {
    const char* what;
    std::function<ts_status()> call;
    ts_status status;
  };
  reply_storage keep;
  std::string name = "dev3";
  ts_named_args allocation{4, {}, name.data()};
  std::memcpy(allocation.capability, cap, 8);
  // The calls capture by reference, so the allocation arguments and the reply storage must outlive
  // this array.
  const Case cases[] = {
      {"deallocate device procedure", [&] { return ts_deallocate_device(s, client(4)); }, TS_OK},
      {"allocate device procedure",
       [&] { return ts_allocate_device(s, allocation, keep).status; }, TS_DEVICE_UNAVAILABLE},
  };
  // The masks outlast this test, so the last statement puts the default back. The checks between
  // are all EXPECT, which do not return early and skip it.
  set_masks(DEFAULT_LOGGING_MASK, DEFAULT_REPORTING_MASK | 1);
  for (const Case& c : cases) {
    holdDrive(3, 4, DRV_ALLOCATED);
    if (c.status == TS_DEVICE_UNAVAILABLE) {  // the allocation finds the device free
      store_flag(state_flag(*shm_, 3), DRV_FREE);
      shm_->devices[3].allocated = 0;
    }
    // This process stands for a live drive task, so the failure comes from the closed event and
    // not from a dead pid.
    shm_->devices[3].driver_pid = ::getpid();
    s.wake_events[3].close();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(c.call(), c.status) << c.what;
    std::string out = ::testing::internal::GetCapturedStdout();
    // Counts the places where the text occurs, moving on by one character after each match.
    auto count = [&](const std::string& text) {
      std::size_t n = 0;
      for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("Unable to send signal to driver 3"), 1u) << out;
    EXPECT_EQ(count(std::string(c.what) + " returning status"), 1u) << out;
    // With the count above, this means one status line was traced and it carried the expected
    // status. The full stop keeps a status of 1 from matching 12.
    EXPECT_EQ(count(std::string(c.what) + " returning status " + std::to_string(c.status) + "."), 1u)
        << out;
    // The allocation must give up when the wake fails, not go on to wait for an answer that cannot
    // come.
    EXPECT_EQ(count("did not answer"), 0u) << out;
    EXPECT_EQ(load_flag(shm_->drives[3].state), DRV_FREE) << c.what;
    EXPECT_EQ(shm_->devices[3].allocated, 0) << c.what;
  }
  set_masks(DEFAULT_LOGGING_MASK, DEFAULT_REPORTING_MASK);
}

// Answers one allocation as a drive task would, after a delay.
std::thread answerAllocation(tape_shm& shm, int d, std::int32_t answer) {
  return std::thread([&shm, d, answer] {
    // The handler moves the state away from DRV_FREE when it makes its request. The wait has a
    // limit, so a test whose allocation never starts still ends.
    wait_flag_while(state_flag(shm, d), DRV_FREE, std::chrono::seconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    store_flag(state_flag(shm, d), answer);
  });
}

TEST_F(HandlersTest, AllocateByTypeOrNameAndItsFailures) {
  reply_storage keep;
  // The name is taken by value to give the call a writable buffer. The device name is read only on
  // TS_OK, since the reply is a union.
  auto allocate = [&](int client, std::string name, std::string* got = nullptr) {
    ts_named_args a{client, {}, name.data()};
    std::memcpy(a.capability, cap, 8);
    ts_name_reply r = ts_allocate_device(s, a, keep);
    if (got && r.status == TS_OK) *got = r.ts_name_reply_u.device_name;
    return r.status;
  };
  for (int d = 0; d < TS_MAX_DEVICES; ++d) shm_->devices[d].driver_pid = ::getpid();

  std::string got;
  // The answering thread has to start first, because the allocation blocks until the drive's state
  // is answered.
  auto t = answerAllocation(*shm_, 0, DRV_ALLOCATED);
  EXPECT_EQ(allocate(1, "file", &got), TS_OK);
  t.join();
  EXPECT_EQ(got, "dev0");
  EXPECT_EQ(shm_->drives[0].client_id, 1);
  EXPECT_EQ(shm_->drives[0].device_index, 0);
  EXPECT_EQ(std::memcmp(shm_->drives[0].capability, cap, 8), 0);

  // Client 1 already holds dev0, so even a free device is refused. No answering thread is needed,
  // as no drive task is asked.
  EXPECT_EQ(allocate(1, "dev1"), TS_CLIENT_HAS_DEVICE);
  t = answerAllocation(*shm_, 1, DRV_ALLOCATED);
  EXPECT_EQ(allocate(2, "file", &got), TS_OK);
  t.join();
  EXPECT_EQ(got, "dev1");
  // The two devices that "file" could give are both held. Other devices are still free, so the
  // type is not satisfied by just any of them.
  EXPECT_EQ(allocate(3, "file"), TS_DEVICE_UNAVAILABLE);
  EXPECT_EQ(allocate(3, "dev0"), TS_DEVICE_UNAVAILABLE);
  // Neither a type nor a device name, so the value is bad rather than the device unavailable.
  EXPECT_EQ(allocate(3, "tape"), TS_BAD_VALUE);

  // The drive task refuses: the device is free again.
  t = answerAllocation(*shm_, 2, DRV_FREE);
  EXPECT_EQ(allocate(3, "dev2"), TS_DEVICE_UNAVAILABLE);
  t.join();
  EXPECT_EQ(shm_->devices[2].allocated, 0);

  // A dead drive task is not waited for.
  pid_t child = ::fork();
  // _exit ends the child without running the exit handlers it shares with the test. The waitpid
  // after it reaps the child, so its pid no longer names a process.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  shm_->devices[4].driver_pid = child;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(allocate(3, "dev4"), TS_DEVICE_UNAVAILABLE);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(load_flag(shm_->drives[4].state), DRV_FREE);
  EXPECT_EQ(shm_->devices[4].allocated, 0);
  EXPECT_EQ(allocate(3, ""), TS_BAD_VALUE);
  ts_named_args bad{5, {}, const_cast<char*>("dev5")};
  EXPECT_EQ(ts_allocate_device(s, bad, keep).status, TS_BAD_CAPABILITY);
}

TEST_F(HandlersTest, ServerStateRunNumberAndClaims) {
  ts_value_args v{};
  std::memcpy(v.capability, cap, 8);
  ts_capability_args c{};
  std::memcpy(c.capability, cap, 8);

  v.value = 0;
  EXPECT_EQ(ts_set_run_number(s, v), TS_BAD_VALUE);
  v.value = 42;
  EXPECT_EQ(ts_set_run_number(s, v), TS_OK);
  EXPECT_EQ(shm_->master.run_number, 42);
  // The server is already halted here.
  v.value = TS_HALTED;
  EXPECT_EQ(ts_set_state(s, v), TS_OK);  // the current value: no change
  v.value = 2;
  EXPECT_EQ(ts_set_state(s, v), TS_OK);
  EXPECT_EQ(load_flag(shm_->master.ts_state), 2);
  EXPECT_EQ(ts_inquire_state(s, c).ts_long_reply_u.value, 2);
  v.value = 43;
  // The run number can change only while halted, so 42 must survive; the status inquiry below
  // reads it back.
  EXPECT_EQ(ts_set_run_number(s, v), TS_NOT_HALTED);
  // While the server runs a claim is freed only when it holds no drive.
  holdDrive(0, 10, DRV_FILE_OPEN);
  // The drive now carries the same capability as c, which makes c a claim that holds a drive.
  std::memcpy(shm_->drives[0].capability, cap, 8);
  EXPECT_EQ(ts_free(s, c), TS_NOT_HALTED);
  ts_capability_args other{};
  std::memcpy(other.capability, ts_claim(s).ts_claim_reply_u.capability, 8);
  EXPECT_EQ(ts_free(s, other), TS_OK);
  EXPECT_EQ(ts_free(s, other), TS_BAD_CAPABILITY);
  ts_vesta_status_reply vesta = ts_inquire_vesta_status(s, c);
  EXPECT_EQ(vesta.ts_vesta_status_reply_u.vesta_status.run_number, 42);

  ts_capability_args zero{};
  ts_value_args zeroValue{};
  EXPECT_EQ(ts_inquire_state(s, zero).status, TS_BAD_CAPABILITY);
  EXPECT_EQ(ts_set_state(s, zeroValue), TS_BAD_CAPABILITY);
  EXPECT_EQ(ts_set_run_number(s, zeroValue), TS_BAD_CAPABILITY);
  EXPECT_EQ(ts_free(s, zero), TS_BAD_CAPABILITY);
  EXPECT_EQ(ts_inquire_vesta_status(s, zero).status, TS_BAD_CAPABILITY);

  // Once halted, the claim is freed although its drive record is still held.
  v.value = TS_HALTED;
  ts_set_state(s, v);
  EXPECT_EQ(ts_free(s, c), TS_OK);
  EXPECT_EQ(ts_free(s, c), TS_BAD_CAPABILITY);
  // Claims fill the table; those of one second each get a capability of
  // their own, (0, a second), as does one whose second an entry restored
  // from an earlier run holds.
  s.capabilities[TS_CAPABILITIES - 1] = {{0, static_cast<std::uint32_t>(std::time(nullptr)) + 2}};
  std::set<std::uint32_t> seconds{s.capabilities[TS_CAPABILITIES - 1].word[1]};
  for (int i = 0; i < TS_CAPABILITIES - 1; ++i) {
    ts_claim_reply claim = ts_claim(s);
    ASSERT_EQ(claim.status, TS_OK);
    ts_capability_words words = capability_of(claim.ts_claim_reply_u.capability);
    EXPECT_EQ(words.word[0], 0u);
    // insert reports false for a value already in the set, which also holds the restored entry's
    // second.
    EXPECT_TRUE(seconds.insert(words.word[1]).second) << "capability issued twice: " << words.word[1];
  }
  EXPECT_EQ(ts_claim(s).status, TS_CAPABILITY_TABLE_FULL);
}

TEST_F(HandlersTest, StreamAssociations) {
  holdDrive(0, 10, DRV_FILE_OPEN);
  holdDrive(1, 11, DRV_FILE_OPEN);
  // Builds the linked list the handler expects. The nodes point into the by-value groups, and both
  // last only for this call. The node vector gets its full size first, so the next pointers stay
  // valid.
  auto associate = [&](int stream, std::vector<std::vector<int>> groups, int type = 2) {
    ts_associate_args a{};
    a.stream = stream;
    std::memcpy(a.capability, cap, 8);
    a.association.association_type = type;
    std::vector<ts_group_node> nodes(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      nodes[i].ids = {static_cast<unsigned>(groups[i].size()), groups[i].data()};
      nodes[i].next = i + 1 < groups.size() ? &nodes[i + 1] : nullptr;
    }
    // An empty list is passed as a null pointer, which removes the stream's association.
    a.association.ts_association_u.groups = nodes.empty() ? nullptr : nodes.data();
    return ts_associate_stream(s, a);
  };
  // Copies the ids out before the reply storage goes out of scope. The list is read only for
  // association type 2, the case in which the union holds groups.
  auto inquire = [&](int stream) {
    reply_storage keep;
    ts_association_reply r = ts_inquire_stream_association(s, client(stream), keep);
    std::vector<std::vector<int>> groups;
    if (r.status == TS_OK && r.ts_association_reply_u.association.association_type == 2)
      for (auto* g = r.ts_association_reply_u.association.ts_association_u.groups; g; g = g->next)
        groups.emplace_back(g->ids.ids_val, g->ids.ids_val + g->ids.ids_len);
    return std::make_pair(static_cast<int>(r.status), groups);
  };

  struct Case {
    int stream;
    std::vector<std::vector<int>> groups;
    int type;
    ts_status expected;
  };
  // A group takes three words before its ids, and a stream has 64 words. Sixty ids fill 3 + 60 =
  // 63 and leave one for the closing zero; sixty-one would leave none.
  std::vector<int> sixty(60, 10), sixtyOne(61, 10);
  // The order matters: stream 1 first gets a good list, then two bad ones, so the inquiry
  // afterwards can show that the good one survived. Client 99 holds no drive, which spoils its
  // whole list.
  const std::vector<Case> cases = {
      {0, {{10}}, 2, TS_BAD_VALUE},       {5, {{10}}, 2, TS_BAD_VALUE},
      {1, {{10}}, 1, TS_BAD_VALUE},       {1, {{10}}, 3, TS_BAD_VALUE},
      {1, {{10, 11}}, 2, TS_OK},          {1, {{10}, {99}}, 2, TS_BAD_VALUE},
      {1, {sixtyOne}, 2, TS_BAD_VALUE},   {4, {sixty}, 2, TS_OK},
      {2, {{10}, {11}}, 2, TS_OK},
  };
  for (const Case& c : cases)
    EXPECT_EQ(associate(c.stream, c.groups, c.type), c.expected)
        << "stream " << c.stream << " type " << c.type;
  // Refused lists leave the previous association in place.
  EXPECT_EQ(inquire(1).second, (std::vector<std::vector<int>>{{10, 11}}));
  EXPECT_EQ(inquire(4).second, (std::vector<std::vector<int>>{sixty}));
  // Stream 4 is record 3, as streams count from 1. This last word is the zero that ends the list.
  EXPECT_EQ(shm_->streams[3].groups[63], 0);
  EXPECT_EQ(inquire(0).first, TS_BAD_VALUE);

  EXPECT_EQ(associate(1, {}), TS_OK);
  EXPECT_EQ(shm_->streams[0].associated, 0);
  EXPECT_TRUE(inquire(1).second.empty());

  // While the server runs, associations can be read but not changed.
  setRunning(2);
  EXPECT_EQ(associate(2, {{10}}), TS_NOT_HALTED);
  EXPECT_EQ(inquire(2).second, (std::vector<std::vector<int>>{{10}, {11}}));
  ts_client_args bad = client(2);
  bad.capability[0] ^= 1;
  reply_storage keep;
  EXPECT_EQ(ts_inquire_stream_association(s, bad, keep).status, TS_BAD_CAPABILITY);
  EXPECT_EQ(ts_inquire_stream_state(s, bad).status, TS_BAD_CAPABILITY);
  EXPECT_EQ(ts_inquire_stream_state(s, client(5)).status, TS_BAD_VALUE);
  EXPECT_EQ(ts_inquire_stream_state(s, client(2)).ts_stream_state_reply_u.stream_state.associated, 1);
}

TEST_F(HandlersTest, DeviceStateReportsPendingRequestsAsTheirRestingStates) {
  // Each pair is the state in the record and the value the client sees. A pending dismount reads
  // as 1, just like a pending allocation, and a pending deallocation as 0; an open file is a
  // resting state and keeps its own value, 5.
  const std::vector<std::pair<std::int32_t, int>> cases = {
      {DRV_ALLOCATE, 1}, {DRV_DEALLOCATE, 0}, {DRV_DISMOUNT_VOLUME, 1}, {DRV_FILE_OPEN, 5}};
  for (auto [state, seen] : cases) {
    holdDrive(7, 70, state);
    reply_storage keep;
    ts_device_state_reply r = ts_inquire_device_state(s, client(70), keep);
    ASSERT_EQ(r.status, TS_OK);
    EXPECT_EQ(r.ts_device_state_reply_u.device_state.state, seen) << state;
    EXPECT_STREQ(r.ts_device_state_reply_u.device_state.device_name, "dev7");
  }
  // Texts read back are bounded by their fields, whatever the record holds.
  std::memset(shm_->drives[7].message, 'm', sizeof shm_->drives[7].message);
  std::memset(shm_->drives[7].volume_name, 'v', sizeof shm_->drives[7].volume_name);
  reply_storage keep;
  ts_device_state_reply r = ts_inquire_device_state(s, client(70), keep);
  EXPECT_EQ(std::string(r.ts_device_state_reply_u.device_state.message), std::string(100, 'm'));
  EXPECT_EQ(std::string(r.ts_device_state_reply_u.device_state.volume_name), std::string(8, 'v'));
}

}  // namespace
}  // namespace tape::testing

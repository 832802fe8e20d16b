// Handlers of the server's own state: claims, state, run number, device list
// and stream associations.
#include <algorithm>
#include <ctime>
#include <vector>

#include "capabilities.h"
#include "drive_lookup.h"
#include "handler_support.h"
#include "handlers.h"
#include "tape/flags.h"
#include "tape/text_fields.h"

namespace tape {

namespace {

// (0, the time in seconds), or the next second that no claim of this run and
// no entry of the table has: two clients claiming in one second must not be
// able to act as each other.
ts_capability_words new_capability(server_state& s) {
  // The candidate is the greater of the clock and the last number plus one, so numbers rise
  // through a run even if the clock stands still or goes back: with 1000 issued last and a clock
  // of 998, the next is 1001. Zero is passed over because an entry of zeros is what ts_free leaves
  // behind.
  std::uint32_t second =
      std::max(static_cast<std::uint32_t>(std::time(nullptr)), s.last_capability + 1);
  while (second == 0 || issued(s, {{0, second}})) ++second;
  // Remembered apart from the table, so a claim freed within the same second does not pass its
  // number on to the next client.
  s.last_capability = second;
  return {{0, second}};
}

}  // namespace

// Takes the first free table entry, fills it with a new capability and saves the table before the
// client is answered. A full table refuses the claim and changes nothing.
ts_claim_reply ts_claim(server_state& s) {
  log_trace("claim procedure entered");
  ts_claim_reply reply{};
  ts_capability_words* entry = nullptr;
  for (auto& e : s.capabilities)
    if (!e.in_use()) {
      entry = &e;
      break;
    }
  if (!entry) {
    log_text(LOG_WARNING, "Capability table is full.");
    reply.status = traced("claim procedure", TS_CAPABILITY_TABLE_FULL);
    return reply;
  }
  *entry = new_capability(s);
  // Each change of the table is saved, because main restores the capabilities from this path when
  // the server starts.
  save_capabilities(capabilities_path(s.config_directory), s.capabilities);
  log_format(LOG_INFO, "Capability %08x%08x issued.", entry->word[0], entry->word[1]);
  std::memcpy(reply.ts_claim_reply_u.capability, entry->word, sizeof entry->word);
  reply.status = traced("claim procedure", TS_OK);
  return reply;
}

ts_status ts_free(server_state& s, const ts_capability_args& a) {
  log_trace("free procedure entered");
  if (!check_capability(s, a.capability)) return traced("free procedure", TS_BAD_CAPABILITY, 1);
  // A local copy, still there for the log line after the table entry has been emptied.
  ts_capability_words words = capability_of(a.capability);
  // Being halted keeps data from flowing to a drive while its claim goes; a
  // claim that holds no drive has nothing flowing, and is freed whatever the
  // state, or a client that failed beside a running recording could never
  // give its claim back.
  if (s.ts_state != TS_HALTED && capability_holds_drive(s, words))
    return traced("free procedure", TS_NOT_HALTED, 2);
  for (auto& e : s.capabilities)
    if (e == words) {
      // An emptied entry can be handed out again by ts_claim.
      e = {};
      break;
    }
  save_capabilities(capabilities_path(s.config_directory), s.capabilities);
  log_format(LOG_INFO, "Capability %x%x released.", words.word[0], words.word[1]);
  log_trace("free procedure complete");
  return TS_OK;
}

ts_long_reply ts_inquire_state(server_state& s, const ts_capability_args& a) {
  log_trace("inquire state procedure entered");
  ts_long_reply reply{};
  if (!check_capability(s, a.capability)) {
    reply.status = traced("inquire state procedure", TS_BAD_CAPABILITY, 1);
    return reply;
  }
  reply.ts_long_reply_u.value = s.ts_state;
  reply.status = TS_OK;
  return reply;
}

// The state is kept twice: the handlers test s.ts_state, while the data path reads the word in
// shared memory. Both must change together.
ts_status ts_set_state(server_state& s, const ts_value_args& a) {
  log_trace("set state procedure entered");
  if (!check_capability(s, a.capability))
    return traced("set state procedure", TS_BAD_CAPABILITY, 1);
  if (a.value == s.ts_state) return traced("set state procedure", TS_OK, 2);
  s.ts_state = a.value;
  // Published as a flag because another thread, the data path's, reads it with load_flag while
  // deciding whether to discard blocks.
  publish_word(s.shm->master.ts_state, a.value);
  return TS_OK;
}

// Accepts only positive numbers, and only while halted, so the number cannot change in the middle
// of a recording.
ts_status ts_set_run_number(server_state& s, const ts_value_args& a) {
  log_trace("set run number procedure entered");
  if (!check_capability(s, a.capability))
    return traced("set state procedure", TS_BAD_CAPABILITY, 1);
  if (a.value <= 0) return traced("set run number", TS_BAD_VALUE, 2);
  if (s.ts_state != TS_HALTED) return traced("set run number", TS_NOT_HALTED, 3);
  s.run_number = a.value;
  s.shm->master.run_number = a.value;
  log_trace("set run number procedure left");
  return TS_OK;
}

ts_vesta_status_reply ts_inquire_vesta_status(server_state& s, const ts_capability_args& a) {
  log_trace("inquire VESTA status procedure entered");
  ts_vesta_status_reply reply{};
  if (!check_capability(s, a.capability)) {
    reply.status = traced("inquire VESTA status procedure", TS_BAD_CAPABILITY, 1);
    return reply;
  }
  ts_vesta_status& v = reply.ts_vesta_status_reply_u.vesta_status;
  v.state = s.ts_state;
  v.run_number = s.run_number;
  reply.status = TS_OK;
  return reply;
}

// Builds a linked list in table order and asks for no capability. The reply only points to nodes
// and texts held in keep, so keep must outlive the sending of the reply, and its nodes must not
// move as more are added.
ts_device_list_reply ts_inquire_available_devices(server_state& s, reply_storage& keep) {
  log_trace("inquire available devices procedure entered");
  ts_device_list_reply reply{};
  // Points to the link to be filled next: first the list head, then the last node's next. No
  // special case is needed for the first device.
  ts_device_node** next = &reply.ts_device_list_reply_u.devices;
  for (const device_entry& e : s.shm->devices) {
    // main zeroes the table before filling it, so an entry without a name length is an unused one.
    if (e.name_length <= 0) continue;
    ts_device_node& node = keep.devices.emplace_back();
    node.allocated = e.allocated;
    node.device_name = keep.keep(field_text(e.device_name));
    node.device_type = keep.keep(field_text(e.device_type));
    node.next = nullptr;
    *next = &node;
    next = &node.next;
  }
  reply.status = traced("inquire available devices procedure", TS_OK);
  return reply;
}

// Checks the whole request and builds the new list aside before touching the stream record, so a
// refused request leaves the old association as it was. Streams are numbered from 1, records from
// 0.
ts_status ts_associate_stream(server_state& s, const ts_associate_args& a) {
  log_trace("associate stream procedure entered");
  if (!valid_stream(a.stream)) return traced("associate stream", TS_BAD_VALUE, 1);
  if (!check_capability(s, a.capability)) return traced("associate stream", TS_BAD_CAPABILITY, 2);
  if (s.ts_state != TS_HALTED) return traced("associate stream", TS_NOT_HALTED, 3);
  if (a.association.association_type != 2) return traced("associate stream", TS_BAD_VALUE, 4);

  std::vector<std::int32_t> words;
  for (const ts_group_node* g = a.association.ts_association_u.groups; g; g = g->next) {
    for (unsigned i = 0; i < g->ids.ids_len; ++i)
      if (check_clientID(s, g->ids.ids_val[i]) < 0)
        return traced("associate stream", TS_BAD_VALUE, 5);
    // A list that does not fit the record's 64 words with its end word is refused.
    if (words.size() + 3 + g->ids.ids_len + 1 > TS_GROUP_WORDS)
      return traced("associate stream", TS_BAD_VALUE, 6);
    // Each group is stored as the mark 1, its count, the index of the member whose turn is next,
    // and its ids: clients 5 and 7 become 1, 2, 0, 5, 7. clients_for_block moves the index on with
    // each block.
    words.push_back(1);
    words.push_back(static_cast<std::int32_t>(g->ids.ids_len));
    words.push_back(0);
    words.insert(words.end(), g->ids.ids_val, g->ids.ids_val + g->ids.ids_len);
  }
  // Any word other than 1 ends the walk. Without this one, words left over from a longer earlier
  // list would be read as further groups.
  words.push_back(0);

  stream_record& stream = s.shm->streams[a.stream - 1];
  // The data path rewrites the turn indexes in these same words under this lock.
  std::lock_guard lock(s.stream_locks[a.stream - 1]);
  std::copy(words.begin(), words.end(), stream.groups);
  stream.association_type = 2;
  // Only the end word means that no group was given, which dissolves the association. A group
  // without ids still counts as one, since it adds its three leading words.
  if (words.size() == 1) {
    publish_word(stream.associated, 0);
    log_trace("disassociate stream complete");
  } else {
    publish_word(stream.associated, 1);
    log_trace("associate stream complete");
  }
  return TS_OK;
}

// Turns the record's words back into the list form that ts_associate_stream takes. The stream
// number arrives in client_id, and the nodes and ids live in keep.
ts_association_reply ts_inquire_stream_association(server_state& s, const ts_client_args& a,
                                                   reply_storage& keep) {
  log_trace("inquire stream association procedure entered");
  ts_association_reply reply{};
  if (!valid_stream(a.client_id)) {
    reply.status = traced("inquire stream association", TS_BAD_VALUE, 1);
    return reply;
  }
  if (!check_capability(s, a.capability)) {
    reply.status = traced("inquire stream association", TS_BAD_CAPABILITY, 2);
    return reply;
  }
  const stream_record& stream = s.shm->streams[a.client_id - 1];
  std::lock_guard lock(s.stream_locks[a.client_id - 1]);
  ts_association& assoc = reply.ts_association_reply_u.association;
  assoc.association_type = stream.association_type;
  if (load_flag(stream.associated) == 1 && assoc.association_type != 0 &&
      assoc.association_type != 1) {
    ts_group_node** next = &assoc.ts_association_u.groups;
    int pos = 0;
    while (pos + 3 <= TS_GROUP_WORDS && stream.groups[pos] == 1) {
      // A negative count is read as zero, so each round moves on by at least three words and the
      // walk must end.
      int n = std::max(0, stream.groups[pos + 1]);
      // A group reaching past the end of the record stops the walk; the groups before it are still
      // reported.
      if (pos + 3 + n > TS_GROUP_WORDS) break;
      // The ids are copied out of shared memory, so the reply stays valid once the lock is
      // released.
      std::vector<int>& ids = keep.ids.emplace_back(stream.groups + pos + 3,
                                                    stream.groups + pos + 3 + n);
      ts_group_node& node = keep.groups.emplace_back();
      node.ids.ids_len = static_cast<unsigned>(ids.size());
      node.ids.ids_val = ids.data();
      node.next = nullptr;
      *next = &node;
      next = &node.next;
      pos += 3 + n;
    }
  }
  log_trace("inquire stream association procedure complete");
  reply.status = TS_OK;
  return reply;
}

// Here the capability is checked before the stream number, so a request wrong in both gets
// TS_BAD_CAPABILITY.
ts_stream_state_reply ts_inquire_stream_state(server_state& s, const ts_client_args& a) {
  log_trace("inquire stream state procedure entered");
  ts_stream_state_reply reply{};
  if (!check_capability(s, a.capability)) {
    reply.status = traced("inquire stream state procedure", TS_BAD_CAPABILITY);
    return reply;
  }
  if (!valid_stream(a.client_id)) {
    reply.status = traced("inquire stream state procedure", TS_BAD_VALUE);
    return reply;
  }
  const stream_record& stream = s.shm->streams[a.client_id - 1];
  // count_block updates the counters under the same lock, so blocks and bytes belong to the same
  // moment.
  std::lock_guard lock(s.stream_locks[a.client_id - 1]);
  ts_stream_state& st = reply.ts_stream_state_reply_u.stream_state;
  st.associated = load_flag(stream.associated);
  st.blocks = static_cast<int>(stream.blocks);
  st.bytes = static_cast<int>(stream.bytes);
  // Recomputed only once every RATE_UPDATE_BLOCKS blocks, so it keeps its last value after the
  // stream falls silent.
  st.rate = static_cast<int>(stream.rate);
  reply.status = traced("inquire stream state procedure", TS_OK);
  return reply;
}

// Answers TS_OK without consulting the server's state or a capability; the caller supplies the
// trace text.
ts_status ts_stub(const char* entered) {
  log_trace(entered);
  return TS_OK;
}

ts_read_reply ts_read_data(reply_storage&) {
  log_trace("read data procedure entered");
  ts_read_reply reply{};
  reply.status = TS_OK;
  return reply;
}

ts_element_status_reply ts_inquire_element_status() {
  log_trace("inquire element status procedure entered");
  ts_element_status_reply reply{};
  reply.status = TS_OK;
  return reply;
}

}  // namespace tape

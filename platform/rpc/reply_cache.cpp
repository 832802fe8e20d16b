#include "reply_cache.h"

#include <rpc/svc_dg.h>
#include <sys/socket.h>

#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace torva::rpc {

namespace {

using Operations = std::remove_cv_t<std::remove_pointer_t<decltype(SVCXPRT::xp_ops)>>;

// What tells a request sent again from a new one: the client's address and
// transaction id, and the procedure called.
struct RequestKey {
  u_int32_t xid = 0;
  rpcprog_t program = 0;
  rpcvers_t version = 0;
  rpcproc_t procedure = 0;
  std::vector<unsigned char> address;
  bool operator==(const RequestKey&) const = default;
};

struct CachedReply {
  RequestKey request;
  std::vector<unsigned char> reply;
};

struct ReplyCache {
  const Operations* library = nullptr;  // the transport's own operations
  Operations ops{};                     // the transport's operations while cached
  std::size_t entries = 0;
  std::deque<CachedReply> replies;      // oldest first
  std::optional<RequestKey> serving;    // the request being served, if it is to be kept
};

// Never destroyed: a thread still serving at exit may yet look its cache up.
std::map<const SVCXPRT*, ReplyCache>& caches = *new std::map<const SVCXPRT*, ReplyCache>;
std::mutex cachesLock;

ReplyCache& cacheOf(const SVCXPRT* transport) {
  std::lock_guard lock(cachesLock);
  return caches.at(transport);
}

RequestKey requestOf(const SVCXPRT* transport, const rpc_msg& msg) {
  const auto* address = static_cast<const unsigned char*>(transport->xp_rtaddr.buf);
  return {msg.rm_xid, msg.rm_call.cb_prog, msg.rm_call.cb_vers, msg.rm_call.cb_proc,
          std::vector<unsigned char>(address, address + transport->xp_rtaddr.len)};
}

// Sent as the library sends a reply: to the client's address, from the local
// address the request came to.
void sendAgain(SVCXPRT* transport, const std::vector<unsigned char>& reply) {
  const auto* data = static_cast<const svc_dg_data*>(transport->xp_p2);
  iovec piece{const_cast<unsigned char*>(reply.data()), reply.size()};
  msghdr header{};
  header.msg_name = transport->xp_rtaddr.buf;
  header.msg_namelen = transport->xp_rtaddr.len;
  header.msg_iov = &piece;
  header.msg_iovlen = 1;
  header.msg_control = data->su_msghdr.msg_control;
  header.msg_controllen = data->su_msghdr.msg_controllen;
  (void)::sendmsg(transport->xp_fd, &header, 0);
}

// A request already answered is answered again and goes no further.
bool_t receive(SVCXPRT* transport, rpc_msg* msg) {
  ReplyCache& cache = cacheOf(transport);
  if (!cache.library->xp_recv(transport, msg)) return FALSE;
  try {
    cache.serving = requestOf(transport, *msg);
  } catch (const std::bad_alloc&) {
    cache.serving.reset();  // served, not kept: a copy sent again would run again
    return TRUE;
  }
  for (const CachedReply& cached : cache.replies) {
    if (cached.request == *cache.serving) {
      sendAgain(transport, cached.reply);
      return FALSE;
    }
  }
  return TRUE;
}

bool_t reply(SVCXPRT* transport, rpc_msg* msg) {
  ReplyCache& cache = cacheOf(transport);
  if (!cache.library->xp_reply(transport, msg)) return FALSE;
  if (!cache.serving) return TRUE;
  // The reply just sent still stands where the transport encoded it.
  auto* data = static_cast<svc_dg_data*>(transport->xp_p2);
  const auto* sent = reinterpret_cast<const unsigned char*>(data->su_xdrs.x_base);
  try {
    CachedReply kept{std::move(*cache.serving), {sent, sent + XDR_GETPOS(&data->su_xdrs)}};
    if (cache.replies.size() >= cache.entries) cache.replies.pop_front();
    cache.replies.push_back(std::move(kept));
  } catch (const std::bad_alloc&) {
    // Answered all the same; only a copy sent again would run again.
  }
  cache.serving.reset();
  return TRUE;
}

void destroy(SVCXPRT* transport) {
  const Operations* library;
  {
    std::lock_guard lock(cachesLock);
    auto found = caches.find(transport);
    library = found->second.library;
    caches.erase(found);
  }
  library->xp_destroy(transport);
}

}  // namespace

bool keepReplies(SVCXPRT* transport, std::size_t entries) {
  try {
    std::lock_guard lock(cachesLock);
    ReplyCache& cache = caches[transport];
    cache.library = transport->xp_ops;
    cache.ops = *transport->xp_ops;
    cache.ops.xp_recv = receive;
    cache.ops.xp_reply = reply;
    cache.ops.xp_destroy = destroy;
    cache.entries = entries;
    transport->xp_ops = &cache.ops;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace torva::rpc

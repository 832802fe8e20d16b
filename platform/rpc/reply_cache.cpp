#include "reply_cache.h"

#include <rpc/svc_dg.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace torva::rpc {

namespace {

using Operations = std::remove_cv_t<std::remove_pointer_t<decltype(SVCXPRT::xp_ops)>>;

// What tells a request sent again from a new one: the client's address and
// transaction id, and the procedure called. Held in place, so that a request
// costs no allocation before it is served.
struct RequestKey {
  u_int32_t xid = 0;
  rpcprog_t program = 0;
  rpcvers_t version = 0;
  rpcproc_t procedure = 0;
  u_int addressLength = 0;
  std::array<unsigned char, sizeof(sockaddr_storage)> address{};
  bool operator==(const RequestKey&) const = default;
};

struct CachedReply {
  RequestKey request;
  std::vector<unsigned char> reply;
};

struct ReplyCache;

// The operations the transport calls while cached, beside the cache they
// belong to: the transport's own pointer to them leads to its cache.
struct CachingOperations {
  Operations ops;
  ReplyCache* cache;
};
static_assert(std::is_standard_layout_v<CachingOperations>);

struct ReplyCache {
  CachingOperations operations{};
  const Operations* library = nullptr;  // the transport's own operations
  std::size_t entries = 0;
  std::deque<CachedReply> replies;    // oldest first
  std::optional<RequestKey> serving;  // the request being served
};

ReplyCache& cacheOf(const SVCXPRT* transport) {
  return *reinterpret_cast<const CachingOperations*>(transport->xp_ops)->cache;
}

RequestKey requestOf(const SVCXPRT* transport, const rpc_msg& msg) {
  RequestKey key{msg.rm_xid, msg.rm_call.cb_prog, msg.rm_call.cb_vers, msg.rm_call.cb_proc};
  key.addressLength = std::min<u_int>(transport->xp_rtaddr.len, key.address.size());
  std::memcpy(key.address.data(), transport->xp_rtaddr.buf, key.addressLength);
  return key;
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
  cache.serving = requestOf(transport, *msg);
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
    CachedReply kept{*cache.serving, {sent, sent + XDR_GETPOS(&data->su_xdrs)}};
    if (cache.replies.size() >= cache.entries) cache.replies.pop_front();
    cache.replies.push_back(std::move(kept));
  } catch (const std::bad_alloc&) {
    // Answered all the same; only a copy sent again would run again.
  }
  cache.serving.reset();
  return TRUE;
}

void destroy(SVCXPRT* transport) {
  ReplyCache* cache = &cacheOf(transport);
  transport->xp_ops = cache->library;
  delete cache;
  transport->xp_ops->xp_destroy(transport);
}

}  // namespace

bool keepReplies(SVCXPRT* transport, std::size_t entries) {
  ReplyCache* cache;
  try {
    cache = new ReplyCache;
  } catch (const std::bad_alloc&) {
    return false;
  }
  cache->library = transport->xp_ops;
  cache->operations.ops = *transport->xp_ops;
  cache->operations.ops.xp_recv = receive;
  cache->operations.ops.xp_reply = reply;
  cache->operations.ops.xp_destroy = destroy;
  cache->operations.cache = cache;
  cache->entries = entries;
  transport->xp_ops = &cache->operations.ops;
  return true;
}

}  // namespace torva::rpc

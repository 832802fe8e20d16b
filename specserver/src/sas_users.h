// The server's one user slot: claimed with a capability, validated on every
// request, kept in a 24-byte capabilities file so a claim survives a restart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using sasCapabilityToken = std::array<uint8_t, 8>;

inline constexpr uint32_t SAS_USER_IDLE = 0x3;  // bits 0-1: idle state, cleared by validation
inline constexpr uint32_t SAS_USER_IN_USE = 0x4;
inline constexpr uint32_t SAS_USER_WRITE = 0x8;
inline constexpr uint32_t SAS_MODE_WRITE = 0x1;

// The file's layout, in the server's byte order. The last two words were
// references into the running server; they are kept as 0 and the message and
// context live beside the file.
struct sasUserSlot {
  uint8_t capability[8];
  uint32_t flags;
  uint32_t message;
  uint32_t context;
};
static_assert(sizeof(sasUserSlot) == 20);
static_assert(offsetof(sasUserSlot, flags) == 8);
static_assert(offsetof(sasUserSlot, context) == 16);

struct sasCapabilitiesFile {
  uint32_t users;
  sasUserSlot slot;
};
static_assert(sizeof(sasCapabilitiesFile) == 24);
static_assert(offsetof(sasCapabilitiesFile, slot) == 4);

// Maps the capabilities file at path (created when missing), or keeps the
// slot in memory, saying why.
void sasOpenCapabilities(const std::string& path);

// Claims the slot for a client; hostListed is what the host files said.
int sasAuthorise(std::string_view id, std::string_view note, uint32_t mode, bool hostListed,
                 sasCapabilityToken& capability);
int sasUnauthorise(const sasCapabilityToken& capability);
// Makes the capability's user current (its context the current context), or
// fails with SAS_E_CAPABILITY and no current user.
int sasValidate(const sasCapabilityToken& capability);
// "%s: %s" of the request name and the current error text into the current
// user's message.
void sasSetUserError(std::string_view requestName);
// The current user's message ("SAS_OK" until a failure).
const std::string& sasUserMessage();
// "%08x%08x" of the capability's two 32-bit halves.
std::string sasCapabilityText(const sasCapabilityToken& capability);

// The host file that lists machine, or an empty string when none does. The
// files are ".rhosts.sas", "etc/hosts.equiv" and "etc/hosts.sas" in the base
// directory (TORVABASE, or /var/lib/torva).
std::string sasFindHost(std::string_view machine);

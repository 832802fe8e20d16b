/*
 * Grants a single user slot to one client at a time and checks capabilities against it. The slot
 * is reached through one pointer, aimed either at a shared mapping of the capabilities file or at
 * a copy in memory, so claims work alike with both. The user's message and context stay outside
 * the slot: the first good validation makes them, and a new claim, a release or reopening the
 * capabilities drops them. A separate search looks for a machine name in the host files.
 */
#include "sas_users.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>

#include "sas_error.h"
#include "sas_spectrum.h"
#include "torva/base_directory.h"
#include "torva/named_file.h"

namespace {

sasCapabilitiesFile inMemory{};
// Not null at any time: it stays on inMemory until a mapping succeeds, so the functions below use
// it unchecked.
sasCapabilitiesFile* file = &inMemory;

// What the slot's user has in the running server.
struct User {
  std::unique_ptr<std::string> message;
  std::unique_ptr<sasContext> context;
};
User user;
// False after a failed validation, although user keeps its message and context; the next good
// validation takes them up again.
bool haveCurrentUser = false;

constexpr std::size_t kMessageLimit = 255;

void report(int level, const std::string& text) {
  std::printf("Spectrum Server: %s\n", text.c_str());
  std::fflush(stdout);
  sasLogMessage(level, "", "", text);
}

bool mapFile(int fd, const std::string& path) {
  // MAP_SHARED carries changes of the slot into the file. The descriptor can be closed at once, as
  // a mapping outlives it.
  void* view = ::mmap(nullptr, sizeof(sasCapabilitiesFile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (view == MAP_FAILED) {
    std::printf("%s%lx\n", "MapViewOfFile (Capabilities) Error: ", static_cast<unsigned long>(errno));
    report(SAS_LEVEL_WARNING, "Could not mmap " + path + ", using memory for capabilities.");
    return false;
  }
  file = static_cast<sasCapabilitiesFile*>(view);
  file->slot.message = 0;
  file->slot.context = 0;
  return true;
}

// The current context may be the one user owns, so it is given up before user is emptied; the
// other order would leave it pointing at freed memory.
void forgetUser() {
  if (haveCurrentUser) sasUseContext(nullptr);
  user = {};
  haveCurrentUser = false;
}

uint32_t claimTime(const uint8_t* capability) {
  uint32_t t;
  std::memcpy(&t, capability, 4);
  return t;
}

// A host file is read as a client's file is: a regular file that lies in
// the base directory, so neither a pipe there nor a link leading elsewhere
// holds the server up or lets another file speak for the host. One that
// cannot be read is skipped.
bool listsWord(const char* name, std::string_view machine) {
  // This local file hides the capabilities pointer of the same name.
  const torva::NamedFile file = torva::readNamedFile(name);
  std::istringstream in(file.text);
  // Words are kept to 255 characters: a longer one is cut, never overrun.
  constexpr std::size_t kWordLimit = 255;
  std::string word;
  while (in >> word) {
    // A machine name longer than 255 characters therefore matches nothing.
    if (word.size() > kWordLimit) word.resize(kWordLimit);
    if (word == machine) return true;
  }
  return false;
}

}  // namespace

void sasOpenCapabilities(const std::string& path) {
  // Set up first, so that a failure below can simply return and leave an unclaimed slot in memory.
  inMemory = {};
  file = &inMemory;
  forgetUser();
  if (path.empty()) return report(SAS_LEVEL_INFO, "No filename supplied, using memory for capabilities.");
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    report(SAS_LEVEL_INFO, "Could not find " + path + ", creating it.");
    mode_t mask = ::umask(0);
    // O_EXCL makes this fail if the file has appeared since the first open.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ::umask(mask);
    // The new file is extended with zero bytes, which read as no users and a free slot.
    if (fd < 0 || ::ftruncate(fd, sizeof(sasCapabilitiesFile)) != 0) {
      if (fd >= 0) ::close(fd);
      return report(SAS_LEVEL_WARNING, "Could not create " + path + ", using memory for capabilities.");
    }
    mapFile(fd, path);
    return;
  }
  if (fd < 0) return report(SAS_LEVEL_WARNING, "Could not open " + path + ", using memory for capabilities.");
  struct stat info{};
  // Only a file of exactly 24 bytes is mapped; one of another length is left untouched.
  if (::fstat(fd, &info) != 0 || info.st_size != static_cast<off_t>(sizeof(sasCapabilitiesFile))) {
    ::close(fd);
    return report(SAS_LEVEL_WARNING, path + " is not a capabilities file, using memory.");
  }
  mapFile(fd, path);
}

std::string sasCapabilityText(const sasCapabilityToken& capability) {
  // Two halves of eight digits and the final null fill the 17 characters. The first half is the
  // claim time: a claim at 0x1000 reads 0000100000000000.
  uint32_t halves[2];
  std::memcpy(halves, capability.data(), 8);
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", halves[0], halves[1]);
  return text;
}

int sasAuthorise(std::string_view id, std::string_view note, uint32_t mode, bool hostListed,
                 sasCapabilityToken& capability) {
  if (sasDebug(SAS_DEBUG_STATUS)) sasPrintf("SAS: sasAuthorise\n");
  sasUserSlot& slot = file->slot;
  // A slot in use can be taken over only while its idle bits are exactly 2 and one user is
  // counted; idle values 0, 1 and 3 keep it.
  bool free = !(slot.flags & SAS_USER_IN_USE) || ((slot.flags & SAS_USER_IDLE) == 2 && file->users == 1);
  if (!free)
    return sasFail(SAS_E_USERSPACE, SAS_LEVEL_ERROR, "", "Id = " + std::string(id), "User space full on server");
  // Every caller is accepted, whatever the host files said of it.
  // The claim time makes the capability; it always moves on, so a client of
  // an earlier claim in the same second is never taken for the new user.
  uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  // With 1000 stored, a claim at second 1000 gets 1001, one at 1005 gets 1005, and one at 990,
  // after the clock was set back, gets 1001.
  uint32_t claimed = std::max(now, claimTime(slot.capability) + 1);
  capability = {};
  std::memcpy(capability.data(), &claimed, 4);
  capability[7] = 0;  // the slot index
  std::memcpy(slot.capability, capability.data(), 8);
  // The former user's message and context must not pass to the new one; sasValidate makes fresh
  // ones.
  forgetUser();
  // The old write bit is cleared first, so write permission comes from this claim's mode alone.
  slot.flags = (slot.flags & ~(SAS_USER_IDLE | SAS_USER_WRITE)) | SAS_USER_IN_USE |
               ((mode & SAS_MODE_WRITE) ? SAS_USER_WRITE : 0);
  // Set rather than increased, since a takeover replaces the user already counted.
  file->users = 1;
  if (sasDebug(SAS_DEBUG_STATUS)) sasPrintf("SAS: sasAuthorise OK\n");
  return SAS_OK;
}

int sasValidate(const sasCapabilityToken& capability) {
  if (sasDebug(SAS_DEBUG_STATUS)) sasPrintf("SAS: sasValidate\n");
  sasUserSlot& slot = file->slot;
  const char* error = nullptr;
  // Byte 7 is the slot index, and 0 is the only slot. The in-use bit needs its own test: a release
  // leaves the capability bytes in place, so they would still match.
  if (capability[7] != 0)
    error = "Validate error - Capability unknown (server not claimed?)";
  else if (!(slot.flags & SAS_USER_IN_USE) || std::memcmp(slot.capability, capability.data(), 8) != 0)
    error = "Validate error - Capability unknown";
  if (error) {
    if (haveCurrentUser) sasUseContext(nullptr);
    haveCurrentUser = false;
    return sasFail(SAS_E_CAPABILITY, SAS_LEVEL_WARNING, "", sasCapabilityText(capability), error);
  }
  slot.flags &= ~SAS_USER_IDLE;
  if (!user.message) user.message = std::make_unique<std::string>("SAS_OK");
  if (!user.context) user.context = sasNewContext();
  // Taken from the slot on each validation, as the context may be new while the claim came from
  // the file.
  user.context->writePermission = (slot.flags & SAS_USER_WRITE) != 0;
  sasUseContext(user.context.get());
  haveCurrentUser = true;
  return SAS_OK;
}

int sasUnauthorise(const sasCapabilityToken& capability) {
  if (sasDebug(SAS_DEBUG_STATUS)) sasPrintf("SAS: sasUnauthorise\n");
  if (sasValidate(capability) != SAS_OK) return SAS_ERROR;
  // The capability bytes stay, because sasAuthorise builds the next claim time on them.
  file->slot.flags &= ~SAS_USER_IN_USE;
  forgetUser();
  if (file->users > 0) --file->users;
  return SAS_OK;
}

// Must run while the failed operation's error text is still set. After a failed validation there
// is no current user, so the holder's message is left alone.
void sasSetUserError(std::string_view requestName) {
  if (!haveCurrentUser || !user.message) return;
  std::string text = std::string(requestName) + ": " + sasErrorText();
  if (text.size() > kMessageLimit) text.resize(kMessageLimit);
  *user.message = text;
}

// The reference into the user's message is good only until forgetUser drops that user.
const std::string& sasUserMessage() {
  static const std::string none = "SAS_OK";
  return haveCurrentUser && user.message ? *user.message : none;
}

// The first file that lists the machine wins, in the order given here.
std::string sasFindHost(std::string_view machine) {
  for (const char* name : {".rhosts.sas", "etc/hosts.equiv", "etc/hosts.sas"})
    if (listsWord(name, machine)) return torva::baseDirectory() + "/" + name;
  return {};
}

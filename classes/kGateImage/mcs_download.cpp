/*
 * Feeds the data bytes of a HEX text to a port one at a time and checks the done bit after each.
 * sendMcsBytes builds a Records object for a single run, in which run finds the starting point and
 * record consumes one record per call, both moving the shared position at_. The text should go
 * through withUnixLineEnds first, because record accepts only a plain line feed between records.
 */
#include "mcs_download.h"

#include <algorithm>

#include "torva/classes/hex_words.h"
#include "torva/classes/loader_messages.h"
#include "torva/classes/reply.h"

namespace torva::classes {

namespace {

constexpr std::size_t kHeaderCharacters = 8;  // byte count, address, type

// Holds a view of the text and a reference to the port, so both must outlive it.
class Records {
 public:
  Records(std::string_view text, const McsPort& port) : text_(text), port_(port) {}

  McsResult run() {
    // The first record is skipped: parsing starts after the second ':'.
    at_ = text_.find(':', 1);
    // A text with fewer than two ':' yields zero bytes written and no error.
    if (at_ == std::string_view::npos) return result_;
    ++at_;
    while (!result_.error && record()) {
    }
    return result_;
  }

 private:
  // One record from just after its ':'; false when the load ends here.
  bool record() {
    if (text_.size() - at_ < kHeaderCharacters) return fail("record cut short");
    // at_ is just past the ':', so the type follows two count and four address digits. Another
    // type ends the load without an error.
    if (text_.substr(at_ + 6, 2) != "00") return false;
    auto count = byteAt(at_);
    if (!count) return fail("byte count malformed");
    at_ += kHeaderCharacters;
    // Done does not break the loop: the rest of this record is still sent, and the message is
    // printed only once.
    bool done = false;
    for (int i = 0; i < *count; ++i) {
      auto byte = byteAt(at_);
      if (!byte) return fail(at_ + 2 > text_.size() ? "record cut short" : "data byte malformed");
      at_ += 2;
      if (!port_.send(static_cast<uint8_t>(*byte))) return fail("data port write failed");
      // Counted before the status is read, so a failed status read still includes this byte.
      ++result_.written;
      auto status = port_.done();
      if (!status) return fail("status read failed");
      if (*status && !done) {
        done = true;
        printText(textf("Done set, bytes written = %d \n", result_.written));
      }
    }
    if (!byteAt(at_)) return fail("checksum missing");
    at_ += 2;
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    if (done || at_ >= text_.size() || text_.find_first_not_of(" \t\n", at_) == std::string_view::npos)
      return false;
    // Blank lines may follow the last record, but one between two records is an error.
    if (text_[at_] != '\n' || at_ + 1 >= text_.size() || text_[at_ + 1] != ':')
      return fail("record does not end its line");
    at_ += 2;
    return true;
  }

  std::optional<int> byteAt(std::size_t at) const {
    if (at + 2 > text_.size()) return std::nullopt;
    int high = hexDigit(text_[at]), low = hexDigit(text_[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    return high * 16 + low;
  }

  bool fail(const char* what) {
    // Line feeds before at_ give the line; withUnixLineEnds drops none, so the number matches the
    // file.
    int line = 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + std::min(at_, text_.size()), '\n'));
    result_.error = McsError{line, what};
    return false;
  }

  std::string_view text_;
  const McsPort& port_;
  std::size_t at_ = 0;
  McsResult result_;
};

}  // namespace

McsResult sendMcsBytes(std::string_view text, const McsPort& port) {
  return Records(text, port).run();
}

std::string withUnixLineEnds(std::string text) {
  std::size_t out = 0;
  for (std::size_t in = 0; in < text.size(); ++in) {
    // Only a '\r' directly before '\n' is dropped; a lone one stays. out never passes in, so the
    // text can be compacted in place.
    if (text[in] == '\r' && in + 1 < text.size() && text[in + 1] == '\n') continue;
    text[out++] = text[in];
  }
  text.resize(out);
  return text;
}

}  // namespace torva::classes
